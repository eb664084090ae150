#pragma once

#include "tests/exchanges/binance/binance_test_support.h"
#include "tests/exchanges/common/exchange_conformance_fixture.h"

#include <algorithm>

// What the Binance fixtures of the adapter conformance suite share: the
// harness servers standing in for Binance, its clocks, and counting what
// reached the venue.
namespace binance_test {

class BinanceConformanceBase : public ExchangeConformanceFixture {
public:
    BinanceConformanceBase()
    {
        // The suite installed the fake clock; Binance's monotonic clock moves with it.
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock([] { return Clock::current().nowMs(); });
        m_binance = startBinanceLoopback(*this);
    }

    ~BinanceConformanceBase() override
    {
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock({});
    }

    QString platform() const override { return BinanceService::platformName(); }
    TradePlatformService &service() override { return *m_binance; }

    void dropConnections() override
    {
        const QStringList open = WebSocketService::to().keys();
        ws.dropAll();
        EXPECT_TRUE(testing_support::waitUntil([&] {
            return std::none_of(open.cbegin(), open.cend(),
                                [](const QString &key) { return WebSocketService::to().isConnected(key); });
        }));
    }

    // A symbol as Binance's exchange information lists it: a step of
    // 0.00000001 and a tick of 0.01, handed over with the order.
    std::optional<ExactAmounts> exactAmounts(OrderMarketType market) override
    {
        const QVariantMap symbol{{"symbol", "BTCUSDT"},
                                 {"extra", QVariantMap{{"LOT_SIZE", QVariantMap{{"stepSize", "0.00000001"},
                                                                                {"minQty", "0.00000001"}}},
                                                       {"PRICE_FILTER", QVariantMap{{"tickSize", "0.01"}}}}}};
        OrderRequest::Changes changes;
        changes.quantity = 0.29;
        changes.price = 1234567.89;
        QVariantMap extra = limitOrder(market).extra();
        extra.insert(QStringLiteral("symbolMeta"), symbol);
        changes.extra = extra;
        return ExactAmounts{limitOrder(market).copyWith(changes), QStringLiteral("quantity"), QStringLiteral("0.29"),
                            QStringLiteral("price"), QStringLiteral("1234567.89")};
    }
    // The last "order.place" frame's parameters.
    QJsonObject lastPlacement(OrderMarketType) const override
    {
        QJsonObject last;
        for (const RecordedWsFrame &frame : ws.frames())
            if (method(frame) == QLatin1String("order.place"))
                last = frame.json().value(QStringLiteral("params")).toObject();
        return last;
    }

protected:
    int framesWithMethod(const QString &name) const
    {
        return static_cast<int>(std::count_if(ws.frames().cbegin(), ws.frames().cend(),
                                              [&](const RecordedWsFrame &frame) { return method(frame) == name; }));
    }

    BinanceService *m_binance = nullptr;
};

} // namespace binance_test
