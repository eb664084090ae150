// OKX swap orders: the exact bodies sent, sizing on the contract grid,
// placement and cancels against the harness's REST server.
#include "tests/exchanges/okx/okx_test_support.h"

#include "core/i18n/translation.h"
#include "core/trading/trade_line_rule_support.h"
#include "exchanges/okx/orders/okx_futures_adapter.h"
#include "exchanges/okx/orders/okx_local_rows.h"
#include "exchanges/okx/orders/okx_order_format.h"

namespace {

using namespace okx_test;

OrderRequest swapOrder(OrderTypeKind type, QVariantMap extra = {}, std::optional<QString> clientId = std::nullopt)
{
    return OrderRequest({.platform = QStringLiteral("OKX"),
                         .symbol = QStringLiteral("BTC-USDT-SWAP"),
                         .marketType = OrderMarketType::futures,
                         .side = OrderSide::buy,
                         .type = type,
                         .quantity = 3,
                         .price = 42000.5,
                         .triggerPrice = 40500,
                         .clientOrderId = clientId,
                         .extra = extra});
}

QString bodyOf(const OrderRequest &request)
{
    return QString::fromUtf8(OkxFuturesAdapter::buildOrderArgs(request, QStringLiteral("OKX-1-7")));
}

TEST(OkxSwapPayload, BodiesAreExactBytes)
{
    const QVariantMap tpSl{{"tp_trigger_price", 45000}, {"sl_trigger_price", "40000"}, {"positionSide", "LONG"}};
    struct Case {
        const char *name;
        OrderRequest request;
        const char *body;
    };
    const std::vector<Case> cases = {
        {"limit with attached tp/sl, request-id client id", swapOrder(OrderTypeKind::limit, tpSl),
         R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"limit","sz":"3","px":"42000.5",)"
         R"("attachAlgoOrds":[{"tpOrdPx":"45000","tpOrdKind":"limit","slTriggerPx":"40000","slOrdPx":"-1",)"
         R"("slTriggerPxType":"last","attachAlgoClOrdId":"OKX17att"}],"posSide":"long","clOrdId":"lmOKX17"})"},
        {"market with attached tp/sl fires at market",
         swapOrder(OrderTypeKind::market, tpSl, QStringLiteral("lm_otsl_1")),
         R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"market","sz":"3",)"
         R"("attachAlgoOrds":[{"tpTriggerPx":"45000","tpOrdPx":"-1","tpTriggerPxType":"last","slTriggerPx":"40000",)"
         R"("slOrdPx":"-1","slTriggerPxType":"last","attachAlgoClOrdId":"lmotsl1att"}],"posSide":"long","clOrdId":"lmotsl1"})"},
        {"trigger kind keeps the limit price twice",
         swapOrder(OrderTypeKind::limitStopLoss, {{"okxOrderKind", " trigger "}}),
         R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"trigger","sz":"3","px":"42000.5",)"
         R"("triggerPx":"40500","orderPx":"42000.5","triggerPxType":"last","algoClOrdId":"lmOKX17"})"},
        {"fok replaces the limit type", OrderRequest([] {
             auto fields = swapOrder(OrderTypeKind::limit).fields();
             fields.timeInForce = QStringLiteral(" FOK ");
             fields.reduceOnly = false;
             return fields;
         }()),
         R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"fok","sz":"3","px":"42000.5",)"
         R"("reduceOnly":false,"clOrdId":"lmOKX17"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bodyOf(c.request).toStdString(), c.body);
    }

    auto fields = swapOrder(OrderTypeKind::marketStopLoss, {{"algoOrderType", "STOP_MARKET"},
                                                            {"triggerPriceType", "MARK"},
                                                            {"clientAlgoId", "lm_tpsl_x_sl"}})
                      .fields();
    fields.reduceOnly = true;
    fields.side = OrderSide::sell;
    EXPECT_EQ(
        bodyOf(OrderRequest(fields)).toStdString(),
        R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"sell","ordType":"conditional","sz":"3",)"
        R"("slTriggerPx":"40500","slOrdPx":"-1","slTriggerPxType":"mark","reduceOnly":true,"algoClOrdId":"lmtpslxsl"})");
    fields.extra.insert(QStringLiteral("algoOrderType"), QStringLiteral("TAKE_PROFIT_MARKET"));
    EXPECT_TRUE(bodyOf(OrderRequest(fields))
                    .contains(QLatin1String(R"("tpTriggerPx":"40500","tpOrdPx":"-1","tpTriggerPxType":"mark")")));
}

TEST(OkxSwapPayload, StopOrderWithoutAnyIdGetsOneFromTheRequestId)
{
    const QString body = bodyOf(swapOrder(OrderTypeKind::marketStopLoss));
    EXPECT_TRUE(body.contains(QLatin1String(R"("algoClOrdId":"lmOKX17")"))) << body.toStdString();
}

TEST(OkxSwapPayload, ClientIdsKeepLettersAndDigitsAndTheLast32)
{
    EXPECT_EQ(OkxOrderFormat::normalizeClientOrderId(QStringLiteral("lm_otsl_17000_sl")),
              QStringLiteral("lmotsl17000sl"));
    EXPECT_EQ(OkxOrderFormat::normalizeClientOrderId(QStringLiteral("a").repeated(8)
                                                     + QStringLiteral("b").repeated(32)),
              QStringLiteral("b").repeated(32));
    EXPECT_EQ(OkxOrderFormat::normalizeClientOrderId(QStringLiteral("-_-")), QString());
}

TEST(OkxSwapPayload, MissingPricesAreRefusedBeforeSending)
{
    auto fields = swapOrder(OrderTypeKind::limitStopLoss).fields();
    fields.price = 0;
    fields.triggerPrice.reset();
    EXPECT_THROW(OkxFuturesAdapter::buildOrderArgs(OrderRequest(fields), QStringLiteral("r")), AppError);
    fields = swapOrder(OrderTypeKind::marketStopLoss).fields();
    fields.triggerPrice.reset();
    EXPECT_THROW(OkxFuturesAdapter::buildOrderArgs(OrderRequest(fields), QStringLiteral("r")), AppError);
}

TEST(OkxStepGrid, ValuesOnTheGridStayAndOthersFloor)
{
    struct Case {
        double value, step;
        const char *text;
    };
    for (const Case &c : {Case{0.7, 0.1, "0.7"}, Case{2.3, 0.1, "2.3"}, Case{65000.27, 0.1, "65000.2"},
                          Case{65000, 0.5, "65000"}, Case{0.012345, 0.0001, "0.0123"}, Case{12.3, 1, "12"},
                          Case{0.3, 0.1, "0.3"}, Case{1e-7, 1e-8, "0.0000001"}, Case{5.5, 0, "5.5"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OkxOrderFormat::formatByStep(c.value, c.step).toStdString(), c.text);
    }
    EXPECT_EQ(OkxOrderFormat::decimalPlaces(1e-7), 7);
    EXPECT_EQ(OkxOrderFormat::decimalPlaces(0.01), 2);
    EXPECT_EQ(OkxOrderFormat::decimalPlaces(1), 0);
}

TEST(OkxInstrumentIds, OneQuoteListLongestFirst)
{
    using OkxOrderFormat::resolveInstId;
    EXPECT_EQ(resolveInstId(QStringLiteral("btcusdt"), true), QStringLiteral("BTC-USDT-SWAP"));
    EXPECT_EQ(resolveInstId(QStringLiteral("BTCFDUSD"), false), QStringLiteral("BTC-FDUSD"));
    EXPECT_EQ(resolveInstId(QStringLiteral("ETHBTC"), false), QStringLiteral("ETH-BTC"));
    EXPECT_EQ(resolveInstId(QStringLiteral("BTC-USDT"), true), QStringLiteral("BTC-USDT-SWAP"));
    EXPECT_EQ(resolveInstId(QStringLiteral("BTC-USDT-PERP"), true), QStringLiteral("BTC-USDT-PERP"));
    EXPECT_EQ(resolveInstId(QStringLiteral("FOO"), true), QStringLiteral("FOO"));
}

TEST(OkxSwapSizing, BaseQuantitiesBecomeContractsOnTheLotGrid)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    OkxSymbolMeta meta;
    meta.tickSz = 0.1;
    meta.lotSz = 1;
    meta.minSz = 1;
    meta.ctVal = 0.01;
    meta.ctValCcy = QStringLiteral("BTC");
    auto fields = swapOrder(OrderTypeKind::limit).fields();
    fields.quantity = 0.123;
    fields.price = 65000.27;
    const OrderRequest sized = OkxFuturesAdapter::applySymbolMeta(meta, OrderRequest(fields));
    EXPECT_EQ(sized.extra().value(QStringLiteral("okxFormattedSz")).toString(), QStringLiteral("12"));
    EXPECT_EQ(sized.extra().value(QStringLiteral("okxFormattedPx")).toString(), QStringLiteral("65000.2"));

    // Quantities whose binary quotient falls just short of the contract count.
    for (const auto &[base, contracts] : {std::pair{0.29, 29.0}, std::pair{0.57, 57.0}, std::pair{1.13, 113.0}}) {
        fields.quantity = base;
        EXPECT_EQ(OkxFuturesAdapter::applySymbolMeta(meta, OrderRequest(fields)).quantity(), contracts) << base;
    }

    fields.quantity = 0.004;
    EXPECT_EQ(OkxFuturesAdapter::applySymbolMeta(meta, OrderRequest(fields)).quantity(), 0.0);
    EXPECT_EQ(OkxFuturesAdapter::minimumSizeMessage(meta),
              QStringLiteral("Quantity is too small, OKX minimum order is 1.0 contracts (about 0.01 BTC)"));

    // Lots of 0.1: 2.3 contracts stay 2.3.
    meta.lotSz = 0.1;
    meta.minSz = 0.1;
    fields.quantity = 2.3;
    fields.extra.insert(QStringLiteral("okxQuantityInContract"), true);
    EXPECT_EQ(OkxFuturesAdapter::applySymbolMeta(meta, OrderRequest(fields))
                  .extra()
                  .value(QStringLiteral("okxFormattedSz"))
                  .toString(),
              QStringLiteral("2.3"));

    // Inverse swaps count contracts in the quote: 0.5 BTC at 60000 / 100 USD = 300.
    meta = {};
    meta.tickSz = 0.1;
    meta.lotSz = 1;
    meta.minSz = 1;
    meta.ctVal = 100;
    meta.ctValCcy = QStringLiteral("USD");
    fields = swapOrder(OrderTypeKind::limit).fields();
    fields.symbol = QStringLiteral("BTC-USD-SWAP");
    fields.quantity = 0.5;
    fields.price = 60000;
    EXPECT_EQ(OkxFuturesAdapter::applySymbolMeta(meta, OrderRequest(fields)).quantity(), 300.0);
}

class OkxSwapAdapter : public OkxHarness {
protected:
    OrderAccount account() const
    {
        return {QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase),
                QStringLiteral("id:1")};
    }

    void SetUp() override
    {
        OkxHarness::SetUp();
        rest.route("GET", QStringLiteral("/api/v5/account/config"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_account_config.json"))));
        rest.route("POST", QStringLiteral("/api/v5/trade/order"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_order.json"))));
    }

    OrderRequest baseOrder(double quantity, bool withMeta = true) const
    {
        QVariantMap extra;
        if (withMeta)
            extra.insert(QStringLiteral("symbolMeta"), QVariantMap{{"tickSz", "0.1"},
                                                                   {"lotSz", "1"},
                                                                   {"minSz", "1"},
                                                                   {"ctVal", "0.01"},
                                                                   {"ctValCcy", "BTC"}});
        return OrderRequest({.platform = QStringLiteral("OKX"),
                             .symbol = QStringLiteral("BTCUSDT"),
                             .marketType = OrderMarketType::futures,
                             .type = OrderTypeKind::limit,
                             .quantity = quantity,
                             .price = 65000.27,
                             .clientOrderId = QStringLiteral("cid-1"),
                             .extra = extra});
    }

    QList<RecordedHttpRequest> posts(const QString &path) const
    {
        QList<RecordedHttpRequest> found;
        for (const RecordedHttpRequest &request : requestsTo(path))
            if (request.method == "POST")
                found << request;
        return found;
    }

    OkxFuturesAdapter adapter;
};

TEST_F(OkxSwapAdapter, PlacesASignedOrderInContractsWithThePositionSide)
{
    DebugCapture capture;
    const OrderResult result = run(adapter.submitOrder(account(), baseOrder(0.123)));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const auto sent = posts(QStringLiteral("/api/v5/trade/order"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(hasValidSign(sent.first()));
    EXPECT_EQ(sent.first().body.toStdString(),
              R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","side":"buy","ordType":"limit","sz":"12","px":"65000.2",)"
              R"("posSide":"long","clOrdId":"cid1"})");
    EXPECT_FALSE(capture.contains(kApiSecret));
    EXPECT_FALSE(capture.contains(kPassphrase));
    EXPECT_FALSE(capture.contains(QString::fromLatin1(sent.first().header("OK-ACCESS-SIGN"))));

    // The position mode is read once and kept.
    run(adapter.submitOrder(account(), baseOrder(0.123)));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v5/account/config")).size(), 1);
}

TEST_F(OkxSwapAdapter, TooSmallOrMetadataLessOrdersNeverLeave)
{
    // The refusal reads in the trader's language.
    for (const auto &[locale, text] :
         {std::pair{"en_US", "Quantity is too small, OKX minimum order is 1.0 contracts (about 0.01 BTC)"},
          std::pair{"zh_CN", "数量过小, 最小下单为 1.0 张(约 0.01 BTC)"}}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        const OrderResult small = run(adapter.submitOrder(account(), baseOrder(0.004)));
        EXPECT_FALSE(small.success);
        EXPECT_EQ(small.message.value_or(QString()), QString::fromUtf8(text)) << locale;
    }

    // A fresh adapter has no cached rules for the instrument.
    OkxFuturesAdapter fresh;
    const OrderResult noMeta = run(fresh.submitOrder(account(), baseOrder(0.5, false)));
    EXPECT_FALSE(noMeta.success);
    EXPECT_EQ(noMeta.message.value_or(QString()), i18n(QStringLiteral("okx_swap_order_missing_instrument_rules")));
    EXPECT_TRUE(posts(QStringLiteral("/api/v5/trade/order")).isEmpty());

    // Stated in contracts, the quantity goes as it is.
    auto fields = baseOrder(2, false).fields();
    fields.extra.insert(QStringLiteral("okxQuantityInContract"), true);
    ASSERT_TRUE(run(fresh.submitOrder(account(), OrderRequest(fields))).success);
    EXPECT_TRUE(posts(QStringLiteral("/api/v5/trade/order")).first().body.contains(R"("sz":"2","px":"65000.27")"));
}

TEST_F(OkxSwapAdapter, PositionSideRefusalDropsTheCachedMode)
{
    rest.route(
        "POST", QStringLiteral("/api/v5/trade/order"),
        ScriptedHttpReply::json(
            R"({"code":"1","msg":"All operations failed","data":[{"sCode":"51000","sMsg":"Parameter posSide error"}]})"));
    const OrderResult refused = run(adapter.submitOrder(account(), baseOrder(0.123)));
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.message.value_or(QString()).contains(QLatin1String("Parameter posSide error")));
    run(adapter.submitOrder(account(), baseOrder(0.123)));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v5/account/config")).size(), 2);
}

TEST_F(OkxSwapAdapter, ServerErrorIsReconciledByClientIdAndNeverResent)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/order"),
               ScriptedHttpReply::json(R"({"code":"50001","msg":"busy"})", 503));
    rest.route("GET", QStringLiteral("/api/v5/trade/order"),
               ScriptedHttpReply::json(payload(QStringLiteral("rest_error_order_not_exist.json"))));
    const OrderResult result = run(adapter.submitOrder(account(), baseOrder(0.123)));
    EXPECT_TRUE(result.isOutcomeUnknown());
    EXPECT_EQ(posts(QStringLiteral("/api/v5/trade/order")).size(), 1);
    const auto lookups = requestsTo(QStringLiteral("/api/v5/trade/order"));
    ASSERT_EQ(lookups.size(), 2);
    EXPECT_EQ(lookups.last().rawQuery, QStringLiteral("clOrdId=cid1&instId=BTC-USDT-SWAP"));
    EXPECT_TRUE(hasValidSign(lookups.last()));
}

TEST_F(OkxSwapAdapter, LostStopOrderIsLookedUpAsAnAlgoOrder)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/order-algo"), ScriptedHttpReply::drop());
    rest.route(
        "GET", QStringLiteral("/api/v5/trade/order-algo"),
        ScriptedHttpReply::json(
            R"({"code":"0","msg":"","data":[{"algoId":"681096944655273984","algoClOrdId":"cid1","state":"live"}]})"));
    auto fields = baseOrder(0.123).fields();
    fields.type = OrderTypeKind::marketStopLoss;
    fields.triggerPrice = 60000;
    const OrderResult result = run(adapter.submitOrder(account(), OrderRequest(fields)));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.followsUnknownOutcome());
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v5/trade/order-algo")).last().rawQuery,
              QStringLiteral("algoClOrdId=cid1"));
    EXPECT_EQ(posts(QStringLiteral("/api/v5/trade/order-algo")).size(), 1);
}

TEST_F(OkxSwapAdapter, AConditionalStopAcceptedOverRestShowsAtOnceAsAnOpenOrder)
{
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    rest.route(
        "POST", QStringLiteral("/api/v5/trade/order-algo"),
        ScriptedHttpReply::json(
            R"({"code":"0","msg":"","data":[{"algoId":"681096944655273984","algoClOrdId":"cid1","sCode":"0","sMsg":""}]})"));
    auto fields = baseOrder(0.123).fields();
    fields.type = OrderTypeKind::marketStopLoss;
    fields.side = OrderSide::sell;
    fields.reduceOnly = true;
    fields.triggerPrice = 60000.27;
    ASSERT_TRUE(run(adapter.submitOrder(account(), OrderRequest(fields))).success);
    ASSERT_EQ(orders.futuresOpenOrders.value().size(), 1);
    const QVariantMap row = orders.futuresOpenOrders.value().first();
    EXPECT_EQ(row.value("type").toString(), QStringLiteral("CONDITIONAL"));
    EXPECT_EQ(row.value("status").toString(), QStringLiteral("LIVE"));
    EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("681096944655273984"));
    EXPECT_EQ(row.value("clientAlgoId").toString(), QStringLiteral("cid1"));
    EXPECT_EQ(row.value("symbol").toString(), QStringLiteral("BTC-USDT-SWAP"));
    EXPECT_EQ(row.value("marginCoin").toString(), QStringLiteral("USDT"));
    EXPECT_EQ(row.value("accountKey").toString(), QStringLiteral("id:1"));
    EXPECT_DOUBLE_EQ(row.value("stopLossPrice").toDouble(), 60000.2);
    EXPECT_DOUBLE_EQ(row.value("takeProfitPrice").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(row.value("qty").toDouble(), 12.0);
    // Its type shows in the UI's language and is recognised by its language-free key.
    EXPECT_EQ(row.value("typeLabel").toString(), QStringLiteral("TP/SL"));
    EXPECT_EQ(row.value("typeKey").toString(), TradeLineRuleSupport::tpSlTypeKey());
    EXPECT_TRUE(TradeLineRuleSupport::isTpSlTypedRow(row));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(buildOkxSwapTpSlRow(QStringLiteral("id:1"), OrderRequest(fields), {}, false, QStringLiteral("cross"))
                  .value("typeLabel")
                  .toString(),
              QStringLiteral("止盈止损"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    // A trigger order relies on the refresh: no row.
    fields.extra.insert(QStringLiteral("okxOrderKind"), QStringLiteral("TRIGGER"));
    fields.clientOrderId = QStringLiteral("cid-2");
    ASSERT_TRUE(run(adapter.submitOrder(account(), OrderRequest(fields))).success);
    EXPECT_EQ(orders.futuresOpenOrders.value().size(), 1);
}

TEST_F(OkxSwapAdapter, AlgoRowCancelsWithOneCancelAlgosPost)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/cancel-algos"),
               ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_cancel_algos.json"))));
    const QVariantMap reply = run(
        adapter.cancelOrderByContext(account(), {{"symbol", "BTC-USDT-SWAP"}, {"algoId", "123"}, {"isAlgo", true}},
                                     *okx));
    EXPECT_TRUE(reply.value(QStringLiteral("success")).toBool());
    const auto sent = posts(QStringLiteral("/api/v5/trade/cancel-algos"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().body.toStdString(), R"([{"instId":"BTC-USDT-SWAP","algoId":"123"}])");
    EXPECT_TRUE(hasValidSign(sent.first()));
    EXPECT_TRUE(ws.frames().isEmpty());
}

TEST_F(OkxSwapAdapter, VanishedOrderIsCancelledOnlyWhenOkxSaysSo)
{
    rest.route("POST", QStringLiteral("/api/v5/trade/cancel-order"), ScriptedHttpReply::json(cancelRefused()));
    const QVariantMap row{{"symbol", "BTC-USDT-SWAP"}, {"orderId", "312269865356374016"}};
    struct Case {
        const char *lookup;
        QByteArray reply;
        bool success;
    };
    for (const Case &c : {Case{"canceled", orderDetailsOfTheTests("canceled"), true},
                          Case{"filled", orderDetailsOfTheTests("filled"), false},
                          Case{"not found", payload(QStringLiteral("rest_error_order_not_exist.json")), false}}) {
        SCOPED_TRACE(c.lookup);
        rest.route("GET", QStringLiteral("/api/v5/trade/order"), ScriptedHttpReply::json(c.reply));
        const QVariantMap reply = run(adapter.cancelOrderByContext(account(), row, *okx));
        EXPECT_EQ(reply.value(QStringLiteral("success")).toBool(), c.success);
        if (!c.success)
            EXPECT_FALSE(reply.value(QStringLiteral("message")).toString().isEmpty());
    }
    EXPECT_EQ(posts(QStringLiteral("/api/v5/trade/cancel-order")).first().body.toStdString(),
              R"({"instId":"BTC-USDT-SWAP","ordId":"312269865356374016"})");
}

} // namespace
