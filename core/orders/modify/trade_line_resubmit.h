#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/modify/trade_line_modify_paths.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

class OrderService;

// A dragged limit or trigger order that no exchange amends in place: it is
// cancelled, then placed again at the new price. Where the exchange's
// modifier gives the replacement's row, it is written at once; the others
// arrive by the stream and the order service's own rows.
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

    using LocalRow = TradeLineResubmitRow;
    // The row a successful replacement shows at once, and its list (the
    // exchange's modifier); none for replacements left to the stream.
    static std::optional<LocalRow> successRow(const TradeLineLimitModifyContext &context, const QVariantMap &extra,
                                              const QString &clientOrderId, const OrderResult &placed, qint64 nowMs);
    // Pieces of such rows. The dragged row with the account, platform, time
    // in force, inline take-profit/stop-loss and `nowMs` as its times.
    static QVariantMap replacementRowBase(const TradeLineLimitModifyContext &context, qint64 nowMs);
    // ... of a spot trigger main order waiting at its (new) trigger, kept
    // limit price and, with `explicitTriggerToo`, "explicitTriggerPrice".
    static QVariantMap spotTriggerReplacementRow(const TradeLineLimitModifyContext &context, qint64 nowMs,
                                                 bool explicitTriggerToo);
    // The first non-blank of the values, trimmed; "" when none.
    static QString firstId(std::initializer_list<QVariant> values);
    // Inserts a non-empty id.
    static void insertId(QVariantMap &row, const char *name, const QString &id);
    // Writes that row: remembered price, stream time, no stale suppression,
    // upsert, then the exchange's own step (afterResubmitRow).
    static void handleSuccess(OrderService &service, const TradeLineLimitModifyContext &context,
                              const QVariantMap &extra, const QString &clientOrderId, const OrderResult &placed);
};
