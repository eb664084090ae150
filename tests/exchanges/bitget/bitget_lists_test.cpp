#include "core/orders/service/order_service.h"
#include "tests/exchanges/bitget/bitget_test_support.h"

#include <QJsonArray>

namespace {

using namespace bitget_test;
using testing_support::waitUntil;

QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

// Bitget's documented single account, its isolated leverages set by hand
// (the documented example has 20 everywhere): 5 long, 8 short, so a row
// shows which of the three it took.
QByteArray accountWithIsolatedLevers()
{
    QJsonObject reply = QJsonDocument::fromJson(payload("rest_mix_account_account.json")).object();
    QJsonObject data = reply.value("data").toObject();
    data.insert("isolatedLongLever", "5");
    data.insert("isolatedShortLever", "8");
    reply.insert("data", data);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Bitget's documented position (0.01 BTCUSDT long, isolated) as the two
// records the position tests read: 0.1 BTCUSDT long, crossed, marked at
// 30150 with a take-profit at 33000; and an ETHUSDT short of size 0.
QByteArray positionsOfTheTests()
{
    return documentedRows(QStringLiteral("rest_mix_position_all_position.json"), {{{"openDelegateSize", "0"},
                                                                                   {"marginSize", "150"},
                                                                                   {"available", "0.1"},
                                                                                   {"locked", "0"},
                                                                                   {"total", "0.1"},
                                                                                   {"openPriceAvg", "30000"},
                                                                                   {"marginMode", "crossed"},
                                                                                   {"unrealizedPL", "15"},
                                                                                   {"liquidationPrice", "25000"},
                                                                                   {"markPrice", "30150"},
                                                                                   {"marginRatio", "0.01"},
                                                                                   {"takeProfit", "33000"},
                                                                                   {"stopLoss", ""},
                                                                                   {"cTime", "1699990000000"},
                                                                                   {"uTime", "1699999000000"}},
                                                                                  {{"symbol", "ETHUSDT"},
                                                                                   {"holdSide", "short"},
                                                                                   {"openDelegateSize", "0"},
                                                                                   {"marginSize", "0"},
                                                                                   {"available", "0"},
                                                                                   {"locked", "0"},
                                                                                   {"total", "0"},
                                                                                   {"leverage", "10"},
                                                                                   {"openPriceAvg", "2000"},
                                                                                   {"unrealizedPL", "0"},
                                                                                   {"liquidationPrice", "0"},
                                                                                   {"keepMarginRate", "0.005"},
                                                                                   {"markPrice", "2000"},
                                                                                   {"marginRatio", "0"},
                                                                                   {"cTime", "1699990000000"},
                                                                                   {"uTime", "1699999000000"}}});
}

// Bitget's documented closed position (0.01 BTCUSDT long) as the three the
// history test reads: 0.1 BTCUSDT long crossed, closed 30000 -> 31000 for a
// net 98.5; two isolated ETHUSDT shorts of 1, the first with no net profit
// (its fees and funding give it), the second closed at a loss, its fees and
// funding not given.
QByteArray closedPositionsOfTheTests()
{
    QByteArray reply = documentedRows(QStringLiteral("rest_mix_position_history_position.json"),
                                      {{{"positionId", "1201"},
                                        {"openAvgPrice", "30000"},
                                        {"closeAvgPrice", "31000"},
                                        {"marginMode", "crossed"},
                                        {"openTotalPos", "0.1"},
                                        {"closeTotalPos", "0.1"},
                                        {"pnl", "100"},
                                        {"netProfit", "98.5"},
                                        {"totalFunding", "-0.5"},
                                        {"openFee", "-0.5"},
                                        {"closeFee", "-0.5"},
                                        {"cTime", "1699900000000"},
                                        {"uTime", "1699950000000"}},
                                       {{"positionId", "1202"},
                                        {"symbol", "ETHUSDT"},
                                        {"holdSide", "short"},
                                        {"openAvgPrice", "2000"},
                                        {"closeAvgPrice", "1900"},
                                        {"openTotalPos", "1"},
                                        {"closeTotalPos", "1"},
                                        {"pnl", "100"},
                                        {"netProfit", "0"},
                                        {"totalFunding", "0.5"},
                                        {"openFee", "-1"},
                                        {"closeFee", "-1"},
                                        {"cTime", "1699900000000"},
                                        {"uTime", "1699950000000"}},
                                       {{"positionId", "1203"},
                                        {"symbol", "ETHUSDT"},
                                        {"holdSide", "short"},
                                        {"openAvgPrice", "2000"},
                                        {"closeAvgPrice", "2100"},
                                        {"openTotalPos", "1"},
                                        {"closeTotalPos", "1"},
                                        {"pnl", "-100"},
                                        {"netProfit", "-102"},
                                        {"totalFunding", kDropped},
                                        {"openFee", kDropped},
                                        {"closeFee", kDropped},
                                        {"cTime", "1699900000000"},
                                        {"uTime", "1699960000000"}}},
                                      QStringLiteral("list"));
    QJsonObject object = QJsonDocument::fromJson(reply).object();
    QJsonObject data = object.value("data").toObject();
    data.insert("endId", "1203");
    object.insert("data", data);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Bitget's documented spot fill (a market buy of 0.0007 BTC) as the two
// fills the tests read: a market buy of 2 at 10 with a 0.0004 btc fee, and a
// limit sell of 1 ETHUSDT at 2000 whose fee Bitget leaves out.
QByteArray spotFillsOfTheTests()
{
    return documentedRows(QStringLiteral("rest_spot_fills.json"), {{{"orderId", "4001"},
                                                                    {"tradeId", "5001"},
                                                                    {"priceAvg", "10"},
                                                                    {"size", "2"},
                                                                    {"amount", ""},
                                                                    {"feeDetail", QVariantMap{{"deduction", "no"},
                                                                                              {"feeCoin", "btc"},
                                                                                              {"totalDeductionFee", ""},
                                                                                              {"totalFee", "-0.0004"}}},
                                                                    {"cTime", "1699999000000"},
                                                                    {"uTime", "1699999000000"}},
                                                                   {{"symbol", "ETHUSDT"},
                                                                    {"orderId", "4002"},
                                                                    {"tradeId", "5002"},
                                                                    {"orderType", "limit"},
                                                                    {"side", "sell"},
                                                                    {"priceAvg", "2000"},
                                                                    {"size", "1"},
                                                                    {"amount", "2000"},
                                                                    {"feeDetail", kDropped},
                                                                    {"tradeScope", kDropped},
                                                                    {"cTime", "1699999000000"},
                                                                    {"uTime", "1699999000000"}}});
}

// Bitget's account lists against the harness and the row mappers over
// Bitget's documented replies.
class BitgetListsTest : public BitgetHarness {
protected:
    void routeEmpty(const QString &path)
    {
        rest.route("GET", path, ScriptedHttpReply::json(R"({"code":"00000","msg":"success","data":[]})"));
    }
};

TEST_F(BitgetListsTest, PositionsReadEveryProductTypeAndAFailedRequestFailsTheFetch)
{
    rest.route("GET", QStringLiteral("/api/v2/mix/position/all-position"),
               {ScriptedHttpReply::json(positionsOfTheTests()),
                ScriptedHttpReply::json(R"({"code":"00000","data":[]})")});
    const QList<QVariantMap> rows = run(bitget->fetchFuturesPositions(credentials()));
    ASSERT_EQ(rows.size(), 1); // the ETHUSDT record of size 0 is left out
    const QVariantMap &row = rows.first();
    EXPECT_EQ(row.value("symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(row.value("productType").toString(), QString()); // the REST record names none
    EXPECT_EQ(row.value("side").toString(), QStringLiteral("BUY"));
    EXPECT_EQ(row.value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_DOUBLE_EQ(row.value("qty").toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(row.value("notional").toDouble(), 3015);
    EXPECT_DOUBLE_EQ(row.value("margin").toDouble(), 150.75);
    EXPECT_DOUBLE_EQ(row.value("maintMargin").toDouble(), 3015 * 0.004);
    EXPECT_DOUBLE_EQ(row.value("marginRatio").toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(row.value("pnlRatio").toDouble(), 10);
    EXPECT_DOUBLE_EQ(row.value("closePrice").toDouble(), 25000);
    EXPECT_DOUBLE_EQ(row.value("takeProfitPrice").toDouble(), 33000);
    EXPECT_EQ(row.value("marginType").toString(), QStringLiteral("CROSS"));
    EXPECT_EQ(row.value("time").toLongLong(), 1699999000000);
    const QList<RecordedHttpRequest> sent = requestsTo(QStringLiteral("/api/v2/mix/position/all-position"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].rawQuery, QStringLiteral("marginCoin=USDT&productType=USDT-FUTURES"));
    EXPECT_EQ(sent[1].rawQuery, QStringLiteral("marginCoin=USDC&productType=USDC-FUTURES"));
    EXPECT_EQ(sent[2].rawQuery, QStringLiteral("productType=COIN-FUTURES"));
    for (const RecordedHttpRequest &request : sent)
        EXPECT_TRUE(hasValidSignature(request));

    // One refused product type: the refresh keeps the rows it had.
    rest.route("GET", QStringLiteral("/api/v2/mix/position/all-position"),
               {ScriptedHttpReply::json(positionsOfTheTests()), ScriptedHttpReply::json("{}", 500),
                ScriptedHttpReply::json(R"({"code":"00000","data":[]})")});
    DebugCapture debug;
    EXPECT_THROW(run(bitget->fetchFuturesPositions(credentials())), AppError);
    EXPECT_TRUE(debug.contains(QStringLiteral("Bitget fetch positions error(USDC-FUTURES): HTTP 500")));
}

TEST(BitgetMapperTest, PositionRowsHoldOnlyFiniteNumbers)
{
    useEnglish();
    // No leverage, no marginSize, no mark price: zeros, never infinities.
    const QVariantMap bare = BitGetService::mapFuturesPosition(
        json(R"({"symbol":"BTCUSDT","holdSide":"short","total":"-2","marginMode":"isolated"})"),
        QStringLiteral("usdt-futures"));
    EXPECT_DOUBLE_EQ(bare.value("qty").toDouble(), 2);
    EXPECT_EQ(bare.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_EQ(bare.value("marginType").toString(), QStringLiteral("ISOLATED"));
    EXPECT_EQ(bare.value("productType").toString(), QStringLiteral("USDT-FUTURES"));
    for (const char *key : {"notional", "margin", "maintMargin", "marginRatio", "pnlRatio"})
        EXPECT_EQ(bare.value(QLatin1String(key)).toDouble(), 0.0) << key;
    const QVariantMap noLeverage = BitGetService::mapFuturesPosition(
        json(R"({"symbol":"BTCUSDT","total":"1","markPrice":"100","leverage":"0","keepMarginRate":"0.01"})"));
    EXPECT_DOUBLE_EQ(noLeverage.value("margin").toDouble(), 0);
    EXPECT_DOUBLE_EQ(noLeverage.value("marginRatio").toDouble(), 0); // no marginSize
    EXPECT_DOUBLE_EQ(noLeverage.value("notional").toDouble(), 100);

    struct Number {
        QVariant value;
        double expected;
    };
    for (const Number &c :
         {Number{QStringLiteral("1,234.5"), 1234.5}, Number{QStringLiteral("12.5%"), 12.5},
          Number{QStringLiteral("7 USDT"), 7}, Number{QStringLiteral("nan"), 0}, Number{QStringLiteral("inf"), 0},
          Number{QStringLiteral("1e999"), 0}, Number{true, 0}, Number{3, 3}, Number{QStringLiteral(" "), 0}})
        EXPECT_EQ(BitGetService::toDouble(c.value), c.expected) << c.value.toString().toStdString();

    struct Time {
        QVariant value;
        qint64 expected;
    };
    const qint64 localDate = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch();
    for (const Time &c :
         {Time{QStringLiteral("1700000000000"), 1700000000000}, Time{QStringLiteral("20240102"), 20240102},
          Time{QStringLiteral("2024-01-02 03:04:05"), localDate}, Time{QStringLiteral("12.9"), 12},
          Time{QStringLiteral("-5.5"), 0}, Time{1.9e12, 1900000000000}, Time{QStringLiteral("x"), 0}})
        EXPECT_EQ(BitGetService::toInt(c.value), c.expected) << c.value.toString().toStdString();
}

TEST_F(BitgetListsTest, ClosedPositionsAskTheAccountLeverageOncePerSymbol)
{
    rest.route("GET", QStringLiteral("/api/v2/mix/position/history-position"),
               {ScriptedHttpReply::json(closedPositionsOfTheTests()),
                ScriptedHttpReply::json(R"({"code":"00000","data":{"list":[]}})")});
    rest.route("GET", QStringLiteral("/api/v2/mix/account/account"),
               ScriptedHttpReply::json(accountWithIsolatedLevers()));
    const QList<QVariantMap> rows = run(bitget->fetchFuturesPositionHistory(credentials()));
    ASSERT_EQ(rows.size(), 3);
    const QList<RecordedHttpRequest> history = requestsTo(QStringLiteral("/api/v2/mix/position/history-position"));
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].rawQuery, QStringLiteral("endTime=%1&limit=50&productType=USDT-FUTURES&startTime=%2")
                                       .arg(kNowMs)
                                       .arg(kNowMs - 604800000));
    // BTCUSDT once, ETHUSDT once for its two rows.
    const QList<RecordedHttpRequest> configs = requestsTo(QStringLiteral("/api/v2/mix/account/account"));
    ASSERT_EQ(configs.size(), 2);
    EXPECT_EQ(configs[1].rawQuery, QStringLiteral("marginCoin=USDT&productType=USDT-FUTURES&symbol=ETHUSDT"));

    const QVariantMap &btc = rows[0];
    EXPECT_DOUBLE_EQ(btc.value("realizedPnl").toDouble(), 98.5);
    EXPECT_DOUBLE_EQ(btc.value("leverage").toDouble(), 20); // crossed: the cross leverage
    EXPECT_DOUBLE_EQ(btc.value("notional").toDouble(), 3000);
    EXPECT_DOUBLE_EQ(btc.value("margin").toDouble(), 150);
    EXPECT_DOUBLE_EQ(btc.value("pnlRatio").toDouble(), 98.5 / 150 * 100);
    EXPECT_EQ(btc.value("statusLabel").toString(), QStringLiteral("Fully closed"));
    EXPECT_EQ(btc.value("orderId").toString(), QStringLiteral("1201"));
    EXPECT_EQ(btc.value("closeTime").toLongLong(), 1699950000000);
    const QVariantMap &eth = rows[1];
    EXPECT_DOUBLE_EQ(eth.value("realizedPnl").toDouble(), 102.5); // 100 - (-1) - (-1) + 0.5
    EXPECT_DOUBLE_EQ(eth.value("leverage").toDouble(), 8);        // isolated short
    EXPECT_EQ(eth.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_EQ(eth.value("marginType").toString(), QStringLiteral("ISOLATED"));

    struct Margin {
        double leverage, recordMargin, notional, expected;
    };
    for (const Margin &c : {Margin{10, 1000, 1010, 101}, Margin{10, 100, 1000, 100}, Margin{0, 0, 1000, 0},
                            Margin{5, 0, 1000, 200}, Margin{10, 1020, 1000, 100}, Margin{10, 1020.3, 1000, 1020.3}})
        EXPECT_DOUBLE_EQ(BitGetService::historyMargin(c.leverage, c.recordMargin, c.notional), c.expected)
            << c.recordMargin;

    struct Ratio {
        const char *record;
        std::optional<double> expected;
    };
    for (const Ratio &c :
         {Ratio{R"({"roe":"0.12"})", 12.0}, Ratio{R"({"roe":"12%"})", 12.0}, Ratio{R"({"pnlRatio":"0.12"})", 0.12},
          Ratio{R"({"roe":"--","yieldRate":"-0.5"})", -50.0}, Ratio{R"({"roe":"0"})", std::nullopt}})
        EXPECT_EQ(BitGetService::historyPnlRatioFromPayload(json(c.record)), c.expected) << c.record;

    const QVariantMap config = json(R"({"crossedMarginLeverage":20,"isolatedLongLever":5})");
    EXPECT_EQ(BitGetService::pickAccountLeverage(config, QStringLiteral("LONG"), QStringLiteral("crossed")), 20);
    EXPECT_EQ(BitGetService::pickAccountLeverage(config, QStringLiteral("LONG"), QStringLiteral("isolated")), 5);
    EXPECT_EQ(BitGetService::pickAccountLeverage(config, QStringLiteral("long"), QString()), 5);
    EXPECT_EQ(BitGetService::pickAccountLeverage(config, QStringLiteral("SHORT"), QString()), 20);

    struct Coin {
        const char *symbol, *productType, *coin;
    };
    for (const Coin &c : {Coin{"BTCUSDT", "USDT-FUTURES", "USDT"}, Coin{"BTCUSDC", "USDT-FUTURES", "USDC"},
                          Coin{"BTCUSD", "COIN-FUTURES", "USD"}, Coin{"BTCPERP", "USDC-FUTURES", "USDC"}})
        EXPECT_EQ(BitGetService::historyMarginCoin({}, QLatin1String(c.productType), QLatin1String(c.symbol)),
                  QLatin1String(c.coin));

    struct Status {
        const char *record;
        const char *label;
    };
    for (const Status &c :
         {Status{R"({"status":"CLOSED"})", "Fully closed"}, Status{R"({"status":3})", "Fully closed"},
          Status{R"({"status":"open"})", "Open"}, Status{R"({"utime":"1"})", "Fully closed"}, Status{R"({})", "Open"}})
        EXPECT_EQ(BitGetService::mapFuturesPositionHistory(json(c.record), QStringLiteral("USDT-FUTURES"), 0)
                      .value("statusLabel")
                      .toString(),
                  QLatin1String(c.label))
            << c.record;
}

TEST(BitgetMapperTest, FuturesOrderRowsReadPlansSidesLabelsAndValues)
{
    useEnglish();
    const auto map = [](const char *record, bool plan) {
        return BitGetService::mapFuturesOrder(json(record), plan, QStringLiteral("usdt-futures"));
    };
    const QVariantMap tp = map(
        R"({"symbol":"BTCUSDT","planType":"pos_profit","triggerPrice":"30000","orderType":"market","side":"sell","planStatus":"live"})",
        true);
    EXPECT_DOUBLE_EQ(tp.value("takeProfitPrice").toDouble(), 30000);
    EXPECT_DOUBLE_EQ(tp.value("stopLossPrice").toDouble(), 0);
    EXPECT_TRUE(tp.value("reduceOnly").toBool());
    EXPECT_EQ(tp.value("typeLabel").toString(), QStringLiteral("Take profit market"));
    EXPECT_EQ(tp.value("productType").toString(), QStringLiteral("USDT-FUTURES"));
    EXPECT_EQ(tp.value("status").toString(), QStringLiteral("LIVE"));

    const QVariantMap alias = map(R"({"planType":"tp","triggerPrice":"1"})", true);
    EXPECT_EQ(alias.value("planType").toString(), QStringLiteral("profit_plan"));
    EXPECT_EQ(alias.value("rawPlanType").toString(), QStringLiteral("tp"));
    EXPECT_DOUBLE_EQ(alias.value("takeProfitPrice").toDouble(), 1);

    const QVariantMap general = map(R"({"planType":"normal_plan","triggerPrice":"29000","orderSource":"stop_loss"})",
                                    true);
    EXPECT_DOUBLE_EQ(general.value("stopLossPrice").toDouble(), 29000);
    EXPECT_EQ(general.value("typeLabel").toString(), QStringLiteral("Take profit / stop loss"));

    const QVariantMap reduce = map(R"({"side":"buy","reduceOnly":"YES","orderType":"limit","price":"2","size":"3"})",
                                   false);
    EXPECT_TRUE(reduce.value("reduceOnly").toBool());
    EXPECT_EQ(reduce.value("positionSide").toString(), QStringLiteral("SHORT"));
    EXPECT_DOUBLE_EQ(reduce.value("quoteQty").toDouble(), 6);
    EXPECT_EQ(reduce.value("typeLabel").toString(), QStringLiteral("Limit order"));
    const QVariantMap opening = map(R"({"side":"buy","reduceOnly":"YES","tradeSide":"open"})", false);
    EXPECT_FALSE(opening.value("reduceOnly").toBool());
    EXPECT_EQ(opening.value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_EQ(map(R"({"side":"long"})", false).value("side").toString(), QStringLiteral("BUY"));

    const QVariantMap noPrice = map(R"({"orderType":"post_only"})", false);
    EXPECT_EQ(noPrice.value("avgPrice").toString(), QStringLiteral("--"));
    EXPECT_DOUBLE_EQ(noPrice.value("price").toDouble(), 0);
    EXPECT_EQ(noPrice.value("typeLabel").toString(), QStringLiteral("post_only"));
    EXPECT_EQ(noPrice.value("openTime").toLongLong(), 0);
    EXPECT_DOUBLE_EQ(map(R"({"priceAvg":"2.5","baseVolume":"2"})", false).value("quoteExecutedQty").toDouble(), 5);

    const QVariantMap nested = map(R"({"price":"1","marginSize":"7","orderInfo":{"price":"2","marginSize":"9"}})",
                                   false);
    EXPECT_DOUBLE_EQ(nested.value("price").toDouble(), 2);
    EXPECT_EQ(nested.value("margin").toString(), QStringLiteral("7"));

    struct Label {
        const char *status, *label;
    };
    for (const Label &c : {Label{"partially_filled", "Partially filled"}, Label{"filled", "Filled"},
                           Label{"cancelled", "Canceled"}, Label{"live", "New"}, Label{"whatever", "New"}})
        EXPECT_EQ(BitGetService::orderStatusLabel(QLatin1String(c.status)), QLatin1String(c.label));
}

TEST_F(BitgetListsTest, OpenOrdersFollowBitgetsCursorAndHistoryDropsNewOrders)
{
    // A full first page names its last order in "endId"; the next page asks below it.
    QJsonArray fullPage;
    for (int i = 0; i < 100; ++i)
        fullPage.append(QJsonObject{{"symbol", "BTCUSDT"},
                                    {"orderId", QString::number(5000 - i)},
                                    {"status", "live"},
                                    {"side", "buy"},
                                    {"orderType", "limit"},
                                    {"size", "1"},
                                    {"price", "1"}});
    const QByteArray first = QJsonDocument(
                                 QJsonObject{{"code", "00000"},
                                             {"msg", "success"},
                                             {"data", QJsonObject{{"entrustedList", fullPage}, {"endId", "4901"}}}})
                                 .toJson(QJsonDocument::Compact);
    rest.route("GET", QStringLiteral("/api/v2/mix/order/orders-pending"),
               {ScriptedHttpReply::json(first),
                ScriptedHttpReply::json(pendingOrderWith({{"presetStopSurplusPrice", "32000"}})),
                ScriptedHttpReply::json(R"({"code":"00000","data":{"entrustedList":null,"endId":null}})")});
    rest.route("GET", QStringLiteral("/api/v2/mix/order/orders-plan-pending"),
               {ScriptedHttpReply::json(payload("rest_mix_orders_plan_pending.json")),
                ScriptedHttpReply::json(R"({"code":"00000","data":{"entrustedList":[]}})")});
    const QList<QVariantMap> rows = run(bitget->fetchFuturesOpenOrders(credentials()));
    ASSERT_EQ(rows.size(), 102);
    EXPECT_FALSE(rows[100].value("isPlan").toBool());
    EXPECT_DOUBLE_EQ(rows[100].value("takeProfitPrice").toDouble(), 32000);
    EXPECT_TRUE(rows[101].value("isPlan").toBool());
    EXPECT_EQ(rows[101].value("productType").toString(), QStringLiteral("USDT-FUTURES"));
    const QList<RecordedHttpRequest> pending = requestsTo(QStringLiteral("/api/v2/mix/order/orders-pending"));
    ASSERT_EQ(pending.size(), 4); // two pages of USDT, then USDC and COIN
    EXPECT_EQ(pending[1].rawQuery, QStringLiteral("idLessThan=4901&limit=100&productType=USDT-FUTURES"));
    const QList<RecordedHttpRequest> plans = requestsTo(QStringLiteral("/api/v2/mix/order/orders-plan-pending"));
    ASSERT_EQ(plans.size(), 4); // USDT and USDC, normal_plan and profit_loss
    EXPECT_EQ(plans[0].rawQuery, QStringLiteral("limit=100&planType=normal_plan&productType=USDT-FUTURES"));
    EXPECT_EQ(plans[3].rawQuery, QStringLiteral("limit=100&planType=profit_loss&productType=USDC-FUTURES"));

    rest.route(
        "GET", QStringLiteral("/api/v2/mix/order/orders-history"),
        ScriptedHttpReply::json(
            R"({"code":"00000","data":{"entrustedList":[{"orderId":"1","status":"new"},{"orderId":"2","status":"filled"}]}})"));
    routeEmpty(QStringLiteral("/api/v2/mix/order/orders-plan-history"));
    const QList<QVariantMap> history = run(bitget->fetchFuturesOrderHistory(credentials()));
    ASSERT_EQ(history.size(), 3); // the filled order of each product type
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v2/mix/order/orders-plan-history")).size(), 6);

    rest.route("GET", QStringLiteral("/api/v2/mix/order/orders-plan-pending"),
               ScriptedHttpReply::json(R"({"code":"40037","msg":"x"})"));
    EXPECT_THROW(run(bitget->fetchFuturesOpenOrders(credentials())), AppError);
}

TEST_F(BitgetListsTest, SpotOpenOrdersMergeFillsAndFees)
{
    rest.route("GET", QStringLiteral("/api/v2/spot/trade/unfilled-orders"),
               ScriptedHttpReply::json(spotUnfilledOrdersOfTheTests()));
    rest.route("GET", QStringLiteral("/api/v2/spot/trade/current-plan-order"),
               ScriptedHttpReply::json(spotPlanOrdersOfTheTests()));
    const QList<QVariantMap> open = run(bitget->fetchSpotOpenOrders(credentials()));
    ASSERT_EQ(open.size(), 3);
    // The plan order sharing an order id replaces the normal row in its place.
    EXPECT_EQ(open[0].value("orderId").toString(), QStringLiteral("6002"));
    EXPECT_TRUE(open[0].value("isPlan").toBool());
    EXPECT_DOUBLE_EQ(open[0].value("triggerPrice").toDouble(), 29600);
    EXPECT_EQ(open[0].value("typeLabel").toString(), QStringLiteral("Conditional limit order"));
    // A normal order with a trigger price but no plan sign keeps no trigger.
    EXPECT_DOUBLE_EQ(open[1].value("triggerPrice").toDouble(), 0);
    EXPECT_EQ(open[1].value("typeLabel").toString(), QStringLiteral("Limit"));
    EXPECT_EQ(open[1].value("status").toString(), QStringLiteral("PARTIALLY_FILLED"));
    EXPECT_EQ(open[1].value("statusLabel").toString(), QStringLiteral("Partially filled"));
    // A quote-sized plan order ("total") of 100 without a price.
    EXPECT_DOUBLE_EQ(open[2].value("qty").toDouble(), 100);
    EXPECT_DOUBLE_EQ(open[2].value("quoteQty").toDouble(), 100);
    const QVariantMap priced = BitGetService::mapSpotOrder(json(R"({"planType":"total","size":"100","priceAvg":"50"})"),
                                                           true);
    EXPECT_DOUBLE_EQ(priced.value("qty").toDouble(), 2);
    EXPECT_DOUBLE_EQ(priced.value("quoteQty").toDouble(), 100);
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v2/spot/trade/unfilled-orders")).first().rawQuery,
              QStringLiteral("limit=100"));

    rest.route("GET", QStringLiteral("/api/v2/spot/trade/fills"), ScriptedHttpReply::json(spotFillsOfTheTests()));
    const QList<QVariantMap> fills = run(bitget->fetchSpotTradeHistory(credentials()));
    ASSERT_EQ(fills.size(), 2);
    EXPECT_DOUBLE_EQ(fills[0].value("quoteQty").toDouble(), 20); // size 2 × priceAvg 10
    EXPECT_DOUBLE_EQ(fills[0].value("fee").toDouble(), -0.0004);
    EXPECT_EQ(fills[0].value("feeAsset").toString(), QStringLiteral("BTC"));
    EXPECT_EQ(fills[0].value("typeLabel").toString(), QStringLiteral("Market"));
    EXPECT_FALSE(fills[1].value("fee").isValid());
    EXPECT_EQ(fills[1].value("feeAsset").toString(), QString());
    EXPECT_DOUBLE_EQ(fills[1].value("quoteQty").toDouble(), 2000);

    struct Fee {
        const char *record;
        std::optional<double> fee;
        const char *asset;
    };
    for (const Fee &c : {Fee{R"({"feeDetail":[{"feeCoin":"usdt","fee":"-0.6"}]})", -0.6, "USDT"},
                         Fee{R"({"fillFee":"fee 0.5","fillFeeCoin":"bgb"})", 0.5, "BGB"},
                         Fee{R"({"newFees":"{\"c\":\"eth\",\"f\":\"-1\"}"})", -1.0, "ETH"}})
        EXPECT_EQ(std::make_pair(BitGetService::parseFee(json(c.record)), BitGetService::parseFeeAsset(json(c.record))),
                  std::make_pair(c.fee, QString::fromLatin1(c.asset)))
            << c.record;

    // Open orders merge by client id, then by their look.
    const QList<QVariantMap> merged = BitGetService::mergeSpotOpenOrders(
        {{{"symbol", "BTCUSDT"}, {"side", "BUY"}, {"type", "LIMIT"}, {"time", 1}, {"price", 1}},
         {{"clientOrderId", "c"}, {"price", 1}}},
        {{{"symbol", "btcusdt"}, {"side", "buy"}, {"type", "limit"}, {"time", 1}, {"price", 2}},
         {{"clientOrderId", "c"}, {"price", 3}}});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].value("price").toInt(), 2);
    EXPECT_EQ(merged[1].value("price").toInt(), 3);

    rest.route("GET", QStringLiteral("/api/v2/spot/trade/history-orders"), ScriptedHttpReply::json("{}", 502));
    EXPECT_ANY_THROW(run(bitget->fetchSpotOrderHistory(credentials())));
}

// After a reconnect Bitget's empty pending list is no proof that an order
// ended: the order stays listed until the order history, read once, shows it
// ended ("filled", "canceled"); a history that does not name it keeps it.
struct VanishedOrderCase {
    const char *historyStatus; // the status of the history's row; none: the history is empty
    bool removed;
};

void PrintTo(const VanishedOrderCase &c, std::ostream *out)
{
    *out << (c.historyStatus ? c.historyStatus : "(empty history)");
}

class BitgetVanishedOrderTest : public BitgetListsTest, public ::testing::WithParamInterface<VanishedOrderCase> {};

TEST_P(BitgetVanishedOrderTest, AnOrderMissingFromAnEmptySnapshotGoesOnlyWhenTheHistoryShowsItEnded)
{
    const VanishedOrderCase &c = GetParam();
    OrderService &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    const QByteArray listed = payload("rest_mix_orders_pending.json");
    const QByteArray empty =
        R"({"code":"00000","msg":"success","requestTime":1700000000000,"data":{"entrustedList":[],"endId":null}})";
    // The history lists its orders in the pending list's documented record
    // fields: the documented pending order, its status set by hand, stands
    // for the same order ended.
    QJsonObject reply = QJsonDocument::fromJson(listed).object();
    QJsonObject data = reply.value("data").toObject();
    QJsonObject order = data.value("entrustedList").toArray().first().toObject();
    order.insert("status", QLatin1String(c.historyStatus ? c.historyStatus : ""));
    data.insert("entrustedList", c.historyStatus ? QJsonArray{order} : QJsonArray{});
    reply.insert("data", data);
    const QByteArray history = QJsonDocument(reply).toJson(QJsonDocument::Compact);

    bool listsTheOrder = true;
    rest.handle("GET", QStringLiteral("/api/v2/mix/order/orders-pending"), [&](const RecordedHttpRequest &request) {
        const bool usdt = request.rawQuery.contains(QStringLiteral("productType=USDT-FUTURES"));
        return ScriptedHttpReply::json(listsTheOrder && usdt ? listed : empty);
    });
    routeEmpty(QStringLiteral("/api/v2/mix/order/orders-plan-pending"));
    routeEmpty(QStringLiteral("/api/v2/mix/order/orders-plan-history"));
    routeEmpty(QStringLiteral("/api/v2/mix/position/history-position"));
    rest.route("GET", QStringLiteral("/api/v2/mix/order/orders-history"), ScriptedHttpReply::json(history));

    const OrderAccount account{BitGetService::platformName(), SecretText(kApiKey), SecretText(kApiSecret),
                               SecretText(kPassphrase), QStringLiteral("id:1")};
    OrderService::RefreshOptions afterReconnect;
    afterReconnect.includeHistory = false;
    afterReconnect.skipPositions = true;
    const QString orderId = QStringLiteral("123"); // the documented order's
    const auto shows = [&] {
        for (const QVariantMap &row : orders.futuresOpenOrders.value())
            if (row.value("orderId").toString() == orderId)
                return true;
        return false;
    };
    run(orders.refresher().refreshOrdersForAccount(account, true, afterReconnect));
    ASSERT_TRUE(shows());

    listsTheOrder = false;
    const qsizetype historyReads = requestsTo(QStringLiteral("/api/v2/mix/order/orders-history")).size();
    run(orders.refresher().refreshOrdersForAccount(account, true, afterReconnect));
    EXPECT_TRUE(waitUntil(
        [&] { return requestsTo(QStringLiteral("/api/v2/mix/order/orders-history")).size() > historyReads; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(shows(), !c.removed);
}

INSTANTIATE_TEST_SUITE_P(HistoryReplies, BitgetVanishedOrderTest,
                         ::testing::Values(VanishedOrderCase{"filled", true}, VanishedOrderCase{"canceled", true},
                                           VanishedOrderCase{"live", false}, VanishedOrderCase{nullptr, false}));

} // namespace
