#pragma once

#include "strategy/model/blueprint_compile_issue.h"
#include "strategy/model/compiled_blueprint.h"

#include <QList>

// What a compilation gives: ok exactly when no issue is an error, every issue
// in the order found, and the plan when ok.
struct BlueprintCompileResult {
    bool ok = false;
    QList<BlueprintCompileIssue> issues;
    CompiledBlueprintPtr compiled;
};
