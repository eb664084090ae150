#pragma once

#include "core/orders/contract/order_result.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// What the Bitget futures and spot modification paths share.
namespace BitgetModifySupport {

// "Bitget", the name the paths' own failures and rows carry.
QString platform();
qint64 nowMs();
// A failure whose translated message fills "@platform" with "Bitget".
OrderResult fail(const QString &code, const QString &messageKey, const QString &platform);
OrderResult accountNotFound();
// A positive value, else none.
std::optional<double> positive(double value);
// A quantity as the plain decimal text Bitget takes ("0.5", "12").
QString decimalText(double value);
// The result's raw reply, and its "data" when that is a map.
QVariantMap replyOf(const OrderResult &result);
QVariantMap replyDataOf(const OrderResult &result);
// "[TradeLine]... success=.. message=.. requestId=.."
QString resultFields(const OrderResult &result);
// The reply (or the message) a fast path reports.
QString replyText(const OrderResult &result);
// Stamps the account's open-order time, clears the row's suppression and puts it into the list.
void putOpenOrder(OrderService &service, bool futures, const QString &accountKey, const QVariantMap &row);

} // namespace BitgetModifySupport
