#pragma once

// Readers of HTX records shared by the connector's sources: HTX names one
// field in several ways, so each reader takes the aliases in order and the
// first present (non-null) value wins.

#include "core/net/http_service_response.h"
#include "core/orders/contract/order_enums.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>

class OrderService;

namespace HtxFields {

QVariant first(const QVariantMap &row, std::initializer_list<const char *> keys);
// The trimmed text of the first present alias; "" when none.
QString textOf(const QVariantMap &row, std::initializer_list<const char *> keys);
// The number of the first present alias, leniently read; 0 when none.
double numberOf(const QVariantMap &row, std::initializer_list<const char *> keys);
// A number truncated; an integer text parsed (a fraction gives 0).
qint64 toInt(const QVariant &value);
qint64 intOf(const QVariantMap &row, std::initializer_list<const char *> keys);
// A boolean; a number equal to 1; the texts "1", "true", "yes".
bool toBoolFlag(const QVariant &value);
// The reply map of a signed call that succeeded; throws with HTX's error
// text otherwise.
QVariantMap requireOk(const HttpServiceResponse<QJsonValue> &response);
// The rows of one list that belong to the account (AccountKeyUtils).
QList<QVariantMap> accountRows(OrderService &orders, OrderListKind list, const QString &accountKey);

} // namespace HtxFields
