#pragma once

#include <QString>

// Reprices open futures positions from realtime candles. The order service
// implements it and registers itself in the service locator under this type;
// without a registration no position is repriced.
class PositionPriceUpdater {
public:
    virtual ~PositionPriceUpdater() = default;
    // Ignores an empty symbol and a price of 0 or less. Stores the price as
    // the latest of the upper-cased symbol and reprices that symbol's futures
    // positions (price, profit, margin ratio) held on `exchange` (the display
    // name of the exchange the candle came from) only.
    virtual void updatePositionPrice(const QString &symbol, double price, const QString &exchange) = 0;
};
