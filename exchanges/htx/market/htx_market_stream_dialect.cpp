#include "exchanges/htx/market/htx_market_stream_dialect.h"

#include <QVariantList>

QVariantMap HtxMarketStreamDialect::candleWithTrades(bool subscribe, const QVariantMap &candle,
                                                     const QVariantMap &trade, const QString &) const
{
    return {{subscribe ? QStringLiteral("subs") : QStringLiteral("unsubs"), QVariantList{candle, trade}}};
}
