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

protected:
    int framesWithMethod(const QString &name) const
    {
        return static_cast<int>(std::count_if(ws.frames().cbegin(), ws.frames().cend(),
                                              [&](const RecordedWsFrame &frame) { return method(frame) == name; }));
    }

    BinanceService *m_binance = nullptr;
};

} // namespace binance_test
