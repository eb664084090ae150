#pragma once

#include "strategy/model/blueprint_types.h"

#include <QString>

#include <optional>

// One finding of the compiler: a translated message and, where it is about
// one, the node or connection to highlight.
struct BlueprintCompileIssue {
    BlueprintIssueSeverity severity = BlueprintIssueSeverity::error;
    QString message;
    std::optional<QString> nodeId;
    std::optional<QString> connectionId;

    friend bool operator==(const BlueprintCompileIssue &, const BlueprintCompileIssue &) = default;
};
