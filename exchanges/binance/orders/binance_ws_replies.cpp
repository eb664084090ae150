#include "exchanges/binance/orders/binance_ws_replies.h"

#include "core/exchange_kit/row_readers.h"

#include <QVariantMap>

namespace BinanceWsReplies {

bool isSuccess(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = reply.toMap();
    const QVariant status = map.value(QStringLiteral("status"));
    const bool numericStatus = status.typeId() != QMetaType::QString && RowReaders::number(status).has_value();
    if (numericStatus && RowReaders::toDouble(status) == 200)
        return true;
    return !map.contains(QStringLiteral("error")) && map.contains(QStringLiteral("result"));
}

std::optional<QString> responseId(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = reply.toMap();
    if (!map.contains(QStringLiteral("id")))
        return std::nullopt;
    return RowReaders::text(map.value(QStringLiteral("id")));
}

std::optional<QString> message(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = reply.toMap();
    const QVariantMap error = map.value(QStringLiteral("error")).toMap();
    for (const QVariantMap *source : {&error, &map}) {
        const QVariant text = RowReaders::firstPresent(*source, {QStringLiteral("msg"), QStringLiteral("message")});
        if (!RowReaders::isMissing(text))
            return RowReaders::text(text);
    }
    return std::nullopt;
}

} // namespace BinanceWsReplies
