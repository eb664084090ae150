#include "exchanges/okx/orders/okx_rows.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/okx/okx_test_support.h"

namespace {

using namespace okx_test;

QVariantMap map(const char *json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// `documented`'s reply with its one documented row given `fields`, and
// `more` rows after it.
QByteArray withRows(const QString &documented, const QJsonObject &fields, const QList<const char *> &more)
{
    QJsonObject reply = payloadObject(documented);
    QJsonObject row = reply.value("data").toArray().first().toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    QJsonArray rows{row};
    for (const char *extra : more)
        rows.append(QJsonDocument::fromJson(extra).object());
    reply.insert("data", rows);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// `documented`'s reply with its one documented row copied once per entry of
// `rows`, each copy given that entry's fields: OKX documents one order per
// list, the tests need several it tells apart.
QByteArray rowsFrom(const QString &documented, const QList<QJsonObject> &rows)
{
    QJsonObject reply = payloadObject(documented);
    const QJsonObject example = reply.value("data").toArray().first().toObject();
    QJsonArray copies;
    for (const QJsonObject &fields : rows) {
        QJsonObject row = example;
        for (auto it = fields.begin(); it != fields.end(); ++it)
            row.insert(it.key(), it.value());
        copies.append(row);
    }
    reply.insert("data", copies);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// `base` with `fields` written over it.
QJsonObject merged(QJsonObject base, const QJsonObject &fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// OKX's documented open order is a spot post-only buy. The swap list the
// tests read: a limit buy with an attached take-profit/stop-loss, and a
// reduce-only market sell partly filled.
QByteArray swapOpenOrdersReply()
{
    const QJsonObject swap{{"instType", "SWAP"}, {"instId", "BTC-USDT-SWAP"}, {"tdMode", "cross"},
                           {"lever", "5"},       {"feeCcy", "USDT"},          {"stpMode", ""}};
    const QJsonObject attached{{"attachAlgoClOrdId", "lmotsl1att"},
                               {"attachAlgoId", ""},
                               {"tpTriggerPx", "110"},
                               {"tpOrdPx", "-1"},
                               {"slTriggerPx", "90"},
                               {"slOrdPx", "-1"}};
    return rowsFrom(QStringLiteral("rest_trade_orders_pending.json"),
                    {merged(swap, {{"ordType", "limit"},
                                   {"clOrdId", "lmotsl1"},
                                   {"px", "100"},
                                   {"sz", "2"},
                                   {"uTime", "1724733618000"},
                                   {"attachAlgoOrds", QJsonArray{attached}}}),
                     merged(swap, {{"ordId", "1752588852617379841"},
                                   {"ordType", "market"},
                                   {"px", ""},
                                   {"sz", "1"},
                                   {"side", "sell"},
                                   {"reduceOnly", "true"},
                                   {"state", "partially_filled"},
                                   {"cTime", "1724733617000"},
                                   {"uTime", "1724733617500"}})});
}

// OKX's documented order history is a filled spot market buy. The swap
// history the tests read: filled limit order 700 (the order algo 800
// triggered) and cancelled post-only order 701.
QByteArray swapHistoryReply()
{
    const QJsonObject swap{{"instType", "SWAP"}, {"instId", "BTC-USDT-SWAP"}, {"tdMode", "cross"},
                           {"lever", "5"},       {"posSide", "net"},          {"tgtCcy", ""}};
    return rowsFrom(QStringLiteral("rest_trade_orders_history.json"), {merged(swap, {{"ordId", "700"},
                                                                                     {"clOrdId", "lm1"},
                                                                                     {"ordType", "limit"},
                                                                                     {"px", "101"},
                                                                                     {"sz", "2"},
                                                                                     {"accFillSz", "2"},
                                                                                     {"fillSz", "2"},
                                                                                     {"avgPx", "101"},
                                                                                     {"fillPx", "101"},
                                                                                     {"fee", "-0.1"},
                                                                                     {"feeCcy", "USDT"},
                                                                                     {"cTime", "1700000000000"},
                                                                                     {"uTime", "1700000001000"}}),
                                                                       merged(swap, {{"ordId", "701"},
                                                                                     {"ordType", "post_only"},
                                                                                     {"px", "99"},
                                                                                     {"sz", "1"},
                                                                                     {"accFillSz", "0"},
                                                                                     {"fillSz", "0"},
                                                                                     {"avgPx", ""},
                                                                                     {"fillPx", ""},
                                                                                     {"fillTime", ""},
                                                                                     {"tradeId", ""},
                                                                                     {"fee", "0"},
                                                                                     {"state", "canceled"},
                                                                                     {"cTime", "1700000002000"},
                                                                                     {"uTime", "1700000003000"}})});
}

// OKX's documented spot history row as the two spot orders the tests read:
// an IOC buy filled at 60010 and a cancelled post-only sell.
QByteArray spotHistoryReply()
{
    return rowsFrom(QStringLiteral("rest_trade_orders_history.json"), {{{"ordId", "970"},
                                                                        {"ordType", "ioc"},
                                                                        {"px", "60100"},
                                                                        {"sz", "0.1"},
                                                                        {"tgtCcy", ""},
                                                                        {"accFillSz", "0.1"},
                                                                        {"fillSz", "0.1"},
                                                                        {"avgPx", "60010"},
                                                                        {"fillPx", "60010"},
                                                                        {"cTime", "1724733400000"},
                                                                        {"uTime", "1724733400100"}},
                                                                       {{"ordId", "971"},
                                                                        {"instId", "ETH-USDT"},
                                                                        {"ordType", "post_only"},
                                                                        {"px", "2000"},
                                                                        {"sz", "1"},
                                                                        {"side", "sell"},
                                                                        {"tgtCcy", ""},
                                                                        {"accFillSz", "0"},
                                                                        {"fillSz", "0"},
                                                                        {"avgPx", ""},
                                                                        {"fillPx", ""},
                                                                        {"fillTime", ""},
                                                                        {"tradeId", ""},
                                                                        {"fee", "0"},
                                                                        {"state", "canceled"},
                                                                        {"cTime", "1724733300000"},
                                                                        {"uTime", "1724733300100"}}});
}

// OKX's documented open spot order as the two spot orders the tests read: a
// limit buy sized in the quote currency (100 USDT at 20) and a market buy of
// 50 whose unit OKX leaves empty.
QByteArray spotOpenOrdersReply()
{
    return rowsFrom(QStringLiteral("rest_trade_orders_pending.json"), {{{"ordId", "900"},
                                                                        {"clOrdId", "lmspot1"},
                                                                        {"ordType", "limit"},
                                                                        {"px", "20"},
                                                                        {"sz", "100"},
                                                                        {"tgtCcy", "quote_ccy"},
                                                                        {"uTime", "1724733618000"}},
                                                                       {{"ordId", "901"},
                                                                        {"instId", "ETH-USDT"},
                                                                        {"ordType", "market"},
                                                                        {"px", ""},
                                                                        {"sz", "50"},
                                                                        {"cTime", "1724733617000"},
                                                                        {"uTime", "1724733617100"}}});
}

// OKX's documented algo history row (an effective take-profit/stop-loss on
// BTC-USDT-SWAP) as trigger orders of the given fields, their
// take-profit/stop-loss legs emptied.
QByteArray algoHistoryReply(const QList<QJsonObject> &triggers)
{
    const QJsonObject trigger{{"ordType", "trigger"},
                              {"actualSide", ""},
                              {"actualSz", ""},
                              {"tpTriggerPx", ""},
                              {"tpTriggerPxType", ""},
                              {"tpOrdPx", ""},
                              {"slTriggerPx", ""},
                              {"slTriggerPxType", ""},
                              {"slOrdPx", ""},
                              {"ordPx", "-1"},
                              {"triggerPxType", "last"},
                              {"reduceOnly", "false"},
                              {"posSide", "net"},
                              {"closeFraction", ""},
                              {"ordId", ""},
                              {"ordIdList", QJsonArray{}}};
    QList<QJsonObject> rows;
    for (const QJsonObject &fields : triggers)
        rows.append(merged(trigger, fields));
    return rowsFrom(QStringLiteral("rest_trade_orders_algo_history.json"), rows);
}

// OKX's documented untriggered algo order is a spot take-profit buy. The
// swap take-profit/stop-loss the tests follow: a reduce-only sell of 1
// BTC-USDT-SWAP contract, take-profit 110 and stop-loss 90, client id
// "lmotsl2", last changed at `uTime`.
QJsonObject swapTpSl(const char *uTime)
{
    return {{"instType", "SWAP"},
            {"instId", "BTC-USDT-SWAP"},
            {"tdMode", "cross"},
            {"tgtCcy", ""},
            {"lever", "5"},
            {"algoId", "681096944655273984"},
            {"algoClOrdId", "lmotsl2"},
            {"side", "sell"},
            {"reduceOnly", "true"},
            {"sz", "1"},
            {"last", "50000"},
            {"tpTriggerPx", "110"},
            {"tpOrdPx", "-1"},
            {"slTriggerPx", "90"},
            {"slOrdPx", "-1"},
            {"slTriggerPxType", "last"},
            {"cTime", "1708658165774"},
            {"uTime", uTime}};
}

// The replies of the swap algo queries: the take-profit/stop-loss for
// "conditional"; for "trigger" a market trigger buy of 3 ETH-USDT-SWAP at
// 95 and the same take-profit/stop-loss listed again, changed since.
QByteArray swapConditionalReply()
{
    return rowsFrom(QStringLiteral("rest_trade_orders_algo_pending.json"), {swapTpSl("1708658165774")});
}
QByteArray swapTriggerReply()
{
    return rowsFrom(QStringLiteral("rest_trade_orders_algo_pending.json"), {{{"instType", "SWAP"},
                                                                             {"instId", "ETH-USDT-SWAP"},
                                                                             {"tdMode", "cross"},
                                                                             {"tgtCcy", ""},
                                                                             {"lever", "10"},
                                                                             {"algoId", "681096944655273985"},
                                                                             {"ordType", "trigger"},
                                                                             {"sz", "3"},
                                                                             {"triggerPx", "95"},
                                                                             {"triggerPxType", "last"},
                                                                             {"ordPx", "-1"},
                                                                             {"tpOrdPx", ""},
                                                                             {"tpTriggerPx", ""},
                                                                             {"tpTriggerPxType", ""},
                                                                             {"cTime", "1708658165774"},
                                                                             {"uTime", "1708658165800"}},
                                                                            swapTpSl("1708658165999")});
}

// The spot OCO orders of the tests: a live sell of 0.5 BTC-USDT between
// 70000 and 50000, client id "lm_otsl_17000_sl", and one partly effective.
QByteArray spotOcoReply()
{
    const QJsonObject oco{{"ordType", "oco"},
                          {"side", "sell"},
                          {"sz", "0.5"},
                          {"tgtCcy", ""},
                          {"tpOrdPx", "-1"},
                          {"slOrdPx", "-1"},
                          {"slTriggerPxType", "last"},
                          {"cTime", "1724733600000"}};
    return rowsFrom(QStringLiteral("rest_trade_orders_algo_pending.json"),
                    {merged(oco, {{"algoId", "950"},
                                  {"algoClOrdId", "lm_otsl_17000_sl"},
                                  {"tpTriggerPx", "70000"},
                                  {"slTriggerPx", "50000"},
                                  {"uTime", "1724733600100"}}),
                     merged(oco, {{"algoId", "951"},
                                  {"state", "partially_effective"},
                                  {"tpTriggerPx", "71000"},
                                  {"slTriggerPx", "49000"},
                                  {"uTime", "1724733600200"}})});
}

// OKX's documented position, its take-profit/stop-loss triggers set by hand
// (the documented example has none), beside two rows written here: a short
// net position, and a flat one that gives no row.
QByteArray positionsReply()
{
    return withRows(QStringLiteral("rest_account_positions.json"), {{"tpTriggerPx", "2800"}, {"slTriggerPx", "2300"}},
                    {R"({"avgPx":"65000","cTime":"1700000000000","ccy":"USDT","imr":"10","instId":"BTC-USDT-SWAP",
                         "instType":"SWAP","lever":"5","liqPx":"80000","markPx":"64000","mgnMode":"isolated",
                         "mmr":"0.4","notionalUsd":"","pos":"-3","posSide":"net","uTime":"1700000100000",
                         "upl":"-2"})",
                     R"({"avgPx":"30","cTime":"1700000000000","ccy":"USDT","imr":"","instId":"SOL-USDT-SWAP",
                         "instType":"SWAP","lever":"3","markPx":"31","mgnMode":"cross","mmr":"0.1","pos":"0",
                         "posSide":"net","uTime":"1700000100000","upl":"0"})"});
}

// OKX's documented closed position beside a closed short written here, its
// side only in "direction" and no currency or leverage.
QByteArray positionHistoryReply()
{
    return withRows(QStringLiteral("rest_account_positions_history.json"), {},
                    {R"({"cTime":"1700000000000","ccy":"","closeAvgPx":"0","closeTotalPos":"3",
                         "instId":"ETH-USDC-SWAP","instType":"SWAP","mgnMode":"isolated","openAvgPx":"20","posId":"9",
                         "posSide":"net","direction":"short","realizedPnl":"5","uTime":"1700000500000"})"});
}

// Account lists of one OKX account against the harness. Algo queries of
// one path are told apart by their query, so each answers by ordType/state.
class OkxListsTest : public OkxHarness {
protected:
    using Replies = QMap<QString, QByteArray>; // "ordType|state" -> body, or "status:<code>"

    void routeAlgo(const QString &path, Replies replies)
    {
        rest.handle("GET", path, [replies](const RecordedHttpRequest &request) {
            const QUrlQuery query = request.query();
            const QString key = query.queryItemValue("ordType", QUrl::FullyDecoded) + QLatin1Char('|')
                                + query.queryItemValue("state");
            const auto found = replies.constFind(key);
            if (found != replies.constEnd() && found->startsWith("status:"))
                return ScriptedHttpReply::json("{}", found->mid(7).toInt());
            return ScriptedHttpReply::json(found != replies.constEnd() ? *found
                                                                       : payload(QStringLiteral("rest_empty.json")));
        });
    }

    void routeSwapOpenOrders(Replies algo = {{"conditional|", swapConditionalReply()},
                                             {"trigger|", swapTriggerReply()}})
    {
        rest.route("GET", QStringLiteral("/api/v5/trade/orders-pending"),
                   ScriptedHttpReply::json(swapOpenOrdersReply()));
        routeAlgo(QStringLiteral("/api/v5/trade/orders-algo-pending"), std::move(algo));
    }

    QStringList ids(const QList<QVariantMap> &rows, const char *key = "orderId") const
    {
        QStringList result;
        for (const QVariantMap &row : rows)
            result << row.value(QLatin1String(key)).toString();
        return result;
    }
};

TEST(OkxPositionRows, ThePositionMapperReadsOkxRecords)
{
    Translation::ensureRegistered();
    const QVariantMap net = OkxService::mapFuturesPosition(map(
        R"({"instId":"BTC-USDT-SWAP","posSide":"net","pos":"-3","mgnMode":"isolated","imr":"10","upl":"-2","mmr":"0.4"})"));
    EXPECT_EQ(net.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_EQ(net.value("positionSide").toString(), QStringLiteral("SHORT"));
    EXPECT_DOUBLE_EQ(net.value("qty").toDouble(), 3);
    EXPECT_DOUBLE_EQ(net.value("margin").toDouble(), 10);
    EXPECT_DOUBLE_EQ(net.value("marginBalance").toDouble(), 8);
    EXPECT_DOUBLE_EQ(net.value("marginRatio").toDouble(), 0.05);
    EXPECT_DOUBLE_EQ(net.value("pnlRatio").toDouble(), -20);
    EXPECT_EQ(net.value("marginType").toString(), QStringLiteral("ISOLATED"));
    EXPECT_EQ(net.size(), 25); // with the count of contracts

    struct Case {
        const char *record;
        const char *side;
        const char *positionSide;
        double margin;
        double notional;
    };
    const Case cases[] = {
        {R"({"posSide":"long","pos":"2"})", "BUY", "LONG", 0, 0},
        {R"({"posSide":"short","pos":"2"})", "SELL", "SHORT", 0, 0},
        {R"({"pos":"0"})", "", "", 0, 0},
        {R"({"pos":"1","imr":"0","margin":"12.5"})", "BUY", "LONG", 12.5, 0},
        {R"({"pos":"1","imr":"10","margin":"12.5"})", "BUY", "LONG", 10, 0},
        {R"({"pos":"2","notionalUsd":"","markPx":"100"})", "BUY", "LONG", 0, 200},
        {R"({"pos":"-1","side":"buy"})", "BUY", "LONG", 0, 0},
    };
    for (const Case &c : cases) {
        const QVariantMap row = OkxService::mapFuturesPosition(map(c.record));
        EXPECT_EQ(row.value("side").toString(), QLatin1String(c.side)) << c.record;
        EXPECT_EQ(row.value("positionSide").toString(), QLatin1String(c.positionSide)) << c.record;
        EXPECT_DOUBLE_EQ(row.value("margin").toDouble(), c.margin) << c.record;
        EXPECT_DOUBLE_EQ(row.value("notional").toDouble(), c.notional) << c.record;
    }
    const QVariantMap cross = OkxService::mapFuturesPosition(
        map(R"({"pos":"1","mgnMode":"cross","imr":"5","mmr":"1","cTime":"x","tpOrdPx":"105","slOrdPx":"90"})"));
    EXPECT_DOUBLE_EQ(cross.value("marginBalance").toDouble(), 0);
    EXPECT_DOUBLE_EQ(cross.value("marginRatio").toDouble(), 0);
    EXPECT_EQ(cross.value("openTime").toLongLong(), 0);
    EXPECT_DOUBLE_EQ(cross.value("takeProfitPrice").toDouble(), 105);
    EXPECT_DOUBLE_EQ(cross.value("stopLossPrice").toDouble(), 0);

    // A stream update keeps what it leaves zero or empty.
    QVariantMap previous = OkxService::mapFuturesPosition(
        map(R"({"instId":"X-USDT-SWAP","pos":"1","avgPx":"50","mgnMode":"cross","lever":"3"})"));
    previous.insert("tpAlgoId", "tp-1");
    const QVariantMap update =
        OkxService::mapFuturesPosition(map(R"({"instId":"X-USDT-SWAP","pos":"2","avgPx":"0","mgnMode":"isolated"})"),
                                       previous);
    EXPECT_DOUBLE_EQ(update.value("openAvgPrice").toDouble(), 50);
    EXPECT_DOUBLE_EQ(update.value("leverage").toDouble(), 3);
    EXPECT_EQ(update.value("tpAlgoId").toString(), QStringLiteral("tp-1"));
    EXPECT_EQ(update.value("marginType").toString(), QStringLiteral("ISOLATED"));
    EXPECT_DOUBLE_EQ(update.value("qty").toDouble(), 2);
}

TEST_F(OkxListsTest, PositionsAndTheirHistoryComeFromSignedQueries)
{
    rest.route("GET", QStringLiteral("/api/v5/account/positions"), ScriptedHttpReply::json(positionsReply()));
    rest.route("GET", QStringLiteral("/api/v5/account/positions-history"),
               ScriptedHttpReply::json(positionHistoryReply()));
    const QList<QVariantMap> positions = run(okx->fetchFuturesPositions(credentials()));
    ASSERT_EQ(positions.size(), 2); // SOL's flat position gives no row
    EXPECT_EQ(positions[0].value("symbol").toString(), QStringLiteral("ETH-USDT-SWAP"));
    EXPECT_EQ(positions[0].value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_DOUBLE_EQ(positions[0].value("takeProfitPrice").toDouble(), 2800);
    EXPECT_DOUBLE_EQ(positions[0].value("stopLossPrice").toDouble(), 2300);
    EXPECT_DOUBLE_EQ(positions[0].value("margin").toDouble(), 0.0003896645377994); // imr empty: "margin"
    EXPECT_EQ(positions[0].value("time").toLongLong(), 1619507761462);
    EXPECT_EQ(positions[1].value("side").toString(), QStringLiteral("SELL"));
    EXPECT_DOUBLE_EQ(positions[1].value("notional").toDouble(), 192000); // markPx × qty
    EXPECT_EQ(requestsTo("/api/v5/account/positions").first().rawQuery, QStringLiteral("instType=SWAP"));

    const QList<QVariantMap> history = run(okx->fetchFuturesPositionHistory(credentials()));
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].value("side").toString(), QStringLiteral("BUY"));
    EXPECT_EQ(history[0].value("marginCoin").toString(), QStringLiteral("BTC"));
    EXPECT_EQ(history[0].value("orderId").toString(), QStringLiteral("452587086133239818"));
    EXPECT_EQ(history[0].value("statusLabel").toString(), QStringLiteral("Fully closed"));
    EXPECT_DOUBLE_EQ(history[0].value("realizedPnl").toDouble(), 0.001);
    const QVariantMap &closedShort = history[1];
    EXPECT_EQ(closedShort.value("side").toString(), QStringLiteral("SELL")); // from "direction"
    EXPECT_EQ(closedShort.value("positionSide").toString(), QStringLiteral("SHORT"));
    EXPECT_EQ(closedShort.value("marginCoin").toString(), QStringLiteral("USDC"));
    EXPECT_DOUBLE_EQ(closedShort.value("notional").toDouble(), 60);
    EXPECT_DOUBLE_EQ(closedShort.value("margin").toDouble(), 0);
    EXPECT_NEAR(closedShort.value("pnlRatio").toDouble(), 5.0 / 60 * 100, 1e-9);
    EXPECT_EQ(requestsTo("/api/v5/account/positions-history").first().rawQuery,
              QStringLiteral("instType=SWAP&limit=100"));
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_TRUE(hasValidSign(request));
}

TEST_F(OkxListsTest, SwapOpenOrdersListPlainOrdersThenAlgoOrdersMergedById)
{
    routeSwapOpenOrders();
    const QList<QVariantMap> rows = run(okx->fetchFuturesOpenOrders(credentials()));
    ASSERT_EQ(ids(rows),
              (QStringList{"1752588852617379840", "1752588852617379841", "681096944655273984", "681096944655273985"}));

    const QVariantMap &limit = rows[0];
    EXPECT_EQ(limit.value("type").toString(), QStringLiteral("LIMIT"));
    EXPECT_EQ(limit.value("typeLabel").toString(), QStringLiteral("Limit order"));
    EXPECT_EQ(limit.value("statusLabel").toString(), QStringLiteral("Unfilled"));
    EXPECT_FALSE(limit.value("isPlan").toBool());
    EXPECT_FALSE(limit.contains("okxOpenOrderTypeTab"));
    EXPECT_DOUBLE_EQ(limit.value("takeProfitPrice").toDouble(), 110); // from attachAlgoOrds
    EXPECT_DOUBLE_EQ(limit.value("stopLossPrice").toDouble(), 90);
    EXPECT_TRUE(limit.value("isTpSl").toBool());
    EXPECT_EQ(limit.value("attachAlgoOrds").toList().size(), 1);
    EXPECT_EQ(limit.value("time").toLongLong(), 1724733618000); // open rows: last update

    const QVariantMap &closing = rows[1];
    EXPECT_EQ(closing.value("typeLabel").toString(), QStringLiteral("Market order"));
    EXPECT_DOUBLE_EQ(closing.value("price").toDouble(), 0);
    EXPECT_EQ(closing.value("positionSide").toString(), QStringLiteral("LONG")); // net mode: closes the long
    EXPECT_EQ(closing.value("statusLabel").toString(), QStringLiteral("Partially filled"));

    // The conditional order, listed again by the trigger query, is one row.
    const QVariantMap &tpSl = rows[2];
    EXPECT_TRUE(tpSl.value("isAlgo").toBool());
    EXPECT_EQ(tpSl.value("clientOrderId").toString(), QStringLiteral("lmotsl2"));
    EXPECT_DOUBLE_EQ(tpSl.value("stopPrice").toDouble(), 110);
    EXPECT_EQ(tpSl.value("typeLabel").toString(), QStringLiteral("Market TP/SL"));
    EXPECT_EQ(tpSl.value("time").toLongLong(), 1708658165999);

    const QVariantMap &trigger = rows[3];
    EXPECT_DOUBLE_EQ(trigger.value("stopPrice").toDouble(), 95);
    EXPECT_DOUBLE_EQ(trigger.value("price").toDouble(), 0);
    EXPECT_EQ(trigger.value("typeLabel").toString(), QStringLiteral("Conditional market order"));
    EXPECT_EQ(trigger.value("okxOpenOrderTypeTab").toInt(), 2);

    QStringList asked;
    for (const RecordedHttpRequest &request : requestsTo("/api/v5/trade/orders-algo-pending"))
        asked << request.rawQuery;
    EXPECT_EQ(asked,
              (QStringList{"instType=SWAP&limit=100&ordType=conditional", "instType=SWAP&limit=100&ordType=trigger",
                           "instType=SWAP&limit=100&ordType=oco", "instType=SWAP&limit=100&ordType=move_order_stop"}));
}

TEST_F(OkxListsTest, SwapHistoryKeepsFinishedRowsAndTriggeredAlgoOrders)
{
    rest.route("GET", QStringLiteral("/api/v5/trade/orders-history"), ScriptedHttpReply::json(swapHistoryReply()));
    routeAlgo(QStringLiteral("/api/v5/trade/orders-algo-history"),
              {{"trigger|effective", algoHistoryReply({{{"algoId", "800"},
                                                        {"ordId", "700"},
                                                        {"ordIdList", QJsonArray{"700"}},
                                                        {"side", "buy"},
                                                        {"sz", "2"},
                                                        {"triggerPx", "100"},
                                                        {"cTime", "1699999999000"},
                                                        {"uTime", "1700000000500"},
                                                        {"triggerTime", "1700000000500"}},
                                                       {{"algoId", "801"},
                                                        {"instId", "ETH-USDT-SWAP"},
                                                        {"side", "sell"},
                                                        {"sz", "1"},
                                                        {"triggerPx", "2000"},
                                                        {"cTime", "1699999990000"},
                                                        {"uTime", "1699999995000"},
                                                        {"triggerTime", ""}}})},
               {"trigger|canceled", algoHistoryReply({{{"algoId", "802"},
                                                       {"instId", "ETH-USDT-SWAP"},
                                                       {"side", "sell"},
                                                       {"sz", "1"},
                                                       {"triggerPx", "2100"},
                                                       {"state", "canceled"},
                                                       {"cTime", "1699999980000"},
                                                       {"uTime", "1699999985000"},
                                                       {"triggerTime", ""}}})}});
    const QList<QVariantMap> rows = run(okx->fetchFuturesOrderHistory(credentials()));
    ASSERT_EQ(ids(rows), (QStringList{"700", "701", "801", "802"}));
    // The effective trigger record merged into filled order 700: still filled.
    EXPECT_EQ(rows[0].value("status").toString(), QStringLiteral("FILLED"));
    EXPECT_EQ(rows[0].value("statusLabel").toString(), QStringLiteral("Filled"));
    EXPECT_EQ(rows[0].value("algoId").toString(), QStringLiteral("800"));
    EXPECT_EQ(rows[1].value("okxHistoryTypeTab").toInt(), 0);
    EXPECT_EQ(rows[1].value("time").toLongLong(), 1700000002000); // history rows: creation time
    EXPECT_EQ(rows[2].value("status").toString(), QStringLiteral("EFFECTIVE"));
    EXPECT_EQ(rows[3].value("okxHistoryTypeTab").toInt(), 2);
    EXPECT_EQ(rows[3].value("statusLabel").toString(), QStringLiteral("Canceled"));
    EXPECT_EQ(requestsTo("/api/v5/trade/orders-algo-history").size(), 6);
}

TEST(OkxOrderRows, LabelsAndFlags)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    const std::pair<const char *, const char *> statuses[] = {{"partially_filled", "Partially filled"},
                                                              {"filled", "Filled"},
                                                              {"live", "Unfilled"},
                                                              {"effective", "Unfilled"},
                                                              {"canceled", "Canceled"},
                                                              {"mmp_canceled", "Canceled"},
                                                              {"order_failed", "Failed"},
                                                              {"pause", "pause"}};
    for (const auto &[status, label] : statuses)
        EXPECT_EQ(OkxService::orderStatusLabel(QLatin1String(status)), QLatin1String(label)) << status;
    const QVariantMap reduce = OkxService::mapFuturesOrder(
        map(R"({"instId":"A-USDT-SWAP","side":"buy","posSide":"net","reduceOnly":1})"));
    EXPECT_EQ(reduce.value("positionSide").toString(), QStringLiteral("SHORT"));
    EXPECT_TRUE(reduce.value("closePosition").toBool());
    const QVariantMap plain = OkxService::mapFuturesOrder(
        map(R"({"instId":"A-USDT-SWAP","side":"sell","posSide":"net"})"));
    EXPECT_EQ(plain.value("positionSide").toString(), QStringLiteral("SHORT"));
    const QVariantMap algo =
        OkxService::mapFuturesOrder(map(R"({"instId":"A-USDT-SWAP","algoId":"9","algoClOrdId":"c9"})"),
                                    {true, true, false});
    EXPECT_EQ(algo.value("orderId").toString(), QStringLiteral("9"));
    EXPECT_EQ(algo.value("clientOrderId").toString(), QStringLiteral("c9"));
    EXPECT_FALSE(OkxService::isSameFetchedAlgoOrder(map(R"({"symbol":"A","orderId":"1"})"),
                                                    map(R"({"symbol":"B","orderId":"1"})")));
    EXPECT_FALSE(OkxService::isSameFetchedAlgoOrder(map(R"({"symbol":"","orderId":"1"})"),
                                                    map(R"({"symbol":"","orderId":"1"})")));
}

TEST_F(OkxListsTest, SpotOpenOrdersReadQuoteSizedRowsAndKeepOnlyActiveAlgoOrders)
{
    rest.route("GET", QStringLiteral("/api/v5/trade/orders-pending"), ScriptedHttpReply::json(spotOpenOrdersReply()));
    routeAlgo(QStringLiteral("/api/v5/trade/orders-algo-pending"), {{"oco|", spotOcoReply()}});
    const QList<QVariantMap> rows = run(okx->fetchSpotOpenOrders(credentials()));
    ASSERT_EQ(ids(rows), (QStringList{"900", "901", "950"}));
    const QVariantMap &limitQuote = rows[0];
    EXPECT_DOUBLE_EQ(limitQuote.value("inputQuantity").toDouble(), 100);
    EXPECT_DOUBLE_EQ(limitQuote.value("baseQty").toDouble(), 5);
    EXPECT_DOUBLE_EQ(limitQuote.value("quoteQty").toDouble(), 100);
    EXPECT_EQ(limitQuote.value("quantityUnit").toString(), QStringLiteral("quote"));
    EXPECT_EQ(limitQuote.value("typeLabel").toString(), QStringLiteral("Limit"));
    EXPECT_EQ(limitQuote.value("statusLabel").toString(), QStringLiteral("New"));
    const QVariantMap &marketBuy = rows[1];
    EXPECT_EQ(marketBuy.value("tgtCcy").toString(), QStringLiteral("quote_ccy"));
    EXPECT_EQ(marketBuy.value("quantityUnit").toString(), QStringLiteral("quote"));
    EXPECT_DOUBLE_EQ(marketBuy.value("inputQuantity").toDouble(), 50);
    EXPECT_DOUBLE_EQ(marketBuy.value("baseQty").toDouble(), 0);
    const QVariantMap &oco = rows[2];
    // OKX sends the untriggered order's "ordId" and "clOrdId" empty: the algo ids stand for them.
    EXPECT_EQ(oco.value("clientOrderId").toString(), QStringLiteral("lm_otsl_17000_sl"));
    EXPECT_EQ(oco.value("groupKey").toString(), QStringLiteral("lmotsl17000sl"));
    EXPECT_DOUBLE_EQ(oco.value("triggerPrice").toDouble(), 50000); // the stop-loss trigger comes first
    EXPECT_EQ(oco.value("typeLabel").toString(), QStringLiteral("Market TP/SL"));
    EXPECT_FALSE(oco.contains("okxHistoryTypeTab"));
    EXPECT_EQ(requestsTo("/api/v5/trade/orders-algo-pending").size(), 4);
}

TEST_F(OkxListsTest, SpotHistoryAsksEveryOrderTypeAndKeepsTriggeredAlgoOrders)
{
    rest.route("GET", QStringLiteral("/api/v5/trade/orders-history"), ScriptedHttpReply::json(spotHistoryReply()));
    routeAlgo(QStringLiteral("/api/v5/trade/orders-algo-history"),
              {{"trigger|effective", algoHistoryReply({{{"algoId", "960"},
                                                        {"ordId", "961"},
                                                        {"ordIdList", QJsonArray{"961"}},
                                                        {"instType", "SPOT"},
                                                        {"instId", "BTC-USDT"},
                                                        {"tdMode", "cash"},
                                                        {"lever", ""},
                                                        {"posSide", ""},
                                                        {"side", "buy"},
                                                        {"sz", "0.1"},
                                                        {"triggerPx", "60000"},
                                                        {"cTime", "1724733500000"},
                                                        {"uTime", "1724733550000"},
                                                        {"triggerTime", "1724733550000"}}})}});
    const QList<QVariantMap> rows = run(okx->fetchSpotOrderHistory(credentials()));
    ASSERT_EQ(ids(rows), (QStringList{"970", "971", "961"}));
    EXPECT_EQ(requestsTo("/api/v5/trade/orders-history").first().rawQuery, QStringLiteral("instType=SPOT&limit=100"));
    EXPECT_DOUBLE_EQ(rows[0].value("avgPrice").toDouble(), 60010);
    EXPECT_EQ(rows[0].value("okxHistoryTypeTab").toInt(), 0);
    EXPECT_EQ(rows[2].value("okxHistoryTypeTab").toInt(), 2);
    EXPECT_FALSE(rows[2].contains("isTpSl"));
    EXPECT_EQ(requestsTo("/api/v5/trade/orders-algo-history").size(), 9);
}

TEST_F(OkxListsTest, FillsCarryTheAbsoluteFee)
{
    rest.route("GET", QStringLiteral("/api/v5/trade/fills-history"),
               ScriptedHttpReply::json(payload("rest_trade_fills_history.json")));
    const QList<QVariantMap> fills = run(okx->fetchSpotTradeHistory(credentials()));
    ASSERT_EQ(fills.size(), 1);
    EXPECT_DOUBLE_EQ(fills[0].value("fee").toDouble(), 0.00000192834);
    EXPECT_EQ(fills[0].value("feeAsset").toString(), QStringLiteral("BTC"));
    EXPECT_EQ(fills[0].value("tradeId").toString(), QStringLiteral("744876980"));
    EXPECT_DOUBLE_EQ(fills[0].value("quoteQty").toDouble(), 0.00192834 * 51858);
    EXPECT_EQ(fills[0].value("time").toLongLong(), 1708587373361);
}

TEST_F(OkxListsTest, AFailedRequestFailsTheFetchInsteadOfShorteningIt)
{
    DebugCapture debug;
    routeSwapOpenOrders({{"conditional|", swapConditionalReply()}, {"oco|", "status:500"}});
    EXPECT_THROW(run(okx->fetchFuturesOpenOrders(credentials())), std::exception);
    EXPECT_TRUE(debug.contains(QStringLiteral("OKX fetch algo orders error(ordType=oco): ")));

    rest.route("GET", QStringLiteral("/api/v5/account/positions"),
               ScriptedHttpReply::json(payload("rest_error_api_key.json")));
    EXPECT_THROW(run(okx->fetchFuturesPositions(credentials())), std::exception);
    EXPECT_TRUE(debug.contains(QStringLiteral("OKX API error: Invalid OK-ACCESS-KEY")));
    rest.route("GET", QStringLiteral("/api/v5/account/positions"),
               ScriptedHttpReply::json(R"({"code":"0","data":{}})"));
    EXPECT_THROW(run(okx->fetchFuturesPositions(credentials())), std::exception);
    for (const QString &line : debug.lines())
        EXPECT_FALSE(line.contains(kApiSecret) || line.contains(kPassphrase)) << line.toStdString();
}

// The real refresh pipeline keeps an account's rows when a fetch fails.
TEST_F(OkxListsTest, TheRefreshPipelineKeepsTheOldRowsWhenAnAlgoRequestFails)
{
    auto &locator = ServiceLocator::instance();
    auto *cache = static_cast<FakeAccountCache *>(
        &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
    cache->accounts.set({{{"id", 1}, {"platform", "OKX"}, {"name", "main"}, {"status", "1"}}});
    OrderService *orders = &locator.put<OrderService>(std::make_unique<OrderService>());
    const OrderAccount account{QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret),
                               SecretText(kPassphrase), QStringLiteral("id:1")};
    rest.route("GET", QStringLiteral("/api/v5/account/positions"), ScriptedHttpReply::json(positionsReply()));
    routeSwapOpenOrders();
    OrderService::RefreshOptions options;
    options.includeHistory = false;
    run(orders->refresher().refreshOrdersForAccount(account, true, options));
    ASSERT_EQ(orders->currentAccountOrders(OrderListKind::futuresOpenOrders, "id:1").size(), 4);

    routeSwapOpenOrders({{"conditional|", swapConditionalReply()}, {"trigger|", "status:503"}});
    run(orders->refresher().refreshOrdersForAccount(account, true, options));
    EXPECT_EQ(orders->currentAccountOrders(OrderListKind::futuresOpenOrders, "id:1").size(), 4);
    EXPECT_EQ(orders->currentAccountOrders(OrderListKind::futuresPositions, "id:1").size(), 2);
}

} // namespace

namespace {

TEST(OkxRecordReaders, EdgesOfTheHistoryAndSpotRows)
{
    Translation::ensureRegistered();
    const QVariantMap levered = OkxService::mapFuturesPositionHistory(
        map(R"({"instId":"BTC-USDT-SWAP","lever":"10","notionalUsd":"500","realizedPnl":"5","closeTotalPos":"1"})"));
    EXPECT_DOUBLE_EQ(levered.value("margin").toDouble(), 50);
    EXPECT_DOUBLE_EQ(levered.value("pnlRatio").toDouble(), 10);
    const QVariantMap unlevered = OkxService::mapFuturesPositionHistory(
        map(R"({"instId":"BTC-USD-SWAP","notionalUsd":"500","realizedPnl":"5"})"));
    EXPECT_DOUBLE_EQ(unlevered.value("margin").toDouble(), 0);
    EXPECT_DOUBLE_EQ(unlevered.value("pnlRatio").toDouble(), 1);
    EXPECT_EQ(unlevered.value("marginCoin").toString(), QStringLiteral("USD"));

    EXPECT_EQ(OkxRows::toInt(QStringLiteral("12.9")), 0);
    EXPECT_EQ(OkxRows::toInt(12.9), 12);
    EXPECT_EQ(OkxRows::toInt(QStringLiteral(" 1700000000000 ")), 1700000000000);
    EXPECT_DOUBLE_EQ(OkxRows::toDouble(QStringLiteral(" 1.5 ")), 1.5);
    EXPECT_DOUBLE_EQ(OkxRows::toDouble(QStringLiteral("x")), 0);

    // An untriggered algo order, as OKX lists and pushes it, has "ordId" and
    // "clOrdId" empty: its row takes the algo ids.
    const QVariantMap untriggered = map(
        R"({"instId":"BTC-USDT","ordId":"","clOrdId":"","algoId":"77","algoClOrdId":"c77","ordType":"oco"})");
    for (const QVariantMap &row :
         {OkxService::mapSpotOrder(untriggered, {}), OkxService::mapSpotOrderFromWs(untriggered, true)}) {
        EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("77"));
        EXPECT_EQ(row.value("clientOrderId").toString(), QStringLiteral("c77"));
    }

    // Group keys: client ids without dashes and underscores, at most their last 32 characters.
    EXPECT_EQ(OkxService::spotAlgoGroupKey(map(R"({"algoClOrdId":"lm_otsl-1_sl"})")),
              OkxService::spotAlgoGroupKey(map(R"({"algoClOrdId":"lmotsl1sl"})")));
    const QString forty = QStringLiteral("abcdefghij").repeated(4);
    EXPECT_EQ(OkxService::spotAlgoGroupKey(map(QStringLiteral(R"({"clOrdId":"%1"})").arg(forty).toUtf8().constData())),
              forty.right(32));
    EXPECT_EQ(OkxService::spotAlgoGroupKey(
                  map(R"({"attachAlgoOrds":[{"attachAlgoClOrdId":""},{"attachAlgoClOrdId":"att_9"}]})")),
              QStringLiteral("att9"));

    // Take-profit and stop-loss only attached: the row shows them, the trigger follows the take-profit.
    const QVariantMap attached = OkxService::mapSpotOrder(
        map(R"({"instId":"BTC-USDT","ordType":"limit","px":"100","sz":"1","state":"live",
        "attachAlgoOrds":[{"slTriggerPx":"90"},{"tpTriggerPx":"120","slTriggerPx":"80"}]})"));
    EXPECT_DOUBLE_EQ(attached.value("takeProfitPrice").toDouble(), 120);
    EXPECT_DOUBLE_EQ(attached.value("stopLossPrice").toDouble(), 90);
    EXPECT_DOUBLE_EQ(attached.value("triggerPrice").toDouble(), 120);
    EXPECT_FALSE(attached.value("isPlan").toBool());
    // A market buy sized in the quote currency, with or without the dash in its id.
    for (const char *record :
         {R"({"instId":"btc-usdt","side":"buy","ordType":"market","sz":"50","tradeQuoteCcy":"USDT"})",
          R"({"symbol":"BTCUSDT","side":"buy","ordType":"market","sz":"50","tradeQuoteCcy":"USDT"})"})
        EXPECT_EQ(OkxService::mapSpotOrder(map(record)).value("quantityUnit").toString(), QStringLiteral("quote"))
            << record;
    EXPECT_EQ(OkxService::mapSpotOrder(map(R"({"symbol":"USDT","side":"buy","sz":"5","tradeQuoteCcy":"USDT"})"))
                  .value("quantityUnit")
                  .toString(),
              QStringLiteral("base"));
}

} // namespace

namespace {

// Swap sizes in contracts shown in the base coin: ctVal × ctMult a contract
// (an inverse contract is ctVal of the quote, worth 1/price of the base).
class OkxContractRowsTest : public OkxListsTest {
protected:
    struct Instrument {
        const char *instId;
        const char *ctVal;
        const char *ctMult;
        const char *ctValCcy;
        const char *sz;    // contracts of the order, position and closed position
        const char *fill;  // contracts filled
        const char *px;    // order, average and close price
        double base;       // sz in the base coin, exactly as a trader writes it
        double filledBase; // fill in the base coin
    };

    static QList<Instrument> instruments()
    {
        return {
            {"BTC-USDT-SWAP", "0.01", "1", "BTC", "2", "1", "34950", 0.02, 0.01},
            {"ETH-USDT-SWAP", "0.1", "1", "ETH", "3", "3", "2500", 0.3,
             0.3}, // 3 × 0.1 in binary is 0.30000000000000004
            {"XRP-USDT-SWAP", "100", "1", "XRP", "7", "0", "0.5", 700, 0},
            {"DOGE-USDT-SWAP", "1000", "10", "DOGE", "0.3", "0.1", "0.1", 3000, 1000}, // ctMult counts
            {"BTC-USD-SWAP", "100", "1", "USD", "5", "2", "50000", 0.01, 0.004},       // inverse: 500 USD at 50000
            {"LTC-USDT-SWAP", nullptr, nullptr, nullptr, "4", "0", "70", 4, 0},        // not in the catalog: as sent
        };
    }

    void SetUp() override
    {
        OkxListsTest::SetUp();
        QList<QVariantMap> catalog;
        for (const Instrument &i : instruments()) {
            if (!i.ctVal)
                continue;
            const QString instId = QLatin1String(i.instId);
            catalog << QVariantMap{{"platform", "OKX"},
                                   {"symbol", instId},
                                   {"mode", instId.section('-', 1, 1)},
                                   {"type", "Futures"},
                                   {"extra", QVariantMap{{"instId", instId},
                                                         {"ctVal", i.ctVal},
                                                         {"ctMult", i.ctMult},
                                                         {"ctValCcy", i.ctValCcy},
                                                         {"lotSz", "1"}}}};
        }
        config->futuresSymbolCatalog.set(catalog);
    }

    static QByteArray reply(const QJsonArray &data)
    {
        return QJsonDocument(QJsonObject{{"code", "0"}, {"msg", ""}, {"data", data}}).toJson(QJsonDocument::Compact);
    }

    // OKX's documented records, one an instrument.
    static QByteArray orders(const char *state)
    {
        QJsonArray data;
        int id = 1;
        for (const Instrument &i : instruments())
            data.append(QJsonObject{{"instType", "SWAP"},
                                    {"instId", i.instId},
                                    {"ordId", QString::number(id++)},
                                    {"clOrdId", ""},
                                    {"px", i.px},
                                    {"sz", i.sz},
                                    {"ordType", "limit"},
                                    {"side", "buy"},
                                    {"posSide", "net"},
                                    {"tdMode", "cross"},
                                    {"accFillSz", i.fill},
                                    {"avgPx", i.px},
                                    {"fillPx", i.px},
                                    {"state", state},
                                    {"lever", "10"},
                                    {"cTime", "1700000000000"},
                                    {"uTime", "1700000001000"}});
        return reply(data);
    }

    static QByteArray algoOrders()
    {
        QJsonArray data;
        int id = 100;
        for (const Instrument &i : instruments())
            data.append(QJsonObject{{"instType", "SWAP"},
                                    {"instId", i.instId},
                                    {"algoId", QString::number(id++)},
                                    {"algoClOrdId", ""},
                                    {"sz", i.sz},
                                    {"ordType", "trigger"},
                                    {"side", "sell"},
                                    {"posSide", "net"},
                                    {"tdMode", "cross"},
                                    {"triggerPx", i.px},
                                    {"orderPx", "-1"},
                                    {"state", "live"},
                                    {"lever", "10"},
                                    {"cTime", "1700000000000"},
                                    {"uTime", "1700000001000"}});
        return reply(data);
    }

    static QByteArray positions()
    {
        QJsonArray data;
        for (const Instrument &i : instruments())
            data.append(QJsonObject{{"instType", "SWAP"},
                                    {"instId", i.instId},
                                    {"pos", QStringLiteral("-") + i.sz},
                                    {"posSide", "net"},
                                    {"avgPx", i.px},
                                    {"markPx", i.px},
                                    {"mgnMode", "cross"},
                                    {"lever", "10"},
                                    {"upl", "0"},
                                    {"notionalUsd", ""},
                                    {"cTime", "1700000000000"},
                                    {"uTime", "1700000001000"}});
        return reply(data);
    }

    static QByteArray positionHistory()
    {
        QJsonArray data;
        for (const Instrument &i : instruments())
            data.append(QJsonObject{{"instType", "SWAP"},
                                    {"instId", i.instId},
                                    {"closeTotalPos", i.sz},
                                    {"openMaxPos", i.sz},
                                    {"openAvgPx", i.px},
                                    {"closeAvgPx", i.px},
                                    {"direction", "long"},
                                    {"posSide", "net"},
                                    {"mgnMode", "cross"},
                                    {"lever", "10"},
                                    {"realizedPnl", "0"},
                                    {"type", "2"},
                                    {"cTime", "1700000000000"},
                                    {"uTime", "1700000001000"}});
        return reply(data);
    }

    void expectBase(const QList<QVariantMap> &rows, const char *what, bool withFill)
    {
        const QList<Instrument> table = instruments();
        ASSERT_EQ(rows.size(), table.size()) << what;
        for (qsizetype n = 0; n < table.size(); ++n) {
            const Instrument &i = table[n];
            SCOPED_TRACE(std::string(what) + " " + i.instId);
            EXPECT_EQ(rows[n].value("symbol").toString(), QLatin1String(i.instId));
            EXPECT_EQ(rows[n].value("qty").toDouble(), i.base); // exact: no binary drift
            if (withFill)
                EXPECT_EQ(rows[n].value("executedQty").toDouble(), i.filledBase);
        }
    }
};

TEST_F(OkxContractRowsTest, EverySwapListShowsTheBaseCoinOfItsContracts)
{
    rest.route("GET", QStringLiteral("/api/v5/trade/orders-pending"), ScriptedHttpReply::json(orders("live")));
    rest.route("GET", QStringLiteral("/api/v5/trade/orders-history"), ScriptedHttpReply::json(orders("filled")));
    rest.handle("GET", QStringLiteral("/api/v5/trade/orders-algo-pending"), [](const RecordedHttpRequest &request) {
        return ScriptedHttpReply::json(request.query().queryItemValue("ordType") == QLatin1String("trigger")
                                           ? algoOrders()
                                           : payload(QStringLiteral("rest_empty.json")));
    });
    rest.route("GET", QStringLiteral("/api/v5/trade/orders-algo-history"),
               ScriptedHttpReply::json(payload(QStringLiteral("rest_empty.json"))));
    rest.route("GET", QStringLiteral("/api/v5/account/positions"), ScriptedHttpReply::json(positions()));
    rest.route("GET", QStringLiteral("/api/v5/account/positions-history"), ScriptedHttpReply::json(positionHistory()));

    const QList<QVariantMap> open = run(okx->fetchFuturesOpenOrders(credentials()));
    ASSERT_EQ(open.size(), 2 * instruments().size());
    expectBase(open.mid(0, instruments().size()), "open order", true);
    expectBase(open.mid(instruments().size()), "algo order", false);
    expectBase(run(okx->fetchFuturesOrderHistory(credentials())), "order history", true);
    expectBase(run(okx->fetchFuturesPositionHistory(credentials())), "closed position", false);

    const QList<QVariantMap> held = run(okx->fetchFuturesPositions(credentials()));
    expectBase(held, "position", false);
    // The contracts stay beside the base quantity: closes and TP/SL orders count them.
    EXPECT_EQ(held[0].value("contracts").toDouble(), 2);
    EXPECT_EQ(held[0].value("side").toString(), QStringLiteral("SELL"));
    // Without OKX's notional the value is the base quantity at the mark price: 0.02 BTC at 34950.
    EXPECT_DOUBLE_EQ(held[0].value("notional").toDouble(), 699);
    EXPECT_DOUBLE_EQ(held[4].value("notional").toDouble(), 500); // inverse: the contracts' USD
}

} // namespace
