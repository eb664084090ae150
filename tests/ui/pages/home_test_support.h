#pragma once

#include "core/market/stream_service.h"
#include "core/market/web_socket_stream_service.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "tests/exchanges/binance/binance_test_support.h"
#include "tests/support/binance_frames.h"
#include "tests/support/task_runner.h"
#include "ui/pages/home/home_controller.h"

#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

// The home controller over the real market-data services, with the Binance
// connector answering from the harness's HTTP and WebSocket servers.
namespace home_test {

using testing_support::waitUntil;

// A Binance candle reply of `count` 15-minute candles ending at `lastOpen`,
// closing at base, base + 1, ...
inline QByteArray binanceCandles(int count, qint64 lastOpen = binance_test::kNowMs - 900'000, double base = 100)
{
    QStringList rows;
    for (int i = 0; i < count; ++i) {
        const qint64 open = lastOpen - qint64(count - 1 - i) * 900'000;
        const double close = base + i;
        const double wave = (i % 7) * 0.8;
        rows << QStringLiteral(R"([%1,"%2","%3","%4","%5","12.5",%6,"1000",10,"5","500","0"])")
                    .arg(open)
                    .arg(close - 0.6 + wave * 0.2)
                    .arg(close + 1.2 + wave * 0.3)
                    .arg(close - 1.4)
                    .arg(close)
                    .arg(open + 899'999);
    }
    return QStringLiteral("[%1]").arg(rows.join(QLatin1Char(','))).toUtf8();
}

// Binance's documented candle frame for BTCUSDT's `interval` stream, as the
// socket hands it on, carrying `bar`'s open time and prices.
inline WsEvent binanceCandleFrame(const KLineEntity &bar, const QString &interval)
{
    WsEvent event;
    event.text = QString::fromUtf8(
        QJsonDocument(::binanceCandleFrame(bar, QStringLiteral("BTCUSDT"), interval)).toJson(QJsonDocument::Compact));
    return event;
}

// Counts the paints its widgets get.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QList<QWidget *> &widgets)
    {
        for (QWidget *widget : widgets)
            widget->installEventFilter(this);
    }
    QStringList painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted << (watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                        : watched->objectName());
        return false;
    }
};

class HomeHarness : public binance_test::BinanceHarness {
protected:
    void SetUp() override
    {
        BinanceHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config->marketMode.set(QStringLiteral("Spot"));
        config->defaultDataSource.set(QStringLiteral("Binance"));
        config->chartSymbols.set({QStringLiteral("BTCUSDT"), QStringLiteral("ETHUSDT"), QStringLiteral("SOLUSDT"),
                                  QStringLiteral("XRPUSDT")});
        config->futuresChartSymbols.set({{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                                          {QStringLiteral("mode"), QStringLiteral("USDT")}}});
        locator.putAlias<MarketSymbolList>(locator.put<StreamService>(std::make_unique<StreamService>()));
        bridge = &HomePresentationBridgeService::install();
        streams = &locator.put<WebSocketStreamService>(std::make_unique<WebSocketStreamService>());
        locator.putAlias<MarketStreamSwitch>(*streams);
        rest.route("GET", QStringLiteral("/api/v3/klines"), ScriptedHttpReply::json(binanceCandles(120)));
        rest.route("GET", QStringLiteral("/fapi/v1/klines"),
                   ScriptedHttpReply::json(binanceCandles(120, kNowMs, 35000)));
    }

    HomeController &startController()
    {
        controller = &ServiceLocator::instance().put<HomeController>(std::make_unique<HomeController>());
        return *controller;
    }

    static bool loaded(const ChartTile &tile)
    {
        return waitUntil([&] { return !tile->isLoading() && tile->isKlineHistoryLoaded(); });
    }

    int klineRequests() const
    {
        return static_cast<int>(requestsTo("GET", QStringLiteral("/api/v3/klines")).size()
                                + requestsTo("GET", QStringLiteral("/fapi/v1/klines")).size());
    }

    static constexpr qint64 kNowMs = binance_test::kNowMs;
    QTemporaryDir dir;
    ConfigService *config = nullptr;
    HomePresentationBridgeService *bridge = nullptr;
    WebSocketStreamService *streams = nullptr;
    HomeController *controller = nullptr;
};

} // namespace home_test
