#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/modify/trade_line_modify_paths.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// A dragged limit or trigger order that no exchange amends in place: it is
// cancelled, then placed again at the new price. For HTX futures orders and
// the HTX and Binance spot trigger orders the replacement's row is written
// at once; the others arrive by the stream and the order service's own rows.
class TradeLineResubmit {
public:
    TradeLineResubmit() = delete;

    // Cancels the dragged order and places its replacement. A refused cancel
    // places nothing and answers the cancel's failure; a placement whose
    // outcome is unknown is never placed again and writes no row.
    // `retryUnknownOrderOnce`: an order the exchange no longer knows may be
    // looked for once under its newer ids (the exchange's modifier does).
    static QCoro::Task<OrderResult> run(OrderService &service, TradeLineLimitModifyContext context,
                                        bool retryUnknownOrderOnce = true);

    struct LocalRow {
        OrderListKind list;
        QVariantMap row;
    };
    // The row a successful replacement shows at once, and its list; none for
    // replacements left to the stream.
    static std::optional<LocalRow> successRow(const TradeLineLimitModifyContext &context, const QVariantMap &extra,
                                              const QString &clientOrderId, const OrderResult &placed, qint64 nowMs);
    // Writes that row: remembered price, stream time, no stale suppression,
    // upsert, then the exchange's own step (Binance: one row per spot trigger slot).
    static void handleSuccess(OrderService &service, const TradeLineLimitModifyContext &context,
                              const QVariantMap &extra, const QString &clientOrderId, const OrderResult &placed);
};
