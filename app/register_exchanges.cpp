#include "app/register_exchanges.h"

#include "exchanges/binance/binance_registration.h"
#include "exchanges/bitget/bitget_registration.h"
#include "exchanges/bybit/bybit_registration.h"
#include "exchanges/htx/htx_registration.h"
#include "exchanges/okx/okx_registration.h"

std::vector<StartupPut> exchangeStartupRows()
{
    return {
        {QStringLiteral("BinanceService"), binance::registerExchange},
        {QStringLiteral("ByBitService"), bybit::registerExchange},
        {QStringLiteral("OkxService"), okx::registerExchange},
        {QStringLiteral("HtxService"), htx::registerExchange},
        {QStringLiteral("BitGetService"), bitget::registerExchange},
    };
}
