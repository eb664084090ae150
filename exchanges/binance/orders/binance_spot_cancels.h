#pragma once

#include "core/orders/contract/secret_text.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class BinanceService;

// The signed REST cancels of Binance spot: one order ("/api/v3/order") and a
// whole order list ("/api/v3/orderList"). Each answers a map with "success"
// and a translated "message" on failure; nothing is requested without a
// symbol and an identifier. They never throw for exchange or network failures.
namespace BinanceSpotCancels {

// By order id, else by client order id.
QCoro::Task<QVariantMap> cancelOrder(BinanceService &service, SecretText apiKey, SecretText apiSecret, QString symbol,
                                     std::optional<QString> orderId, std::optional<QString> clientOrderId);
// By list id when it is 1 to 20 digits, else by list client id.
QCoro::Task<QVariantMap> cancelOrderList(BinanceService &service, SecretText apiKey, SecretText apiSecret,
                                         QString symbol, std::optional<QString> orderListId,
                                         std::optional<QString> listClientOrderId);
// Binance's reply to a REST cancel (spot or futures) as a cancel result:
// "success" true unless it is empty or carries a code other than 0, then a
// translated "message" ("Binance error: -2011 Unknown order sent.").
QVariantMap cancelResult(QVariantMap reply);
// Whether the text is a Binance order-list id (1 to 20 decimal digits).
bool isValidOrderListId(const QString &text);

} // namespace BinanceSpotCancels
