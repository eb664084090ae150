#include "ui/pages/chart_window/chart_indicator_options.h"

#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "ui/shortcuts/chart_shortcut_target.h"

#include <QHash>

#include <optional>
#include <typeindex>

namespace {

// The renderer class the factory makes for a key, learnt once per key.
std::optional<std::type_index> rendererClassOf(const QString &key)
{
    static QHash<QString, std::type_index> known;
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    const IndicatorCreation created = IndicatorFactory::createIndicator(key);
    if (!created)
        return std::nullopt;
    const IndicatorRenderer &renderer = *created.renderer;
    const std::type_index type(typeid(renderer));
    known.insert(key, type);
    return type;
}

} // namespace

bool ChartIndicatorOption::matches(const IndicatorRenderer &renderer) const
{
    const std::optional<std::type_index> wanted = rendererClassOf(key);
    return wanted && *wanted == std::type_index(typeid(renderer));
}

namespace ChartIndicators {

const QList<ChartIndicatorOption> &options()
{
    static const QList<ChartIndicatorOption> table{
        {"Volume", "Volume"},
        {"Volume Profile", "Visible Range Volume Profile"},
        {"Market Profile", "Time Price Opportunity Profile"},
        {"MACD", "Moving Average Convergence Divergence"},
        {"MA", "Moving Average"},
        {"RSI", "Relative Strength Index"},
        {"BOLL", "Bollinger Bands"},
        {"EMA", "Exponential Moving Average"},
        {"SuperTrend", "Super Trend"},
        {"SAR", "Parabolic SAR"},
        {"ATR", "Average True Range"},
        {"CCI", "Commodity Channel Index"},
        {"DonChian", "Donchian Channel"},
        {"KDJ", "Stochastic KDJ"},
        {"MFI", "Money Flow Index"},
        {"OBV", "On Balance Volume"},
        {"VWAP", "Volume Weighted Average Price"},
        {"WMA", "Weighted Moving Average"},
    };
    return table;
}

const QList<IndicatorsCategoryGroup> &categories()
{
    static const QList<IndicatorsCategoryGroup> groups = [] {
        const auto pick = [](const QStringList &keys) {
            QList<ChartIndicatorOption> picked;
            for (const ChartIndicatorOption &option : options())
                if (keys.contains(option.key))
                    picked.append(option);
            return picked;
        };
        return QList<IndicatorsCategoryGroup>{
            {"main_overlay", pick({"MA", "BOLL", "EMA", "SuperTrend", "SAR", "DonChian", "VWAP", "WMA"})},
            {"trend_oscillator", pick({"MACD", "RSI", "ATR", "CCI", "KDJ", "MFI"})},
            {"trading_volume", pick({"Volume", "Volume Profile", "Market Profile", "OBV"})},
        };
    }();
    return groups;
}

const ChartIndicatorOption &volume()
{
    return options().first();
}

bool isActive(const QList<std::shared_ptr<IndicatorRenderer>> &list, const ChartIndicatorOption &option)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const auto &item) { return item && option.matches(*item); });
}

void toggleByList(IndicatorList &list, const std::function<void()> &onLimit, const ChartIndicatorOption &option)
{
    if (isActive(list(), option)) {
        list.mutate([&](QList<std::shared_ptr<IndicatorRenderer>> &items) {
            items.removeIf([&](const auto &item) { return item && option.matches(*item); });
        });
        return;
    }
    if (list().size() >= kMaxIndicators) {
        if (onLimit)
            onLimit();
        return;
    }
    const IndicatorCreation created = IndicatorFactory::createIndicator(option.key);
    if (!created)
        return;
    list.mutate([&](QList<std::shared_ptr<IndicatorRenderer>> &items) { items.append(created.renderer); });
}

void bindShortcutTarget(ChartShortcutTarget &target, std::function<IndicatorList *()> list)
{
    const auto option = [](const QString &key) -> std::optional<ChartIndicatorOption> {
        for (const ChartIndicatorOption &candidate : options())
            if (candidate.key == key)
                return candidate;
        return std::nullopt;
    };
    target.hasIndicatorOption = [option](const QString &key) { return option(key).has_value(); };
    target.indicatorCount = [list] {
        IndicatorList *indicators = list();
        return indicators ? int((*indicators)().size()) : 0;
    };
    target.hasIndicator = [list, option](const QString &key) {
        IndicatorList *indicators = list();
        const auto found = option(key);
        return indicators && found && isActive((*indicators)(), *found);
    };
    const auto toggle = [list, option](const QString &key, bool wantOn) {
        IndicatorList *indicators = list();
        const auto found = option(key);
        if (indicators && found && isActive((*indicators)(), *found) != wantOn)
            toggleByList(*indicators, {}, *found);
    };
    target.addIndicator = [toggle](const QString &key) { toggle(key, true); };
    target.removeIndicator = [toggle](const QString &key) { toggle(key, false); };
    target.indicatorList = std::move(list);
}

} // namespace ChartIndicators
