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
    bybit::registerOrderParts();
    bybit::registerMarketParts();
    okx::registerOrderParts();
    okx::registerMarketParts();
    htx::registerOrderParts();
    htx::registerMarketParts();
    bitget::registerOrderParts();
    bitget::registerMarketParts();
}

} // namespace testing_support
