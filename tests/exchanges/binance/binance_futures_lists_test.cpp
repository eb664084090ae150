#include "core/market/stream_service.h"
#include "core/storage/config_service.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_test_support.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {

using namespace binance_test;
using testing_support::waitUntil;

// Futures positions and open orders of one account against the harness.
class BinanceFuturesListsTest : public BinanceHarness {
protected:
    void SetUp() override
    {
        BinanceHarness::SetUp();
        config = &ServiceLocator::instance().put<ConfigService>(
            std::make_unique<ConfigService>(AppDataDirectory(folder.path(), folder.path())));
        // Entry prices are rounded by the symbol list's quote (none listed here: 8 decimals).
        ServiceLocator::instance().put<StreamService>(std::make_unique<StreamService>());
    }

    ApiCredentials credentials() const { return {SecretText(kApiKey), SecretText(kApiSecret), {}, {}, {}}; }

    void routeAll()
    {
        rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"),
                   ScriptedHttpReply::json(futuresPositionsOfTheTests()));
        rest.route("GET", QStringLiteral("/fapi/v1/openOrders"),
                   ScriptedHttpReply::json(futuresOpenOrdersOfTwoKinds()));
        rest.route("GET", QStringLiteral("/fapi/v1/openAlgoOrders"),
                   ScriptedHttpReply::json(futuresAlgoStopLossOfTheTests()));
    }

    // One plain open order on each of S0USDT .. S30USDT; no positions, no algo orders.
    void routeOpenOrdersOfThirtyOneSymbols()
    {
        rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"), ScriptedHttpReply::json("[]"));
        rest.route("GET", QStringLiteral("/fapi/v1/openAlgoOrders"), ScriptedHttpReply::json("[]"));
        QJsonArray open;
        for (int i = 0; i < 31; ++i)
            open.append(QJsonObject{{"symbol", QStringLiteral("S%1USDT").arg(i)}, {"orderId", i}, {"type", "LIMIT"}});
        rest.route("GET", QStringLiteral("/fapi/v1/openOrders"), ScriptedHttpReply::json(QJsonDocument(open).toJson()));
    }

    QStringList algoSymbolsAsked() const
    {
        QStringList symbols;
        for (const RecordedHttpRequest &request : requestsTo("GET", QStringLiteral("/fapi/v1/openAlgoOrders")))
            symbols.append(request.query().queryItemValue(QStringLiteral("symbol")));
        return symbols;
    }

    QTemporaryDir folder;
    ConfigService *config = nullptr;
};

TEST_F(BinanceFuturesListsTest, PositionsAreMappedAndEmptyOnesDropped)
{
    routeAll();
    const QList<QVariantMap> rows = run(binance->fetchFuturesPositions(credentials()));
    ASSERT_EQ(rows.size(), 2); // ETHUSDT's 0.000 gives no row
    const QVariantMap &cross = rows[0];
    EXPECT_EQ(cross.value("side").toString(), QStringLiteral("BUY"));
    EXPECT_DOUBLE_EQ(cross.value("qty").toDouble(), 30.0);
    EXPECT_EQ(cross.value("marginType").toString(), QStringLiteral("CROSS"));
    EXPECT_DOUBLE_EQ(cross.value("marginBalance").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(cross.value("marginRatio").toDouble(), 0.0);
    EXPECT_EQ(cross.value("openTime").toLongLong(), 1720736417660);

    const QVariantMap &isolated = rows[1];
    EXPECT_EQ(isolated.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_DOUBLE_EQ(isolated.value("qty").toDouble(), 0.5);
    EXPECT_EQ(isolated.value("marginType").toString(), QStringLiteral("ISOLATED"));
    EXPECT_DOUBLE_EQ(isolated.value("marginBalance").toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(isolated.value("marginRatio").toDouble(), 0.2);
    EXPECT_DOUBLE_EQ(isolated.value("leverage").toDouble(), 10.0); // |notional| / initial margin
    EXPECT_DOUBLE_EQ(isolated.value("pnlRatio").toDouble(), -5.0);
    EXPECT_TRUE(isolated.value("isPerpetual").toBool());
    EXPECT_DOUBLE_EQ(isolated.value("openAvgPrice").toDouble(), 65000.123456);
    for (const RecordedHttpRequest &request : rest.requests())
        if (request.path != QLatin1String("/fapi/v1/time"))
            EXPECT_TRUE(hasValidSignature(request));
}

TEST_F(BinanceFuturesListsTest, OpenOrdersListPlainThenAlgoRowsWithGroups)
{
    routeAll();
    const QList<QVariantMap> rows = run(binance->fetchFuturesOpenOrders(credentials()));
    ASSERT_EQ(rows.size(), 3);
    // "qty" is the value in the quote asset, "baseQty" the quantity.
    EXPECT_DOUBLE_EQ(rows[0].value("qty").toDouble(), 800.0);
    EXPECT_DOUBLE_EQ(rows[0].value("baseQty").toDouble(), 0.4);
    EXPECT_EQ(rows[0].value("typeLabel").toString(), QStringLiteral("Limit order"));
    EXPECT_EQ(rows[0].value("statusLabel").toString(), QStringLiteral("New"));
    EXPECT_EQ(rows[0].value("marginType").toString(), QStringLiteral("ISOLATED")); // no isolatedMargin
    EXPECT_FALSE(rows[0].contains("groupKey"));
    // A closing take-profit market order: its stop price is the take-profit.
    EXPECT_DOUBLE_EQ(rows[1].value("qty").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(rows[1].value("baseQty").toDouble(), 0.01);
    EXPECT_DOUBLE_EQ(rows[1].value("takeProfitPrice").toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(rows[1].value("stopLossPrice").toDouble(), 0.0);
    EXPECT_EQ(rows[1].value("groupKey").toString(), QStringLiteral("lm_otsl_1700000000000"));

    const QVariantMap &algo = rows[2];
    EXPECT_TRUE(algo.value("isAlgo").toBool());
    EXPECT_EQ(algo.value("orderId").toLongLong(), 2146760);
    EXPECT_EQ(algo.value("type").toString(), QStringLiteral("STOP_MARKET"));
    EXPECT_EQ(algo.value("typeLabel").toString(), QStringLiteral("Stop loss market"));
    EXPECT_DOUBLE_EQ(algo.value("stopLossPrice").toDouble(), 60000.0);
    EXPECT_EQ(algo.value("groupKey").toString(), QStringLiteral("lm_otsl_1700000000000"));

    // Symbols of the open orders, then of the positions, each asked once;
    // the same algo order returned for every symbol is one row.
    EXPECT_EQ(algoSymbolsAsked(), (QStringList{"ETHUSDT", "BTCUSDT", "ADAUSDT"}));
}

TEST_F(BinanceFuturesListsTest, AFailedCallFailsTheFetchInsteadOfShorteningIt)
{
    routeAll();
    for (const char *failing : {"/fapi/v3/positionRisk", "/fapi/v1/openOrders", "/fapi/v1/openAlgoOrders"}) {
        SCOPED_TRACE(failing);
        routeAll();
        rest.route("GET", QLatin1String(failing),
                   ScriptedHttpReply::json(
                       R"({"code":-1000,"msg":"An unknown error occured while processing the request."})", 500));
        EXPECT_ANY_THROW(run(binance->fetchFuturesOpenOrders(credentials())));
    }
    rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"), ScriptedHttpReply::json("{}", 503));
    EXPECT_ANY_THROW(run(binance->fetchFuturesPositions(credentials())));
    EXPECT_ANY_THROW(run(binance->fetchFuturesPositions(ApiCredentials{})));
}

// Through the order service's real refresh: a call that fails leaves the rows
// of the last good refresh in place.
TEST_F(BinanceFuturesListsTest, ARefreshKeepsTheRowsOfAFailedCall)
{
    auto &locator = ServiceLocator::instance();
    auto *accounts = static_cast<FakeAccountCache *>(
        &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    accounts->accounts.set(
        {{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
    auto &orders = locator.put<OrderService>(std::make_unique<OrderService>());
    const OrderAccount account = orders.toOrderAccount(QStringLiteral("id:7"),
                                                       *orders.findAccount(QStringLiteral("id:7")));
    OrderRefreshOptions options;
    options.includeHistory = false;
    options.bypassGlobalLimiter = true;

    routeAll();
    run(orders.refresher().refreshOrdersForAccount(account, true, options));
    ASSERT_EQ(orders.futuresPositions().size(), 2);
    ASSERT_EQ(orders.futuresOpenOrders().size(), 3);

    rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"), ScriptedHttpReply::json("{}", 500));
    const qsizetype asked = requestsTo("GET", QStringLiteral("/fapi/v3/positionRisk")).size();
    run(orders.refresher().refreshOrdersForAccount(account, true, options));
    EXPECT_GT(requestsTo("GET", QStringLiteral("/fapi/v3/positionRisk")).size(), asked);
    EXPECT_EQ(orders.futuresPositions().size(), 2);
    EXPECT_EQ(orders.futuresOpenOrders().size(), 3);
}

TEST_F(BinanceFuturesListsTest, AlgoOrdersAreAskedForAtMostThirtySymbols)
{
    routeOpenOrdersOfThirtyOneSymbols();
    EXPECT_EQ(run(binance->fetchFuturesOpenOrders(credentials())).size(), 31);
    const QStringList asked = algoSymbolsAsked();
    ASSERT_EQ(asked.size(), 30);
    EXPECT_EQ(asked.last(), QStringLiteral("S29USDT"));
}

// The algo rows of the symbols beyond the thirty asked stay as the account's
// list shows them instead of vanishing; other accounts' rows do not join.
TEST_F(BinanceFuturesListsTest, AlgoRowsOfSymbolsNotAskedAreCarriedOver)
{
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    const QVariantMap carried{{"symbol", "S30USDT"}, {"orderId", 900},  {"algoId", 900},
                              {"isAlgo", true},      {"status", "NEW"}, {"time", 1}};
    const auto store = [&orders](const QString &accountKey, const QList<QVariantMap> &rows) {
        orders.replaceByAccount(OrderListKind::futuresOpenOrders, accountKey,
                                orders.wsDecorateOrders(rows, accountKey, accountKey, QStringLiteral("Binance")));
    };
    store(QStringLiteral("id:7"), {carried, {{"symbol", "S30USDT"}, {"orderId", 901}, {"type", "LIMIT"}, {"time", 2}}});
    store(QStringLiteral("id:8"), {{{"symbol", "S30USDT"}, {"orderId", 902}, {"isAlgo", true}, {"time", 3}}});
    routeOpenOrdersOfThirtyOneSymbols();

    ApiCredentials account = credentials();
    account.accountKey = QStringLiteral("id:7");
    const QList<QVariantMap> rows = run(binance->fetchFuturesOpenOrders(account));
    ASSERT_EQ(rows.size(), 32);
    EXPECT_EQ(rows.last().value("orderId").toInt(), 900);
    EXPECT_TRUE(rows.last().value("isAlgo").toBool());
    EXPECT_FALSE(algoSymbolsAsked().contains(QStringLiteral("S30USDT")));
    // Without an account key nothing is carried over.
    EXPECT_EQ(run(binance->fetchFuturesOpenOrders(credentials())).size(), 31);
}

TEST_F(BinanceFuturesListsTest, ChartSymbolsJoinTheAlgoQueriesWhenTheyAreUsdtPerpetuals)
{
    config->futuresSymbolCatalog.set({{{"symbol", "SOLUSDT"}, {"mode", "USDT"}}, {{"symbol", "XRPUSDT"}}});
    config->futuresChartSymbols.set({{{"symbol", "solusdt"}, {"mode", "USDT"}},
                                     {{"symbol", "BTCUSDT_250328"}, {"mode", "USDT"}},
                                     {{"symbol", "DOGEUSDT"}, {"mode", "USDT"}}, // not in the catalog
                                     {{"symbol", "ETHUSDC"}, {"mode", "USDC"}},
                                     {{"symbol", "XRPUSDT"}, {"mode", ""}},
                                     {{"symbol", "SOLUSDT"}, {"mode", "USDT"}}});
    EXPECT_EQ(BinanceService::historySymbols(true), (QStringList{"SOLUSDT", "XRPUSDT"}));
    config->chartSymbols.set({" btcusdt ", "", "ETHBTC"});
    EXPECT_EQ(BinanceService::historySymbols(false), (QStringList{"BTCUSDT", "ETHBTC"}));
}

TEST_F(BinanceFuturesListsTest, LabelsAndGroupKeys)
{
    EXPECT_EQ(BinanceService::orderStatusLabel("partially_filled"), QStringLiteral("Partially filled"));
    EXPECT_EQ(BinanceService::orderStatusLabel("Triggered"), QStringLiteral("Triggered"));
    EXPECT_EQ(BinanceService::futuresOrderTypeLabel("TRAILING_STOP_MARKET"), QStringLiteral("TRAILING_STOP_MARKET"));
    struct Case {
        const char *clientId;
        const char *group;
    };
    for (const Case &c : {Case{"lm_otsl_1700000000000_tp", "lm_otsl_1700000000000"},
                          Case{"lm_otsl_1700000000000_sl", "lm_otsl_1700000000000"}, Case{"OCO_list_7", "OCO_list"},
                          Case{"myotoco", "myotoco"}, Case{"plain-7", ""}, Case{"", ""}})
        EXPECT_EQ(BinanceService::groupKeyOf({{"clientOrderId", c.clientId}}), QLatin1String(c.group)) << c.clientId;
}

// After a reconnect Binance's empty open-order list is no proof that an order
// ended: the order stays listed until the order history, read once, shows it
// ended (FILLED, CANCELED); a history that shows it new or does not name it
// keeps it. The history is read for the order's own symbol even when no chart
// shows it.
struct VanishedOrderCase {
    qint64 orderId;     // the listed order, by one of the history's ids
    const char *symbol; // the listed order's symbol; only BTCUSDT has a chart
    bool removed;
};

void PrintTo(const VanishedOrderCase &c, std::ostream *out)
{
    *out << c.orderId << " " << c.symbol;
}

class BinanceVanishedOrderTest : public BinanceFuturesListsTest,
                                 public ::testing::WithParamInterface<VanishedOrderCase> {};

TEST_P(BinanceVanishedOrderTest, AnOrderMissingFromAnEmptySnapshotGoesOnlyWhenTheHistoryShowsItEnded)
{
    const VanishedOrderCase &c = GetParam();
    auto &locator = ServiceLocator::instance();
    auto *accounts = static_cast<FakeAccountCache *>(
        &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    accounts->accounts.set(
        {{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
    auto &orders = locator.put<OrderService>(std::make_unique<OrderService>());
    const OrderAccount account = orders.toOrderAccount(QStringLiteral("id:7"),
                                                       *orders.findAccount(QStringLiteral("id:7")));
    config->futuresChartSymbols.set({{{"symbol", "BTCUSDT"}, {"mode", "USDT"}}});

    // The documented open-order row, given the history's order id and symbol
    // by hand (the documentation's examples name different orders).
    QJsonObject order = QJsonDocument::fromJson(payload("rest_fapi_v1_open_orders.json")).array().first().toObject();
    order.insert("orderId", c.orderId);
    order.insert("symbol", c.symbol);
    const QByteArray listed = QJsonDocument(QJsonArray{order}).toJson(QJsonDocument::Compact);
    bool listsTheOrder = true;
    rest.handle("GET", QStringLiteral("/fapi/v1/openOrders"), [&](const RecordedHttpRequest &) {
        return ScriptedHttpReply::json(listsTheOrder ? listed : QByteArray("[]"));
    });
    rest.route("GET", QStringLiteral("/fapi/v1/openAlgoOrders"), ScriptedHttpReply::json("[]"));
    rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"), ScriptedHttpReply::json("[]"));
    rest.route("GET", QStringLiteral("/fapi/v1/symbolConfig"), ScriptedHttpReply::json("[]"));
    rest.route("GET", QStringLiteral("/fapi/v1/userTrades"), ScriptedHttpReply::json("[]"));
    // Binance answers with the asked symbol's orders only: the history's rows
    // (all BTCUSDT) are given the order's symbol by hand, for that symbol alone.
    QJsonArray history = QJsonDocument::fromJson(futuresOrderHistoryOfTheTests()).array();
    for (QJsonValueRef row : history) {
        QJsonObject entry = row.toObject();
        entry.insert("symbol", c.symbol);
        row = entry;
    }
    const auto historyOf = [&](const RecordedHttpRequest &request) {
        return request.query().queryItemValue(QStringLiteral("symbol")) == QLatin1String(c.symbol);
    };
    rest.handle("GET", QStringLiteral("/fapi/v1/allOrders"), [&](const RecordedHttpRequest &request) {
        return ScriptedHttpReply::json(historyOf(request) ? QJsonDocument(history).toJson(QJsonDocument::Compact)
                                                          : QByteArray("[]"));
    });
    const auto historyReadsOfTheSymbol = [&] {
        const QList<RecordedHttpRequest> reads = requestsTo("GET", QStringLiteral("/fapi/v1/allOrders"));
        return std::count_if(reads.begin(), reads.end(), historyOf);
    };

    OrderRefreshOptions afterReconnect;
    afterReconnect.includeHistory = false;
    afterReconnect.skipPositions = true;
    afterReconnect.bypassGlobalLimiter = true;
    const QString orderId = QString::number(c.orderId);
    const auto shows = [&] {
        for (const QVariantMap &row : orders.futuresOpenOrders())
            if (row.value("orderId").toString() == orderId)
                return true;
        return false;
    };
    run(orders.refresher().refreshOrdersForAccount(account, true, afterReconnect));
    ASSERT_TRUE(shows());

    listsTheOrder = false;
    const auto historyReads = historyReadsOfTheSymbol();
    run(orders.refresher().refreshOrdersForAccount(account, true, afterReconnect));
    EXPECT_TRUE(waitUntil([&] { return historyReadsOfTheSymbol() > historyReads; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(shows(), !c.removed);
}

INSTANTIATE_TEST_SUITE_P(HistoryReplies, BinanceVanishedOrderTest,
                         ::testing::Values(VanishedOrderCase{1917642, "BTCUSDT", true},   // FILLED
                                           VanishedOrderCase{1917643, "BTCUSDT", true},   // CANCELED
                                           VanishedOrderCase{1917641, "BTCUSDT", false},  // NEW
                                           VanishedOrderCase{1917644, "BTCUSDT", false},  // not named
                                           VanishedOrderCase{1917642, "ETHUSDT", true})); // no chart

} // namespace
