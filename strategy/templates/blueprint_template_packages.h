#pragma once

#include <QString>

#include <array>

// The package files of the five built-in templates that ship with the
// application (resources under bluePrints/, copied into the data folder's
// blueprint/template at start-up). The build's generator writes them from the
// template builders with the clock fixed at buildTimeMs, so the same builders
// always give the same bytes; a test keeps the shipped files in step.
namespace BlueprintTemplatePackages {

// 2026-01-01 00:00:00 UTC.
constexpr qint64 buildTimeMs = 1767225600000;

struct File {
    const char *templateId;
    const char *fileName;
};

constexpr std::array<File, 5> files{{
    {"tpl_breakout_trading", "Breakout Strategy.lmtb"},
    {"tpl_demo_grid_trading", "Grid Trading.lmtb"},
    {"tpl_demo_martingale", "Martingale Trading.lmtb"},
    {"tpl_range_oscillation_trading", "Range Strategy.lmtb"},
    {"tpl_simple_trend_trading", "Trend Trading.lmtb"},
}};

} // namespace BlueprintTemplatePackages
