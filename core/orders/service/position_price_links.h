#pragma once

#include "core/market/position_price_updater.h"
#include "core/orders/service/position_kline_feed.h"
#include "framework/reactive.h"

// The two links between market data and position pricing: the stream service
// hands futures candle closes to the order service, and the order service asks
// the stream service for the latest close and a candle subscription. Each side
// is looked up when used, so either may be missing (tests, start-up order).

class OrderServicePositionPriceUpdater final : public PositionPriceUpdater {
public:
    void updatePositionPrice(const QString &symbol, double price, const QString &exchange) override;
};

// Made after the stream service: when the last other holder of a symbol's
// candles lets go, the symbol's open positions take their own stream at once,
// and when every subscription is forgotten they take theirs again.
class StreamServicePositionKlineFeed final : public PositionKlineFeed {
public:
    StreamServicePositionKlineFeed();
    std::optional<double> getLastKlineClose(const QString &symbol) const override;
    void subscribeKline(const QString &symbol) override;
    void unsubscribeKline(const QString &symbol) override;
    int klineReferences(const QString &symbol) const override;

private:
    Subscription m_symbolsReleased;
    Subscription m_subscriptionsReset;
};
