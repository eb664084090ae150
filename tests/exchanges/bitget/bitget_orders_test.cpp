#include "tests/exchanges/bitget/bitget_test_support.h"

#include "exchanges/bitget/orders/bitget_futures_adapter.h"
#include "exchanges/bitget/orders/bitget_spot_adapter.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace bitget_test;

const QString kPlaceOrder = QStringLiteral("/api/v2/mix/order/place-order");
const QString kSpotPlaceOrder = QStringLiteral("/api/v2/spot/trade/place-order");

// The Bitget order adapters against the harness recomputing "ACCESS-SIGN":
// the exact bodies they post, the re-posts that follow definite refusals, and
// the lookups by "clientOid" that settle posts whose outcome is unknown.
class BitgetOrdersTest : public BitgetHarness {
protected:
    static OrderAccount account(const QString &passphrase = kPassphrase)
    {
        return {BitGetService::platformName(), SecretText(kApiKey), SecretText(kApiSecret), SecretText(passphrase),
                QStringLiteral("id:1")};
    }

    static OrderRequest order(OrderMarketType market, OrderSide side, OrderTypeKind type, double quantity,
                              std::optional<double> price = std::nullopt, bool reduceOnly = false)
    {
        OrderRequest::Fields fields;
        fields.platform = BitGetService::platformName();
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = market;
        fields.side = side;
        fields.type = type;
        fields.quantity = quantity;
        fields.price = price;
        fields.reduceOnly = reduceOnly;
        fields.clientOrderId = QStringLiteral("cid-1");
        return OrderRequest(fields);
    }

    QList<QJsonObject> bodiesPostedTo(const QString &path) const
    {
        QList<QJsonObject> bodies;
        for (const RecordedHttpRequest &request : requestsTo(path)) {
            EXPECT_TRUE(hasValidSignature(request));
            bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    BitgetFuturesAdapter futures;
    BitgetSpotAdapter spot;
};

// Bitget's example reply gives "clientOid" and "orderId" one value; this one's
// order id is changed by hand so that the result shows it read the order id.
QByteArray placeOrderReplyWithOrderId(const QString &orderId)
{
    QJsonObject reply = QJsonDocument::fromJson(payload(QStringLiteral("rest_mix_order_place_order.json"))).object();
    QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    data.insert(QStringLiteral("orderId"), orderId);
    reply.insert(QStringLiteral("data"), data);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

TEST_F(BitgetOrdersTest, AFuturesLimitOrderPostsTheDocumentedBodySigned)
{
    rest.route("POST", kPlaceOrder,
               ScriptedHttpReply::json(placeOrderReplyWithOrderId(QStringLiteral("1098725683981475840"))));
    const OrderResult result = run(futures.submitOrder(account(), order(OrderMarketType::futures, OrderSide::buy,
                                                                        OrderTypeKind::limit, 0.002, 60000.5)));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.raw->value(QStringLiteral("orderId")).toString(), QStringLiteral("1098725683981475840"));

    const QList<RecordedHttpRequest> sent = requestsTo(kPlaceOrder);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(
        sent.first().body,
        R"({"clientOid":"cid-1","force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"limit",)"
        R"("price":"60000.5","productType":"USDT-FUTURES","side":"buy","size":"0.002","symbol":"BTCUSDT","tradeSide":"open"})");
    EXPECT_TRUE(hasValidSignature(sent.first()));
    EXPECT_EQ(sent.first().header("ACCESS-PASSPHRASE"), kPassphrase.toUtf8());
}

TEST_F(BitgetOrdersTest, MarginCoinsFollowTheProductType)
{
    EXPECT_EQ(BitgetFuturesAdapter::marginCoinOf(QStringLiteral("USDT-FUTURES"), QStringLiteral("BTCUSDT")),
              QStringLiteral("USDT"));
    EXPECT_EQ(BitgetFuturesAdapter::marginCoinOf(QStringLiteral("USDC-FUTURES"), QStringLiteral("BTCPERP")),
              QStringLiteral("USDC"));
    EXPECT_EQ(BitgetFuturesAdapter::marginCoinOf(QStringLiteral("COIN-FUTURES"), QStringLiteral("ETHUSD")),
              QStringLiteral("ETH"));
    EXPECT_EQ(BitgetFuturesAdapter::marginCoinOf(QStringLiteral("COIN-FUTURES"), QStringLiteral("BTCUSD_251226")),
              QStringLiteral("BTC"));
}

// A step's decimals are those of its 16-place text with the trailing zeros
// dropped ("0.1000000000000000" is 1, "1.1000000000000001" is 16), whether
// or not that text is written.
TEST_F(BitgetOrdersTest, StepDecimalsAreThoseOfTheSixteenPlaceText)
{
    const double steps[] = {0.1,
                            0.01,
                            0.001,
                            0.0001,
                            1e-5,
                            1e-8,
                            1e-10,
                            1e-16,
                            1e-17,
                            3e-17,
                            0.25,
                            0.005,
                            0.3,
                            0.1 + 0.2,
                            0.49999999999999994,
                            7.62939453125e-06,
                            0.5,
                            1.1,
                            2.5,
                            10};
    for (const double step : steps) {
        QString text = QString::number(step, 'f', 16);
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        const qsizetype point = text.indexOf(QLatin1Char('.'));
        const int expected = point < 0 || point == text.size() - 1 ? 0 : int(text.size() - point - 1);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(BitgetQuantize::decimalsFromStep(step), expected);
    }
}

TEST_F(BitgetOrdersTest, SizesFloorToTheContractGridExactlyOnIt)
{
    const QVariantMap meta{{"sizeMultiplier", "0.001"}, {"minTradeNum", "0.01"}};
    struct Case {
        double quantity;
        QString size;
    };
    const QList<Case> cases{
        {0.0159, QStringLiteral("0.015")},
        {0.0099, QStringLiteral("0")},
        {0.01, QStringLiteral("0.01")},
        {0.3, QStringLiteral("0.3")},               // 0.3 / 0.001 is 299.99999999999994 in binary
        {0.0149999999999, QStringLiteral("0.014")}, // below the grid point, however close: one step down
        {1e-12, QStringLiteral("0")},
    };
    const BitgetSymbolMeta contract = BitgetSymbolMeta::fromRow(meta, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quantity);
        EXPECT_EQ(BitgetQuantize::format(BitgetQuantize::futuresSize(contract, c.quantity)), c.size);
    }

    OrderRequest::Fields fields =
        order(OrderMarketType::futures, OrderSide::buy, OrderTypeKind::market, 0.0099).fields();
    fields.extra.insert(QStringLiteral("symbolMeta"), meta);
    const OrderResult refused = run(futures.submitOrder(account(), OrderRequest(fields)));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message.value_or(QString()),
              QStringLiteral(
                  "Exception: Bitget futures quantity is off the precision or below the minimum order quantity"));
    EXPECT_TRUE(requestsTo(kPlaceOrder).isEmpty());
}

// A closing sell in hedge mode names the long it closes; an account in one-way
// mode refuses that with 40774 and gets one re-post in the one-way form.
TEST_F(BitgetOrdersTest, OneWayRefusalGivesOneRepostWithoutTradeSide)
{
    rest.route("POST", kPlaceOrder,
               {ScriptedHttpReply::json(payload("rest_error_one_way_mode.json"), 400),
                ScriptedHttpReply::json(payload("rest_mix_order_place_order.json"))});
    const OrderResult result = run(
        futures.submitOrder(account(), order(OrderMarketType::futures, OrderSide::sell, OrderTypeKind::market, 0.01,
                                             std::nullopt, true)));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QList<QJsonObject> bodies = bodiesPostedTo(kPlaceOrder);
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0].value(QStringLiteral("side")).toString(), QStringLiteral("buy"));
    EXPECT_EQ(bodies[0].value(QStringLiteral("tradeSide")).toString(), QStringLiteral("close"));
    EXPECT_FALSE(bodies[1].contains(QStringLiteral("tradeSide")));
    EXPECT_EQ(bodies[1].value(QStringLiteral("side")).toString(), QStringLiteral("sell"));
    EXPECT_EQ(bodies[1].value(QStringLiteral("reduceOnly")).toString(), QStringLiteral("YES"));
    EXPECT_EQ(bodies[1].value(QStringLiteral("clientOid")).toString(), QStringLiteral("cid-1"));

    // A second 40774 is final: two posts at most for it.
    rest.clearRequests();
    rest.route("POST", kPlaceOrder, ScriptedHttpReply::json(payload("rest_error_one_way_mode.json"), 400));
    const OrderResult refused = run(
        futures.submitOrder(account(), order(OrderMarketType::futures, OrderSide::sell, OrderTypeKind::market, 0.01,
                                             std::nullopt, true)));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message.value_or(QString()).left(14), QStringLiteral("Bitget error: "));
    EXPECT_EQ(requestsTo(kPlaceOrder).size(), 2);
}

TEST_F(BitgetOrdersTest, ACheckScaleRefusalGivesOneRepostWithTheSizeCut)
{
    rest.route("POST", kPlaceOrder,
               {ScriptedHttpReply::json(
                    R"({"code":"40808","msg":"Parameter verification exception size checkScale=2","data":null})", 400),
                ScriptedHttpReply::json(payload("rest_mix_order_place_order.json"))});
    const OrderResult result = run(futures.submitOrder(account(), order(OrderMarketType::futures, OrderSide::buy,
                                                                        OrderTypeKind::market, 1.23456)));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QList<QJsonObject> bodies = bodiesPostedTo(kPlaceOrder);
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0].value(QStringLiteral("size")).toString(), QStringLiteral("1.23456"));
    EXPECT_EQ(bodies[1].value(QStringLiteral("size")).toString(), QStringLiteral("1.23"));
}

// Posts whose answer never came, or that Bitget refused as a repeated client
// id, are looked up by "clientOid" and never posted again.
TEST_F(BitgetOrdersTest, UnknownOutcomesAreReconciledByClientOidNeverResent)
{
    struct Case {
        const char *name;
        ScriptedHttpReply post;
        ScriptedHttpReply lookup;
        bool found;
    };
    const QList<Case> cases{
        {"dropped, found", ScriptedHttpReply::drop(), ScriptedHttpReply::json(payload("rest_mix_order_detail.json")),
         true},
        {"dropped, not found", ScriptedHttpReply::drop(),
         ScriptedHttpReply::json(payload("rest_error_order_not_exist.json"), 400), false},
        {"5xx, lookup fails", ScriptedHttpReply::json("{\"msg\":\"bad gateway\"}", 502),
         ScriptedHttpReply::json("{}", 503), false},
        {"duplicate clientOid, found",
         ScriptedHttpReply::json(R"({"code":"40786","msg":"Duplicate clientOid","data":null})", 400),
         ScriptedHttpReply::json(payload("rest_mix_order_detail.json")), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.clearRequests();
        rest.route("POST", kPlaceOrder, c.post);
        rest.route("GET", QStringLiteral("/api/v2/mix/order/detail"), c.lookup);
        const OrderResult result = run(futures.submitOrder(account(), order(OrderMarketType::futures, OrderSide::buy,
                                                                            OrderTypeKind::limit, 0.002, 60000.5)));
        EXPECT_EQ(result.success, c.found);
        EXPECT_TRUE(result.followsUnknownOutcome());
        EXPECT_EQ(result.raw->value(QStringLiteral("clientOrderId")).toString(), QStringLiteral("cid-1"));
        EXPECT_EQ(requestsTo(kPlaceOrder).size(), 1);
        const QList<RecordedHttpRequest> lookups = requestsTo(QStringLiteral("/api/v2/mix/order/detail"));
        ASSERT_EQ(lookups.size(), 1);
        EXPECT_EQ(lookups.first().rawQuery, QStringLiteral("clientOid=cid-1&productType=USDT-FUTURES&symbol=BTCUSDT"));
    }
}

TEST_F(BitgetOrdersTest, EveryOrderCarriesAClientOid)
{
    rest.route("POST", kSpotPlaceOrder, ScriptedHttpReply::json(payload("rest_spot_trade_place_order.json")));
    OrderRequest::Fields fields =
        order(OrderMarketType::spot, OrderSide::sell, OrderTypeKind::limit, 0.5, 100.25).fields();
    fields.clientOrderId.reset();
    const OrderResult result = run(spot.submitOrder(account(), OrderRequest(fields)));
    ASSERT_TRUE(result.success);
    const QJsonObject body = bodiesPostedTo(kSpotPlaceOrder).first();
    EXPECT_EQ(body.value(QStringLiteral("clientOid")).toString(), result.requestId.value_or(QString()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^bg_\\d+_\\d+$"))
                    .match(body.value(QStringLiteral("clientOid")).toString())
                    .hasMatch());
}

TEST_F(BitgetOrdersTest, ASpotMarketBuyIsSizedInTheQuoteCoin)
{
    rest.route("POST", kSpotPlaceOrder, ScriptedHttpReply::json(payload("rest_spot_trade_place_order.json")));
    OrderRequest::Fields fields = order(OrderMarketType::spot, OrderSide::buy, OrderTypeKind::market, 25).fields();
    fields.quantityUnit = OrderQuantityUnit::quote;
    ASSERT_TRUE(run(spot.submitOrder(account(), OrderRequest(fields))).success);
    EXPECT_EQ(
        requestsTo(kSpotPlaceOrder).first().body,
        R"({"clientOid":"cid-1","force":"gtc","orderType":"market","side":"buy","size":"25","symbol":"BTCUSDT"})");
}

// A spot limit price that falls off the tick grid to nothing is refused
// before any request, in the trader's language.
TEST_F(BitgetOrdersTest, ASpotLimitPriceOffTheTickGridIsRefusedWithoutARequest)
{
    OrderRequest::Fields fields = order(OrderMarketType::spot, OrderSide::buy, OrderTypeKind::limit, 0.5, 0.4).fields();
    fields.extra.insert(QStringLiteral("symbolMeta"), QVariantMap{{"priceStep", "1"}, {"sizeMultiplier", "0.0001"}});
    const OrderResult refused = run(spot.submitOrder(account(), OrderRequest(fields)));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message.value_or(QString()),
              QStringLiteral("Exception: Bitget spot limit price is off the symbol's precision"));
    EXPECT_TRUE(rest.requests().isEmpty());
}

TEST_F(BitgetOrdersTest, NoPassphraseMeansNoRequest)
{
    const OrderResult placed = run(
        futures.submitOrder(account(QString()),
                            order(OrderMarketType::futures, OrderSide::buy, OrderTypeKind::market, 1)));
    EXPECT_FALSE(placed.success);
    const QVariantMap cancelled = run(
        spot.cancelOrderByContext(account(QString()), {{"symbol", "BTCUSDT"}, {"orderId", "1"}}, *bitget));
    EXPECT_FALSE(cancelled.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(rest.requests().size(), 0);
}

// A cancel Bitget refuses is a failed reply with its reason whether the
// refusal came with status 200 or 400, never an escaping error.
TEST_F(BitgetOrdersTest, RefusedFuturesCancelIsAFailedReplyUnderAnyStatus)
{
    const QVariantMap row{{"symbol", "BTCUSDT"}, {"orderId", "1098725683981475840"}, {"productType", "USDT-FUTURES"}};
    for (int status : {200, 400}) {
        SCOPED_TRACE(status);
        rest.route("POST", QStringLiteral("/api/v2/mix/order/cancel-order"),
                   ScriptedHttpReply::json(payload("rest_error_cancel_order_not_exist.json"), status));
        const QVariantMap reply = run(futures.cancelOrderByContext(account(), row, *bitget));
        EXPECT_FALSE(reply.value(QStringLiteral("success")).toBool());
        EXPECT_EQ(reply.value(QStringLiteral("message")).toString(),
                  QStringLiteral("Bitget error: 40768 Order does not exist"));
    }
    EXPECT_EQ(
        rest.requests().last().body,
        R"({"marginCoin":"USDT","orderId":"1098725683981475840","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
}

} // namespace
