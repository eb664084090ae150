#include "core/market/stream_service.h"
#include "core/storage/config_service.h"
#include "exchanges/binance/orders/binance_spot_cancels.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_test_support.h"

#include <QJsonArray>
#include <QTemporaryDir>

namespace {

using namespace binance_test;

// Futures histories and the spot lists of one account against the harness.
class BinanceHistoryTest : public BinanceHarness {
protected:
    void SetUp() override
    {
        BinanceHarness::SetUp();
        config = &ServiceLocator::instance().put<ConfigService>(
            std::make_unique<ConfigService>(AppDataDirectory(folder.path(), folder.path())));
        ServiceLocator::instance().put<StreamService>(std::make_unique<StreamService>());
        config->futuresChartSymbols.set(
            {{{"symbol", "BTCUSDT"}, {"mode", "USDT"}}, {{"symbol", "ETHUSDT"}, {"mode", "USDT"}}});
        config->chartSymbols.set({"LTCBTC", "BNBBTC"});
        rest.route("GET", QStringLiteral("/api/v3/time"), ScriptedHttpReply::json(payload("rest_fapi_v1_time.json")));
    }

    ApiCredentials credentials() const { return {SecretText(kApiKey), SecretText(kApiSecret), {}, {}, {}}; }

    void routeFutures()
    {
        rest.handle("GET", QStringLiteral("/fapi/v1/allOrders"), [](const RecordedHttpRequest &request) {
            return request.query().queryItemValue("symbol") == "BTCUSDT"
                       ? ScriptedHttpReply::json(futuresOrderHistoryOfTheTests())
                       : ScriptedHttpReply::json("[]");
        });
        rest.handle("GET", QStringLiteral("/fapi/v1/userTrades"), [](const RecordedHttpRequest &request) {
            return request.query().queryItemValue("symbol") == "BTCUSDT"
                       ? ScriptedHttpReply::json(futuresUserTradesOfTheTests())
                       : ScriptedHttpReply::json("[]");
        });
        rest.route("GET", QStringLiteral("/fapi/v1/symbolConfig"),
                   ScriptedHttpReply::json(payload("rest_fapi_v1_symbol_config.json")));
        rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"),
                   ScriptedHttpReply::json(futuresPositionsOfTheTests()));
        rest.route("GET", QStringLiteral("/fapi/v2/account"),
                   ScriptedHttpReply::json(payload("rest_fapi_v2_account.json")));
        rest.route("GET", QStringLiteral("/fapi/v1/openOrders"),
                   ScriptedHttpReply::json(futuresOpenOrdersOfTwoKinds()));
        rest.route("GET", QStringLiteral("/fapi/v1/openAlgoOrders"),
                   ScriptedHttpReply::json(futuresAlgoStopLossOfTheTests()));
    }

    void routeSpot()
    {
        rest.route("GET", QStringLiteral("/api/v3/openOrders"), ScriptedHttpReply::json(spotOpenOrdersOfTheTests()));
        rest.route("GET", QStringLiteral("/api/v3/openOrderList"),
                   ScriptedHttpReply::json(payload("rest_api_v3_open_order_list.json")));
        rest.handle("GET", QStringLiteral("/api/v3/allOrders"), [](const RecordedHttpRequest &request) {
            return request.query().queryItemValue("symbol") == "LTCBTC"
                       ? ScriptedHttpReply::json(binance_rows::spotOrderHistoryOfTheTests())
                       : ScriptedHttpReply::json("[]");
        });
        rest.handle("GET", QStringLiteral("/api/v3/myTrades"), [](const RecordedHttpRequest &request) {
            return request.query().queryItemValue("symbol") == "BNBBTC"
                       ? ScriptedHttpReply::json(payload("rest_api_v3_my_trades.json"))
                       : ScriptedHttpReply::json("[]");
        });
    }

    // The paths asked, in order, without the server-time calls.
    QStringList pathsAsked() const
    {
        QStringList paths;
        for (const RecordedHttpRequest &request : rest.requests())
            if (!request.path.endsWith(QLatin1String("/time"))) {
                EXPECT_TRUE(hasValidSignature(request)) << request.path.toStdString();
                paths << request.path + QLatin1Char('?') + request.query().queryItemValue("symbol");
            }
        return paths;
    }

    QTemporaryDir folder;
    ConfigService *config = nullptr;
};

TEST_F(BinanceHistoryTest, FuturesOrderHistoryAsksEachSymbolAndMapsTheRows)
{
    routeFutures();
    const QList<QVariantMap> rows = run(binance->fetchFuturesOrderHistory(credentials()));
    EXPECT_EQ(pathsAsked(), (QStringList{"/fapi/v1/allOrders?BTCUSDT", "/fapi/v1/allOrders?ETHUSDT"}));
    ASSERT_EQ(rows.size(), 3);
    // A trailing stop without a price and without an average: "--".
    EXPECT_EQ(rows[0].value("avgPrice").toString(), QStringLiteral("--"));
    EXPECT_DOUBLE_EQ(rows[0].value("price").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(rows[0].value("stopLossPrice").toDouble(), 0.0);
    // A filled market order: its price is its average, "cumQuote" its executed value.
    EXPECT_DOUBLE_EQ(rows[1].value("price").toDouble(), 100.0);
    EXPECT_EQ(rows[1].value("avgPrice").toString(), QStringLiteral("100.0"));
    EXPECT_DOUBLE_EQ(rows[1].value("qty").toDouble(), 250.0);
    EXPECT_DOUBLE_EQ(rows[1].value("executedQty").toDouble(), 250.0);
    EXPECT_DOUBLE_EQ(rows[1].value("filledQty").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(rows[1].value("baseQty").toDouble(), 2.5);
    // A stop market order that is not reduce-only still carries its stop-loss.
    EXPECT_DOUBLE_EQ(rows[2].value("stopLossPrice").toDouble(), 90.0);
    EXPECT_EQ(rows[2].value("statusLabel").toString(), QStringLiteral("Canceled"));
}

TEST_F(BinanceHistoryTest, HistoryOrderValuesTable)
{
    struct Case {
        QVariantMap entry;
        const char *avgPrice;
        double executedQty;
        double qty;
    };
    const QList<Case> cases{
        {{{"price", "0"}, {"avgPrice", "100"}, {"origQty", "2"}}, "100.0", 0.0, 200.0},
        {{{"price", "10"}, {"avgPrice", "50"}, {"origQty", "3"}, {"executedQty", "3"}}, "50.0", 150.0, 30.0},
        {{{"price", "0"}, {"avgPrice", "0.0000001"}, {"origQty", "1"}, {"cumQuote", "7"}}, "1e-7", 7.0, 1e-7},
        {{{"price", "0.5"}, {"avgPrice", "0.25"}}, "0.25", 0.0, 0.0},
        {{{"price", "1"}, {"avgPrice", "2e21"}, {"origQty", "1"}}, "2e+21", 0.0, 1.0},
    };
    for (const Case &c : cases) {
        const QVariantMap row = BinanceService::mapFuturesHistoryOrder(c.entry);
        EXPECT_EQ(row.value("avgPrice").toString(), QLatin1String(c.avgPrice));
        EXPECT_DOUBLE_EQ(row.value("executedQty").toDouble(), c.executedQty);
        EXPECT_DOUBLE_EQ(row.value("qty").toDouble(), c.qty);
    }
    const QVariantMap leveraged = BinanceService::mapFuturesHistoryOrder({{"price", "100"}, {"origQty", "2"}}, 4.0);
    EXPECT_DOUBLE_EQ(leveraged.value("margin").toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(leveraged.value("marginRatio").toDouble(), 0.25);
}

TEST_F(BinanceHistoryTest, PositionHistoryRebuildsClosedCyclesFromTheTrades)
{
    routeFutures();
    const QList<QVariantMap> rows = run(binance->fetchFuturesPositionHistory(credentials()));
    // symbolConfig named leverage and margin type, so the account is not asked.
    EXPECT_EQ(pathsAsked(), (QStringList{"/fapi/v1/symbolConfig?", "/fapi/v3/positionRisk?",
                                         "/fapi/v1/userTrades?BTCUSDT", "/fapi/v1/userTrades?ETHUSDT"}));
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap &row = rows[0];
    EXPECT_EQ(row.value("side").toString(), QStringLiteral("BUY"));
    EXPECT_EQ(row.value("positionSide").toString(), QStringLiteral("BOTH"));
    EXPECT_DOUBLE_EQ(row.value("qty").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(row.value("openAvgPrice").toDouble(), 105.0);
    EXPECT_DOUBLE_EQ(row.value("closePrice").toDouble(), 120.0);
    EXPECT_DOUBLE_EQ(row.value("realizedPnl").toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(row.value("commission").toDouble(), -0.2);
    EXPECT_DOUBLE_EQ(row.value("netPnl").toDouble(), 29.8);
    EXPECT_DOUBLE_EQ(row.value("commissionByAsset").toMap().value("BNB").toDouble(), -0.001);
    EXPECT_EQ(row.value("openTime").toLongLong(), 1700000001000);
    EXPECT_EQ(row.value("closeTime").toLongLong(), 1700000003000);
    EXPECT_EQ(row.value("statusLabel").toString(), QStringLiteral("Fully closed"));
    // Binance's documented symbol configuration: BTCUSDT crossed at 21x.
    EXPECT_DOUBLE_EQ(row.value("leverage").toDouble(), 21.0);
    EXPECT_EQ(row.value("marginType").toString(), QStringLiteral("CROSS"));
    EXPECT_DOUBLE_EQ(row.value("margin").toDouble(), 210.0 / 21.0);
    EXPECT_DOUBLE_EQ(row.value("pnlRatio").toDouble(), 30.0 / (210.0 / 21.0) * 100.0);
}

TEST_F(BinanceHistoryTest, AccountMetaIsAskedOnlyWhenTheOtherSourcesLeaveAGap)
{
    routeFutures();
    rest.route("GET", QStringLiteral("/fapi/v1/symbolConfig"),
               ScriptedHttpReply::json(R"({"code":-1000,"msg":"x"})", 500));
    rest.route("GET", QStringLiteral("/fapi/v3/positionRisk"), ScriptedHttpReply::json("[]"));
    QList<QVariantMap> rows = run(binance->fetchFuturesPositionHistory(credentials()));
    EXPECT_TRUE(pathsAsked().contains(QStringLiteral("/fapi/v2/account?")));
    ASSERT_EQ(rows.size(), 1);
    // The documented account lists BTCUSDT isolated at 100x.
    EXPECT_DOUBLE_EQ(rows[0].value("leverage").toDouble(), 100.0);
    EXPECT_EQ(rows[0].value("marginType").toString(), QStringLiteral("ISOLATED"));
    EXPECT_DOUBLE_EQ(rows[0].value("margin").toDouble(), 210.0 / 100.0);

    // Without leverage the ratio is taken on the notional.
    rest.route("GET", QStringLiteral("/fapi/v2/account"),
               ScriptedHttpReply::json(binance_rows::futuresAccountWithoutPositions()));
    clock->advance(std::chrono::seconds(10));
    rows = run(binance->fetchFuturesPositionHistory(credentials()));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].value("leverage").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(rows[0].value("margin").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(rows[0].value("pnlRatio").toDouble(), 30.0 / 210.0 * 100.0);
}

TEST_F(BinanceHistoryTest, PositionCyclesTable)
{
    const auto trade = [](const char *side, double qty, double price, qint64 time, double profit = 0,
                          const char *positionSide = "BOTH") {
        return QVariantMap{{"symbol", "BTCUSDT"},
                           {"side", side},
                           {"qty", qty},
                           {"price", price},
                           {"time", time},
                           {"realizedPnl", profit},
                           {"positionSide", positionSide},
                           {"commission", "0.1"},
                           {"commissionAsset", "USDT"}};
    };
    // Buy 1, then sell 3: a closed long of 1 and a short of 2 still open.
    QList<QVariantMap> rows = BinanceService::buildFuturesPositionHistoryFromTrades(
        {trade("BUY", 1, 100, 1000), trade("SELL", 3, 110, 2000, 10)});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].value("qty").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(rows[0].value("commission").toDouble(), -0.1 - 0.1 / 3.0); // the closing third of the reversal
    // ... which closes later at 105 with an average opening price of 110.
    rows = BinanceService::buildFuturesPositionHistoryFromTrades(
        {trade("BUY", 1, 100, 1000), trade("SELL", 3, 110, 2000, 10), trade("BUY", 2, 105, 3000, 10)});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("side").toString(), QStringLiteral("SELL"));
    EXPECT_DOUBLE_EQ(rows[0].value("openAvgPrice").toDouble(), 110.0);
    EXPECT_DOUBLE_EQ(rows[0].value("commission").toDouble(), -0.1 * 2.0 / 3.0 - 0.1);

    // A partial close emits nothing; the last sell closes at the weighted price.
    rows = BinanceService::buildFuturesPositionHistoryFromTrades(
        {trade("BUY", 2, 100, 1000), trade("SELL", 1, 110, 2000)});
    EXPECT_TRUE(rows.isEmpty());
    rows = BinanceService::buildFuturesPositionHistoryFromTrades(
        {trade("BUY", 2, 100, 1000), trade("SELL", 1, 110, 2000), trade("SELL", 1, 130, 3000)});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_DOUBLE_EQ(rows[0].value("qty").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(rows[0].value("closePrice").toDouble(), 120.0);

    // Hedge mode: a short cycle and a long cycle of one symbol apart; times in seconds become milliseconds.
    rows = BinanceService::buildFuturesPositionHistoryFromTrades(
        {trade("SELL", 1, 100, 1'700'000'000, 0, "SHORT"), trade("BUY", 1, 90, 1'700'000'100, 10, "SHORT"),
         trade("BUY", 1, 100, 1'700'000'000'500, 0, "LONG"), trade("SELL", 1, 120, 1'700'000'200'000, 20, "LONG")});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("positionSide").toString(), QStringLiteral("LONG")); // newest first
    EXPECT_EQ(rows[1].value("side").toString(), QStringLiteral("SELL"));
    EXPECT_EQ(rows[1].value("positionSide").toString(), QStringLiteral("SHORT"));
    EXPECT_EQ(rows[1].value("openTime").toLongLong(), 1'700'000'000'000);
    EXPECT_EQ(rows[1].value("closeTime").toLongLong(), 1'700'000'100'000);

    // Trades without quantity or with no side are skipped.
    EXPECT_TRUE(BinanceService::buildFuturesPositionHistoryFromTrades({trade("BUY", 0, 100, 1), trade("SELL", 0, 1, 2)})
                    .isEmpty());
}

TEST_F(BinanceHistoryTest, AFailedSymbolFailsTheHistoryButAnUnknownSymbolIsEmpty)
{
    routeFutures();
    rest.handle("GET", QStringLiteral("/fapi/v1/allOrders"), [](const RecordedHttpRequest &request) {
        return request.query().queryItemValue("symbol") == "ETHUSDT"
                   ? ScriptedHttpReply::json(payload("rest_error_invalid_symbol.json"), 400)
                   : ScriptedHttpReply::json(futuresOrderHistoryOfTheTests());
    });
    DebugCapture debug;
    EXPECT_EQ(run(binance->fetchFuturesOrderHistory(credentials())).size(), 3);
    EXPECT_TRUE(debug.lines().filter(QStringLiteral("allOrders")).isEmpty()); // a 400 stays out of the log

    rest.route("GET", QStringLiteral("/fapi/v1/userTrades"), ScriptedHttpReply::json("{}", 502));
    EXPECT_ANY_THROW(run(binance->fetchFuturesPositionHistory(credentials())));
    rest.route("GET", QStringLiteral("/api/v3/openOrderList"), ScriptedHttpReply::json("{}", 500));
    routeSpot();
    rest.route("GET", QStringLiteral("/api/v3/openOrderList"), ScriptedHttpReply::json("{}", 500));
    EXPECT_ANY_THROW(run(binance->fetchSpotOpenOrders(credentials())));
}

TEST_F(BinanceHistoryTest, SpotOpenOrdersShowEachOrderListAsOneGroupedRow)
{
    routeSpot();
    const QList<QVariantMap> rows = run(binance->fetchSpotOpenOrders(credentials()));
    EXPECT_EQ(pathsAsked(), (QStringList{"/api/v3/openOrders?", "/api/v3/openOrderList?"}));
    // The order lists' replies name their orders without reports: the legs
    // come from the open orders, grouped by their list id, newest first.
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap &oco = rows[0];
    EXPECT_EQ(oco.value("orderId").toInt(), 2); // the LIMIT_MAKER leg
    EXPECT_EQ(oco.value("groupKey").toString(), QStringLiteral("binance:spot:list:1929"));
    EXPECT_DOUBLE_EQ(oco.value("stopLossPrice").toDouble(), 0.06);
    EXPECT_DOUBLE_EQ(oco.value("sl").toDouble(), 0.06);
    EXPECT_FALSE(oco.contains("takeProfitPrice"));
    EXPECT_EQ(oco.value("groupedOrderCount").toInt(), 2);
    EXPECT_EQ(oco.value("groupedOrders").toList().size(), 2);
    EXPECT_TRUE(oco.value("isGrouped").toBool());

    const QVariantMap &single = rows[1];
    EXPECT_EQ(single.value("orderId").toInt(), 1);
    EXPECT_FALSE(single.contains("groupKey"));
    EXPECT_EQ(single.value("qty").toString(), QStringLiteral("1.0")); // texts stay texts
    EXPECT_EQ(single.value("typeLabel").toString(), QStringLiteral("Limit"));
    EXPECT_EQ(single.value("statusLabel").toString(), QStringLiteral("New"));

    // A list carrying its order reports becomes one grouped row over its "main" leg.
    const std::optional<QVariantMap> fromList = BinanceService::mapSpotOpenOrderList(
        {{"orderListId", 31},
         {"contingencyType", "OCO"},
         {"listClientOrderId", "wuB13fmulKj3YjdqWEcsnp"},
         {"orderReports", QVariantList{QVariantMap{{"orderId", 4},
                                                   {"clientOrderId", "leg_sl"},
                                                   {"type", "STOP_LOSS_LIMIT"},
                                                   {"price", "0.03"},
                                                   {"stopPrice", "0.035"},
                                                   {"side", "SELL"}},
                                       QVariantMap{{"orderId", 5},
                                                   {"clientOrderId", "leg_main"},
                                                   {"type", "LIMIT_MAKER"},
                                                   {"price", "0.12"},
                                                   {"side", "SELL"}}}}});
    ASSERT_TRUE(fromList);
    EXPECT_EQ(fromList->value("clientOrderId").toString(), QStringLiteral("leg_main"));
    EXPECT_EQ(fromList->value("groupKey").toString(), QStringLiteral("binance:spot:list:wuB13fmulKj3YjdqWEcsnp"));
    EXPECT_DOUBLE_EQ(fromList->value("stopLossPrice").toDouble(), 0.035);
    EXPECT_EQ(fromList->value("contingencyType").toString(), QStringLiteral("OCO"));
    EXPECT_TRUE(fromList->value("binanceSpotOrderList").toBool());
    const QVariantMap documented =
        QJsonDocument::fromJson(payload("rest_api_v3_open_order_list.json")).array().first().toObject().toVariantMap();
    EXPECT_FALSE(BinanceService::mapSpotOpenOrderList(documented)); // no reports: nothing to show
}

TEST_F(BinanceHistoryTest, OrderListMergeAndCollapseRules)
{
    const QVariantMap standalone{{"orderId", 1}, {"clientOrderId", "a"}, {"orderListId", -1}, {"time", 3}};
    // Three standalone orders keep their reply order.
    const QList<QVariantMap> three{standalone,
                                   {{"orderId", 2}, {"orderListId", "-1"}, {"time", 9}},
                                   {{"orderId", 3}, {"time", 1}}};
    EXPECT_EQ(BinanceService::collapseSpotGroupedOpenOrders(three), three);
    // A group of one row is that row unchanged.
    const QVariantMap lone{{"orderId", 4}, {"orderListId", 55}, {"time", 1}};
    EXPECT_EQ(BinanceService::collapseSpotGroupedOpenOrders({lone}).value(0), lone);

    // A list row whose order id matches replaces that row; one matching only by client id is appended.
    const QVariantList
        lists{QVariantMap{{"orderListId", 7},
                          {"listClientOrderId", "L7"},
                          {"contingencyType", "OTO"},
                          {"orderReports",
                           QVariantList{QVariantMap{{"orderId", 1},
                                                    {"clientOrderId", "x_main"},
                                                    {"type", "LIMIT"},
                                                    {"price", "10"},
                                                    {"side", "BUY"}},
                                        QVariantMap{{"orderId", 8}, {"type", "LIMIT_MAKER"}, {"price", "12"}}}}},
              QVariantMap{{"orderListId", 9},
                          {"orderReports",
                           QVariantList{QVariantMap{{"orderId", 99}, {"clientOrderId", "a"}, {"type", "LIMIT"}}}}}};
    const QList<QVariantMap> merged = BinanceService::mergeSpotOrderListsIntoOpenOrders({standalone}, lists);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].value("groupKey").toString(), QStringLiteral("binance:spot:list:L7"));
    EXPECT_DOUBLE_EQ(merged[0].value("takeProfitPrice").toDouble(), 12.0); // the limit leg above a buy
    EXPECT_EQ(merged[1].value("orderId").toInt(), 99);
}

TEST_F(BinanceHistoryTest, SpotHistoriesAskEachChartSymbol)
{
    routeSpot();
    const QList<QVariantMap> orders = run(binance->fetchSpotOrderHistory(credentials()));
    const QList<QVariantMap> trades = run(binance->fetchSpotTradeHistory(credentials()));
    EXPECT_EQ(pathsAsked(), (QStringList{"/api/v3/allOrders?LTCBTC", "/api/v3/allOrders?BNBBTC",
                                         "/api/v3/myTrades?LTCBTC", "/api/v3/myTrades?BNBBTC"}));
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0].value("status").toString(), QStringLiteral("FILLED"));
    EXPECT_EQ(orders[0].value("quoteQty").toString(), QStringLiteral("0.000000")); // origQuoteOrderQty first
    ASSERT_EQ(trades.size(), 1);
    EXPECT_EQ(trades[0].value("side").toString(), QStringLiteral("BUY"));
    EXPECT_EQ(trades[0].value("fee").toString(), QStringLiteral("10.10000000"));
    EXPECT_EQ(trades[0].value("tradeId").toInt(), 28457);
    EXPECT_FALSE(trades[0].contains("typeLabel"));

    // No chart symbols: no request at all.
    rest.clearRequests();
    config->chartSymbols.set({});
    config->futuresChartSymbols.set({});
    EXPECT_TRUE(run(binance->fetchSpotTradeHistory(credentials())).isEmpty());
    EXPECT_TRUE(run(binance->fetchFuturesPositionHistory(credentials())).isEmpty());
    EXPECT_TRUE(pathsAsked().isEmpty());
}

TEST_F(BinanceHistoryTest, SpotCancelsTable)
{
    rest.route("DELETE", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(orderNotFound(), 400));
    rest.route("DELETE", QStringLiteral("/api/v3/orderList"),
               ScriptedHttpReply::json(R"({"orderListId":0,"contingencyType":"OCO","listStatusType":"ALL_DONE"})"));
    const SecretText key(kApiKey), secret(kApiSecret);

    QVariantMap result = run(BinanceSpotCancels::cancelOrder(*binance, key, secret, " ", QStringLiteral("1"), {}));
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("Missing trading pair"));
    result = run(BinanceSpotCancels::cancelOrderList(*binance, key, secret, "ltcbtc", QStringLiteral("-1"),
                                                     QStringLiteral(" ")));
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("Missing order identifier"));
    EXPECT_TRUE(rest.requests().isEmpty());

    result = run(BinanceSpotCancels::cancelOrder(*binance, key, secret, "ltcbtc", {}, QStringLiteral("myOrder1")));
    EXPECT_FALSE(result.value("success").toBool());
    EXPECT_EQ(result.value("message").toString(), QStringLiteral("Binance error: -2013 Order does not exist."));
    const RecordedHttpRequest cancel = requestsTo("DELETE", QStringLiteral("/api/v3/order")).value(0);
    EXPECT_EQ(cancel.query().queryItemValue("symbol"), QStringLiteral("LTCBTC"));
    EXPECT_EQ(cancel.query().queryItemValue("origClientOrderId"), QStringLiteral("myOrder1"));
    EXPECT_TRUE(hasValidSignature(cancel));

    // A list id of 23 digits is no list id: the list client id is used.
    result = run(BinanceSpotCancels::cancelOrderList(*binance, key, secret, "LTCBTC",
                                                     QStringLiteral("12345678901234567890123"), QStringLiteral("C1")));
    EXPECT_TRUE(result.value("success").toBool());
    EXPECT_EQ(result.value("listStatusType").toString(), QStringLiteral("ALL_DONE"));
    const RecordedHttpRequest listCancel = requestsTo("DELETE", QStringLiteral("/api/v3/orderList")).value(0);
    EXPECT_EQ(listCancel.query().queryItemValue("listClientOrderId"), QStringLiteral("C1"));
    EXPECT_FALSE(listCancel.query().hasQueryItem("orderListId"));
}

// Refreshing the account through the order service fills all seven lists.
TEST_F(BinanceHistoryTest, ARefreshFillsAllSevenLists)
{
    routeFutures();
    routeSpot();
    auto &locator = ServiceLocator::instance();
    auto *accounts = static_cast<FakeAccountCache *>(
        &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    accounts->accounts.set(
        {{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
    auto &orders = locator.put<OrderService>(std::make_unique<OrderService>());
    const OrderAccount account = orders.toOrderAccount(QStringLiteral("id:7"),
                                                       *orders.findAccount(QStringLiteral("id:7")));
    OrderRefreshOptions options;
    options.includeHistory = true;
    options.bypassGlobalLimiter = true;
    run(orders.refresher().refreshOrdersForAccount(account, true, options));
    run(orders.refresher().refreshOrdersForAccount(account, false, options));
    for (const OrderListKind list :
         {OrderListKind::spotOpenOrders, OrderListKind::spotOrderHistory, OrderListKind::spotTradeHistory,
          OrderListKind::futuresPositions, OrderListKind::futuresOpenOrders, OrderListKind::futuresOrderHistory,
          OrderListKind::futuresPositionHistory}) {
        SCOPED_TRACE(static_cast<int>(list));
        EXPECT_FALSE(orders.list(list)().isEmpty());
        for (const QVariantMap &row : orders.list(list)())
            EXPECT_EQ(row.value("accountKey").toString(), QStringLiteral("id:7"));
    }
}

// One futures refresh asks positionRisk once: the algo-order lookup and the
// history's leverage take the positions the refresh read. The next refresh,
// 10 s on, reads afresh.
TEST_F(BinanceHistoryTest, ARefreshReadsThePositionsOnce)
{
    routeFutures();
    auto &locator = ServiceLocator::instance();
    auto *accounts = static_cast<FakeAccountCache *>(
        &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    accounts->accounts.set(
        {{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
    auto &orders = locator.put<OrderService>(std::make_unique<OrderService>());
    const OrderAccount account = orders.toOrderAccount(QStringLiteral("id:7"),
                                                       *orders.findAccount(QStringLiteral("id:7")));
    OrderRefreshOptions options;
    options.includeHistory = true;
    options.bypassGlobalLimiter = true;
    const auto positionReads = [&] { return requestsTo("GET", QStringLiteral("/fapi/v3/positionRisk")).size(); };
    const auto algoSymbols = [&] {
        QStringList symbols;
        for (const RecordedHttpRequest &request : requestsTo("GET", QStringLiteral("/fapi/v1/openAlgoOrders")))
            symbols << request.query().queryItemValue(QStringLiteral("symbol"));
        return symbols;
    };

    run(orders.refresher().refreshOrdersForAccount(account, true, options));
    EXPECT_EQ(positionReads(), 1);
    // ADAUSDT is only a position: the lookup took it from the shared read.
    EXPECT_TRUE(algoSymbols().contains(QStringLiteral("ADAUSDT"))) << algoSymbols().join(',').toStdString();
    EXPECT_EQ(orders.futuresPositions().size(), 2);
    EXPECT_FALSE(orders.futuresOpenOrders().isEmpty());
    EXPECT_FALSE(orders.futuresPositionHistory().isEmpty());

    clock->advance(std::chrono::seconds(10));
    run(orders.refresher().refreshOrdersForAccount(account, true, options));
    EXPECT_EQ(positionReads(), 2);
    EXPECT_EQ(algoSymbols().count(QStringLiteral("ADAUSDT")), 2);

    // A lookup on its own, long after the last refresh, reads for itself.
    clock->advance(std::chrono::seconds(10));
    run(binance->fetchFuturesPositionHistory(credentials()));
    EXPECT_EQ(positionReads(), 3);
}

// A spot refresh whose order-list call fails keeps the open orders it had;
// a history call that fails keeps the history.
TEST_F(BinanceHistoryTest, ASpotRefreshKeepsTheRowsOfAFailedCall)
{
    routeSpot();
    auto &locator = ServiceLocator::instance();
    auto *accounts = static_cast<FakeAccountCache *>(
        &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    accounts->accounts.set(
        {{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
    auto &orders = locator.put<OrderService>(std::make_unique<OrderService>());
    const OrderAccount account = orders.toOrderAccount(QStringLiteral("id:7"),
                                                       *orders.findAccount(QStringLiteral("id:7")));
    OrderRefreshOptions options;
    options.includeHistory = true;
    options.bypassGlobalLimiter = true;
    run(orders.refresher().refreshOrdersForAccount(account, false, options));
    ASSERT_EQ(orders.spotOpenOrders().size(), 2);
    ASSERT_EQ(orders.spotOrderHistory().size(), 1);

    rest.route("GET", QStringLiteral("/api/v3/openOrderList"),
               ScriptedHttpReply::json(R"({"code":-1001,"msg":"Internal error"})", 503));
    rest.handle("GET", QStringLiteral("/api/v3/allOrders"),
                [](const RecordedHttpRequest &) { return ScriptedHttpReply::drop(); });
    run(orders.refresher().refreshOrdersForAccount(account, false, options));
    EXPECT_EQ(orders.spotOpenOrders().size(), 2);
    EXPECT_EQ(orders.spotOrderHistory().size(), 1);
}

} // namespace
