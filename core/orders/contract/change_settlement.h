#pragma once

#include "core/orders/contract/order_result.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// A change of an open order (an amendment, a cancel-and-replace) whose frame
// left without an answer may have been applied: sending it again could move
// the order twice or replace an order that is already gone. It is settled by
// reading the order instead; these are the results for what the read found
// (order results, hence here; a cancel's replies are CancelSettlement in
// core/exchange_kit).
namespace ChangeSettlement {

// The read shows the order changed: the reply `raw` (shaped as the exchange's
// own answer to the change) gains "outcomeReconciled", so the lists refresh.
OrderResult applied(const QString &platform, QVariantMap raw, const QString &requestId);
// The read shows the order without the change (still at its old price, or no
// longer open): "the change did not take effect: the order is <state>".
OrderResult notApplied(const QString &platform, const QString &state, const QVariantMap &order,
                       const QString &requestId);
// Nothing could be read: "change sent, confirming…", an unknown outcome the
// refreshed lists settle.
OrderResult unknown(const QString &platform, const QString &requestId, const QString &reason);

// What one read of the order found after an unanswered price change.
struct Read {
    std::optional<QVariantMap> order; // none: the order could not be read
    QString state;                    // the exchange's word for the order's state; "" when it gave none
    bool open = false;                // that state is an order still working
    std::optional<double> price;      // the order's price as read
};
// The result for what the read found: applied when the order is open at
// `newPrice` (raw {"result": order, "requestId"}), not applied when it is
// read otherwise, unknown when it could not be read.
OrderResult fromRead(const QString &platform, const Read &read, double newPrice, const QString &requestId,
                     const QString &reason);

// Whether two prices are the same grid price (read back as text, sent as a number).
bool samePrice(double a, double b);

} // namespace ChangeSettlement
