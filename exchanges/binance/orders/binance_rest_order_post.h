#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What became of one signed REST order request (placement or order list).
struct BinanceRestOrderReply {
    enum class Kind {
        answered, // Binance answered: a reply, or a 4xx error body that is a map
        refused,  // a 4xx whose body is not a map: `text` says why
        unknown,  // no status, a 5xx or a broken connection: the order may exist
    };
    Kind kind = Kind::unknown;
    int statusCode = 0;
    QVariant data;     // answered: the decoded reply or error body
    QVariantMap reply; // answered: `data` as a map (empty when it is not one)
    QString text;      // refused: the body's text, else the error's; unknown: the error
    QString reason;    // unknown: "rest-network" (no status) or "rest-error"

    // A 2xx reply without a Binance error code.
    bool accepted() const;
};

namespace BinanceRestOrderPost {

// The REST form of order parameters: every present value as the text it is
// signed with; the "apiKey" travels in the header instead.
QMap<QString, QString> restParams(const QVariantMap &params);

// POSTs the parameters (percent-encoded, sorted and signed exactly as sent,
// "X-MBX-APIKEY" header, no body) to `url`. Never throws.
QCoro::Task<BinanceRestOrderReply> post(QString url, OrderAccount account, QMap<QString, QString> params);

// An order looked up by its client id after its answer was lost: a success
// that still asks for a refresh ("outcomeReconciled") when Binance returned it
// (no error code, one of `idKeys` present); none otherwise.
std::optional<OrderResult> reconciledOrder(QVariantMap found, const QStringList &idKeys, const QString &platform,
                                           const QString &requestId, const QString &clientId);

} // namespace BinanceRestOrderPost
