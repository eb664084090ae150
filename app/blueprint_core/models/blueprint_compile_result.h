#pragma once

#include "blueprint_core/models/blueprint_compile_issue.h"
#include "blueprint_core/models/compiled_blueprint.h"

#include <QList>

// What a compilation gives: ok exactly when no issue is an error, every issue
// in the order found, and the plan when ok.
struct BlueprintCompileResult {
    bool ok = false;
    QList<BlueprintCompileIssue> issues;
    CompiledBlueprintPtr compiled;
};
