#pragma once

#include "core/orders/contract/account_stream_service.h"
#include "core/orders/contract/market_data_service.h"
#include "core/orders/contract/order_query_service.h"

// The contract every exchange service implements. Callers reach the service
// of an exchange without knowing which one it is, so each exchange service is
// registered in the service locator under this type with its display name as
// tag, besides its own type (its registerExchange):
//   locator.putAlias<TradePlatformService>(service, {.tag = "<display name>"})
// TradePlatformRouter looks it up that way.
//
// Rows are order rows (string-keyed maps) as the exchange reports them,
// untagged: the order service adds "platform", "accountKey", "account" and
// "accountName". A failed query throws; an HTTP error status must surface
// through the HTTP client so that refreshes can see it. An exchange service
// overrides every operation; the defaults throw AppError naming the
// operation, so a test double only implements what its test calls.
//
// The operations stand on three sides, each its own interface: the order and
// position queries (OrderQueryService), the account and its user streams
// (AccountStreamService) and market data (MarketDataService); a caller that
// needs one side may take that interface alone.
class TradePlatformService : public OrderQueryService, public AccountStreamService, public MarketDataService {
public:
    virtual ~TradePlatformService() = default;

    // The exchange's display name, equal to its "name" in the platform table.
    QString displayName() const override = 0;

protected:
    using OrderQueryService::unsupported;
};
