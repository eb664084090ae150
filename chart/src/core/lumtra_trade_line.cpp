#include "chart/src/core/lumtra_trade_line.h"

#include "chart/src/localization/lumtra_chart_localizations.h"

#include <array>

QString lumtraTradeLineTypeText(LumtraTradeLineType type)
{
    static constexpr std::array<const char *, 4> names = {"entry", "takeProfit", "stopLoss", "limitOrder"};
    return QStringLiteral("LumtraTradeLineType.") + QLatin1String(names.at(size_t(type)));
}

QString lumtraTradeLineStrokeStyleText(LumtraTradeLineStrokeStyle style)
{
    static constexpr std::array<const char *, 3> names = {"solid", "dashed", "dotted"};
    return QStringLiteral("LumtraTradeLineStrokeStyle.") + QLatin1String(names.at(size_t(style)));
}

LumtraTradeLine::LumtraTradeLine(Fields fields) : m_fields(std::move(fields)) {}

std::shared_ptr<const LumtraTradeLine> LumtraTradeLine::copyWith(std::optional<double> price,
                                                                 std::optional<bool> visible,
                                                                 std::optional<double> opacity) const
{
    Fields fields = m_fields;
    if (price)
        fields.price = *price;
    if (visible)
        fields.visible = *visible;
    if (opacity)
        fields.opacity = *opacity;
    return std::make_shared<const LumtraTradeLine>(std::move(fields));
}

QString LumtraTradeLine::displayLabelPrefixWith(const LumtraChartLocalizations &localizations) const
{
    switch (m_fields.type) {
    case LumtraTradeLineType::entry:
        return localizations.entryPricePrefix();
    case LumtraTradeLineType::takeProfit:
        return localizations.takeProfitPrefix();
    case LumtraTradeLineType::stopLoss:
        return localizations.stopLossPrefix();
    case LumtraTradeLineType::limitOrder:
        // An order line names its own kind (a plain limit order is no
        // trigger); only an unnamed one reads as a trigger.
        if (const QString named = m_fields.label.trimmed(); !named.isEmpty())
            return named;
        return localizations.trigger();
    }
    return localizations.entryPricePrefix();
}
