#pragma once

#include "core/orders/contract/order_account.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Cancelling Bitget futures plan (trigger, TP/SL) orders. The cancel names a
// plan type that a row does not always carry, so the plan type is detected
// from the pending plan orders when missing, candidate plan types are tried
// one after another until Bitget accepts one, and afterwards a background
// check confirms that the order left the pending list.
namespace BitgetPlanCancel {

struct Target {
    QString symbol;
    QString productType;
    QString marginCoin; // blank: not sent
    QString orderId;
    QString clientOid;
    QString planType; // blank: detected
};

// Plan types to try, first accepted wins: the detected one, the requested
// one, their families, and last the empty type (no "planType" sent).
QStringList candidates(const QString &detected, const QString &requested);
// The plan types the pending query takes for a plan type ("normal_plan",
// "profit_loss"), the plan's own first.
QStringList verifyQueryTypes(const QString &planType);

// The cancel result map ("success", "message", "raw"/"successList"); an empty
// map when the row names no order. An accepted cancel starts the background
// verification (8 checks 500 ms apart on the injectable clock).
QCoro::Task<QVariantMap> cancel(OrderAccount account, Target target);

// What one check of the pending list found.
enum class Presence { gone, listed, unknown };
// One check over the plan's query types: "listed" on a match, "gone" only
// when every query answered; a failed query makes it "unknown", never "gone".
QCoro::Task<Presence> checkPending(OrderAccount account, Target target);
// Checks up to `attempts` times `pauseMs` apart; when the order is still
// listed or could not be checked after the last one, the user is told (a
// translated message) and the account's futures lists are refreshed.
QCoro::Task<Presence> verifyCancelled(OrderAccount account, Target target, int attempts = 8, int pauseMs = 500);

} // namespace BitgetPlanCancel
