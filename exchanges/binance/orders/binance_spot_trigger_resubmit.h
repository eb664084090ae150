#pragma once

#include "core/orders/contract/order_result.h"
#include "core/orders/modify/trade_line_modify_paths.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// A Binance spot trigger order being cancelled and placed again: its row
// stays listed at the new trigger (a preserved row) until the replacement's
// row takes its place, goes back to the old trigger when the cancel is
// refused, and when Binance no longer knows the order (it was replaced
// meanwhile) the newer order of the same slot is looked for.
class BinanceSpotTriggerResubmit {
public:
    BinanceSpotTriggerResubmit() = delete;

    // The listed row as it shows during the replacement (`preserve` true) or
    // after a restore (false), at `triggerPrice`.
    static QVariantMap preserveRow(const TradeLineLimitModifyContext &context, bool preserve, double triggerPrice,
                                   qint64 nowMs);
    // Writes that row over the order's row (found by slot or order key), else appends it.
    static void upsertPreserveRow(OrderService &service, const TradeLineLimitModifyContext &context, bool preserve,
                                  double triggerPrice);
    // Before the cancel: the row at the new trigger, protected.
    static void patchDuringResubmit(OrderService &service, const TradeLineLimitModifyContext &context);
    // After a refused cancel: the row at its old trigger, unprotected.
    static void restoreAfterPreserveFailed(OrderService &service, const TradeLineLimitModifyContext &context);

    // Binance's "-2011 Unknown order sent." in the cancel's message or reply.
    static bool isUnknownOrderCancelFailure(const OrderResult &cancel);
    // A copy whose blank "orderId"/"clientOrderId" take "ordId"/"clOrdId".
    static QVariantMap normalizeRetryOrderIdentity(const QVariantMap &row);
    static bool isRetryPriceNear(double found, double target);
    // The newest row of the dragged order's slot that carries an exchange id
    // the dragged row does not have (normalized), among the account's spot rows.
    static std::optional<QVariantMap> latestOrderForRetry(const QList<QVariantMap> &spotOpenOrders,
                                                          const TradeLineLimitModifyContext &context);
    // The drag aimed at that newer order instead.
    static TradeLineLimitModifyContext retryContext(const TradeLineLimitModifyContext &context,
                                                    const QVariantMap &latest, std::optional<double> lastClose);
    // Polls the spot open orders (200 ms x3, then 350 ms x5) for the newer
    // order: already at the target, success "binance-spot-trigger-already-updated"
    // with "__localNewPrice"; elsewhere, one more cancel-and-resubmit on it
    // (never retried again); none found, nothing.
    static QCoro::Task<std::optional<OrderResult>> retryAfterUnknownOrder(OrderService &service,
                                                                          TradeLineLimitModifyContext context);

    // After a replacement's row was written: one row left per slot.
    static void collapse(OrderService &service, const QString &accountKey, const QVariantMap &newRow,
                         const QVariantMap &oldRow, const QString &groupKey);
};
