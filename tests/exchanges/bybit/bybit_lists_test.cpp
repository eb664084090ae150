// Bybit order and position lists: the requests per category and page
// against the harness, the refresh pipeline keeping its rows when a category
// fails, and the row mappers as tables over Bybit's documented records.

#include "tests/exchanges/bybit/bybit_test_support.h"

#include "core/orders/service/order_row_identity.h"

namespace {

using namespace bybit_test;

QByteArray listReply(const QVariantList &records, const QString &cursor = {})
{
    return QJsonDocument::fromVariant(
               QVariantMap{{QStringLiteral("retCode"), 0},
                           {QStringLiteral("retMsg"), QStringLiteral("OK")},
                           {QStringLiteral("result"), QVariantMap{{QStringLiteral("list"), records},
                                                                  {QStringLiteral("nextPageCursor"), cursor}}}})
        .toJson(QJsonDocument::Compact);
}

// `record` with the fields of `changes` written over it by hand.
QVariantMap with(QVariantMap record, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

// Bybit's documented reply `name` with `records` as its list.
QByteArray documentedListWith(const QString &name, const QVariantList &records, const QVariantMap &result = {})
{
    QVariantMap reply = payloadMap(name);
    QVariantMap fields = with(reply.value(QStringLiteral("result")).toMap(), result);
    fields.insert(QStringLiteral("list"), records);
    reply.insert(QStringLiteral("result"), fields);
    return QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact);
}

// Bybit's documented open order ("rest_order_realtime.json": a linear
// ETHUSDT limit buy with a take-profit and a stop-loss) as the five spot
// orders of the spot-list test: a new BTCUSDT limit buy of 0.01 at 20000, one
// partly filled, an untriggered take-profit market sell of 0.5 ETHUSDT at 200
// ("x_TP"), one filled and one cancelled.
QByteArray spotOpenOrdersOfTheTest()
{
    const QVariantMap spot = with(firstRecord(QStringLiteral("rest_order_realtime.json")), {{"symbol", "BTCUSDT"},
                                                                                            {"price", "20000"},
                                                                                            {"qty", "0.01"},
                                                                                            {"isLeverage", "0"},
                                                                                            {"positionIdx", 0},
                                                                                            {"leavesQty", "0.01"},
                                                                                            {"leavesValue", "200"},
                                                                                            {"takeProfit", "0"},
                                                                                            {"stopLoss", "0"},
                                                                                            {"tpslMode", ""},
                                                                                            {"orderFilter", "Order"}});
    const QVariantList records{with(spot, {{"orderId", "1"}, {"orderLinkId", "spot-new"}}),
                               with(spot, {{"orderId", "2"},
                                           {"orderLinkId", "spot-part"},
                                           {"qty", "0.02"},
                                           {"orderStatus", "PartiallyFilled"},
                                           {"cumExecQty", "0.01"},
                                           {"cumExecValue", "200"}}),
                               with(spot, {{"orderId", "3"},
                                           {"orderLinkId", "x_TP"},
                                           {"symbol", "ETHUSDT"},
                                           {"price", "0"},
                                           {"qty", "0.5"},
                                           {"side", "Sell"},
                                           {"orderStatus", "Untriggered"},
                                           {"triggerPrice", "200"},
                                           {"orderType", "Market"},
                                           {"orderFilter", "tpslOrder"},
                                           {"leavesQty", "0.5"},
                                           {"leavesValue", "0"}}),
                               with(spot, {{"orderId", "4"},
                                           {"orderLinkId", "spot-filled"},
                                           {"orderStatus", "Filled"},
                                           {"cumExecQty", "0.01"},
                                           {"cumExecValue", "200"},
                                           {"leavesQty", "0"},
                                           {"leavesValue", "0"}}),
                               with(spot, {{"orderId", "5"},
                                           {"orderLinkId", "spot-cancelled"},
                                           {"orderStatus", "Cancelled"},
                                           {"leavesQty", "0"},
                                           {"leavesValue", "0"}})};
    return documentedListWith(QStringLiteral("rest_order_realtime.json"), records,
                              {{"category", "spot"}, {"nextPageCursor", ""}});
}

// Bybit's documented spot execution (a market buy of 0.0001 BTCUSDT) beside
// a sell of 0.1 ETHUSDT at 1190 made from it by hand, its order type left
// empty.
QByteArray spotExecutionsOfTheTest()
{
    const QVariantMap documented = firstRecord(QStringLiteral("rest_execution_list_spot.json"));
    return documentedListWith(QStringLiteral("rest_execution_list_spot.json"),
                              {documented, with(documented, {{"symbol", "ETHUSDT"},
                                                             {"orderType", ""},
                                                             {"side", "Sell"},
                                                             {"orderId", "1466939279367094017"},
                                                             {"execTime", "1672221263900"},
                                                             {"feeCurrency", "USDT"},
                                                             {"execFee", "0.01"},
                                                             {"execId", "2100000000007764264"},
                                                             {"execPrice", "1190"},
                                                             {"execValue", "119"},
                                                             {"orderQty", "0.1"},
                                                             {"execQty", "0.1"}})});
}

QString categoryKey(const RecordedHttpRequest &request)
{
    return request.query().queryItemValue(QStringLiteral("category")) + QLatin1Char('/')
           + request.query().queryItemValue(QStringLiteral("settleCoin"));
}

class BybitListsTest : public BybitHarness {
protected:
    // Answers a list route per category ("linear/USDT", "linear/USDC", "inverse/").
    void routeByCategory(const QString &path, QHash<QString, QByteArray> bodies)
    {
        rest.handle("GET", path, [bodies](const RecordedHttpRequest &request) {
            if (!hasValidSignature(request))
                return ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!"})");
            return ScriptedHttpReply::json(bodies.value(categoryKey(request), listReply({})));
        });
    }
};

TEST_F(BybitListsTest, PositionsWalkLinearUsdtLinearUsdcAndInverse)
{
    routeByCategory(QStringLiteral("/v5/position/list"),
                    {{QStringLiteral("linear/USDT"), listReply({positionOfTheTests()})},
                     {QStringLiteral("inverse/"), payload("rest_position_list.json")}});
    const QList<QVariantMap> rows = run(bybit->fetchFuturesPositions(credentials()));
    const QList<RecordedHttpRequest> sent = requestsTo(QStringLiteral("/v5/position/list"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].rawQuery, QStringLiteral("category=linear&settleCoin=USDT"));
    EXPECT_EQ(sent[1].rawQuery, QStringLiteral("category=linear&settleCoin=USDC"));
    EXPECT_EQ(sent[2].rawQuery, QStringLiteral("category=inverse"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("symbol")).toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(rows[0].value(QStringLiteral("productType")).toString(), QStringLiteral("LINEAR"));
    EXPECT_EQ(rows[1].value(QStringLiteral("productType")).toString(), QStringLiteral("INVERSE"));
    EXPECT_EQ(rows[1].value(QStringLiteral("qty")).toDouble(), 300);
    EXPECT_EQ(rows[1].value(QStringLiteral("marginCoin")).toString(), QString());
}

TEST_F(BybitListsTest, OpenOrdersFollowTheCursorUntilItIsEmptyAndAtMostTenPages)
{
    const QVariantMap first = firstRecord(QStringLiteral("rest_order_realtime.json"));
    QVariantMap second = first;
    second.insert(QStringLiteral("orderId"), QStringLiteral("second-page"));
    QVariantMap filled = first;
    filled.insert(QStringLiteral("orderStatus"), QStringLiteral("Filled"));
    rest.handle("GET", QStringLiteral("/v5/order/realtime"), [&](const RecordedHttpRequest &request) {
        if (categoryKey(request) != QLatin1String("linear/USDT"))
            return ScriptedHttpReply::json(listReply({}));
        if (request.rawQueryValue(QStringLiteral("cursor")).isEmpty())
            return ScriptedHttpReply::json(payload("rest_order_realtime.json"));
        return ScriptedHttpReply::json(listReply({second, filled}));
    });
    const QList<QVariantMap> rows = run(bybit->fetchFuturesOpenOrders(credentials()));
    ASSERT_EQ(rows.size(), 2); // the filled order is not open
    EXPECT_EQ(rows[1].value(QStringLiteral("orderId")).toString(), QStringLiteral("second-page"));
    const QList<RecordedHttpRequest> sent = requestsTo(QStringLiteral("/v5/order/realtime"));
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].rawQuery, QStringLiteral("category=linear&limit=50&settleCoin=USDT"));
    // Bybit's cursor is passed on as a value, encoded like every value.
    EXPECT_EQ(sent[1].rawQueryValue(QStringLiteral("cursor")),
              QStringLiteral("page_args%253Dfd4300ae-7847-404e-b947-b46980a4d140%2526symbol%253D6%2526"));
    EXPECT_TRUE(hasValidSignature(sent[1]));

    int page = 0;
    rest.handle("GET", QStringLiteral("/v5/order/realtime"), [&](const RecordedHttpRequest &) {
        return ScriptedHttpReply::json(listReply({}, QStringLiteral("c%1").arg(++page)));
    });
    rest.clearRequests();
    run(bybit->fetchFuturesOpenOrders(credentials()));
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/order/realtime")).size(), 30); // 10 pages for each of the three
}

TEST_F(BybitListsTest, HistoriesReadOneWeekAndOnePage)
{
    routeByCategory(QStringLiteral("/v5/order/history"),
                    {{QStringLiteral("linear/USDT"), payload("rest_order_history.json")}});
    routeByCategory(QStringLiteral("/v5/position/closed-pnl"),
                    {{QStringLiteral("linear/USDC"), payload("rest_position_closed_pnl.json")}});
    const QList<QVariantMap> orders = run(bybit->fetchFuturesOrderHistory(credentials()));
    ASSERT_EQ(orders.size(), 1);
    EXPECT_TRUE(orders[0].contains(QStringLiteral("avgPrice")));
    EXPECT_EQ(orders[0].value(QStringLiteral("status")).toString(), QStringLiteral("CANCELLED"));
    const QList<QVariantMap> closed = run(bybit->fetchFuturesPositionHistory(credentials()));
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].value(QStringLiteral("marginCoin")).toString(), QStringLiteral("USDC"));
    for (const RecordedHttpRequest &request : rest.requests()) {
        EXPECT_EQ(request.query().queryItemValue(QStringLiteral("endTime")).toLongLong()
                      - request.query().queryItemValue(QStringLiteral("startTime")).toLongLong(),
                  604'800'000);
        EXPECT_EQ(request.query().queryItemValue(QStringLiteral("limit")), QStringLiteral("50"));
        EXPECT_FALSE(request.rawQuery.contains(QLatin1String("cursor")));
    }
    EXPECT_EQ(rest.requests().size(), 6);
}

TEST_F(BybitListsTest, OneOrderIsLookedUpLiveThenInTheHistory)
{
    routeByCategory(QStringLiteral("/v5/order/realtime"), {});
    routeByCategory(QStringLiteral("/v5/order/history"),
                    {{QStringLiteral("inverse/"), payload("rest_order_history.json")}});
    EXPECT_FALSE(run(bybit->fetchFuturesOrderDetail(SecretText(kApiKey), SecretText(kApiSecret),
                                                    {QStringLiteral(" "), QStringLiteral("1"), {}, {}})));
    EXPECT_FALSE(run(bybit->fetchFuturesOrderDetail(SecretText(kApiKey), SecretText(kApiSecret),
                                                    {QStringLiteral("BTCUSDT"), {}, {}, {}})));
    EXPECT_TRUE(rest.requests().isEmpty());

    const std::optional<QVariantMap> found = run(bybit->fetchFuturesOrderDetail(
        SecretText(kApiKey), SecretText(kApiSecret),
        {QStringLiteral("btcusdt"), {}, QStringLiteral("YLxaWKMiHU"), QStringLiteral("CoinFutures")}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("orderStatus")).toString(), QStringLiteral("Cancelled"));
    ASSERT_EQ(rest.requests().size(), 2);
    EXPECT_EQ(rest.requests()[0].rawQuery,
              QStringLiteral("category=inverse&limit=50&orderLinkId=YLxaWKMiHU&symbol=BTCUSDT"));
    EXPECT_EQ(rest.requests()[1].path, QStringLiteral("/v5/order/history"));
}

TEST_F(BybitListsTest, SpotListsReadOnePageAndKeepTheActiveOrders)
{
    rest.handle("GET", QStringLiteral("/v5/order/realtime"), signedReply(spotOpenOrdersOfTheTest()));
    rest.handle("GET", QStringLiteral("/v5/execution/list"), signedReply(spotExecutionsOfTheTest()));
    const QList<QVariantMap> open = run(bybit->fetchSpotOpenOrders(credentials()));
    EXPECT_EQ(rest.requests().last().rawQuery, QStringLiteral("category=spot&limit=100&openOnly=0"));
    ASSERT_EQ(open.size(), 3);
    EXPECT_EQ(open[0].value(QStringLiteral("status")).toString(), QStringLiteral("NEW"));
    EXPECT_EQ(open[1].value(QStringLiteral("status")).toString(), QStringLiteral("PARTIALLY_FILLED"));
    EXPECT_EQ(open[2].value(QStringLiteral("status")).toString(), QStringLiteral("UNTRIGGERED"));
    EXPECT_EQ(open[2].value(QStringLiteral("statusLabel")).toString(), i18n(QStringLiteral("triggered_label")));
    EXPECT_EQ(open[2].value(QStringLiteral("quoteQty")).toDouble(), 100); // 0.5 at the trigger price 200
    EXPECT_TRUE(open[2].value(QStringLiteral("isTpSl")).toBool());        // "x_TP"
    EXPECT_TRUE(open[2].value(QStringLiteral("isPlan")).toBool());
    EXPECT_FALSE(open[0].value(QStringLiteral("isPlan")).toBool());
    EXPECT_EQ(open[2].value(QStringLiteral("typeLabel")).toString(),
              i18n(QStringLiteral("market_take_profit_stop_loss_label")));

    const QList<QVariantMap> fills = run(bybit->fetchSpotTradeHistory(credentials()));
    ASSERT_EQ(fills.size(), 2);
    EXPECT_DOUBLE_EQ(fills[0].value(QStringLiteral("quoteQty")).toDouble(), 0.0001 * 16900.5);
    EXPECT_EQ(fills[0].value(QStringLiteral("feeAsset")).toString(), QStringLiteral("BTC"));
    EXPECT_EQ(fills[0].value(QStringLiteral("tradeId")).toString(), QStringLiteral("2100000000007764263"));
    EXPECT_FALSE(fills[1].contains(QStringLiteral("typeLabel")));

    // A text "0" is no success for spot lists, and a failed list throws.
    DebugCapture debug;
    rest.route("GET", QStringLiteral("/v5/order/history"),
               ScriptedHttpReply::json(R"({"retCode":"0","retMsg":"odd","result":{}})"));
    EXPECT_ANY_THROW(run(bybit->fetchSpotOrderHistory(credentials())));
    EXPECT_TRUE(debug.contains(QStringLiteral("Bybit spot order api error: odd")));
    rest.route("GET", QStringLiteral("/v5/order/history"), ScriptedHttpReply::json(R"({"retCode":0,"result":[1]})"));
    EXPECT_ANY_THROW(run(bybit->fetchSpotOrderHistory(credentials())));
    EXPECT_TRUE(debug.contains(QStringLiteral("Bybit fetch spot order history error: ")));
}

// ---- Through the real refresh pipeline ----

class BybitRefreshTest : public BybitListsTest {
protected:
    void SetUp() override
    {
        BybitListsTest::SetUp();
        cache = registerAccount();
        orders = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    }

    void refreshPositions()
    {
        OrderService::RefreshOptions options;
        options.skipOpenOrders = true;
        options.includeHistory = false;
        run(orders->refresher().refreshOrdersForAccount(orders->toOrderAccount(kKey, *orders->findAccount(kKey)), true,
                                                        options));
    }

    inline static const QString kKey = QStringLiteral("id:7");
    FakeAccountCache *cache = nullptr;
    OrderService *orders = nullptr;
};

TEST_F(BybitRefreshTest, AFailingCategoryKeepsTheRowsTheRefreshShows)
{
    const QVariantMap held{{QStringLiteral("symbol"), QStringLiteral("BTCUSD")},
                           {QStringLiteral("side"), QStringLiteral("SELL")},
                           {QStringLiteral("positionSide"), QStringLiteral("BOTH")},
                           {QStringLiteral("qty"), 300.0}};
    orders->replaceByAccount(OrderListKind::futuresPositions, kKey,
                             OrderRowIdentity::decorateOrders({held}, kKey, kKey, QStringLiteral("ByBit")));
    for (const auto &[inverse, status] : {std::pair{QByteArray(R"({"retCode":10002,"retMsg":"invalid request"})"), 200},
                                          std::pair{QByteArray("{}"), 502}}) {
        rest.handle("GET", QStringLiteral("/v5/position/list"), [&](const RecordedHttpRequest &request) {
            return categoryKey(request) == QLatin1String("inverse/") ? ScriptedHttpReply::json(inverse, status)
                                                                     : ScriptedHttpReply::json(listReply({}));
        });
        refreshPositions();
        const QList<QVariantMap> rows = orders->currentAccountOrders(OrderListKind::futuresPositions, kKey);
        ASSERT_EQ(rows.size(), 1) << status;
        EXPECT_EQ(rows[0].value(QStringLiteral("symbol")).toString(), QStringLiteral("BTCUSD"));
    }
    // All three answering: the exchange's rows replace them.
    routeByCategory(QStringLiteral("/v5/position/list"),
                    {{QStringLiteral("linear/USDT"), listReply({positionOfTheTests()})}});
    refreshPositions();
    const QList<QVariantMap> rows = orders->currentAccountOrders(OrderListKind::futuresPositions, kKey);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("symbol")).toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(rows[0].value(QStringLiteral("platform")).toString(), QStringLiteral("ByBit"));
}

// ---- Row mappers ----

TEST(BybitRowsTest, PositionRowsFromBybitRecords)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    const QVariantMap base = positionOfTheTests();
    const auto position = [&base](const QVariantMap &changes, const QString &category = QStringLiteral("linear")) {
        QVariantMap record = base;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            record.insert(it.key(), it.value());
        return BybitRows::mapFuturesPosition(record, category);
    };
    const QVariantMap isolated = position(
        {{"tradeMode", 1}, {"positionIM", "100"}, {"positionMM", "10"}, {"unrealisedPnl", "5"}});
    EXPECT_EQ(isolated.value("marginType").toString(), QStringLiteral("ISOLATED"));
    EXPECT_EQ(isolated.value("margin").toDouble(), 100);
    EXPECT_EQ(isolated.value("marginBalance").toDouble(), 105);
    EXPECT_DOUBLE_EQ(isolated.value("marginRatio").toDouble(), 10.0 / 105);
    EXPECT_EQ(isolated.value("pnlRatio").toDouble(), 5);
    const QVariantMap cross = position(
        {{"tradeMode", 0}, {"positionIM", "100"}, {"positionMM", "10"}, {"unrealisedPnl", "5"}});
    EXPECT_EQ(cross.value("marginBalance").toDouble(), 0);
    EXPECT_EQ(cross.value("marginRatio").toDouble(), 0);
    EXPECT_EQ(cross.value("pnlRatio").toDouble(), 5);

    struct Case {
        QVariantMap changes;
        const char *key;
        QVariant expected;
    };
    const QList<Case> cases = {
        {{{"size", "-2"}}, "qty", 2.0},
        {{{"positionIdx", 0}, {"side", "Buy"}}, "positionSide", "BOTH"},
        {{{"positionIdx", 1}}, "positionSide", "LONG"},
        {{{"positionIdx", 2}}, "positionSide", "SHORT"},
        {{{"tradeMode", QVariant::fromValue(nullptr)}, {"marginMode", "ISOLATED"}}, "marginType", "ISOLATED"},
        {{{"symbol", "BTCUSDT_26DEC25"}}, "isPerpetual", false},
        {{{"createdTime", "0"}, {"updatedTime", "1700000000001"}}, "openTime", 1700000000001LL},
        {{{"liqPrice", QVariant::fromValue(nullptr)}, {"liquidationPrice", "9"}}, "closePrice", 9.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(position(c.changes).value(QLatin1String(c.key)), c.expected) << c.key;
    QVariantMap onlyUpdated = base;
    onlyUpdated.remove("createdTime");
    const QVariantMap updated = BybitRows::mapFuturesPosition(onlyUpdated, QStringLiteral("linear"));
    EXPECT_EQ(updated.value("openTime"), updated.value("time"));
    EXPECT_EQ(position({{"symbol", "ETHUSDC"}}).value("marginCoin").toString(), QStringLiteral("USDT"));

    // A streamed row without take-profit, stop-loss or times keeps the held
    // row's, and the held row's tags survive.
    const QVariantMap held{{"takeProfitPrice", 31000.0},
                           {"openTime", 5LL},
                           {"time", 6LL},
                           {"accountKey", "id:7"},
                           {"qty", 1.0}};
    const QVariantMap streamed = position({{"takeProfit", "0"}, {"createdTime", QVariant()}, {"updatedTime", "0"}});
    const QVariantMap merged = BybitRows::mergeStreamedPosition(streamed, held);
    EXPECT_EQ(merged.value("takeProfitPrice").toDouble(), 31000);
    EXPECT_EQ(merged.value("stopLossPrice").toDouble(), 0);
    EXPECT_EQ(merged.value("openTime").toLongLong(), 5);
    EXPECT_EQ(merged.value("time").toLongLong(), 6);
    EXPECT_EQ(merged.value("accountKey").toString(), QStringLiteral("id:7"));
    EXPECT_EQ(merged.value("qty").toDouble(), 0.5);
    EXPECT_EQ(BybitRows::mergeStreamedPosition(streamed, std::nullopt), streamed);
    EXPECT_EQ(BybitRows::positionKey("LONG", "SELL", "btcusdt"), QStringLiteral("BTCUSDT|BUY"));
    EXPECT_EQ(BybitRows::positionKey("BOTH", QVariant(), "ETHUSDT"), QStringLiteral("ETHUSDT|"));
    EXPECT_EQ(position({}, QStringLiteral("inverse")).value("marginCoin").toString(), QString());
}

TEST(BybitRowsTest, OrderRowsPlanKindsLabelsAndStatuses)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    const QVariantMap base = firstRecord(QStringLiteral("rest_order_realtime.json"));
    const auto order = [&base](const QVariantMap &changes) {
        QVariantMap record = base;
        record.insert("takeProfit", "0");
        record.insert("stopLoss", "0");
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            record.insert(it.key(), it.value());
        return BybitRows::mapFuturesOrder(record, QStringLiteral("linear"), false);
    };
    struct Case {
        QVariantMap changes;
        const char *planType;
        const char *typeLabel;
        double takeProfit;
        double stopLoss;
    };
    const QVariantMap conditional{{"triggerPrice", "30000"}, {"reduceOnly", true}, {"orderType", "Market"}};
    const auto with = [&conditional](const QVariantMap &more) {
        QVariantMap map = conditional;
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    const QList<Case> cases = {
        {with({{"triggerDirection", 1}, {"positionIdx", 1}}), "take_profit", "take_profit_market_label", 30000, 0},
        {with({{"triggerDirection", 2}, {"positionIdx", 1}}), "stop_loss", "stop_loss_market_label", 0, 30000},
        {with({{"triggerDirection", 1}, {"positionIdx", 0}, {"side", "Sell"}}), "take_profit",
         "take_profit_market_label", 30000, 0},
        {with({{"triggerDirection", 2}, {"positionIdx", 0}, {"side", "Buy"}}), "take_profit",
         "take_profit_market_label", 30000, 0},
        {with({{"triggerDirection", 2}, {"positionIdx", 0}, {"side", "Buy"}, {"orderType", "Limit"}}), "take_profit",
         "take_profit_limit_label", 30000, 0},
        {{{"stopOrderType", "UNKNOWN"}, {"triggerPrice", "0"}}, "UNKNOWN", "limit_entrust_label", 0, 0},
        {{{"stopOrderType", "StopLoss"}, {"triggerPrice", "0"}, {"orderType", "Market"}},
         "stop_loss",
         "stop_loss_market_label",
         0,
         0},
        {{{"stopOrderType", "Stop"}, {"triggerPrice", "1"}}, "Stop", "plan_limit_label", 0, 0},
    };
    for (const Case &c : cases) {
        const QVariantMap row = order(c.changes);
        EXPECT_EQ(row.value("planType").toString(), QLatin1String(c.planType)) << c.typeLabel;
        EXPECT_EQ(row.value("typeLabel").toString(), i18n(QLatin1String(c.typeLabel))) << c.planType;
        EXPECT_EQ(row.value("takeProfitPrice").toDouble(), c.takeProfit) << c.planType;
        EXPECT_EQ(row.value("stopLossPrice").toDouble(), c.stopLoss) << c.planType;
    }
    EXPECT_FALSE(order({{"stopOrderType", "UNKNOWN"}, {"triggerPrice", "0"}}).value("isPlan").toBool());

    const QList<std::tuple<const char *, bool, const char *>> statuses = {{"PartiallyFilled", true,
                                                                           "partially_filled_label"},
                                                                          {"PartiallyFilledCanceled", false,
                                                                           "partially_filled_label"},
                                                                          {"Untriggered", true, "triggered_label"},
                                                                          {"Deactivated", false, "canceled_label"},
                                                                          {"Filled", false, "fully_filled_label"},
                                                                          {"Rejected", false, "rejected_label"},
                                                                          {"New", true, "new_label"}};
    for (const auto &[status, active, label] : statuses) {
        const QVariantMap row = order({{"orderStatus", status}});
        EXPECT_EQ(BybitRows::isActiveOrderStatus(row.value("status").toString()), active) << status;
        EXPECT_EQ(row.value("statusLabel").toString(), i18n(QLatin1String(label))) << status;
    }
    QVariantMap timeless = base;
    for (const char *key : {"createdTime", "updatedTime"})
        timeless.remove(QLatin1String(key));
    // Stamped with the time of reading (the clock may tick in between).
    const qint64 before = Clock::current().nowMs();
    const QVariantMap row = BybitRows::mapFuturesOrder(timeless, QStringLiteral("linear"), true);
    const qint64 after = Clock::current().nowMs();
    EXPECT_EQ(row.value("openTime").toLongLong(), 0);
    EXPECT_GE(row.value("time").toLongLong(), before);
    EXPECT_LE(row.value("time").toLongLong(), after);
    EXPECT_EQ(row.value("clientOrderId").toString(), QStringLiteral("test-000005"));
}

TEST(BybitRowsTest, ClosedPositionsSpotTypesAndContractLabels)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    const QVariantMap closed{{"symbol", "BTCUSDT"},
                             {"cumEntryValue", "1000"},
                             {"leverage", "10"},
                             {"closedPnl", "5"},
                             {"side", "Buy"}};
    EXPECT_EQ(BybitRows::mapFuturesPositionHistory(closed, "linear", "USDT").value("margin").toDouble(), 100);
    EXPECT_EQ(BybitRows::mapFuturesPositionHistory(closed, "linear", "USDT").value("pnlRatio").toDouble(), 5);
    QVariantMap noLeverage = closed;
    noLeverage.insert("leverage", "0");
    EXPECT_DOUBLE_EQ(BybitRows::mapFuturesPositionHistory(noLeverage, "linear", "").value("pnlRatio").toDouble(), 0.5);
    EXPECT_EQ(BybitRows::mapFuturesPositionHistory(noLeverage, "linear", "").value("marginCoin").toString(),
              QStringLiteral("USDT"));
    EXPECT_EQ(BybitRows::mapFuturesPositionHistory(noLeverage, "inverse", "").value("marginCoin").toString(),
              QString());
    EXPECT_EQ(BybitRows::mapFuturesPositionHistory(closed, "linear", "").value("positionSide").toString(),
              QStringLiteral("LONG"));

    const QList<std::tuple<const char *, const char *, const char *, const char *>> labels =
        {{"Order", "", "", "--"},
         {"Order", "Limit", "TakeProfit_StopLoss", "limit_label"},
         {"Order", "Limit", "TAKE_PROFIT_STOP_LOSS", "limit_take_profit_stop_loss_label"},
         {"StopOrder", "Market", "TAKE_PROFIT", "take_profit_market_label"},
         {"tpslOrder", "Limit", "", "limit_take_profit_stop_loss_label"},
         {"StopOrder", "Market", "", "conditional_market_order_label"},
         {"Order", "Market", "", "market_label"}};
    for (const auto &[filter, type, stop, label] : labels) {
        const QString text = BybitRows::spotTypeLabel(QLatin1String(filter), QLatin1String(type), QLatin1String(stop));
        EXPECT_EQ(text, QLatin1String(label) == QLatin1String("--") ? QStringLiteral("--") : i18n(QLatin1String(label)))
            << label;
    }
    const QVariantMap spot{{"orderType", "Limit"},
                           {"triggerPrice", "0"},
                           {"orderFilter", "Order"},
                           {"orderStatus", "New"}};
    EXPECT_FALSE(BybitRows::mapSpotOrderFromWs(spot).value("isPlan").toBool());
    QVariantMap tpsl = spot;
    tpsl.insert("orderFilter", "tpslOrder");
    EXPECT_TRUE(BybitRows::mapSpotOrderFromWs(tpsl).value("isPlan").toBool());
    EXPECT_FALSE(BybitRows::mapSpotOrderFromWs(spot).value("symbol").isValid());

    ByBitService service;
    EXPECT_EQ(service.getContractTagText(QStringLiteral("BTCUSDT")), i18n(QStringLiteral("perpetual")));
    EXPECT_EQ(service.getContractTagText(QStringLiteral("BTCUSDT_26DEC25")), i18n(QStringLiteral("delivery_label")));
}

} // namespace
