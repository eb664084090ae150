#include "exchanges/htx/market/htx_market_ping.h"

#include "core/net/trade_platform.h"

// HTX's candle sockets carry no request the client may time: its server-time
// REST call stands in.
MarketPingProbe htxMarketPingProbe()
{
    MarketPingProbe probe;
    probe.httpUrl = [] {
        return TradePlatform::getPlatformValue(QStringLiteral("spot_http"), QStringLiteral("HTX"))
               + QStringLiteral("/v1/common/timestamp");
    };
    return probe;
}
