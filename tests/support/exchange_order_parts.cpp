#include "tests/support/exchange_order_parts.h"

#include "exchanges/binance/binance_registration.h"
#include "exchanges/bitget/bitget_registration.h"
#include "exchanges/bybit/bybit_registration.h"
#include "exchanges/htx/htx_registration.h"
#include "exchanges/okx/okx_registration.h"

namespace testing_support {

void registerExchangeParts()
{
    // In the order of the start-up rows (app/register_exchanges.cpp).
    binance::registerOrderParts();
    binance::registerMarketParts();
    binance::registerAccountParts();
    bybit::registerOrderParts();
    bybit::registerMarketParts();
    bybit::registerAccountParts();
    okx::registerOrderParts();
    okx::registerMarketParts();
    okx::registerAccountParts();
    htx::registerOrderParts();
    htx::registerMarketParts();
    htx::registerAccountParts();
    bitget::registerOrderParts();
    bitget::registerMarketParts();
    bitget::registerAccountParts();
}

} // namespace testing_support
