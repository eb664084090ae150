#pragma once

#include "core/orders/contract/order_result.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// What the OKX modification paths read alike from order rows and amend replies.
namespace OkxTradeLineRows {

// The ids of an open-order row, trimmed: an OKX algo row repeats its algo id
// as order id and its client algo id as client order id, and then has no
// normal (plain order) identity.
struct Identity {
    QString orderId;       // "orderId", else "ordId"
    QString clientOrderId; // "clientOrderId", else "clOrdId"
    QString algoId;        // "algoId"
    QString clientAlgoId;  // "clientAlgoId", else "algoClOrdId"
    bool attached = false; // a non-empty "attachAlgoOrds" list

    static Identity of(const QVariantMap &row);
    bool hasNormal() const;
    bool hasAlgo() const { return !algoId.isEmpty() || !clientAlgoId.isEmpty(); }
    // The order id when not empty; the client id only without it.
    std::optional<QString> orderIdArg() const;
    std::optional<QString> clientOrderIdArg() const;
    std::optional<QString> algoIdArg() const;
    std::optional<QString> clientAlgoIdArg() const;
};

// The first refusal of a take-profit/stop-loss change before anything is
// sent: no account for the key ("account-not-found"), no price ("amend-empty").
std::optional<OrderResult> refuseBeforeAmend(const std::optional<QVariantMap> &account, bool anyPrice);

// An amend reply: empty fails, a "success" of boolean false fails, anything else succeeds.
bool replySucceeded(const QVariantMap &reply);
// The first non-empty text of the keys; "" when none.
QString replyText(const QVariantMap &reply, std::initializer_list<const char *> keys);
// A refused or unanswered amend as a result: the reply's message (else the
// fallback), the reply as raw; an amend whose answer never came keeps
// "order-outcome-unknown" as its code instead of `code`.
OrderResult amendFailure(const QVariantMap &reply, const QString &code, const QString &fallbackMessage,
                         const QString &platform);
// The price as an optional: none when not above 0.
std::optional<double> positive(double price);

// After an accepted futures open-order TP/SL change: the pending cues (take
// profit first), the optimistic row and the positions' TP/SL.
void applyFuturesOpenOrderTpSl(OrderService &service, const QString &accountKey, const QVariantMap &target,
                               std::optional<double> takeProfit, std::optional<double> stopLoss);

} // namespace OkxTradeLineRows
