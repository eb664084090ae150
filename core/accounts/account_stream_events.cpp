#include "core/accounts/account_stream_events.h"

#include "core/orders/service/order_ws_adapter_base.h"

namespace AccountStreamEvents {

std::optional<QVariantMap> decodedMap(const QVariant &frame)
{
    const QVariant decoded = OrderWsAdapterBase::decodeWsPayload(frame);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return decoded.toMap();
}

bool isNonEmptyList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList && !value.toList().isEmpty();
}

QList<QVariantMap> dataRows(const QVariant &frame)
{
    QList<QVariantMap> rows;
    const std::optional<QVariantMap> map = decodedMap(frame);
    if (!map || map->value(QStringLiteral("data")).typeId() != QMetaType::QVariantList)
        return rows;
    for (const QVariant &item : map->value(QStringLiteral("data")).toList())
        if (item.typeId() == QMetaType::QVariantMap)
            rows << item.toMap();
    return rows;
}

} // namespace AccountStreamEvents
