#include "exchanges/okx/orders/okx_order_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/trading/data_list/futures_open_order_classification.h"

namespace {

using C = FuturesOpenOrderClassification;

int resolveOkx(const QVariantMap &row)
{
    if (const auto tab = C::explicitTypeTab(row, "okxHistoryTypeTab"))
        return *tab;
    if (const auto tab = C::explicitTypeTab(row, "okxOpenOrderTypeTab"))
        return *tab;
    const bool okxAlgo = !RowReaders::firstNonEmptyText(row, {QStringLiteral("algoId"), QStringLiteral("clientAlgoId"),
                                                              QStringLiteral("algoClOrdId")})
                              .isEmpty()
                         || C::isAlgoRow(row);
    const QString label = C::upperOf(row, "typeLabel");
    const bool conditionalLabel = C::labelHasKeyword(label, {"conditional_keyword", "plan_keyword", "trigger_keyword"});
    const bool tpSlLabel = C::labelHasKeyword(label, {"take_profit_label", "stop_loss_label"});
    if (!okxAlgo && !conditionalLabel && !tpSlLabel)
        return C::kMarketLimit;
    const QString token = RowReaders::firstNonEmptyText(row, {QStringLiteral("algoOrdType"), QStringLiteral("planType"),
                                                              QStringLiteral("ordType"), QStringLiteral("type")})
                              .toLower();
    if (C::equalsAny(token, {"conditional", "oco"}))
        return C::kTakeProfitStopLoss;
    if (C::equalsAny(token, {"trigger", "move_order_stop", "twap", "chase", "iceberg"}) || conditionalLabel)
        return C::kConditional;
    if (tpSlLabel || RowReaders::flag(row, QStringLiteral("isTpSl")))
        return C::kTakeProfitStopLoss;
    if (C::isConditionalOrderLike(row))
        return C::kConditional;
    if (C::isTpSlOrderLike(row))
        return C::kTakeProfitStopLoss;
    return okxAlgo ? C::kConditional : C::kMarketLimit;
}

QString okxLegLabel(const QVariantMap &row, bool takeProfit)
{
    const bool limit = RowReaders::text(row.value(QStringLiteral("typeLabel")))
                           .contains(Translation::text(QStringLiteral("limit_keyword")))
                       || C::upperOf(row, "type").contains(QLatin1String("LIMIT"))
                       || RowReaders::toDouble(row.value(QStringLiteral("price"))) > 0;
    return Translation::text(limit ? QStringLiteral("limit_label") : QStringLiteral("market_keyword"))
           + Translation::text(takeProfit ? QStringLiteral("take_profit") : QStringLiteral("stop_loss"));
}

} // namespace

std::optional<int> OkxOrderPolicy::futuresOrderTab(const QVariantMap &row) const
{
    return resolveOkx(row);
}

QList<QVariantMap> OkxOrderPolicy::futuresTpSlRowsForDisplay(const QVariantMap &row) const
{
    const double tp = C::extractOrderTakeProfitPrice(row);
    const double sl = C::extractOrderStopLossPrice(row);
    if (tp <= 0 && sl <= 0)
        return {row};
    QList<QVariantMap> result;
    const QString id = RowReaders::text(row.contains(QStringLiteral("orderId")) ? row.value(QStringLiteral("orderId"))
                                                                                : row.value(QStringLiteral("algoId")));
    const auto leg = [&](bool takeProfit, double price) {
        QVariantMap copy = row;
        copy.insert(QStringLiteral("takeProfitPrice"), takeProfit ? price : 0.0);
        copy.insert(QStringLiteral("stopLossPrice"), takeProfit ? 0.0 : price);
        copy.insert(QStringLiteral("stopPrice"), price);
        copy.insert(QStringLiteral("typeLabel"), okxLegLabel(row, takeProfit));
        copy.insert(QStringLiteral("okxTpSlSplitLeg"), takeProfit ? QStringLiteral("TP") : QStringLiteral("SL"));
        copy.insert(QStringLiteral("okxTpSlSplitKey"),
                    id + (takeProfit ? QStringLiteral("_tp") : QStringLiteral("_sl")));
        result.append(copy);
    };
    if (tp > 0)
        leg(true, tp);
    if (sl > 0)
        leg(false, sl);
    return result;
}

bool OkxOrderPolicy::drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const
{
    return !facts.hasMode && !facts.limitLike
           && FuturesOpenOrderClassification::containsAny(facts.planType,
                                                          {"trigger", "conditional", "oco", "move_order_stop"});
}
