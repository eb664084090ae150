#include "tests/support/exchange_order_parts.h"

#include "exchanges/binance/binance_registration.h"
#include "exchanges/bitget/bitget_registration.h"
#include "exchanges/bybit/bybit_registration.h"
#include "exchanges/htx/htx_registration.h"
#include "exchanges/okx/okx_registration.h"

namespace testing_support {

void registerExchangeOrderParts()
{
    // In the order of the start-up rows (app/register_exchanges.cpp).
    binance::registerOrderParts();
    bybit::registerOrderParts();
    okx::registerOrderParts();
    htx::registerOrderParts();
    bitget::registerOrderParts();
}

} // namespace testing_support
