#pragma once

#include "tests/ui/pages/home_test_support.h"
#include "ui/pages/chart_window/chart_window_controller.h"

// Chart window controllers over the real market-data services, with the
// Binance connector answering from the harness's servers.
namespace chart_window_test {

using namespace home_test;

class ChartWindowHarness : public HomeHarness {
protected:
    // A registered, ready controller under "chart_window_<id>".
    ChartWindowController &openController(const QString &id, ChartWindowArgs args)
    {
        auto &controller = ServiceLocator::instance()
                               .put<ChartWindowController>(std::make_unique<ChartWindowController>(std::move(args)),
                                                           PutOptions{false, ChartWindowController::serviceTag(id)});
        controller.onReady();
        return controller;
    }

    static ChartWindowArgs btc(QString interval = QStringLiteral("15m"), QString type = QStringLiteral("Spot"))
    {
        return {QStringLiteral("btcusdt"),
                QStringLiteral("btc"),
                QStringLiteral("usdt"),
                std::move(type),
                std::move(interval),
                std::nullopt,
                std::nullopt};
    }

    static bool loaded(ChartWindowController &controller)
    {
        return waitUntil([&] { return !controller.chart().isLoading() && controller.chart().isKlineHistoryLoaded(); });
    }

    void publishCandle(const QString &interval, qint64 open, double close, const QString &symbol = "BTCUSDT")
    {
        KLineEntity kline;
        kline.timestamp = open;
        kline.open = kline.high = kline.low = kline.close = close;
        streams->klinePayloadStream().publish({symbol, interval, kline});
    }

    static constexpr qint64 kStep = 900'000;
    static constexpr qint64 kLastOpen = kNowMs - kStep; // newest candle of binanceCandles
};

} // namespace chart_window_test
