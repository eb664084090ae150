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

// By order id, else by client order id. A cancel that may have acted without
// an answer is settled by one read of the order (CancelSettlement), never sent
// again.
QCoro::Task<QVariantMap> cancelOrder(BinanceService &service, SecretText apiKey, SecretText apiSecret, QString symbol,
                                     std::optional<QString> orderId, std::optional<QString> clientOrderId);
// By list id when it is 1 to 20 digits, else by list client id.
QCoro::Task<QVariantMap> cancelOrderList(BinanceService &service, SecretText apiKey, SecretText apiSecret,
                                         QString symbol, std::optional<QString> orderListId,
                                         std::optional<QString> listClientOrderId);
// Binance's reply to a REST cancel (spot or futures) as a cancel result:
// "success" true unless it is empty or carries a code other than 0, then a
// translated "message" ("Binance error: -2011 Unknown order sent."). A
// delete left unconfirmed ("outcomeUnknown") stays unknown.
QVariantMap cancelResult(QVariantMap reply);
// Whether an order status (spot or futures) is a cancelled or expired order.
bool isCancelledStatus(const QString &status);
// Whether the text is a Binance order-list id (1 to 20 decimal digits).
bool isValidOrderListId(const QString &text);

} // namespace BinanceSpotCancels
