#include "strategy/editor/blueprint_controller.h"

#include "strategy/templates/blueprint_template_library.h"
#include "tests/exchanges/binance/binance_test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

namespace {

using namespace binance_test;

constexpr qint64 kStep = 15 * 60 * 1000;

// Binance kline rows for the asked window: [open time, "open", "high", "low",
// "close", "volume", close time, …], as the exchange documents them.
QByteArray klinePage(const RecordedHttpRequest &request)
{
    const QUrlQuery query = request.query();
    const qint64 start = query.queryItemValue(QStringLiteral("startTime")).toLongLong();
    const qint64 end = query.queryItemValue(QStringLiteral("endTime")).toLongLong();
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
    QByteArray body = "[";
    int rows = 0;
    for (qint64 t = start; t <= end && rows < limit; t += kStep, ++rows) {
        const double price = 30000 + 400 * std::sin(double(t / kStep) / 15.0);
        if (rows)
            body += ',';
        body += QStringLiteral("[%1,\"%2\",\"%3\",\"%4\",\"%5\",\"12.5\",%6,\"0\",10,\"6\",\"0\",\"0\"]")
                    .arg(t)
                    .arg(price, 0, 'f', 2)
                    .arg(price + 30, 0, 'f', 2)
                    .arg(price - 30, 0, 'f', 2)
                    .arg(price + 5, 0, 'f', 2)
                    .arg(t + kStep - 1)
                    .toUtf8();
    }
    return body + "]";
}

class ReplayOnBinance : public BinanceHarness {
protected:
    void SetUp() override
    {
        BinanceHarness::SetUp();
        for (const char *path : {"/fapi/v1/klines", "/api/v3/klines"})
            rest.handle("GET", QString::fromLatin1(path),
                        [](const RecordedHttpRequest &request) { return ScriptedHttpReply::json(klinePage(request)); });
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(*mounts);
        controller = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                           BlueprintController::Options{.dataFolder = data.path()});
        run(controller->ensureBlueprintWorkspaceLoaded());
        const auto created = run(controller->createBlueprint(QStringLiteral("Grid"),
                                                             BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
        ASSERT_TRUE(created);
        blueprintId = created->id();
    }
    void TearDown() override
    {
        controller.reset();
        runtime.reset();
        mounts.reset();
        BinanceHarness::TearDown();
    }

    int klineRequests() const
    {
        return requestsTo("GET", QStringLiteral("/fapi/v1/klines")).size()
               + requestsTo("GET", QStringLiteral("/api/v3/klines")).size();
    }

    QTemporaryDir data;
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    std::unique_ptr<BlueprintController> controller;
    QString blueprintId;
};

} // namespace

// The grid template over two pages of Binance candles; the second run is
// served from the cache without a request.
TEST_F(ReplayOnBinance, GridTemplateReplaysBinancePagesAndThenTheCache)
{
    const qint64 start = kNowMs - 30LL * 24 * 3600 * 1000;
    const qint64 firstPage = start - start % (kStep * BlueprintController::kCandlePage);
    const qint64 end = firstPage + 1200 * kStep;
    run(controller->runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    EXPECT_EQ(klineRequests(), 2);
    const auto sent = rest.requests();
    bool sawPage = false;
    for (const RecordedHttpRequest &request : sent)
        if (request.path.endsWith(QLatin1String("/klines"))) {
            EXPECT_EQ(request.query().queryItemValue(QStringLiteral("interval")), QStringLiteral("15m"));
            EXPECT_EQ(request.query().queryItemValue(QStringLiteral("symbol")), QStringLiteral("BTCUSDT"));
            sawPage = true;
        }
    EXPECT_TRUE(sawPage);
    const BlueprintRuntimeState state = controller->runtimeStateViewForBlueprint(blueprintId);
    EXPECT_FALSE(state.value(QStringLiteral("backtest.close.BTCUSDT")).toArray().isEmpty());
    EXPECT_EQ(QDir(controller->candleCacheDirectory()).entryList(QDir::Files).size(), 2);

    run(controller->runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    EXPECT_EQ(klineRequests(), 2);
}
