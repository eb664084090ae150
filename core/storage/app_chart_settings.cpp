#include "core/storage/app_chart_settings.h"

#include <algorithm>

namespace {

// The colour fields with their keys, in the order of the table.
struct ColorField {
    const char *key;
    quint32 AppChartSettings::*member;
};

constexpr ColorField kColorFields[] = {
    {"base_color", &AppChartSettings::baseColor},
    {"background_color", &AppChartSettings::backgroundColor},
    {"up_color", &AppChartSettings::upColor},
    {"down_color", &AppChartSettings::downColor},
    {"grid_color", &AppChartSettings::gridColor},
    {"axis_text_color", &AppChartSettings::axisTextColor},
    {"entry_trade_line_color", &AppChartSettings::entryTradeLineColor},
    {"take_profit_trade_line_color", &AppChartSettings::takeProfitTradeLineColor},
    {"stop_loss_trade_line_color", &AppChartSettings::stopLossTradeLineColor},
    {"limit_order_trade_line_color", &AppChartSettings::limitOrderTradeLineColor},
};

template <class Enum>
Enum parseName(const QVariant &value, std::optional<Enum> (*fromName)(const QString &), Enum fallback)
{
    if (value.typeId() != QMetaType::QString)
        return fallback;
    return fromName(value.toString()).value_or(fallback);
}

} // namespace

ConfigToml::Entries AppChartSettings::toTomlEntries() const
{
    ConfigToml::Entries entries{
        {QStringLiteral("chart_style"), ChartSettingNames::name(chartStyle)},
        {QStringLiteral("pointer_mode"), ChartSettingNames::name(pointerMode)},
        {QStringLiteral("show_grid"), showGrid},
        {QStringLiteral("show_current_price"), showCurrentPrice},
        {QStringLiteral("show_trade_lines"), showTradeLines},
        {QStringLiteral("show_ohlc"), showOhlc},
        {QStringLiteral("show_price_axis"), showPriceAxis},
        {QStringLiteral("price_axis_alignment"), ChartSettingNames::name(priceAxisAlignment)},
        {QStringLiteral("price_precision"), pricePrecision},
        {QStringLiteral("show_time_axis"), showTimeAxis},
    };
    for (const ColorField &field : kColorFields)
        entries.append({QString::fromLatin1(field.key), ConfigToml::colorToHex(this->*field.member)});
    return entries;
}

AppChartSettings AppChartSettings::fromTomlMap(const QVariantMap &table)
{
    using namespace ConfigToml;
    const AppChartSettings defaults;
    AppChartSettings s;
    s.chartStyle = parseName(table.value(QStringLiteral("chart_style")), &ChartSettingNames::chartStyleFromName,
                             defaults.chartStyle);
    s.pointerMode = parseName(table.value(QStringLiteral("pointer_mode")), &ChartSettingNames::pointerModeFromName,
                              defaults.pointerMode);
    s.showGrid = parseBool(table.value(QStringLiteral("show_grid")), true);
    s.showCurrentPrice = parseBool(table.value(QStringLiteral("show_current_price")), true);
    s.showTradeLines = parseBool(table.value(QStringLiteral("show_trade_lines")), false);
    s.showOhlc = parseBool(table.value(QStringLiteral("show_ohlc")), true);
    s.showPriceAxis = parseBool(table.value(QStringLiteral("show_price_axis")), true);
    s.priceAxisAlignment = parseName(table.value(QStringLiteral("price_axis_alignment")),
                                     &ChartSettingNames::priceAxisAlignmentFromName, defaults.priceAxisAlignment);
    s.pricePrecision = static_cast<int>(
        std::clamp<qint64>(parseInt(table.value(QStringLiteral("price_precision")), 2), 0, 8));
    s.showTimeAxis = parseBool(table.value(QStringLiteral("show_time_axis")), true);
    for (const ColorField &field : kColorFields)
        s.*field.member = parseColor(table.value(QString::fromLatin1(field.key)), defaults.*field.member);
    return s;
}
