// The home data list's frame: tabs and counts, the account and keyword
// filter, the folded futures refresh on the fake clock and the reset.

#include "core/shell/home_presentation_bridge_service.h"
#include "core/trading/data_list/home_data_list_controller.h"
#include "tests/core/trading/trading_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

QVariantMap position(const QString &symbol, const QString &accountKey = QStringLiteral("id:1"),
                     const QString &platform = QStringLiteral("Binance"))
{
    return row({{"symbol", symbol},
                {"accountKey", accountKey},
                {"platform", platform},
                {"account", "Main"},
                {"side", "BUY"},
                {"positionSide", "LONG"},
                {"qty", 1}});
}

// A refresher whose every run takes 1000 ms on the fake clock.
struct RecordingRefresher {
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    HomeDataListController::FuturesRefresher fn()
    {
        return [calls = calls](OrderAccount account) -> QCoro::Task<> {
            calls->append(account.accountKey);
            co_await Clock::current().sleep(1000ms);
        };
    }
};

class HomeDataListControllerTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        cache->accounts.set({account(QStringLiteral("1"), QStringLiteral("Binance")),
                             account(QStringLiteral("2"), QStringLiteral("Bybit"), QStringLiteral("Second"))});
        cache->current = cache->accounts()[0];
        controller = std::make_unique<HomeDataListController>(refresher.fn());
    }
    void TearDown() override
    {
        controller.reset();
        OrderServiceFixture::TearDown();
    }

    RecordingRefresher refresher;
    std::unique_ptr<HomeDataListController> controller;
};

TEST_F(HomeDataListControllerTest, OnlyTheCurrentAccountsRowsPassAndSwitchingAccountSwitchesThem)
{
    const QList<QVariantMap> rows{position(QStringLiteral("BTCUSDT")),
                                  position(QStringLiteral("ETHUSDT"), QStringLiteral("Binance:id:1")),
                                  position(QStringLiteral("SOLUSDT"), QStringLiteral("id:2"), QStringLiteral("Bybit"))};
    // "Binance:id:1" is the same account as "id:1".
    EXPECT_EQ(controller->applyFilters(rows).size(), 2);
    cache->current = cache->accounts()[1];
    ASSERT_EQ(controller->applyFilters(rows).size(), 1);
    EXPECT_EQ(controller->applyFilters(rows)[0].value("symbol"), "SOLUSDT");
    cache->current.reset();
    EXPECT_TRUE(controller->applyFilters(rows).isEmpty());
}

TEST_F(HomeDataListControllerTest, RowsWithoutAccountKeyAreMatchedByPlatformAndName)
{
    QVariantMap byName = row({{"symbol", "BTCUSDT"}, {"platform", "binance"}, {"account", "Main"}});
    QVariantMap unknownName = row({{"symbol", "BTCUSDT"}, {"platform", "binance"}, {"account", "Other"}});
    EXPECT_EQ(controller->resolveRowAccountKey(byName), "id:1");
    EXPECT_EQ(controller->resolveRowAccountKey(unknownName), "");
    EXPECT_EQ(controller->applyFilters({byName, unknownName}).size(), 1);
}

TEST_F(HomeDataListControllerTest, KeywordMatchesSymbolOrAccountNameTrimmedAndCaseFolded)
{
    QVariantMap named = position(QStringLiteral("SOLUSDT"));
    named.insert("account", "btc main");
    const QList<QVariantMap> rows{position(QStringLiteral("btcusdt")), position(QStringLiteral("BTC-USDT-SWAP")), named,
                                  position(QStringLiteral("ETHUSDT"))};
    controller->searchKeyword.set(QStringLiteral("  BTC "));
    EXPECT_EQ(controller->applyFilters(rows).size(), 3);
    controller->searchKeyword.set(QStringLiteral("   "));
    EXPECT_EQ(controller->applyFilters(rows).size(), 4);
}

TEST_F(HomeDataListControllerTest, TabCountsNarrowOnlyOnTheSelectedTab)
{
    service->wsReplaceByAccount(OrderListKind::futuresPositions, QStringLiteral("id:1"),
                                {position(QStringLiteral("BTCUSDT")), position(QStringLiteral("ETHUSDT")),
                                 position(QStringLiteral("SOLUSDT"))});
    controller->searchKeyword.set(QStringLiteral("eth"));
    QStringList titles = controller->buildTabsWithCount();
    EXPECT_EQ(titles, (QStringList{"Current positions(1)", "Open orders", "Order history", "Position history", "Log"}));
    controller->switchMainTab(1);
    EXPECT_EQ(controller->searchKeyword(), "");
    EXPECT_EQ(controller->buildTabsWithCount()[0], "Current positions(3)");

    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    titles = controller->buildTabsWithCount();
    EXPECT_TRUE(titles[0].endsWith("(3)"));
    EXPECT_NE(titles[0], "Current positions(3)");
}

TEST_F(HomeDataListControllerTest, RequestsDuringARunningRefreshFoldIntoOneMoreRun)
{
    controller->onReady(); // futures mode: one refresh without the loading bar
    ASSERT_EQ(refresher.calls->size(), 1);
    EXPECT_EQ(refresher.calls->first(), "id:1");
    EXPECT_FALSE(controller->futuresRefreshing());

    controller->scheduleRefreshFuturesForCurrentAccount(false); // as a timer tick would
    controller->switchMainTab(2);                               // history tab click
    controller->switchMainTab(2);
    EXPECT_FALSE(controller->futuresRefreshing()) << "requests during a run never show the loading bar";
    clock->advance(1000ms);
    EXPECT_EQ(refresher.calls->size(), 2) << "three requests, one more run";
    clock->advance(1000ms);
    EXPECT_EQ(refresher.calls->size(), 2);
    EXPECT_FALSE(controller->isFuturesRefreshRunning());

    controller->switchMainTab(2); // the selected history tab, clicked again, refreshes with the bar
    EXPECT_TRUE(controller->futuresRefreshing());
    clock->advance(1000ms);
    EXPECT_FALSE(controller->futuresRefreshing());
    controller->switchMainTab(0);
    controller->switchMainTab(0); // the positions tab never refreshes on a click
    EXPECT_EQ(refresher.calls->size(), 3);
    controller->onClose();
}

TEST_F(HomeDataListControllerTest, TheTimerRefreshesEveryTenSecondsUntilClosed)
{
    controller->onReady();
    clock->advance(1000ms);
    ASSERT_EQ(refresher.calls->size(), 1);
    clock->advance(9000ms);
    EXPECT_EQ(refresher.calls->size(), 2);
    clock->advance(10000ms);
    EXPECT_EQ(refresher.calls->size(), 3);
    controller->onClose();
    clock->advance(30000ms);
    EXPECT_EQ(refresher.calls->size(), 3);
}

TEST_F(HomeDataListControllerTest, NoRefreshWithoutAccountOrApiKey)
{
    cache->current.reset();
    controller->scheduleRefreshFuturesForCurrentAccount(true);
    QVariantMap noKey = account(QStringLiteral("3"), QStringLiteral("OKX"));
    noKey.insert("apiKey", "  ");
    cache->current = noKey;
    controller->scheduleRefreshFuturesForCurrentAccount(true);
    EXPECT_TRUE(refresher.calls->isEmpty());
    EXPECT_FALSE(controller->futuresRefreshing());
}

TEST_F(HomeDataListControllerTest, AFailingRefreshClearsTheLoadingBarAndTheNextRequestRunsAgain)
{
    int runs = 0;
    controller = std::make_unique<HomeDataListController>([&runs](OrderAccount) -> QCoro::Task<> {
        ++runs;
        co_await Clock::current().sleep(10ms);
        throw std::runtime_error("exchange down");
    });
    controller->scheduleRefreshFuturesForCurrentAccount(true);
    EXPECT_TRUE(controller->futuresRefreshing());
    clock->advance(10ms);
    EXPECT_FALSE(controller->futuresRefreshing());
    EXPECT_FALSE(controller->isFuturesRefreshRunning());
    controller->scheduleRefreshFuturesForCurrentAccount(false);
    EXPECT_EQ(runs, 2);
    clock->advance(10ms); // the second run ends too: nothing of it outlives the test
}

TEST_F(HomeDataListControllerTest, MarketModeResetThroughTheBridgeClearsTabsAndKeyword)
{
    auto &bridge = HomePresentationBridgeService::install();
    controller->onReady();
    controller->switchMainTab(3);
    controller->futuresOpenOrderTypeIndex.set(2);
    controller->futuresHistoryOrderTypeIndex.set(1);
    controller->searchKeyword.set(QStringLiteral("btc"));
    int updates = 0;
    const Subscription watch = controller->updates.listen([&updates](int) { ++updates; });
    bridge.resetDataListForMarketMode(QStringLiteral("Spot"));
    EXPECT_EQ(controller->currentTabIndex(), 0);
    EXPECT_EQ(controller->futuresOpenOrderTypeIndex(), 0);
    EXPECT_EQ(controller->futuresHistoryOrderTypeIndex(), 0);
    EXPECT_FALSE(controller->futuresRefreshing());
    EXPECT_EQ(controller->searchKeyword(), "");
    EXPECT_EQ(updates, 1);
    controller->onClose();
    controller->searchKeyword.set(QStringLiteral("x"));
    bridge.resetDataListForMarketMode(QStringLiteral("Futures")); // unregistered: nothing reaches the list
    EXPECT_EQ(controller->searchKeyword(), "x");
    clock->advance(2000ms);
}

// The row a position's close buttons get keeps what the close sends: an OKX
// position closes whole in its contracts, not in the base coin it shows.
TEST_F(HomeDataListControllerTest, APositionsDisplayRowKeepsItsContracts)
{
    QVariantMap okx = position(QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("id:1"), QStringLiteral("OKX"));
    okx.insert(QStringLiteral("qty"), 0.02);
    okx.insert(QStringLiteral("contracts"), 2);
    const QVariantMap shown = controller->buildFuturesPositionDisplayRow(okx);
    EXPECT_EQ(shown.value(QStringLiteral("qty")).toDouble(), 0.02);
    EXPECT_EQ(shown.value(QStringLiteral("contracts")).toDouble(), 2);
    // A position counted in its base coin has no contracts to keep.
    EXPECT_FALSE(controller->buildFuturesPositionDisplayRow(position(QStringLiteral("BTCUSDT")))
                     .contains(QStringLiteral("contracts")));
}

TEST(HomeDataListSymbols, PrefixAndSuffixSplit)
{
    const struct {
        const char *symbol, *prefix, *suffix;
    } cases[] = {{"btcusdt", "BTC", "USDT"},   {"ETHUSD", "ETH", "USD"}, {"USDT", "USDT", ""},
                 {"ABCDEFGH", "ABCD", "EFGH"}, {"ETHBTC", "ETH", "BTC"}, {"  ", "", ""}};
    for (const auto &c : cases) {
        const auto parts = HomeDataListController::resolveSymbolPrefixSuffix(QString::fromUtf8(c.symbol));
        EXPECT_EQ(parts.prefix, c.prefix) << c.symbol;
        EXPECT_EQ(parts.suffix, c.suffix) << c.symbol;
    }
}

} // namespace
