#include "strategy/live/blueprint_runtime_gateway_snapshots.h"

#include "core/accounts/account_key_utils.h"
#include "core/orders/service/account_cache.h"
#include "framework/service_locator.h"
#include "tests/strategy/blueprint_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace BlueprintRuntimeGatewaySnapshots;
using testing_support::runTask;

namespace {

struct FakeAccounts : AccountCache {
    const RxList<QVariantMap> &apiAccounts() const override { return accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override { return current; }
    RxList<QVariantMap> accounts;
    std::optional<QVariantMap> current;
};

QVariantMap account(const char *id, const char *platform, const char *status, const char *isDefault,
                    const QVariant &balance = {})
{
    return {{QStringLiteral("id"), QString::fromLatin1(id)},
            {QStringLiteral("name"), QStringLiteral("acc-") + QString::fromLatin1(id)},
            {QStringLiteral("platform"), QString::fromLatin1(platform)},
            {QStringLiteral("status"), QString::fromLatin1(status)},
            {QStringLiteral("isDefault"), QString::fromLatin1(isDefault)},
            {QStringLiteral("balance"), balance}};
}

QVariantList usdcAndEth()
{
    return {QVariantMap{{"asset", "ETH"}, {"amount", 1.5}}, QVariantMap{{"asset", "USDC"}, {"amount", 100}}};
}

// Candles answered from a table of closes; records every request.
class FakeMarketSource final : public BlueprintRuntimeMarketSource {
public:
    struct Fetch {
        QString symbol;
        QString interval;
        int count;
    };
    QList<Fetch> fetches;
    QHash<QString, double> prices;
    bool failing = false;

    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &, const QString &symbol) override
    {
        return prices.contains(symbol) ? std::optional<double>(prices.value(symbol)) : std::nullopt;
    }
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext, QString symbol, QString interval,
                                                 int count) override
    {
        fetches.append({symbol, interval, count});
        if (failing)
            throw std::runtime_error("HTTP 503");
        QList<KLineEntity> candles;
        for (int i = 0; i < count; ++i) {
            const double close = 100.0 + i;
            candles.append({close, close + 1, close - 1, close, 10.0, 60'000LL * i});
        }
        if (!candles.isEmpty())
            candles.first().close = 0.0; // unusable candles are left out
        co_return candles;
    }
};

class GatewaySnapshotsTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceLocator::instance().putAlias<AccountCache>(accounts); }
    void TearDown() override { ServiceLocator::instance().reset(); }

    FakeAccounts accounts;
};

TEST_F(GatewaySnapshotsTest, ContextPrecedenceAndStateWrites)
{
    accounts.accounts.set({account("1", "binance", "1", "1"), account("2", "okx", "1", "0")});
    accounts.current = account("2", "okx", "1", "0");

    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.leverage"), 5);
    state.insert(QStringLiteral("context.mountId"), QStringLiteral("state-mount"));
    const auto context =
        resolveContext(jsonMap(R"({"accountKey": "", "marketType": "Future", "symbol": "btc-usdt-swap", "leverage": 20,
                    "execution": {"interval": "1h", "mountId": "exec-mount", "mode": "usdt"}})"),
                       QStringLiteral("live"), state);
    EXPECT_EQ(context.interval, QStringLiteral("1h"));
    EXPECT_EQ(context.marketType, OrderMarketType::futures);
    // An empty key means the account the user trades with, not the default row.
    EXPECT_EQ(context.accountKey, AccountKeyUtils::resolve(accounts.current));
    EXPECT_EQ(context.platform, QStringLiteral("OKX"));
    EXPECT_EQ(context.contractMode, QStringLiteral("USDT"));
    EXPECT_EQ(context.leverage, 5.0);
    EXPECT_EQ(context.mountId, QStringLiteral("exec-mount"));
    EXPECT_EQ(state.value(QStringLiteral("context.symbol")).toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(state.value(QStringLiteral("context.marketType")).toString(), QStringLiteral("futures"));
    EXPECT_EQ(state.value(QStringLiteral("context.platform")).toString(), QStringLiteral("OKX"));

    accounts.current.reset();
    BlueprintRuntimeState fresh;
    EXPECT_EQ(resolveContext({}, QStringLiteral("live"), fresh).accountKey, QString());
}

TEST_F(GatewaySnapshotsTest, LeverageAndMarketTable)
{
    struct Case {
        const char *metadata;
        double leverage;
        OrderMarketType market;
    };
    const Case cases[] = {
        {R"({"leverage": 0})", 1.0, OrderMarketType::futures},
        {R"({"leverage": "200"})", 125.0, OrderMarketType::futures},
        {R"({"leverage": 0.5})", 1.0, OrderMarketType::futures},
        {R"({"marketType": "spot", "leverage": 20})", 1.0, OrderMarketType::spot},
        {R"({"type": "swap", "leverage": 20})", 1.0, OrderMarketType::spot},
        {R"({"execution": {"leverage": 7}, "leverage": 20})", 7.0, OrderMarketType::futures},
    };
    for (const Case &c : cases) {
        BlueprintRuntimeState state;
        const auto context = resolveContext(jsonMap(c.metadata), QStringLiteral("live"), state);
        EXPECT_EQ(context.leverage, c.leverage) << c.metadata;
        EXPECT_EQ(context.marketType, c.market) << c.metadata;
        EXPECT_EQ(context.interval, QStringLiteral("15m"));
    }
}

TEST_F(GatewaySnapshotsTest, BalanceIsTheQuoteAssetsOnly)
{
    const QVariantList btcOnly{QVariantMap{{"asset", "BTC"}, {"amount", 2}},
                               QVariantMap{{"asset", "USDT"}, {"amount", 0}}};
    const QVariantList usdc{QVariantMap{{"asset", "BTC"}, {"amount", 2}},
                            QVariantMap{{"asset", "usdc"}, {"available", "350.5"}}};
    EXPECT_EQ(resolveBalanceAmount(btcOnly, QStringLiteral("USDT")), 0.0);
    EXPECT_EQ(resolveBalanceAmount(btcOnly), 2.0);

    auto withEquity = account("1", "binance", "1", "1", btcOnly);
    withEquity.insert(QStringLiteral("equity"), 900);
    accounts.accounts.set({withEquity, account("2", "binance", "1", "0", usdc)});
    BlueprintRuntimeGatewayContext context{.accountKey = QStringLiteral("BINANCE:id:1")};
    EXPECT_EQ(buildAccountSnapshot(context, {})
                  .value(QStringLiteral("balance"))
                  .toMap()
                  .value(QStringLiteral("usdt"))
                  .toDouble(),
              900.0);
    context.accountKey = QStringLiteral("BINANCE:id:2");
    EXPECT_EQ(buildAccountSnapshot(context, {})
                  .value(QStringLiteral("balance"))
                  .toMap()
                  .value(QStringLiteral("usdt"))
                  .toDouble(),
              350.5);
    context.accountKey.clear();
    const QCborMap none = buildAccountSnapshot(context, {});
    EXPECT_EQ(none.value(QStringLiteral("position")).toMap().value(QStringLiteral("side")).toString(),
              QStringLiteral("flat"));
}

TEST_F(GatewaySnapshotsTest, SpotPositionIsTheBaseAssetBalance)
{
    accounts.accounts.set({account("1", "binance", "1", "1", usdcAndEth())});
    const BlueprintRuntimeGatewayContext context{.accountKey = QStringLiteral("BINANCE:id:1"),
                                                 .marketType = OrderMarketType::spot};
    const QCborMap position =
        buildAccountSnapshot(context, {QStringLiteral("ETHUSDT")}).value(QStringLiteral("position")).toMap();
    EXPECT_EQ(position.value(QStringLiteral("size")).toDouble(), 1.5);
    EXPECT_EQ(position.value(QStringLiteral("side")).toString(), QStringLiteral("long"));
    const QCborMap flat =
        buildAccountSnapshot(context, {QStringLiteral("SOLUSDT")}).value(QStringLiteral("position")).toMap();
    EXPECT_EQ(flat.value(QStringLiteral("side")).toString(), QStringLiteral("flat"));
}

TEST_F(GatewaySnapshotsTest, OneFetchPerIntervalKeyedByTheRequestedCounts)
{
    FakeMarketSource source;
    BlueprintRuntimeOhlcvRequests requests;
    requests.insert(QStringLiteral("1h"), {1000, 50, 5});
    requests.insert(QStringLiteral("15m"), {});
    const BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                                 .interval = QStringLiteral("15m")};
    const auto snapshot = runTask(
        buildMarketSnapshot(source, context, requests, {QStringLiteral("eth-usdt"), QStringLiteral("ETHUSDT")}));
    ASSERT_EQ(source.fetches.size(), 2);
    EXPECT_EQ(source.fetches[0].count, 1000);
    EXPECT_EQ(source.fetches[1].count, 200);
    // The first candle (close 0) is dropped: 999 usable closes.
    EXPECT_EQ(snapshot.closes.value(QStringLiteral("ETHUSDT|1h|1000")).size(), 999);
    const QList<double> last20 = snapshot.closes.value(QStringLiteral("ETHUSDT|1h|20"));
    ASSERT_EQ(last20.size(), 20);
    EXPECT_EQ(last20.last(), 1099.0);
    EXPECT_EQ(snapshot.ohlcv.value(QStringLiteral("ETHUSDT|1h|50")).value(QStringLiteral("time")).toArray().size(), 50);
    // The context interval's last close stands in for a missing cached price.
    EXPECT_EQ(snapshot.lastPrices.value(QStringLiteral("ETHUSDT")), 299.0);
}

TEST_F(GatewaySnapshotsTest, PricesFallBackAndBacktestsFetchNothing)
{
    FakeMarketSource source;
    source.prices.insert(QStringLiteral("BTCUSDT"), 50'000.0);
    source.failing = true;
    const BlueprintRuntimeGatewayContext live{.runtimeMode = QStringLiteral("live")};
    auto snapshot = runTask(
        buildMarketSnapshot(source, live, {}, {QStringLiteral("BTCUSDT"), QStringLiteral("ETHUSDT")}));
    EXPECT_EQ(snapshot.lastPrices.value(QStringLiteral("BTCUSDT")), 50'000.0);
    EXPECT_FALSE(snapshot.lastPrices.contains(QStringLiteral("ETHUSDT")));
    // BTC: one failed fetch; ETH: one failed fetch and the one-candle retry.
    ASSERT_EQ(source.fetches.size(), 3);
    EXPECT_EQ(source.fetches[2].count, 1);

    source.fetches.clear();
    const BlueprintRuntimeGatewayContext backtest{.runtimeMode = QStringLiteral("backtest")};
    snapshot = runTask(buildMarketSnapshot(source, backtest, {}, {QStringLiteral("BTCUSDT")}));
    EXPECT_TRUE(source.fetches.isEmpty());
    EXPECT_TRUE(snapshot.lastPrices.isEmpty());
    EXPECT_TRUE(snapshot.account.contains(QStringLiteral("balance")));
}

} // namespace
