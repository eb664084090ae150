#pragma once

#include "core/orders/modify/trade_line_modifier.h"

// HTX's answers to a dragged trade line, installed by its registerExchange;
// the paths themselves are HtxTradeLineModify's.
class HtxTradeLineModifier final : public TradeLineModifier {
public:
    // Futures open orders and positions; HTX spot orders keep their TP/SL.
    bool movesTpSl(TradeLineTarget target, const QVariantMap &row) const override;
    OrderResult tpSlRefusal(TradeLineTarget target, const QVariantMap &row, const QString &platform) const override;
    QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change) override;

    // Futures algo and plan orders; spot trigger orders, which read their
    // explicit trigger and move it alone.
    TradeLineTriggerMain triggerMainOf(bool futures, const QVariantMap &row) const override;
    // Futures replacements carry the inline take-profit/stop-loss.
    bool replacementCarriesInlineTpSl(bool futures) const override { return futures; }
    void addSpotReplacementExtra(const QVariantMap &row, QVariantMap &extra) const override;
    // Trigger replacements: futures ones are trigger orders sized in
    // contracts, spot ones keep their operator.
    void addResubmitExtra(const TradeLineLimitModifyContext &context, QVariantMap &extra) const override;
    QString resubmitClientOrderId(const TradeLineLimitModifyContext &context) const override;
    // Every futures replacement and spot trigger replacement is shown at once.
    std::optional<TradeLineResubmitRow> resubmitSuccessRow(const TradeLineLimitModifyContext &context,
                                                           const QVariantMap &extra, const QString &clientOrderId,
                                                           const OrderResult &placed, qint64 nowMs) const override;

    // A spot row of HTX with an explicit trigger above 0.
    static bool isSpotTriggerMainOrder(const QVariantMap &row);
    // "gte", "lte" or "" from the row's operator keys, else its "ge"/"le" trigger type.
    static QString spotTriggerOperator(const QVariantMap &row);
    // Spot trigger orders need a numeric client id: the milliseconds of
    // `nowMicros`, then its last five digits (zero-padded).
    static QString spotTriggerClientOrderId(qint64 nowMicros);
};
