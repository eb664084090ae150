#pragma once

#include "framework/reactive.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class IndicatorRenderer;
struct ChartShortcutTarget;

// One indicator a chart offers: its factory key (also its shown name) and
// its long name. The renderer class is the one the factory makes for the key.
struct ChartIndicatorOption {
    QString key;
    QString subtitle;

    bool operator==(const ChartIndicatorOption &other) const { return key == other.key; }
    // True when the renderer is of exactly this option's renderer class.
    bool matches(const IndicatorRenderer &renderer) const;
};

struct IndicatorsCategoryGroup {
    QString titleKey;
    QList<ChartIndicatorOption> options;
};

using IndicatorList = RxList<std::shared_ptr<IndicatorRenderer>>;

namespace ChartIndicators {

constexpr int kMaxIndicators = 4;

// The 18 offered indicators, in table order.
const QList<ChartIndicatorOption> &options();
// "main_overlay", "trend_oscillator" and "trading_volume", options in table order.
const QList<IndicatorsCategoryGroup> &categories();
// The option of the volume indicator.
const ChartIndicatorOption &volume();
bool isActive(const QList<std::shared_ptr<IndicatorRenderer>> &list, const ChartIndicatorOption &option);

// Removes every renderer of the option's class, or appends a new one with
// its defaults; with four (or more) renderers already held nothing is added
// and `onLimit` runs instead. The list's observers are told of a change.
void toggleByList(IndicatorList &list, const std::function<void()> &onLimit, const ChartIndicatorOption &option);

// Gives a chart command's target the indicator actions on the list `list`
// answers at each call (none once its chart is gone).
void bindShortcutTarget(ChartShortcutTarget &target, std::function<IndicatorList *()> list);

} // namespace ChartIndicators
