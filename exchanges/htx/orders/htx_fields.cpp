#include "exchanges/htx/orders/htx_fields.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "exchanges/htx/htx_service.h"
#include "framework/app_error.h"

#include <cmath>

namespace HtxFields {

QVariant first(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const QVariant value = row.value(QLatin1String(key)); !RowReaders::isMissing(value))
            return value;
    return {};
}

QString textOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return RowReaders::trimmed(first(row, keys));
}

double numberOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return RowReaders::toDouble(first(row, keys));
}

qint64 toInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return RowReaders::timeMs(value); // 0 for a number no qint64 holds
    default:
        break;
    }
    bool ok = false;
    const qint64 parsed = RowReaders::trimmed(value).toLongLong(&ok);
    return ok ? parsed : 0;
}

qint64 intOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return toInt(first(row, keys));
}

bool toBoolFlag(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (const auto id = value.typeId(); id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::Double)
        return value.toDouble() == 1.0;
    const QString text = RowReaders::trimmed(value).toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

QVariantMap requireOk(const HttpServiceResponse<QJsonValue> &response)
{
    if (response.statusCode != 200)
        throw AppError(QStringLiteral("HTX request failed (status %1)").arg(response.statusCode));
    const QVariantMap reply = response.data && response.data->isObject() ? response.data->toVariant().toMap()
                                                                         : QVariantMap();
    if (!HtxService::isHtxOkResponse(reply))
        throw AppError(HtxService::resolveApiError(reply));
    return reply;
}

QList<QVariantMap> accountRows(OrderService &orders, OrderListKind list, const QString &accountKey)
{
    QList<QVariantMap> rows;
    for (const QVariantMap &row : orders.list(list).value())
        if (AccountKeyUtils::keysReferToSameAccount(RowReaders::trimmed(row.value(QStringLiteral("accountKey"))),
                                                    accountKey, HtxService::platformName(), HtxService::platformName()))
            rows << row;
    return rows;
}

} // namespace HtxFields
