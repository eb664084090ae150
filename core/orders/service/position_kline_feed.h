#pragma once

#include <QString>

#include <optional>

// What the order service needs of the market-data stream service to price
// positions: the latest candle close of a symbol and a candle subscription.
// Registered in the service locator by the stream service; without it the
// order service prices from the closes it was handed (updatePositionPrice).
class PositionKlineFeed {
public:
    virtual ~PositionKlineFeed() = default;
    // The latest close recorded for the upper-cased symbol, if any.
    virtual std::optional<double> getLastKlineClose(const QString &symbol) const = 0;
    // Subscribes the symbol's candles with the default interval; not awaited.
    virtual void subscribeKline(const QString &symbol) = 0;
    // Lets go of the subscription subscribeKline made; not awaited.
    virtual void unsubscribeKline(const QString &symbol) = 0;
    // How many holders the symbol's candle streams have, over every interval
    // (subscribeKline's own included); 0 where the feed cannot tell.
    virtual int klineReferences(const QString &symbol) const
    {
        Q_UNUSED(symbol);
        return 0;
    }
};
