#pragma once

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_compile_issue.h"

#include <optional>

// The compiler's findings: every message is a translation key with its
// "@name" parameters filled in.
namespace BlueprintCompilerIssues {

struct Target {
    std::optional<QString> nodeId = {};
    std::optional<QString> connectionId = {};
};

inline BlueprintCompileIssue make(BlueprintIssueSeverity severity, const char *key,
                                  const TranslationParams &params = {}, const Target &target = {})
{
    return {severity, i18n(QLatin1String(key), params), target.nodeId, target.connectionId};
}

inline BlueprintCompileIssue error(const char *key, const TranslationParams &params = {}, const Target &target = {})
{
    return make(BlueprintIssueSeverity::error, key, params, target);
}

inline BlueprintCompileIssue warning(const char *key, const TranslationParams &params = {}, const Target &target = {})
{
    return make(BlueprintIssueSeverity::warning, key, params, target);
}

} // namespace BlueprintCompilerIssues
