// OKX spot orders: exact bodies and the checks made before sending.
#include "exchange/okx/okx_test_support.h"

#include "common/services/okx/order/spot_adapter.h"

namespace {

using namespace okx_test;

OrderRequest::Fields spotFields(OrderTypeKind type)
{
    return {.platform = QStringLiteral("OKX"),
            .symbol = QStringLiteral("BTC-USDT"),
            .marketType = OrderMarketType::spot,
            .side = OrderSide::buy,
            .type = type,
            .quantity = 0.5,
            .price = 42000.5,
            .triggerPrice = 40500,
            .clientOrderId = QStringLiteral("cid-7")};
}

TEST(OkxSpotPayload, BodiesAreExactBytes)
{
    auto quoteBuy = spotFields(OrderTypeKind::market);
    quoteBuy.quantity = 100;
    quoteBuy.quantityUnit = OrderQuantityUnit::quote;
    auto ioc = spotFields(OrderTypeKind::limit);
    ioc.timeInForce = QStringLiteral("IOC");
    auto stopLimit = spotFields(OrderTypeKind::limitStopLoss);
    stopLimit.side = OrderSide::sell;
    struct Case {
        const char *name;
        OrderRequest::Fields fields;
        const char *body;
    };
    for (const Case &c : {
             Case{"limit", spotFields(OrderTypeKind::limit),
                  R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"limit","sz":"0.5","px":"42000.5","clOrdId":"cid7"})"},
             Case{"quote-sized market buy", quoteBuy,
                  R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"100","tgtCcy":"quote_ccy","clOrdId":"cid7"})"},
             Case{"ioc", ioc,
                  R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"ioc","sz":"0.5","px":"42000.5","clOrdId":"cid7"})"},
             Case{"stop limit as trigger", stopLimit,
                  R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"trigger","sz":"0.5","triggerPx":"40500",)"
                  R"("orderPx":"42000.5","triggerPxType":"last","algoClOrdId":"cid7"})"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OkxJson::compact(OkxSpotAdapter::buildOrderArgs(OrderRequest(c.fields), QStringLiteral("r"))).toStdString(), c.body);
    }
}

TEST(OkxSpotSizing, GridAndMinimumsApplyBeforeSending)
{
    auto fields = spotFields(OrderTypeKind::limit);
    fields.quantity = 0.7;
    fields.price = 65000.27;
    fields.extra = {{"symbolMeta", QVariantMap{{"tickSz", "0.1"}, {"lotSz", "0.1"}, {"minSz", "0.1"}, {"minNotional", "5"}}}};
    OrderRequest request(fields);
    EXPECT_FALSE(OkxSpotAdapter::applySymbolMeta(request).has_value());
    EXPECT_EQ(request.extra().value(QStringLiteral("okxFormattedSz")).toString(), QStringLiteral("0.7"));
    EXPECT_EQ(request.extra().value(QStringLiteral("okxFormattedPx")).toString(), QStringLiteral("65000.2"));

    fields.quantity = 0.1;
    fields.price = 40;
    OrderRequest tooSmall(fields);
    EXPECT_TRUE(OkxSpotAdapter::applySymbolMeta(tooSmall).has_value());
}

class OkxSpotAdapterTest : public OkxHarness {};

TEST_F(OkxSpotAdapterTest, MinimumNotionalIsRefusedBeforeSending)
{
    auto fields = spotFields(OrderTypeKind::limit);
    fields.quantity = 0.1;
    fields.price = 40;
    fields.extra = {{"symbolMeta", QVariantMap{{"tickSz", "0.1"}, {"lotSz", "0.1"}, {"minSz", "0.1"}, {"minNotional", "5"}}}};
    OkxSpotAdapter adapter;
    const OrderAccount account{QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase), QStringLiteral("id:1")};
    const OrderResult result = run(adapter.submitOrder(account, OrderRequest(fields)));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(rest.requests().isEmpty());
}

} // namespace
