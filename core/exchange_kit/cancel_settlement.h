#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// A cancel whose frame left without an answer (a dropped socket, no reply in
// time, a 5xx) may have been applied; sending it again could only report a
// cancelled order as "unknown order". It is settled by reading the order
// instead, and these are the cancel replies for what the read found.
namespace CancelSettlement {

// The order was read: cancelled, or in `state`, where the cancel did not take
// effect. "outcomeReconciled" tells the caller the lists need a refresh.
QVariantMap settled(bool cancelled, const QString &state, const QVariantMap &order, const QString &requestId);
// The order could not be read: "cancel sent, confirming…" and
// "outcomeUnknown"; the refreshed lists settle it.
QVariantMap unknown(const QString &requestId, const QString &reason);

// What one read of the order found after an unanswered cancel.
struct Read {
    std::optional<QVariantMap> order; // none: the order could not be read
    QString state;                    // the exchange's word for the order's state; "" when it gave none
    bool cancelled = false;           // that state is a cancelled (or expired) order
};
// The reply for what the read found: settled when it names the order's
// state, else unknown.
QVariantMap fromRead(const Read &read, const QString &requestId, const QString &reason);

} // namespace CancelSettlement
