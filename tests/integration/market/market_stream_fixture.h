#pragma once

#include "core/market/position_price_updater.h"
#include "core/market/stream_service.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/account_cache.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "tests/core/net/network_test_support.h"
#include "tests/integration/market/market_stream_test_exchange.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The market-data stream service over the real WebSocketService against the
// fake exchange's WebSocket server, with the home page's chart board, the
// position repricer and the account cache as fakes.
namespace market_stream_test {

using testing_support::runTask;
using testing_support::waitUntil;

// The home page's side of the presentation bridge.
struct FakeHomeBoard {
    QList<ChartTile> tiles;
    QString activeKey;
    int resets = 0;
    QList<ChartTile> refreshed;

    ChartPresentation presentation()
    {
        ChartPresentation p;
        p.chartWindowsSnapshot = [this] { return tiles; };
        p.chartWindowKey = [](const ChartTile &tile) { return tile->symbol + QLatin1Char('|') + tile->interval; };
        p.activeChartWindowKey = [this] { return activeKey; };
        p.isChartWindowActive = [this](const ChartTile &tile) {
            return !activeKey.isEmpty() && activeKey == tile->symbol + QLatin1Char('|') + tile->interval;
        };
        p.resetChartsForMode = [this] { ++resets; };
        p.refreshChartData = [this](ChartTile tile, bool, bool) -> QCoro::Task<> {
            refreshed.append(tile);
            co_return;
        };
        return p;
    }
};

struct RecordingRepricer : PositionPriceUpdater {
    struct Call {
        QString symbol;
        double price;
        QString exchange;
    };
    void updatePositionPrice(const QString &symbol, double price, const QString &exchange) override
    {
        calls.append({symbol, price, exchange});
    }
    QList<Call> calls;
};

struct FakeAccounts : AccountCache {
    const RxList<QVariantMap> &apiAccounts() const override { return accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override { return current; }
    RxList<QVariantMap> accounts;
    std::optional<QVariantMap> current;
};

inline KLineEntity candle(qint64 openTime, double close)
{
    return KLineEntity{close, close, close, close, 1, openTime};
}

// A Binance candle frame of a symbol, interval, open time and close.
inline QString binanceCandle(const QString &symbol, const QString &interval, qint64 openTime, double close)
{
    return QStringLiteral(
               R"({"e":"kline","E":1,"s":"%1","k":{"t":%2,"T":%3,"s":"%1","i":"%4","o":"%5","c":"%5","h":"%5","l":"%5","v":"1","x":false}})")
        .arg(symbol)
        .arg(openTime)
        .arg(openTime + 59'999)
        .arg(interval)
        .arg(close);
}

inline QString binanceTrade(const QString &symbol, qint64 time, double price, double quantity, bool buyerMaker)
{
    return QStringLiteral(
               R"({"e":"aggTrade","E":1,"s":"%1","a":1,"p":"%2","q":"%3","f":1,"l":1,"T":%4,"m":%5,"M":true})")
        .arg(symbol)
        .arg(price)
        .arg(quantity)
        .arg(time)
        .arg(buyerMaker ? QStringLiteral("true") : QStringLiteral("false"));
}

inline QString binanceDepth(const QString &symbol, qint64 updateId, const QList<std::pair<double, double>> &bids)
{
    QStringList levels;
    for (const auto &[price, qty] : bids)
        levels.append(QStringLiteral(R"(["%1","%2"])").arg(price).arg(qty));
    return QStringLiteral(R"({"e":"depthUpdate","E":1,"s":"%1","U":%2,"u":%2,"b":[%3],"a":[]})")
        .arg(symbol)
        .arg(updateId)
        .arg(levels.join(QLatin1Char(',')));
}

inline WsEvent textEvent(const QString &text)
{
    WsEvent event;
    event.text = text;
    return event;
}

class MarketStreamFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config->marketMode.set(QStringLiteral("Spot"));
        config->defaultDataSource.set(QStringLiteral("Binance"));
        locator.put<WebSocketService>(std::make_unique<WebSocketService>(network_test::resolverFor(inputs)));
        symbols = &locator.put<StreamService>(std::make_unique<StreamService>());
        bridge = &HomePresentationBridgeService::install();
        bridge->registerChartPresentation(board.presentation());
        locator.putAlias<PositionPriceUpdater>(repricer);
        locator.putAlias<AccountCache>(accounts);
        binance = addExchange(QStringLiteral("Binance"), TestMarketExchange::Shape::binance);
    }

    void TearDown() override
    {
        ServiceLocator::instance().reset();
        testing_support::finishReleasedWork();
        TradePlatform::clearEndpointOverrides();
    }

    TestMarketExchange *addExchange(const QString &name, TestMarketExchange::Shape shape)
    {
        auto exchange = std::make_unique<TestMarketExchange>(name, shape, server.url(QString()));
        TestMarketExchange *raw = exchange.get();
        exchanges.append(raw);
        ServiceLocator::instance().put<TradePlatformService, TestMarketExchange>(std::move(exchange), {.tag = name});
        return raw;
    }

    WebSocketStreamService &startService()
    {
        streams = &ServiceLocator::instance().put<WebSocketStreamService>(std::make_unique<WebSocketStreamService>());
        return *streams;
    }

    // The service with its candle socket open and listened to.
    WebSocketStreamService &startConnected()
    {
        startService();
        runTask(streams->initInBackground());
        EXPECT_TRUE(waitUntil([&] { return streams->isKlineStreamReady(); }));
        return *streams;
    }

    void subscribe(const QString &symbol, const QString &interval)
    {
        runPaced(streams->subscribeKline(symbol, interval));
    }
    void unsubscribe(const QString &interval, const QString &symbol)
    {
        runPaced(streams->unsubscribeKline(interval, symbol));
    }

    // Runs a task whose frames may wait their turn on the candle socket.
    // Whenever one waits, every frame handed to a socket so far reaches the
    // harness first (stamped with the clock it was sent at); then the clock
    // moves to the end of the next wait, recorded in frameWaits.
    void runPaced(QCoro::Task<> task)
    {
        bool finished = false;
        std::exception_ptr failure;
        auto wrapper = [&]() -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
            finished = true;
        };
        auto running = wrapper();
        FakeClock &clock = clockScope.clock();
        while (!finished) {
            // Only the socket's turns move the clock, never a timer or time-out beyond them.
            const auto turnDue = [&] {
                const std::optional<qint64> next = clock.nextDeadlineMs();
                return next && *next <= streams->lastKlineFrameTurnAtMs();
            };
            ASSERT_TRUE(waitUntil([&] { return finished || (delivered() && turnDue()); }));
            if (finished)
                break;
            const qint64 wait = *clock.nextDeadlineMs() - clock.nowMs();
            frameWaits.push_back(wait);
            clock.advance(std::chrono::milliseconds(wait));
        }
        if (failure)
            std::rethrow_exception(failure);
    }
    // Every frame the test exchanges handed to a socket has reached the harness.
    bool delivered() const
    {
        int sent = 0;
        for (const TestMarketExchange *exchange : exchanges)
            sent += exchange->framesSent;
        return server.frames().size() >= sent;
    }
    std::vector<qint64> frameWaits;
    QList<TestMarketExchange *> exchanges;

    // Frames received on a socket path ("Binance_kline", ...), as JSON objects.
    QList<QJsonObject> framesOn(const QString &key, int connection = 0) const
    {
        const int index = server.requestedPaths().lastIndexOf(QLatin1Char('/') + key);
        QList<QJsonObject> result;
        const int wanted = connection > 0 ? connection : index + 1;
        for (const RecordedWsFrame &frame : server.framesOf(wanted))
            result.append(frame.json());
        return result;
    }
    bool waitForFramesOn(const QString &key, qsizetype count, int connection = 0)
    {
        return waitUntil([&] { return framesOn(key, connection).size() >= count; });
    }
    static QStringList params(const QJsonObject &frame)
    {
        QStringList list;
        for (const QJsonValue &value : frame.value(QStringLiteral("params")).toArray())
            list.append(value.toString());
        return list;
    }

    // Moves the clock in 5-second steps and lets the sockets answer their pings.
    void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = std::chrono::milliseconds(5000))
    {
        while (total.count() > 0) {
            const auto move = std::min(total, step);
            clockScope.clock().advance(move);
            total -= move;
            QCoreApplication::processEvents();
            waitUntil(
                [&] {
                    for (const QString &key : WebSocketService::to().keys())
                        if (auto client = WebSocketService::to().client(key);
                            client && client->isAwaitingProtocolPong())
                            return false;
                    return true;
                },
                std::chrono::milliseconds(2000));
        }
    }

    ChartTile addTile(const QString &symbol, const QString &interval, const QString &type = QStringLiteral("Spot"))
    {
        ChartWindowModelArgs args;
        args.symbol = symbol;
        args.interval = interval;
        args.type = type;
        auto tile = std::make_shared<ChartWindowModel>(args);
        tile->markKlineHistoryLoaded(tile->beginKlineHistoryLoad());
        board.tiles.append(tile);
        return tile;
    }

    network_test::FakeClockScope clockScope;
    QTemporaryDir dir;
    std::shared_ptr<network_test::ProxyInputs> inputs = std::make_shared<network_test::ProxyInputs>();
    FakeWsServer server;
    FakeHomeBoard board;
    RecordingRepricer repricer;
    FakeAccounts accounts;
    ConfigService *config = nullptr;
    StreamService *symbols = nullptr;
    HomePresentationBridgeService *bridge = nullptr;
    TestMarketExchange *binance = nullptr;
    WebSocketStreamService *streams = nullptr;
};

} // namespace market_stream_test
