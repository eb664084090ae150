#include "exchanges/binance/orders/binance_ws_replies.h"

#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "framework/clock.h"

#include <QVariantMap>

#include <algorithm>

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

QString refusalText(const QVariant &reply)
{
    return exchangeErrorText(QStringLiteral("Binance"), QString(), message(reply).value_or(QString()));
}

bool isUnsupportedOperation(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap error = reply.toMap().value(QStringLiteral("error")).toMap();
    return RowReaders::number(error.value(QStringLiteral("code"))) == -1020.0;
}

std::optional<OrderSocketPause> pauseAsked(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = reply.toMap();
    const std::optional<double> status = RowReaders::number(map.value(QStringLiteral("status")));
    if (!status || (*status != 429 && *status != 418))
        return std::nullopt;
    const int statusCode = static_cast<int>(*status);
    const QVariantMap data = map.value(QStringLiteral("error")).toMap().value(QStringLiteral("data")).toMap();
    const std::optional<double> retryAfter = RowReaders::number(data.value(QStringLiteral("retryAfter")));
    const std::optional<double> serverTime = RowReaders::number(data.value(QStringLiteral("serverTime")));
    qint64 length = RequestPause::defaultLengthMs(statusCode);
    if (retryAfter) {
        const qint64 now = serverTime ? static_cast<qint64>(*serverTime) : Clock::current().nowMs();
        length = std::max<qint64>(static_cast<qint64>(*retryAfter) - now, 0);
    }
    return OrderSocketPause{length, statusCode == 418};
}

} // namespace BinanceWsReplies
