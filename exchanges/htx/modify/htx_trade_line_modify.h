#pragma once

#include "core/orders/modify/trade_line_modify_paths.h"

#include <QList>

// HTX's take-profit/stop-loss modification paths. HTX futures orders cannot
// be amended: a moved TP or SL cancels an order and places a new one.
// - Protective replacement: the TP/SL order of the line (linked to its main
//   order by related ids, or standing for a position) is cancelled and a new
//   reduce-only TP/SL order placed at the new trigger.
// - Primary replacement: an open order without a TP/SL order of its own is
//   cancelled and placed again with the new TP/SL attached; a conditional
//   order stays conditional (same trigger, trigger path).
class HtxTradeLineModify {
public:
    HtxTradeLineModify() = delete;

    // The HTX routes of a take-profit/stop-loss drag; what is not carried
    // out here fails with the route's "not supported" answer.
    static QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change);

    static QCoro::Task<OrderResult> modifyOpenOrderTpSl(TradeLineTpSlChange change);
    static QCoro::Task<OrderResult> modifyPositionTpSl(TradeLineTpSlChange change);

    // A reduce-only or algo row carrying exactly one of TP and SL, or one
    // flagged as a TP/SL order.
    static bool isTpSlOrderRow(const QVariantMap &row);
    // Copies of the account's HTX TP/SL orders of the symbol and kind (and
    // side, when given), in list order.
    static QList<QVariantMap> collectCandidates(const QString &accountKey, bool takeProfit, const QString &sideKey,
                                                const QString &symbol);
    // The one candidate; among several, the one whose trigger lies within
    // 1e-6 of the reference (at least 1e-8); none when that is not exactly one.
    static std::optional<QVariantMap> pickBestCandidate(const QList<QVariantMap> &candidates, double reference);
    // The dragged open order itself when it is a TP/SL order, else its
    // linked TP/SL order (related ids), else any of the account's.
    static std::optional<QVariantMap> findTpSlOrderForOpenOrder(const QString &accountKey, bool takeProfit,
                                                                const QVariantMap &row, const QString &symbol);
    static std::optional<QVariantMap> findTpSlOrderForPosition(const QString &accountKey, bool takeProfit,
                                                               const QVariantMap &position, const QString &symbol);
};
