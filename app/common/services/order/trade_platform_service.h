#pragma once

#include <QString>

// The contract every exchange service implements (Binance, ByBit, OKX, Bitget,
// HTX). Callers reach the service of an exchange without knowing which one it
// is, so each exchange service is registered in the service locator under this
// type with its display name as tag, besides its own type:
//   locator.put<TradePlatformService, BinanceService>(..., {.tag = "Binance"})
// TradePlatform::getTradePlatformService and the platform router look it up
// that way.
class TradePlatformService {
public:
    virtual ~TradePlatformService() = default;

    // The exchange's display name, equal to its "name" in the platform table.
    virtual QString displayName() const = 0;
};
