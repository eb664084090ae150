#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/exchanges/htx/htx_test_support.h"

namespace {

using namespace htx_test;

// HTX spot open orders, order history and fills against the harness.
class HtxSpotListsTest : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        routeSigned(rest, "GET", QStringLiteral("/v1/account/accounts"), htx_rows::spotAccountsOfTheTests());
        config->spotSymbolCatalog.set({{{"platform", "HTX"}, {"symbol", "btcusdt"}, {"mode", ""}}});
    }
    QList<RecordedHttpRequest> gets(const QString &path) const { return requestsTo("GET", path); }
    static QVariantMap byId(const QList<QVariantMap> &rows, const QString &key, const QString &id)
    {
        for (const QVariantMap &row : rows)
            if (row.value(key).toString() == id)
                return row;
        return {};
    }
};

TEST_F(HtxSpotListsTest, OpenOrdersJoinPlainAndConditionalOrdersAndLeavePartialCancelsToTheHistory)
{
    config->chartSymbols.set({QStringLiteral("BTC/USDT")});
    routeSigned(rest, "GET", QStringLiteral("/v1/order/openOrders"), htx_rows::spotOpenOrdersOfTheTests());
    rest.handle("GET", QStringLiteral("/v2/algo-orders/opening"), [](const RecordedHttpRequest &request) {
        // HTX wants a symbol for conditional orders.
        return ScriptedHttpReply::json(payload(request.rawQuery.contains(QStringLiteral("symbol="))
                                                   ? "rest_v2_algo_orders_opening.json"
                                                   : "rest_v2_error_require_symbol.json"));
    });
    DebugCapture debug;
    const QList<QVariantMap> rows = run(htx->fetchSpotOpenOrders(credentials()));
    ASSERT_EQ(rows.size(), 3); // the plain order and HTX's two documented conditional ones
    const QVariantMap plain = rows[0];
    EXPECT_EQ(plain.value("orderId").toString(), QStringLiteral("357630527817871"));
    EXPECT_EQ(plain.value("algoId").toString(), plain.value("orderId").toString());
    EXPECT_EQ(plain.value("side").toString(), QStringLiteral("SELL"));
    EXPECT_EQ(plain.value("type").toString(), QStringLiteral("SELL-LIMIT"));
    EXPECT_EQ(plain.value("status").toString(), QStringLiteral("SUBMITTED"));
    EXPECT_EQ(plain.value("statusLabel").toString(), QStringLiteral("New"));
    EXPECT_EQ(plain.value("time").toLongLong(), 1630633835224);
    EXPECT_EQ(plain.value("htxHistoryTypeTab").toInt(), 0);
    const QVariantMap conditional = rows[1];
    EXPECT_EQ(conditional.value("clientOrderId").toString(), QStringLiteral("123"));
    EXPECT_EQ(conditional.value("side").toString(), QStringLiteral("BUY"));
    EXPECT_DOUBLE_EQ(conditional.value("triggerPrice").toDouble(), 0.1);
    EXPECT_TRUE(conditional.value("isAlgo").toBool());
    EXPECT_EQ(conditional.value("htxHistoryTypeTab").toInt(), 2);
    EXPECT_EQ(conditional.value("typeLabel").toString(), QStringLiteral("Conditional limit order"));

    const auto bySymbol = gets(QStringLiteral("/v2/algo-orders/opening"));
    ASSERT_EQ(bySymbol.size(), 2);
    EXPECT_EQ(bySymbol[1].query().queryItemValue("symbol"), QStringLiteral("btcusdt"));
    EXPECT_EQ(gets(QStringLiteral("/v1/order/openOrders"))[0].query().queryItemValue("account-id"),
              QStringLiteral("100009"));
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_TRUE(hasValidSignature(request)) << request.path.toStdString();
    EXPECT_FALSE(debug.contains(QStringLiteral("api error"))); // the refused account-wide query is expected

    // The account id is asked for once per key.
    run(htx->fetchSpotOpenOrders(credentials()));
    EXPECT_EQ(gets(QStringLiteral("/v1/account/accounts")).size(), 1);
}

TEST_F(HtxSpotListsTest, TheHistoryAsksPerChartSymbolAndKeepsOneRowPerOrder)
{
    config->chartSymbols.set({QStringLiteral("BTC/USDT"), QStringLiteral("btcusdt"), QStringLiteral("ETHUSDT")});
    routeSigned(rest, "GET", QStringLiteral("/v1/order/orders"), htx_rows::spotOrderHistoryOfTheTests());
    routeSigned(rest, "GET", QStringLiteral("/v2/algo-orders/history"), htx_rows::spotConditionalHistoryOfTheTests());
    const QList<QVariantMap> rows = run(htx->fetchSpotOrderHistory(credentials()));
    ASSERT_EQ(rows.size(), 3);
    const QVariantMap filled = byId(rows, "orderId", "357632718898330");
    EXPECT_EQ(filled.value("statusLabel").toString(), QStringLiteral("Filled"));
    EXPECT_DOUBLE_EQ(filled.value("quoteExecutedQty").toDouble(), 90);
    EXPECT_EQ(filled.value("time").toLongLong(), 1630633800000);
    const QVariantMap partial = byId(rows, "orderId", "357632718898332");
    EXPECT_EQ(partial.value("status").toString(), QStringLiteral("PARTIAL_CANCELED"));
    EXPECT_EQ(partial.value("statusLabel").toString(), QStringLiteral("Canceled"));
    const QVariantMap triggered = byId(rows, "orderId", "8888");
    EXPECT_EQ(triggered.value("statusLabel").toString(), QStringLiteral("Triggered"));
    EXPECT_EQ(triggered.value("algoSubType").toString(), QStringLiteral("TRIGGER"));

    // Two symbols (BTC/USDT and btcusdt are one), each with the three
    // conditional statuses.
    const auto plain = gets(QStringLiteral("/v1/order/orders"));
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0].query().queryItemValue("symbol"), QStringLiteral("btcusdt"));
    EXPECT_EQ(plain[0].rawQueryValue("states"), QStringLiteral("filled%2Cpartial-canceled%2Ccanceled"));
    EXPECT_EQ(plain[0].query().queryItemValue("size"), QStringLiteral("50"));
    EXPECT_EQ(plain[1].query().queryItemValue("symbol"), QStringLiteral("ethusdt"));
    const auto algo = gets(QStringLiteral("/v2/algo-orders/history"));
    ASSERT_EQ(algo.size(), 6);
    EXPECT_EQ(algo[2].query().queryItemValue("orderStatus"), QStringLiteral("triggered"));
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_TRUE(hasValidSignature(request)) << request.path.toStdString();
}

TEST_F(HtxSpotListsTest, FillsAreDedupedByTradeIdAndPricedFromTheirQuantity)
{
    routeSigned(rest, "GET", QStringLiteral("/v1/order/matchresults"), htx_rows::spotFillsOfTheTests());
    const QList<QVariantMap> rows = run(htx->fetchSpotTradeHistory(credentials()));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("tradeId").toString(), QStringLiteral("200001"));
    EXPECT_EQ(rows[0].value("time").toLongLong(), 1630633801500); // the later copy, at the first place
    EXPECT_DOUBLE_EQ(rows[0].value("quoteQty").toDouble(), 90);
    EXPECT_EQ(rows[0].value("feeAsset").toString(), QStringLiteral("btc"));
    EXPECT_EQ(rows[1].value("tradeId").toString(), QStringLiteral("300002"));
    EXPECT_EQ(rows[1].value("orderId").toString(), QStringLiteral("300002"));
    EXPECT_EQ(rows[1].value("type").toString(), QStringLiteral("SELL-MARKET"));
    EXPECT_EQ(rows[1].value("side").toString(), QStringLiteral("SELL"));
    EXPECT_DOUBLE_EQ(rows[1].value("quoteQty").toDouble(), 6);
    EXPECT_EQ(gets(QStringLiteral("/v1/order/matchresults")).size(), 1); // no chart symbols: one request
}

TEST_F(HtxSpotListsTest, AFailedRequestOrAMissingAccountFailsTheFetch)
{
    rest.route("GET", QStringLiteral("/v1/order/openOrders"), ScriptedHttpReply::json("{}", 500));
    DebugCapture debug;
    EXPECT_THROW(run(htx->fetchSpotOpenOrders(credentials())), std::exception);
    EXPECT_TRUE(debug.contains(QStringLiteral("HTX fetch spot openOrders error: ")));
    routeSigned(rest, "GET", QStringLiteral("/v1/order/matchresults"), payload("rest_error_login_required.json"));
    EXPECT_THROW(run(htx->fetchSpotTradeHistory(credentials())), AppError);
    EXPECT_TRUE(debug.contains(QStringLiteral("HTX fetch spot matchresults api error: HTX error: login-required")));

    rest.route("GET", QStringLiteral("/v1/account/accounts"),
               ScriptedHttpReply::json(payload("rest_error_login_required.json")));
    const ApiCredentials other{SecretText(QStringLiteral("other-key")), SecretText(kApiSecret), {}, {}, {}};
    EXPECT_THROW(run(htx->fetchSpotOrderHistory(other)), AppError);
    EXPECT_TRUE(gets(QStringLiteral("/v1/order/orders")).isEmpty());
}

} // namespace
