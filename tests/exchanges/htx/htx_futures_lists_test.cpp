#include "core/orders/service/order_service.h"
#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/exchanges/htx/htx_test_support.h"

namespace {

using namespace htx_test;
using testing_support::waitUntil;
using Kind = HtxService::FuturesRecordKind;

QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).toVariant().toMap();
}

// HTX futures rows, the position and open-order snapshots and the TP/SL
// poll against the harness.
class HtxFuturesListsTest : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        accounts = registerAccount();
    }

    // Open orders answered like HTX: plain orders on two pages, one trigger
    // order, one TP/SL order that both TP/SL endpoints list.
    void routeOpenOrders()
    {
        rest.handle("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_openorders"),
                    [](const RecordedHttpRequest &request) {
                        if (!hasValidSignature(request))
                            return ScriptedHttpReply::json(payload("rest_error_login_required.json"));
                        const int page = QJsonDocument::fromJson(request.body).object().value("page_index").toInt(1);
                        return ScriptedHttpReply::json(htx_rows::crossOpenOrdersPageOfTheTests(page));
                    });
        routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_trigger_openorders"),
                    htx_rows::crossTriggerOrdersOfTheTests());
        routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_trigger_openorders"),
                    payload("rest_linear_swap_error_contract_required.json"));
        routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders"),
                    payload("rest_linear_swap_cross_tpsl_openorders.json"));
        routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_tpsl_openorders"),
                    payload("rest_linear_swap_cross_tpsl_openorders.json"));
        routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_relation_tpsl_order"),
                    htx_rows::relationTpSlOfTheTests());
    }

    int relationRequests() const
    {
        return requestsTo("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_relation_tpsl_order")).size();
    }

    FakeAccountCache *accounts = nullptr;
};

TEST_F(HtxFuturesListsTest, TriggerAndTpSlRecordsTellTakeProfitFromStopLoss)
{
    struct Case {
        const char *record;
        Kind kind;
        double takeProfit;
        double stopLoss;
        const char *positionSide;
        const char *subType;
    };
    const Case cases[] = {
        {R"({"direction":"sell","offset":"close","trigger_type":"ge","trigger_price":105})",
         {true},
         105,
         0,
         "LONG",
         "TRIGGER"},
        {R"({"direction":"sell","offset":"close","trigger_type":"le","trigger_price":105})",
         {true},
         0,
         105,
         "LONG",
         "TRIGGER"},
        {R"({"direction":"buy","offset":"close","trigger_type":"le","trigger_price":80})",
         {true},
         80,
         0,
         "SHORT",
         "TRIGGER"},
        {R"({"direction":"sell","tpsl_order_type":"sl","trigger_price":90,"order_price_type":"optimal_5"})",
         {true, true},
         0,
         90,
         "LONG",
         "TPSL"},
        // Opening trigger orders are not protective: no TP/SL from the direction.
        {R"({"direction":"buy","offset":"open","trigger_type":"ge","trigger_price":120})",
         {true},
         0,
         0,
         "LONG",
         "TRIGGER"},
        {R"({"direction":"buy","offset":"open","trigger_price":7,"order_type":"take_profit"})",
         {true},
         7,
         0,
         "LONG",
         "TRIGGER"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        const QVariantMap row = HtxService::mapFuturesOrder(json(c.record), c.kind);
        EXPECT_DOUBLE_EQ(row.value("takeProfitPrice").toDouble(), c.takeProfit);
        EXPECT_DOUBLE_EQ(row.value("stopLossPrice").toDouble(), c.stopLoss);
        EXPECT_EQ(row.value("positionSide").toString(), QLatin1String(c.positionSide));
        EXPECT_EQ(row.value("algoSubType").toString(), QLatin1String(c.subType));
        EXPECT_TRUE(row.value("isAlgo").toBool());
        EXPECT_TRUE(row.value("isPlan").toBool());
    }
    const QVariantMap tpSl = HtxService::mapFuturesOrder(json(cases[3].record), {true, true});
    EXPECT_TRUE(tpSl.value("isTpSl").toBool());
    EXPECT_TRUE(tpSl.value("reduceOnly").toBool());
    EXPECT_EQ(tpSl.value("typeLabel").toString(), QStringLiteral("Market TP/SL"));
}

TEST_F(HtxFuturesListsTest, StatusCodesDependOnTheRowKindAndTheHistory)
{
    struct Case {
        const char *record;
        Kind kind;
        const char *status;
        const char *label;
    };
    const Case cases[] = {
        {R"({"status":5})", {}, "PARTIALLY_CANCELED", "Partially filled and canceled"},
        {R"({"status":5})", {false, false, true}, "PARTIALLY_CANCELED", "Partially filled and canceled"},
        {R"({"status":3})", {}, "NEW", "Pending fill"},
        {R"({"status":3})", {false, false, true}, "SUBMITTED", "Submitted"},
        {R"({"status":4})", {}, "PARTIALLY_FILLED", "Partially filled"},
        {R"({"status":6})", {}, "FILLED", "Filled"},
        {R"({"status":7})", {}, "CANCELED", "Canceled"},
        {R"({"status":11})", {}, "CANCELING", "Cancelling"},
        // A live trigger order: 2 submitted and waiting, 4 triggered.
        {R"({"status":2})", {true}, "NEW", "Pending fill"},
        {R"({"status":4})", {true}, "TRIGGERED", "Triggered"},
        {R"({"status":6})", {true}, "CANCELED", "Canceled"},
        {R"({"status":7,"tpsl_order_type":"tp","trigger_price":1})", {true, true}, "TRIGGERED", "Triggered"},
        // HTX's TP/SL codes: 2 waiting, 4 submitted (triggered), 5 failed, 6 canceled, 11 expired.
        {R"({"status":2,"tpsl_order_type":"tp"})", {true, true}, "NEW", "Pending fill"},
        {R"({"status":4,"tpsl_order_type":"tp"})", {true, true}, "TRIGGERED", "Triggered"},
        {R"({"status":5,"tpsl_order_type":"sl"})", {true, true}, "FAILED", "Failed"},
        {R"({"status":6,"tpsl_order_type":"sl"})", {true, true}, "CANCELED", "Canceled"},
        {R"({"status":11,"tpsl_order_type":"tp"})", {true, true}, "CANCELED", "Canceled"},
        {R"({"status":"Cancelled"})", {}, "CANCELED", "Canceled"},
        {R"({"status":42})", {}, "42", "42"},
        // A cancel time beside a status does not overrule it.
        {R"({"status":1,"canceled_at":1603870878039})", {}, "NEW", "Pending fill"},
        {R"({"status":6,"canceled_at":1408076414000})", {false, false, true}, "FILLED", "Filled"},
        {R"({"state":"open"})", {}, "NEW", "Pending fill"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        const QVariantMap row = HtxService::mapFuturesOrder(json(c.record), c.kind);
        EXPECT_EQ(row.value("status").toString(), QLatin1String(c.status));
        EXPECT_EQ(row.value("statusLabel").toString(), QLatin1String(c.label));
    }

    const QVariantMap plain = HtxService::mapFuturesOrder(
        json(R"({"is_tpsl":1,"position_side":"both","offset":"open","direction":"buy","order_price_type":"limit"})"),
        {});
    EXPECT_TRUE(plain.value("htxHasTpSl").toBool());
    EXPECT_EQ(plain.value("is_tpsl").toInt(), 1);
    EXPECT_FALSE(plain.value("isTpSl").toBool());
    EXPECT_FALSE(plain.value("isAlgo").toBool());
    EXPECT_EQ(plain.value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_EQ(plain.value("typeLabel").toString(), QStringLiteral("Limit"));
    EXPECT_EQ(plain.value("algoId").toString(), QString());
    EXPECT_FALSE(plain.value("reduceOnly").toBool());
    // A boolean reduce_only is not HTX's "1".
    EXPECT_FALSE(HtxService::mapFuturesOrder(json(R"({"reduce_only":true})"), {}).value("reduceOnly").toBool());
}

TEST_F(HtxFuturesListsTest, PositionRowsReadQuantitiesRatiosAndNotionals)
{
    struct Case {
        const char *record;
        double qty;
        const char *unit;
        double pnlRatio;
        double notional;
    };
    const Case cases[] = {
        {R"({"volume":-3,"direction":"sell"})", 3, "contract", 0, 0},
        {R"({"volume":0.5})", 0.5, "base", 0, 0},
        {R"({"volume":1,"profit_rate":0.25})", 1, "contract", 25, 0},
        {R"({"volume":1,"profit_rate":12})", 1, "contract", 12, 0},
        {R"({"volume":1,"profit_rate":0,"profit_unreal":5,"position_margin":50})", 1, "contract", 10, 0},
        {R"({"volume":2,"mark_price":0,"cost_open":100})", 2, "contract", 0, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        const QVariantMap row = HtxService::mapFuturesPosition(json(c.record), true);
        EXPECT_DOUBLE_EQ(row.value("qty").toDouble(), c.qty);
        EXPECT_EQ(row.value("qtyUnit").toString(), QLatin1String(c.unit));
        EXPECT_EQ(row.value("quantityInContract").toBool(), c.qty >= 1);
        EXPECT_DOUBLE_EQ(row.value("pnlRatio").toDouble(), c.pnlRatio);
        EXPECT_DOUBLE_EQ(row.value("notional").toDouble(), c.notional);
        EXPECT_EQ(row.value("mode").toString(), QStringLiteral("USDT-M"));
    }
    EXPECT_EQ(HtxService::mapFuturesPosition(json(R"({"direction":"sell"})"), false).value("positionSide").toString(),
              QStringLiteral("SHORT"));

    // Where the records sit in a reply.
    EXPECT_TRUE(HtxService::extractHtxList(json(R"({"data":[]})"), {}).isEmpty());
    EXPECT_EQ(HtxService::extractHtxList(json(R"({"data":{"orders":[{"order_id":1},{"order_id":2}]}})"), {}).size(), 2);
    EXPECT_EQ(HtxService::extractHtxList(json(R"({"data":{"contract_code":"BTC-USDT","total_page":1}})"), {})
                  .value(0)
                  .toMap()
                  .value("contract_code")
                  .toString(),
              QStringLiteral("BTC-USDT"));
    QList<QVariantMap> rows;
    QSet<QString> seen;
    for (const char *record : {R"({"orderId":"1","n":1})", R"({"orderId":"1","n":2})", R"({"n":3})", R"({"n":4})"})
        HtxService::mergeOrderById(rows, seen, json(record));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value("n").toInt(), 1);
}

// Each of HTX's order price types lists as the order it is: a priced type
// (post-only among them, flagged) is a limit order, one taking the book's
// price a market order.
TEST_F(HtxFuturesListsTest, EachOrderPriceTypeListsAsTheOrderItIs)
{
    struct Case {
        const char *priceType;
        const char *label;
    };
    const Case cases[] = {
        {"limit", "Limit"},
        {"post_only", "Limit"},
        {"ioc", "Limit"},
        {"fok", "Limit"},
        {"market", "Market"},
        {"opponent", "Market"},
        {"lightning", "Market"},
        {"optimal_5", "Market"},
        {"optimal_10", "Market"},
        {"optimal_20", "Market"},
        {"opponent_ioc", "Market"},
        {"lightning_ioc", "Market"},
        {"optimal_5_ioc", "Market"},
        {"optimal_10_ioc", "Market"},
        {"optimal_20_ioc", "Market"},
        {"opponent_fok", "Market"},
        {"lightning_fok", "Market"},
        {"optimal_5_fok", "Market"},
        {"optimal_10_fok", "Market"},
        {"optimal_20_fok", "Market"},
    };
    QStringList priceTypes;
    for (const Case &c : cases)
        priceTypes << QString::fromLatin1(c.priceType);
    routeOpenOrders();
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_openorders"),
                htx_rows::crossOpenOrdersOfPriceTypes(priceTypes));

    const QList<QVariantMap> rows = run(htx->fetchFuturesOpenOrders(credentials()));
    for (qsizetype i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.priceType);
        const auto row = std::find_if(rows.cbegin(), rows.cend(), [i](const QVariantMap &listed) {
            return listed.value("orderId").toString() == QString::number(i + 1);
        });
        ASSERT_NE(row, rows.cend());
        EXPECT_EQ(row->value("typeLabel").toString(), QLatin1String(c.label));
        EXPECT_EQ(row->value("postOnly").toBool(), QLatin1String(c.priceType) == QLatin1String("post_only"));
        EXPECT_FALSE(row->value("isAlgo").toBool());
    }
}

TEST_F(HtxFuturesListsTest, TheOpenOrderSnapshotFollowsPagesMergesByIdAndCachesRelatedTpSl)
{
    routeOpenOrders();
    const QList<QVariantMap> rows = run(htx->fetchFuturesOpenOrders(credentials()));
    ASSERT_EQ(rows.size(), 5); // two plain, one trigger, each TP/SL order once
    // An order id beyond 2^53 keeps every digit.
    EXPECT_EQ(rows[0].value("orderId").toString(), QStringLiteral("784118017750929408"));
    EXPECT_EQ(rows[0].value("status").toString(), QStringLiteral("NEW"));      // HTX's 3: placed, nothing filled
    EXPECT_EQ(rows[0].value("typeLabel").toString(), QStringLiteral("Limit")); // post-only
    EXPECT_EQ(rows[1].value("orderId").toString(), QStringLiteral("784118017750929409"));
    EXPECT_EQ(rows[1].value("clientOrderId").toString(), QStringLiteral("57012021024"));
    EXPECT_DOUBLE_EQ(rows[1].value("takeProfitPrice").toDouble(), 110); // the later, priced tp element
    EXPECT_DOUBLE_EQ(rows[1].value("stopLossPrice").toDouble(), 95);
    EXPECT_EQ(rows[2].value("algoSubType").toString(), QStringLiteral("TRIGGER"));
    EXPECT_DOUBLE_EQ(rows[2].value("takeProfitPrice").toDouble(), 105);
    // HTX's documented stop-loss and take-profit share one rounded "order_id":
    // each keeps its own exact "order_id_str".
    EXPECT_EQ(rows[3].value("orderId").toString(), QStringLiteral("918816985859559425"));
    EXPECT_DOUBLE_EQ(rows[3].value("stopLossPrice").toDouble(), 40000);
    EXPECT_EQ(rows[4].value("orderId").toString(), QStringLiteral("918816985859559424"));
    EXPECT_DOUBLE_EQ(rows[4].value("takeProfitPrice").toDouble(), 50000);

    const auto pages = requestsTo("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_openorders"));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].body.isEmpty() || QJsonDocument::fromJson(pages[0].body).object().isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(pages[1].body).object(), (QJsonObject{{"page_index", 2}}));
    EXPECT_EQ(QJsonDocument::fromJson(
                  requestsTo("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders"))[0].body)
                  .object(),
              (QJsonObject{{"trade_type", 0}}));
    const auto relation = requestsTo("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_relation_tpsl_order"));
    ASSERT_EQ(relation.size(), 1);
    EXPECT_EQ(relation[0].body, QByteArray(R"({"contract_code":"BTC-USDT","order_id":784118017750929409})"));
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_TRUE(hasValidSignature(request)) << request.path.toStdString();

    // Found prices live 60 s; a miss 10 s.
    clock->advance(std::chrono::seconds(59));
    run(htx->fetchFuturesOpenOrders(credentials()));
    EXPECT_EQ(relationRequests(), 1);
    clock->advance(std::chrono::seconds(1));
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_relation_tpsl_order"),
                payload("rest_linear_swap_cross_relation_tpsl_order_none.json"));
    const QList<QVariantMap> missed = run(htx->fetchFuturesOpenOrders(credentials()));
    EXPECT_EQ(relationRequests(), 2);
    EXPECT_DOUBLE_EQ(missed[1].value("takeProfitPrice").toDouble(), 0);
    clock->advance(std::chrono::milliseconds(9999));
    run(htx->fetchFuturesOpenOrders(credentials()));
    EXPECT_EQ(relationRequests(), 2);
    clock->advance(std::chrono::milliseconds(1));
    run(htx->fetchFuturesOpenOrders(credentials()));
    EXPECT_EQ(relationRequests(), 3);
}

TEST_F(HtxFuturesListsTest, ASnapshotWithAFailedRequestFailsSoTheRefreshKeepsItsRows)
{
    routeOpenOrders();
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_trigger_openorders"),
                payload("rest_linear_swap_error_contract_required.json"));
    DebugCapture debug;
    EXPECT_THROW(run(htx->fetchFuturesOpenOrders(credentials())), AppError);
    EXPECT_TRUE(
        debug.contains(QStringLiteral("HTX fetch trigger orders error: HTX error: 1014 This contract doesnt exist.")));

    routeOpenOrders();
    rest.route("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders"),
               ScriptedHttpReply::json("{}", 502));
    EXPECT_THROW(run(htx->fetchFuturesOpenOrders(credentials())), std::exception);

    rest.route("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_position_info"),
               ScriptedHttpReply::json(payload("rest_error_login_required.json")));
    EXPECT_THROW(run(htx->fetchFuturesPositions(credentials())), AppError);
    EXPECT_FALSE(htx->isTpSlPollActive(QStringLiteral("id:7")));
}

TEST_F(HtxFuturesListsTest, PositionsStartTheTpSlPollWhichFollowsSuccessfulPullsOnly)
{
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    const QString key = QStringLiteral("id:7");
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_position_info"),
                htx_rows::crossPositionsOfTheTests());
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders"),
                payload("rest_linear_swap_cross_tpsl_openorders.json"));

    const QList<QVariantMap> positions = run(htx->fetchFuturesPositions(credentials()));
    ASSERT_EQ(positions.size(), 2); // the empty XRP position is dropped
    EXPECT_EQ(positions[0].value("symbol").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(positions[0].value("side").toString(), QStringLiteral("BUY"));
    EXPECT_DOUBLE_EQ(positions[0].value("openAvgPrice").toDouble(), 48945.9);
    EXPECT_DOUBLE_EQ(positions[1].value("pnlRatio").toDouble(), -25);
    EXPECT_EQ(positions[1].value("positionSide").toString(), QStringLiteral("SHORT"));
    EXPECT_TRUE(htx->isTpSlPollActive(key));
    const auto tpSlPulls = [&] {
        return requestsTo("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders")).size();
    };

    // The refresh stores the positions; the first pull comes one period later.
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, key,
                              orders.wsDecorateOrders(positions, key, QStringLiteral("main"), QStringLiteral("HTX")));
    htx->syncTpSlPollingByHasPosition(key, true); // a second start changes nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(tpSlPulls(), 0);
    clock->advance(std::chrono::seconds(3));
    ASSERT_TRUE(waitUntil(
        [&] { return tpSlPulls() == 1 && !orders.list(OrderListKind::futuresOpenOrders).value().isEmpty(); }));
    const QVariantMap tpSl = orders.list(OrderListKind::futuresOpenOrders).value().first();
    EXPECT_EQ(tpSl.value("orderId").toString(), QStringLiteral("918816985859559425"));
    EXPECT_EQ(tpSl.value("accountKey").toString(), key);
    EXPECT_EQ(tpSl.value("platform").toString(), QStringLiteral("HTX"));

    // Every 3 s; a failed pull keeps the rows and the poll.
    rest.route("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders"),
               ScriptedHttpReply::json("{}", 500));
    clock->advance(std::chrono::milliseconds(2999));
    QCoreApplication::processEvents();
    EXPECT_EQ(tpSlPulls(), 1);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return tpSlPulls() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(orders.list(OrderListKind::futuresOpenOrders).value().size(), 2);
    EXPECT_TRUE(htx->isTpSlPollActive(key));

    // A successful empty pull clears them; the poll goes on while positions remain.
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders"),
                payload("rest_linear_swap_cross_tpsl_openorders_empty.json"));
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(3000));
        return orders.list(OrderListKind::futuresOpenOrders).value().isEmpty();
    }));
    EXPECT_TRUE(htx->isTpSlPollActive(key));

    // A snapshot without positions stops it.
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_position_info"),
                payload("rest_linear_swap_cross_position_info_empty.json"));
    EXPECT_TRUE(run(htx->fetchFuturesPositions(credentials())).isEmpty());
    EXPECT_FALSE(htx->isTpSlPollActive(key));
}

} // namespace

namespace {

TEST_F(HtxFuturesListsTest, TheOrderHistoryAsksEveryKindPerContractAndListsEachOrderOnce)
{
    config->futuresChartSymbols.set(
        {{{"symbol", "BTCUSDT"}, {"mode", "USDT"}}, {{"symbol", "BTCUSD"}, {"mode", "COIN"}}});
    int plainAsked = 0;
    rest.handle("POST", QStringLiteral("/linear-swap-api/v3/swap_cross_hisorders"),
                [&plainAsked](const RecordedHttpRequest &) {
                    // The first answer of a fresh query comes back empty.
                    return ScriptedHttpReply::json(++plainAsked == 1
                                                       ? payload("rest_linear_swap_v3_cross_hisorders_empty.json")
                                                       : htx_rows::crossHistoryOfTheTests());
                });
    for (const char *path :
         {"/linear-swap-api/v1/swap_cross_trigger_hisorders", "/linear-swap-api/v1/swap_trigger_hisorders"})
        routeSigned(rest, "POST", QLatin1String(path), htx_rows::crossTriggerHistoryOfTheTests());
    for (const char *path :
         {"/linear-swap-api/v1/swap_cross_tpsl_hisorders", "/linear-swap-api/v1/swap_tpsl_hisorders"})
        routeSigned(rest, "POST", QLatin1String(path), htx_rows::crossTpSlHistoryOfTheTests());

    const QList<QVariantMap> rows = run(htx->fetchFuturesOrderHistory(credentials()));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value("orderId").toString(), QStringLiteral("784017187857760256"));
    EXPECT_EQ(rows[0].value("status").toString(), QStringLiteral("FILLED"));
    EXPECT_EQ(rows[0].value("htxHistoryTypeTab").toInt(), 0);
    EXPECT_EQ(rows[1].value("status").toString(), QStringLiteral("TRIGGERED"));
    EXPECT_EQ(rows[1].value("htxHistoryTypeTab").toInt(), 2);
    EXPECT_DOUBLE_EQ(rows[1].value("stopLossPrice").toDouble(), 12000);
    EXPECT_EQ(rows[2].value("status").toString(), QStringLiteral("CANCELED"));
    EXPECT_EQ(rows[2].value("htxHistoryTypeTab").toInt(), 1);
    EXPECT_DOUBLE_EQ(rows[2].value("takeProfitPrice").toDouble(), 14000);
    EXPECT_EQ(plainAsked, 2);

    const auto plain = requestsTo("POST", QStringLiteral("/linear-swap-api/v3/swap_cross_hisorders"));
    EXPECT_EQ(QJsonDocument::fromJson(plain[0].body).object(), (QJsonObject{{"contract", "BTC-USDT"},
                                                                            {"trade_type", 0},
                                                                            {"type", 1},
                                                                            {"status", 0},
                                                                            {"start_time", kNowMs - 2'592'000'000},
                                                                            {"end_time", kNowMs}}));
    const auto tpSl = requestsTo("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_hisorders"));
    EXPECT_EQ(QJsonDocument::fromJson(tpSl[0].body).object(), (QJsonObject{{"contract_code", "BTC-USDT"},
                                                                           {"status", 0},
                                                                           {"create_date", 90},
                                                                           {"start_time", kNowMs - 2'592'000'000},
                                                                           {"end_time", kNowMs}}));
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_TRUE(hasValidSignature(request)) << request.path.toStdString();
}

// After a reconnect HTX's empty open-order lists are no proof that an order
// ended: the order stays listed until the order history, read once, shows
// it ended (6: filled); a history that does not name it keeps it.
struct VanishedOrderCase {
    bool endedHistory; // the history shows the order filled, or names no order
    bool removed;
};

void PrintTo(const VanishedOrderCase &c, std::ostream *out)
{
    *out << (c.endedHistory ? "history shows it filled" : "empty history");
}

class HtxVanishedOrderTest : public HtxFuturesListsTest, public ::testing::WithParamInterface<VanishedOrderCase> {};

TEST_P(HtxVanishedOrderTest, AnOrderMissingFromAnEmptySnapshotGoesOnlyWhenTheHistoryShowsItEnded)
{
    const VanishedOrderCase &c = GetParam();
    OrderService &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    config->futuresChartSymbols.set({{{"symbol", "BTCUSDT"}, {"mode", "USDT"}}});
    const QString orderId = QStringLiteral("784017187857760256"); // the order of the tests' history
    // The documented open-order page, its one order given the history's order
    // by hand (the documentation's examples name different orders).
    QJsonObject listed = payloadObject("rest_linear_swap_cross_openorders.json");
    QJsonObject data = listed.value("data").toObject();
    QJsonObject order = data.value("orders").toArray().first().toObject();
    order.insert("order_id", orderId.toLongLong());
    order.insert("order_id_str", orderId);
    order.insert("direction", "buy");
    data.insert("orders", QJsonArray{order});
    data.insert("total_page", 1);
    listed.insert("data", data);
    bool listsTheOrder = true;
    rest.handle("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_openorders"),
                [&](const RecordedHttpRequest &request) {
                    if (!hasValidSignature(request))
                        return ScriptedHttpReply::json(payload("rest_error_login_required.json"));
                    return ScriptedHttpReply::json(listsTheOrder
                                                       ? QJsonDocument(listed).toJson(QJsonDocument::Compact)
                                                       : payload("rest_linear_swap_cross_openorders_empty.json"));
                });
    for (const char *path :
         {"/linear-swap-api/v1/swap_cross_trigger_openorders", "/linear-swap-api/v1/swap_trigger_openorders"})
        routeSigned(rest, "POST", QLatin1String(path), payload("rest_linear_swap_cross_trigger_openorders_empty.json"));
    for (const char *path :
         {"/linear-swap-api/v1/swap_cross_tpsl_openorders", "/linear-swap-api/v1/swap_tpsl_openorders"})
        routeSigned(rest, "POST", QLatin1String(path), payload("rest_linear_swap_cross_tpsl_openorders_empty.json"));
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_relation_tpsl_order"),
                payload("rest_linear_swap_cross_relation_tpsl_order_none.json"));
    for (const char *path :
         {"/linear-swap-api/v1/swap_cross_trigger_hisorders", "/linear-swap-api/v1/swap_trigger_hisorders"})
        routeSigned(rest, "POST", QLatin1String(path), htx_rows::crossTriggerHistoryOfTheTests());
    for (const char *path :
         {"/linear-swap-api/v1/swap_cross_tpsl_hisorders", "/linear-swap-api/v1/swap_tpsl_hisorders"})
        routeSigned(rest, "POST", QLatin1String(path), htx_rows::crossTpSlHistoryOfTheTests());

    const OrderAccount account{QStringLiteral("HTX"),
                               SecretText(kApiKey),
                               SecretText(kApiSecret),
                               {},
                               QStringLiteral("id:7")};
    OrderService::RefreshOptions afterReconnect;
    afterReconnect.includeHistory = false;
    afterReconnect.skipPositions = true;
    const auto shows = [&orderId](const OrderService &orders) {
        for (const QVariantMap &row : orders.futuresOpenOrders.value())
            if (row.value("orderId").toString() == orderId)
                return true;
        return false;
    };
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v3/swap_cross_hisorders"),
                c.endedHistory ? htx_rows::crossHistoryOfTheTests()
                               : payload("rest_linear_swap_v3_cross_hisorders_empty.json"));
    listsTheOrder = true;
    run(orders.refresher().refreshOrdersForAccount(account, true, afterReconnect));
    ASSERT_TRUE(shows(orders));

    listsTheOrder = false;
    const qsizetype historyReads =
        requestsTo("POST", QStringLiteral("/linear-swap-api/v3/swap_cross_hisorders")).size();
    run(orders.refresher().refreshOrdersForAccount(account, true, afterReconnect));
    EXPECT_TRUE(waitUntil([&] {
        return requestsTo("POST", QStringLiteral("/linear-swap-api/v3/swap_cross_hisorders")).size() > historyReads;
    }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(shows(orders), !c.removed);
}

INSTANTIATE_TEST_SUITE_P(HistoryReplies, HtxVanishedOrderTest,
                         ::testing::Values(VanishedOrderCase{true, true}, VanishedOrderCase{false, false}));

TEST_F(HtxFuturesListsTest, WithoutContractsInUseTheHistoryAsksHtxForItsContractList)
{
    rest.route("GET", QStringLiteral("/linear-swap-api/v1/swap_contract_info"),
               ScriptedHttpReply::json(htx_rows::contractsOfTheTests()));
    EXPECT_EQ(run(htx->resolveOpenOrderContractCodes()), QStringList{QStringLiteral("ETH-USDT")});
    config->symbolNavList.set({QStringLiteral("SOLUSDT"), QStringLiteral("XRPUSD")});
    EXPECT_EQ(run(htx->resolveOpenOrderContractCodes()), QStringList{QStringLiteral("SOL-USDT")});
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/linear-swap-api/v1/swap_contract_info")).size(), 1);

    // A failing request fails the history, so the refresh keeps its rows.
    rest.route("POST", QStringLiteral("/linear-swap-api/v3/swap_cross_hisorders"),
               ScriptedHttpReply::json(payload("rest_error_login_required.json")));
    DebugCapture debug;
    EXPECT_THROW(run(htx->fetchFuturesOrderHistory(credentials())), AppError);
    EXPECT_TRUE(debug.contains(QStringLiteral("HTX fetch history orders error: ")));
}

} // namespace

namespace {

TEST_F(HtxFuturesListsTest, ThePositionHistoryListsTheClosingFillsOfTheChartContracts)
{
    config->futuresChartSymbols.set({{{"symbol", "THETAUSDT"}, {"mode", "USDT"}}});
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v3/swap_cross_matchresults"),
                htx_rows::crossMatchResultsOfTheTests());
    routeSigned(rest, "POST", QStringLiteral("/linear-swap-api/v1/swap_cross_account_info"),
                htx_rows::crossAccountOfTheTests());
    const QList<QVariantMap> rows = run(htx->fetchFuturesPositionHistory(credentials()));
    ASSERT_EQ(rows.size(), 1); // the opening fill is not a closed position
    const QVariantMap closed = rows.first();
    EXPECT_EQ(closed.value("symbol").toString(), QStringLiteral("THETA-USDT"));
    EXPECT_EQ(closed.value("positionSide").toString(), QStringLiteral("SHORT")); // a buy that closes
    EXPECT_EQ(closed.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_DOUBLE_EQ(closed.value("qty").toDouble(), 100);
    EXPECT_EQ(closed.value("quantityUnit").toString(), QStringLiteral("quote"));
    EXPECT_DOUBLE_EQ(closed.value("baseQty").toDouble(), 100);
    EXPECT_DOUBLE_EQ(closed.value("contractQty").toDouble(), 10);
    EXPECT_DOUBLE_EQ(closed.value("realizedPnl").toDouble(), -4.9);
    // The margin is the turnover over the account's leverage of the contract (20).
    EXPECT_DOUBLE_EQ(closed.value("leverage").toDouble(), 20);
    EXPECT_DOUBLE_EQ(closed.value("margin").toDouble(), 5);
    EXPECT_DOUBLE_EQ(closed.value("pnlRatio").toDouble(), -98);
    EXPECT_EQ(closed.value("time").toLongLong(), 1603094700000);
    EXPECT_EQ(closed.value("orderId").toString(), QStringLiteral("773135295354658816"));
    EXPECT_EQ(closed.value("statusLabel").toString(), QStringLiteral("Fully closed"));
    const RecordedHttpRequest sent =
        requestsTo("POST", QStringLiteral("/linear-swap-api/v3/swap_cross_matchresults")).first();
    EXPECT_TRUE(hasValidSignature(sent));
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), (QJsonObject{{"contract", "THETA-USDT"},
                                                                        {"trade_type", 0},
                                                                        {"start_time", kNowMs - 172'799'999},
                                                                        {"end_time", kNowMs},
                                                                        {"direct", "prev"}}));

    struct TimeCase {
        QVariant value;
        qint64 ms;
    };
    for (const TimeCase &c :
         {TimeCase{1603094700, 1603094700000}, TimeCase{QStringLiteral("1603094700000"), 1603094700000},
          TimeCase{1603094700.9, 1603094700000}, TimeCase{0, 0}, TimeCase{QStringLiteral("soon"), 0},
          TimeCase{QStringLiteral("2025-03-07T04:05:06Z"), kNowMs - 789}, TimeCase{QVariant(), 0}}) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(HtxService::normalizeHistoryTimeMs(c.value), c.ms);
    }
    struct OffsetCase {
        const char *record;
        const char *offset;
    };
    for (const OffsetCase &c : {OffsetCase{R"({"offset":"close"})", "CLOSE"}, OffsetCase{R"({"trade_type":2})", "OPEN"},
                                OffsetCase{R"({"trade_type":5})", "CLOSE"},
                                OffsetCase{R"({"tradeType":"sell_close"})", "CLOSE"}, OffsetCase{R"({})", ""}})
        EXPECT_EQ(HtxService::resolveHtxMatchResultOffset(json(c.record)), QLatin1String(c.offset)) << c.record;

    rest.route("POST", QStringLiteral("/linear-swap-api/v3/swap_cross_matchresults"),
               ScriptedHttpReply::json("{}", 503));
    EXPECT_THROW(run(htx->fetchFuturesPositionHistory(credentials())), std::exception);
}

} // namespace
