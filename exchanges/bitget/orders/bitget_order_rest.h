#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QVariantMap>

// What the Bitget order adapters share: one signed order POST judged by what
// became of it, the client id every order carries, and the lookup by that id
// that reconciles an order whose answer was lost.
namespace BitgetOrderRest {

// One order request to send: the path and body, or the check that failed.
struct Placement {
    QString path;
    QByteArray body; // the compact JSON signed and sent
    QString error;   // "Exception: …" when the order cannot be sent
};

// What became of one state-changing POST.
struct Outcome {
    enum class Kind {
        notSent,  // refused before anything left (no address): `error` says why
        answered, // Bitget answered: 2xx or a 4xx with its error body in `reply`
        unknown,  // timed out, connection lost or 5xx: the request may have acted
    };
    Kind kind = Kind::unknown;
    int statusCode = 0;
    QVariantMap reply;
    QString error;  // notSent / unknown: the failure's text
    QString reason; // unknown: "connection-lost", "server-error" or "no-reply"

    // Answered with Bitget's success code.
    bool accepted() const;
    // Bitget's code of an answered refusal ("" otherwise).
    QString code() const;
    // "Bitget error: <code> <msg>" (in the UI language) of an answered refusal.
    QString errorText() const;
};

// Compact JSON of the body, keys sorted: the exact text signed and sent.
QByteArray compactJson(const QVariantMap &body);

// Signs and POSTs the body once (the 40008 time retry aside). Never throws and
// never sends the request a second time after it may have reached Bitget.
QCoro::Task<Outcome> post(OrderAccount account, QString path, QByteArray body);
// The same for a body written as compactJson.
QCoro::Task<Outcome> post(OrderAccount account, QString path, QVariantMap body);

// `prefix` + "<ms>_<0..1048575>" on the injectable clock and random source.
QString stampedId(const QString &prefix);
// "bg_<ms>_<0..1048575>": the id of one submission.
QString newRequestId();
// The order's client id, else one made from the request id.
QString clientOidOf(const OrderRequest &request, const QString &requestId);

// A refusal of a repeated client id: the earlier send may have placed the order.
bool isDuplicateClientOid(const Outcome &outcome);

// Where an order is read: GET `path` with `query`.
struct Lookup {
    QString path;
    QMap<QString, QString> query;
};

// Looks the order up by its client id (GET `detailPath` with `query` +
// "clientOid"): a success asking for a refresh ("outcomeReconciled") when
// Bitget lists it, else "order-outcome-unknown". A failed lookup is unknown too.
QCoro::Task<OrderResult> reconcile(OrderAccount account, QString detailPath, QMap<QString, QString> query,
                                   QString requestId, QString clientOid, QString symbol, QString reason);

// The result of a placement's last post: the accepted order, Bitget's refusal,
// or (unknown outcome, duplicate client id) the verdict of the lookup by client
// id (`lookup.query` + "clientOid").
QCoro::Task<OrderResult> settlePlacement(OrderAccount account, Outcome outcome, QString requestId, QString clientOid,
                                         QString symbol, Lookup lookup);

// The failure a cancel reply's "data" reports (a "failureList" entry, or a
// list item with "success" false or an error code); "" when none.
QString cancelFailureOf(const QVariant &data);
// A cancel's result map: the accepted "data" object with "success" true (a
// list as "successList"); a refusal under any HTTP status, or a failure inside
// an accepted reply, is "success" false with its text and "raw".
QVariantMap cancelReply(const Outcome &outcome);
// The same, except that a cancel that may have acted unanswered is settled by
// one read of the order at `order` ("state" or "status" of its "data"):
// never sent again (CancelSettlement).
QCoro::Task<QVariantMap> settleCancel(OrderAccount account, Outcome outcome, Lookup order);

// Posts a change of an open order (modify, cancel-replace) once: the reply
// with `localMarkers` added on acceptance, Bitget's refusal, or, when the
// outcome is unknown, "order-outcome-unknown" — never sent again.
QCoro::Task<OrderResult> postChange(OrderAccount account, QString path, QVariantMap body, QString requestId,
                                    QString tag, QVariantMap localMarkers = {});

// A change postChange left unknown (`unknown`), settled by one read of the
// order it made at `order` ("status" of its "data", an object or a one-row
// list) against `newPrice`: changed, not changed, or still unknown
// (ChangeSettlement); never sent again. A changed result carries `localMarkers`.
QCoro::Task<OrderResult> settleChange(OrderAccount account, OrderResult unknown, Lookup order, double newPrice,
                                      QString requestId, QVariantMap localMarkers);

// The "order-outcome-unknown" failure naming the request and client ids.
OrderResult outcomeUnknown(const QString &requestId, const QString &clientOid, const QString &symbol,
                           const QString &reason);

// A passphrase is required by every Bitget key: none means nothing is sent.
std::optional<OrderResult> missingPassphrase(const OrderAccount &account, const QString &requestId);

} // namespace BitgetOrderRest
