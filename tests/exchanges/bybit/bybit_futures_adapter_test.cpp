// The Bybit futures order adapter against the harness's trade socket and
// REST routes: the login, the exact order message, sizing, the roads an
// order takes (socket, REST only when the frame never left, lookup by
// "orderLinkId" when its answer was lost), close confirmation and cancels.
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/storage/database_service.h"
#include "core/storage/secrets/credential_cipher.h"
#include "core/storage/secrets/master_key_provider.h"
#include "core/storage/sqlite_database.h"
#include "exchanges/bybit/orders/bybit_futures_adapter.h"
#include "exchanges/bybit/orders/bybit_position_tp_sl_operations.h"
#include "tests/exchanges/bybit/bybit_trade_test_support.h"

#include <cmath>
#include <limits>

namespace {

using namespace bybit_test;
using Reply = BybitTradeVenue::Reply;

OrderRequest futuresOrder(OrderTypeKind type, OrderSide side, double quantity, OrderRequest::Fields extra = {})
{
    OrderRequest::Fields fields = std::move(extra);
    fields.platform = QStringLiteral("ByBit");
    if (fields.symbol.isEmpty())
        fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::futures;
    fields.side = side;
    fields.type = type;
    fields.quantity = quantity;
    if (!fields.mode)
        fields.mode = QStringLiteral("USDT");
    return OrderRequest(std::move(fields));
}

BybitSymbolMeta btcMeta()
{
    return BybitSymbolMeta{0.001, 0.001, 0.1, std::nullopt, std::nullopt};
}

class BybitFuturesAdapterTest : public BybitTradeHarness<BybitFuturesAdapter> {
protected:
    // For roads that wait out a silence: the socket is logged in first (its
    // 3 s reply wait must not be skipped), then the clock moves a second
    // every 5 ms while the task runs, so every wait ends soon.
    template <class Start>
    auto advancing(Start start)
    {
        runTask(adapter.warmupConnection(account, OrderMarketType::futures));
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [this] { clock->advance(std::chrono::seconds(1)); });
        ticker.start(5);
        return runTask(start(), std::chrono::seconds(10));
    }

    QList<RecordedWsFrame> orderFrames() const
    {
        QList<RecordedWsFrame> frames;
        for (const RecordedWsFrame &frame : ws.frames())
            if (frame.json().value("op").toString() == QLatin1String("order.create"))
                frames.append(frame);
        return frames;
    }
};

TEST_F(BybitFuturesAdapterTest, AMarketBuyCrossesTheSocketAsBybitDocumentsIt)
{
    const OrderResult result = submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QList<RecordedWsFrame> frames = orderFrames();
    ASSERT_EQ(frames.size(), 1);
    const QString linkId = frames[0].json().value("args").toArray()[0].toObject().value("orderLinkId").toString();
    EXPECT_EQ(
        BybitTradeVenue::firstArgumentText(frames[0]),
        R"({"category":"linear","symbol":"BTCUSDT","side":"Buy","orderType":"Market","qty":"0.01","orderLinkId":")"
            + linkId.toUtf8() + "\"}");
    // The generated id keeps to Bybit's alphabet and length.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{1,36}$")).match(linkId).hasMatch())
        << linkId.toStdString();
    // The frame: reqId, header with timestamp and window, op, args.
    const QJsonObject message = frames[0].json();
    EXPECT_TRUE(frames[0].text.startsWith(QStringLiteral("{\"reqId\":")));
    EXPECT_EQ(message.value("header").toObject().value("X-BAPI-RECV-WINDOW").toString(), QStringLiteral("5000"));
    EXPECT_EQ(message.value("header").toObject().value("X-BAPI-TIMESTAMP").toString(), QString::number(clock->nowMs()));
    // One login came first; its signature was checked by the venue.
    EXPECT_EQ(venue->authRequests, 1);
    EXPECT_EQ(ws.frames().first().json().value("op").toString(), QStringLiteral("auth"));
    EXPECT_EQ(result.raw->value(QStringLiteral("normalizedQuantity")).toDouble(), 0.01);
}

// With our clock 5 s ahead of Bybit's (Bybit refuses a timestamp 1 s ahead),
// the login's expiry and the order's timestamp come from Bybit's clock.
TEST_F(BybitFuturesAdapterTest, TheLoginAndTheOrderCarryBybitsClock)
{
    learnServerClockBehindBy(5'000);
    const qint64 serverMs = clock->nowMs() - 5'000;
    ASSERT_TRUE(submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01)).success);
    const QList<QJsonObject> logins = venue->framesWithOp(QStringLiteral("auth"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].value("args").toArray()[1].toInteger(), serverMs + 10'000);
    const QList<RecordedWsFrame> frames = orderFrames();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].json().value("header").toObject().value("X-BAPI-TIMESTAMP").toString(),
              QString::number(serverMs));
}

TEST_F(BybitFuturesAdapterTest, PricesAndTriggersAreWrittenAsBybitReadsThem)
{
    OrderRequest::Fields limit;
    limit.price = 65000.0;
    limit.clientOrderId = QStringLiteral("cid-1");
    EXPECT_EQ(
        BybitFuturesAdapter::buildOrderJson(futuresOrder(OrderTypeKind::limit, OrderSide::sell, 0.01, limit)),
        R"({"category":"linear","symbol":"BTCUSDT","side":"Sell","orderType":"Limit","qty":"0.01","price":"65000","orderLinkId":"cid-1"})");

    struct Case {
        OrderSide side;
        std::optional<double> reference;
        QVariantMap extra;
        int direction;
        QString triggerBy;
    };
    const QList<Case> cases{
        {OrderSide::buy, 65000.0, {}, 1, "LastPrice"},
        {OrderSide::buy, 75000.0, {}, 2, "LastPrice"},
        {OrderSide::buy, std::nullopt, {}, 1, "LastPrice"},
        {OrderSide::sell, std::nullopt, {{"triggerPriceType", "MARK"}}, 2, "MarkPrice"},
        {OrderSide::buy, 65000.0, {{"bybitTriggerDirection", "2"}}, 2, "LastPrice"},
    };
    for (const Case &c : cases) {
        OrderRequest::Fields fields;
        fields.triggerPrice = 70000.0;
        fields.referencePrice = c.reference;
        fields.extra = c.extra;
        const QJsonObject order = QJsonDocument::fromJson(
                                      BybitFuturesAdapter::buildOrderJson(
                                          futuresOrder(OrderTypeKind::marketStopLoss, c.side, 0.01, fields)))
                                      .object();
        EXPECT_EQ(order.value("triggerDirection").toInt(), c.direction);
        EXPECT_EQ(order.value("triggerBy").toString(), c.triggerBy);
        EXPECT_EQ(order.value("triggerPrice").toString(), QStringLiteral("70000"));
        EXPECT_FALSE(order.contains("price"));
    }

    OrderRequest::Fields hedged;
    hedged.reduceOnly = false;
    hedged.extra = {{"tp_trigger_price", 70000}, {"positionSide", "long"}};
    const QJsonObject order = QJsonDocument::fromJson(
                                  BybitFuturesAdapter::buildOrderJson(
                                      futuresOrder(OrderTypeKind::market, OrderSide::buy, 1, hedged)))
                                  .object();
    EXPECT_EQ(order.value("tpslMode").toString(), QStringLiteral("Full"));
    EXPECT_EQ(order.value("takeProfit").toString(), QStringLiteral("70000"));
    EXPECT_FALSE(order.contains("stopLoss"));
    EXPECT_EQ(order.value("positionIdx").toInt(), 1);
    EXPECT_EQ(order.value("reduceOnly").toBool(true), false);
    EXPECT_EQ(order.value("qty").toString(), QStringLiteral("1"));
}

TEST_F(BybitFuturesAdapterTest, SizingPutsQuantitiesAndPricesOnTheGrid)
{
    const std::optional<BybitSymbolMeta> meta = btcMeta();
    struct Case {
        double quantity;
        bool reduceOnly;
        double expected;
    };
    for (const Case &c : QList<Case>{{0.0157, false, 0.015},
                                     {0.0157, true, 0.016},
                                     {0.0004, false, 0.0},
                                     {0.0004, true, 0.001},
                                     {0.3, false, 0.3},
                                     {0.57, false, 0.57},
                                     {0.003, true, 0.003},
                                     {1.0000000000001, false, 1.0}}) {
        OrderRequest::Fields fields;
        fields.reduceOnly = c.reduceOnly;
        const OrderRequest sized = BybitSizing::applySymbolMeta(meta,
                                                                futuresOrder(OrderTypeKind::market, OrderSide::sell,
                                                                             c.quantity, fields));
        EXPECT_DOUBLE_EQ(sized.quantity(), c.expected) << c.quantity << (c.reduceOnly ? " reduce-only" : "");
    }
    // Values on the grid in decimal stay put although binary division lands just below.
    EXPECT_DOUBLE_EQ(BybitSizing::floorToStep(0.3, 0.1), 0.3);
    EXPECT_DOUBLE_EQ(BybitSizing::ceilToStep(0.3, 0.1), 0.3);
    EXPECT_DOUBLE_EQ(BybitSizing::floorToStep(60123.47, 0.5), 60123.0);
    EXPECT_EQ(BybitSizing::formatNumber(0.1 + 0.2), QStringLiteral("0.3"));
    EXPECT_EQ(BybitSizing::formatNumber(3.0), QStringLiteral("3"));
    EXPECT_EQ(BybitSizing::decimalsFromStep(0.001), 3);

    // The effective minimum is the larger of step and minimum.
    const OrderRequest coarse =
        BybitSizing::applySymbolMeta(BybitSymbolMeta{0.01, 0.005, std::nullopt, std::nullopt, std::nullopt},
                                     futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.007));
    EXPECT_EQ(coarse.quantity(), 0.0);

    // Without a meta: 4 decimals, no minimum.
    OrderRequest::Fields priced;
    priced.price = 1.2345678;
    const OrderRequest bare = BybitSizing::applySymbolMeta(std::nullopt,
                                                           futuresOrder(OrderTypeKind::limit, OrderSide::buy, 0.123456,
                                                                        priced));
    EXPECT_DOUBLE_EQ(bare.quantity(), 0.1234);
    EXPECT_DOUBLE_EQ(*bare.price(), 1.2345);
}

TEST_F(BybitFuturesAdapterTest, InverseContractsAndStrategyPromotion)
{
    OrderRequest::Fields quote;
    quote.mode = QStringLiteral("COIN");
    quote.symbol = QStringLiteral("BTCUSD");
    quote.quantityUnit = OrderQuantityUnit::quote;
    EXPECT_DOUBLE_EQ(BybitSizing::applySymbolMeta(BybitSymbolMeta{1, 1, 0.5, 1, std::nullopt},
                                                  futuresOrder(OrderTypeKind::market, OrderSide::buy, 100, quote))
                         .quantity(),
                     100);
    OrderRequest::Fields base = quote;
    base.quantityUnit = OrderQuantityUnit::base;
    base.referencePrice = 60000.0;
    EXPECT_DOUBLE_EQ(BybitSizing::applySymbolMeta(BybitSymbolMeta{1, 1, 0.5, 100, std::nullopt},
                                                  futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.5, base))
                         .quantity(),
                     300);

    OrderRequest::Fields strategy;
    strategy.referencePrice = 60000.0;
    strategy.extra = {{"source", "Blueprint"},
                      {"qtyMode", "percent"},
                      {"submitQuantityUnit", "quote"},
                      {"availableCapital", "100"}};
    const OrderRequest promoted = BybitSizing::applySymbolMeta(btcMeta(),
                                                               futuresOrder(OrderTypeKind::market, OrderSide::buy,
                                                                            0.0004, strategy));
    EXPECT_DOUBLE_EQ(promoted.quantity(), 0.001);
    EXPECT_TRUE(promoted.extra().value("bybitPromotedToMinQty").toBool());
    EXPECT_DOUBLE_EQ(promoted.extra().value("bybitAdjustedNotional").toDouble(), 60.0);
    strategy.extra.insert("availableCapital", 50);
    EXPECT_EQ(BybitSizing::applySymbolMeta(btcMeta(),
                                           futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.0004, strategy))
                  .quantity(),
              0.0);
    strategy.extra.insert("availableCapital", 100);
    strategy.extra.insert("riskMaxOrderValue", 50);
    EXPECT_EQ(BybitSizing::applySymbolMeta(btcMeta(),
                                           futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.0004, strategy))
                  .quantity(),
              0.0);
}

TEST_F(BybitFuturesAdapterTest, OrdersThatCannotBeSentFailBeforeAnythingLeaves)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    OrderRequest::Fields tiny;
    tiny.extra = {{"symbolMeta",
                   QVariantMap{{"extra", QVariantMap{{"lotSizeFilter",
                                                      QVariantMap{{"qtyStep", "0.001"}, {"minOrderQty", "0.001"}}}}}}}};
    const OrderResult small = submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.0004, tiny));
    EXPECT_FALSE(small.success);
    EXPECT_EQ(small.message.value_or(QString()),
              QStringLiteral("Quantity precision is invalid, please adjust the order quantity"));

    OrderRequest::Fields nanPrice;
    nanPrice.price = nan;
    EXPECT_FALSE(submit(futuresOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, nanPrice)).success);
    OrderRequest::Fields nanTrigger;
    nanTrigger.triggerPrice = nan;
    EXPECT_FALSE(submit(futuresOrder(OrderTypeKind::marketStopLoss, OrderSide::buy, 0.01, nanTrigger)).success);
    EXPECT_FALSE(submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, nan)).success);
    OrderRequest::Fields zeroPrice;
    zeroPrice.price = 0.0;
    const OrderResult unpriced = submit(futuresOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, zeroPrice));
    EXPECT_TRUE(
        unpriced.message.value_or(QString()).contains(QStringLiteral("Bybit limit order is missing its price")));

    EXPECT_TRUE(orderFrames().isEmpty());
    EXPECT_EQ(venue->requestsTo(QStringLiteral("/v5/order/create")), 0);
}

TEST_F(BybitFuturesAdapterTest, ConcurrentOrdersShareOneLoginAndAReconnectLogsInAgain)
{
    auto first = adapter.submitOrder(account, futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01));
    auto second = adapter.submitOrder(account, futuresOrder(OrderTypeKind::market, OrderSide::sell, 0.01));
    EXPECT_TRUE(runTask(std::move(first)).success);
    EXPECT_TRUE(runTask(std::move(second)).success);
    EXPECT_EQ(venue->authRequests, 1);
    EXPECT_EQ(orderFrames().size(), 2);

    ws.dropAll();
    ASSERT_TRUE(
        waitUntil([&] { return !WebSocketService::to().isConnected(BybitTradeSocket::connectionKey(account)); }));
    EXPECT_TRUE(submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01)).success);
    EXPECT_EQ(venue->authRequests, 2);
}

TEST_F(BybitFuturesAdapterTest, TheSocketKeyHoldsADigestNotTheKey)
{
    const QString key = BybitTradeSocket::connectionKey(account);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^order_ws_ByBit_[0-9a-f]{16}$")).match(key).hasMatch())
        << key.toStdString();
    EXPECT_FALSE(key.contains(kApiKey));
    OrderAccount blank = account;
    blank.apiKey = SecretText(QString());
    EXPECT_NE(BybitTradeSocket::connectionKey(blank), key);
    EXPECT_TRUE(BybitTradeSocket::isAuthSuccess(QVariantMap{{"op", "auth"}, {"retMsg", "Repeat auth"}}));
    EXPECT_TRUE(BybitTradeSocket::isAuthSuccess(QVariantMap{{"retCode", "0"}}));
    EXPECT_FALSE(BybitTradeSocket::isAuthSuccess(QVariantMap{{"retCode", 10004}}));

    DebugCapture capture;
    submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01));
    venue->createReply = Reply::refuse;
    submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01));
    EXPECT_FALSE(capture.contains(kApiSecret));
    EXPECT_FALSE(capture.contains(kApiKey));
}

TEST_F(BybitFuturesAdapterTest, ARefusalStandsAndIsNeverSentOverRest)
{
    venue->createReply = Reply::refuse;
    const OrderResult result = submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.value_or(QString()),
              QStringLiteral("Bybit error: 110007 Available balance is insufficient"));
    EXPECT_EQ(orderFrames().size(), 1);
    EXPECT_EQ(venue->requestsTo(QStringLiteral("/v5/order/create")), 0);
}

TEST_F(BybitFuturesAdapterTest, ATriggerRefusedForItsDirectionIsSentOnceMoreTheOtherWay)
{
    venue->createReply = Reply::refuse;
    venue->refusal = tradeSocketExpectFalling();
    venue->refuseOnce = true;
    OrderRequest::Fields fields;
    fields.triggerPrice = 70000.0;
    const OrderResult result = submit(futuresOrder(OrderTypeKind::marketStopLoss, OrderSide::buy, 0.01, fields));
    EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QList<RecordedWsFrame> frames = orderFrames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].json().value("args").toArray()[0].toObject().value("triggerDirection").toInt(), 1);
    EXPECT_EQ(frames[1].json().value("args").toArray()[0].toObject().value("triggerDirection").toInt(), 2);

    // A second refusal is final: no third attempt.
    venue->refuseOnce = false;
    venue->createReply = Reply::refuse;
    ws.clearFrames();
    EXPECT_FALSE(submit(futuresOrder(OrderTypeKind::marketStopLoss, OrderSide::buy, 0.01, fields)).success);
    EXPECT_EQ(orderFrames().size(), 2);
}

// Bybit names the direction it expects by its code: 110092 "expect Rising",
// 110093 "expect Falling" (https://bybit-exchange.github.io/docs/v5/error).
// Beside the documented refusal, its reply written here with the text emptied
// or saying the other way (as a reply worded otherwise would read): the
// retry follows the code each time.
TEST_F(BybitFuturesAdapterTest, TheTriggerDirectionRetryFollowsBybitsCodeNotItsWords)
{
    struct Case {
        const char *name;
        int code;
        const char *text; // nullptr: the documented refusal's own text
        OrderSide side;   // a buy stop goes out rising (1), a sell stop falling (2)
        int retried;
    };
    const Case cases[] = {
        {"documented 110093", 110093, nullptr, OrderSide::buy, 2},
        {"110093 without text", 110093, "", OrderSide::buy, 2},
        {"110092 worded the other way", 110092, "expect Falling", OrderSide::sell, 1},
        {"110092 without text", 110092, "", OrderSide::sell, 1},
    };
    OrderRequest::Fields fields;
    fields.triggerPrice = 70000.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject reply = tradeSocketExpectFalling();
        reply.insert("retCode", c.code);
        if (c.text)
            reply.insert("retMsg", QString::fromLatin1(c.text));
        venue->refusal = reply;
        venue->createReply = Reply::refuse;
        venue->refuseOnce = true;
        ws.clearFrames();
        const OrderResult result = submit(futuresOrder(OrderTypeKind::marketStopLoss, c.side, 0.01, fields));
        EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        const QList<RecordedWsFrame> frames = orderFrames();
        ASSERT_EQ(frames.size(), 2);
        EXPECT_EQ(frames[0].json().value("args").toArray()[0].toObject().value("triggerDirection").toInt(),
                  c.side == OrderSide::buy ? 1 : 2);
        EXPECT_EQ(frames[1].json().value("args").toArray()[0].toObject().value("triggerDirection").toInt(), c.retried);
    }
}

TEST_F(BybitFuturesAdapterTest, RestCarriesTheOrderOnlyWhenTheFrameNeverLeft)
{
    // The login is refused: the frame never left, so REST places the order
    // with the same orderLinkId, signed over the exact body.
    venue->refuseAuth = true;
    OrderRequest::Fields fields;
    fields.clientOrderId = QStringLiteral("cid-rest-1");
    const OrderResult result = submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, fields));
    EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_TRUE(orderFrames().isEmpty());
    const QList<RecordedHttpRequest> posts = requestsTo(QStringLiteral("/v5/order/create"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(hasValidSignature(posts[0]));
    EXPECT_EQ(
        posts[0].body,
        R"({"category":"linear","symbol":"BTCUSDT","side":"Buy","orderType":"Market","qty":"0.01","orderLinkId":"cid-rest-1"})");

    // No trade-socket address at all: REST as well.
    TradePlatform::clearEndpointOverrides();
    ASSERT_TRUE(TradePlatform::redirectEndpoints(QStringLiteral("ByBit"), rest.baseUrl(), QString()));
}

TEST_F(BybitFuturesAdapterTest, AnUnansweredOrderIsLookedUpNeverResent)
{
    for (const Reply silence : {Reply::silent, Reply::drop}) {
        for (const bool placed : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (silence == Reply::silent ? "timeout" : "drop") << (placed ? " placed" : ""));
            ws.clearFrames();
            rest.clearRequests();
            venue->createReply = silence;
            venue->lookupFinds(placed);
            OrderRequest::Fields fields;
            fields.clientOrderId = QStringLiteral("cid-silent-1");
            const OrderResult result = advancing([&] {
                return adapter.submitOrder(account, futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, fields));
            });
            EXPECT_EQ(orderFrames().size(), 1);
            EXPECT_EQ(venue->requestsTo(QStringLiteral("/v5/order/create")), 0);
            EXPECT_TRUE(result.followsUnknownOutcome());
            EXPECT_EQ(result.success, placed);
            if (!placed) {
                EXPECT_EQ(result.code(), QStringLiteral("order-outcome-unknown"));
                EXPECT_EQ(result.raw->value("clientOrderId").toString(), QStringLiteral("cid-silent-1"));
            }
            const QList<RecordedHttpRequest> lookups = requestsTo(QStringLiteral("/v5/order/realtime"));
            ASSERT_FALSE(lookups.isEmpty());
            EXPECT_EQ(lookups[0].query().queryItemValue(QStringLiteral("orderLinkId")), QStringLiteral("cid-silent-1"));
        }
    }
}

TEST_F(BybitFuturesAdapterTest, AClosePartlyFilledFailsWithWhatRemains)
{
    venue->lookupStatus = QStringLiteral("PartiallyFilled");
    venue->lookupFinds(true);
    OrderRequest::Fields close;
    close.reduceOnly = true;
    close.clientOrderId = QStringLiteral("cid-close-1");
    // The captured record has qty 0.10 and no fills; the final state reads leavesQty.
    QVariantMap row{{"orderStatus", "PartiallyFilled"}, {"qty", "0.5"}, {"cumExecQty", "0.2"}};
    const std::optional<BybitFuturesAdapter::FinalState> state = BybitFuturesAdapter::resolveOrderFinalState(row);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->message, QStringLiteral("The close was partly filled, 0.3 left"));
    row = {{"orderStatus", "Cancelled"}, {"rejectReason", "EC_NoError"}, {"cancelType", "CancelByUser"}};
    EXPECT_EQ(BybitFuturesAdapter::resolveOrderFinalState(row)->message, QStringLiteral("CancelByUser"));
    EXPECT_EQ(BybitFuturesAdapter::resolveOrderFinalState({{"orderStatus", "Rejected"}})->message,
              QStringLiteral("Bybit close failed: REJECTED"));
    EXPECT_FALSE(BybitFuturesAdapter::resolveOrderFinalState({{"orderStatus", "New"}}));

    const OrderResult partial = advancing(
        [&] { return adapter.submitOrder(account, futuresOrder(OrderTypeKind::market, OrderSide::sell, 0.1, close)); });
    EXPECT_FALSE(partial.success);
    EXPECT_EQ(partial.message.value_or(QString()), QStringLiteral("The close was partly filled, 0.1 left"));

    // No final state anywhere: an unknown outcome, not a plain failure.
    venue->lookupStatus = QStringLiteral("New");
    const OrderResult silent = advancing(
        [&] { return adapter.submitOrder(account, futuresOrder(OrderTypeKind::market, OrderSide::sell, 0.1, close)); });
    EXPECT_TRUE(silent.isOutcomeUnknown());
    EXPECT_EQ(silent.message.value_or(QString()),
              QStringLiteral("Bybit final close report was not received, please refresh and confirm later"));

    venue->lookupStatus = QStringLiteral("Filled");
    EXPECT_TRUE(advancing([&] {
                    return adapter.submitOrder(account,
                                               futuresOrder(OrderTypeKind::market, OrderSide::sell, 0.1, close));
                }).success);
}

TEST_F(BybitFuturesAdapterTest, ACloseIsConfirmedFromTheUserStream)
{
    // The account's futures user stream stands open; the venue pushes the fill.
    const QString userKey = bybit->buildUserWsKey(QStringLiteral("id:7"), true);
    runTask(WebSocketService::to().connect(userKey, ws.url(QStringLiteral("/v5/private")), {}));
    // Once the order has crossed (and been acknowledged), the venue pushes its fill.
    QTimer pusher;
    QObject::connect(&pusher, &QTimer::timeout, [&] {
        const QList<RecordedWsFrame> frames = orderFrames();
        if (frames.isEmpty())
            return;
        pusher.stop();
        const QJsonObject order = frames[0].json().value("args").toArray()[0].toObject();
        const QVariantMap push = orderPushWith({{"symbol", order.value("symbol").toString()},
                                                {"orderLinkId", order.value("orderLinkId").toString()},
                                                {"orderId", "1321003749386327552"},
                                                {"orderStatus", "Filled"}});
        ws.sendToAll(ScriptedWsFrame::json(QJsonObject::fromVariantMap(push)));
    });
    pusher.start(5);
    OrderRequest::Fields close;
    close.reduceOnly = true;
    const OrderResult result = submit(futuresOrder(OrderTypeKind::market, OrderSide::sell, 0.1, close));
    EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.raw->value("orderStatus").toString(), QStringLiteral("Filled"));
    EXPECT_TRUE(requestsTo(QStringLiteral("/v5/order/realtime")).isEmpty());
}

TEST_F(BybitFuturesAdapterTest, CancelsGoOverTheSocketAndAStrictOneIsVerified)
{
    const QVariantMap row{{"symbol", "BTCUSDT"},
                          {"orderId", "c6f055d9"},
                          {"clientOrderId", "linear-004"},
                          {"productType", "INVERSE"}};
    const QVariantMap accepted = runTask(adapter.cancelOrderByContext(account, row, *bybit));
    EXPECT_TRUE(accepted.value("success").toBool());
    const QList<QJsonObject> cancels = venue->framesWithOp(QStringLiteral("order.cancel"));
    ASSERT_EQ(cancels.size(), 1);
    const QJsonObject args = cancels[0].value("args").toArray()[0].toObject();
    EXPECT_EQ(args.value("category").toString(), QStringLiteral("inverse"));
    EXPECT_EQ(args.value("orderId").toString(), QStringLiteral("c6f055d9"));
    EXPECT_FALSE(args.contains("orderLinkId")); // exactly one id

    venue->cancelNotFound = true;
    const QVariantMap gone = runTask(adapter.cancelOrderByContext(account, row, *bybit));
    EXPECT_FALSE(gone.value("success").toBool());
    EXPECT_EQ(gone.value("message").toString(), QStringLiteral("Bybit error: 110001 Order does not exist"));

    // Strict: the REST lookup confirms a cancelled order; failed lookups confirm nothing.
    venue->cancelNotFound = false;
    QVariantMap strictRow = row;
    strictRow.insert("strictCancelVerify", true);
    venue->lookupStatus = QStringLiteral("Cancelled");
    venue->lookupFinds(true);
    EXPECT_EQ(advancing([&] { return adapter.cancelOrderByContext(account, strictRow, *bybit); })
                  .value("verifiedBy")
                  .toString(),
              QStringLiteral("rest_query"));
    for (const QString &path : {QStringLiteral("/v5/order/realtime"), QStringLiteral("/v5/order/history")})
        rest.route("GET", path, ScriptedHttpReply::json(R"({"retCode":10002,"retMsg":"server busy"})", 503));
    const QVariantMap unverified = advancing([&] { return adapter.cancelOrderByContext(account, strictRow, *bybit); });
    EXPECT_FALSE(unverified.value("success").toBool());
    EXPECT_EQ(unverified.value("message").toString(),
              QStringLiteral("Bybit cancel has not been confirmed yet, please try again later"));

    // A cancel whose socket is not answered is never sent again; while
    // Bybit's record cannot be read its outcome stays unknown.
    venue->cancelReply = Reply::silent;
    rest.clearRequests();
    const QVariantMap unanswered = advancing([&] { return adapter.cancelOrderByContext(account, row, *bybit); });
    EXPECT_FALSE(unanswered.value("success").toBool());
    EXPECT_TRUE(unanswered.value("outcomeUnknown").toBool());
    EXPECT_EQ(unanswered.value("message").toString(), QStringLiteral("Cancel sent, confirming…"));
    EXPECT_TRUE(requestsTo(QStringLiteral("/v5/order/cancel")).isEmpty());
}

// An unanswered cancel is settled by Bybit's record of the order: cancelled,
// or still open (the cancel did not take effect); never by a second cancel.
TEST_F(BybitFuturesAdapterTest, AnUnansweredCancelIsSettledByTheOrderRecord)
{
    const QVariantMap row{{"symbol", "BTCUSDT"}, {"orderId", "c6f055d9"}, {"productType", "USDT-FUTURES"}};
    venue->cancelReply = Reply::silent;
    venue->lookupFinds(true);
    for (const bool cancelled : {true, false}) {
        venue->lookupStatus = cancelled ? QStringLiteral("Cancelled") : QStringLiteral("New");
        rest.clearRequests();
        const QVariantMap result = advancing([&] { return adapter.cancelOrderByContext(account, row, *bybit); });
        EXPECT_EQ(result.value("success").toBool(), cancelled);
        EXPECT_TRUE(result.value("outcomeReconciled").toBool());
        if (!cancelled)
            EXPECT_EQ(result.value("message").toString(),
                      QStringLiteral("The cancel did not take effect: the order is New."));
        EXPECT_TRUE(requestsTo(QStringLiteral("/v5/order/cancel")).isEmpty());
        EXPECT_FALSE(requestsTo(QStringLiteral("/v5/order/realtime")).isEmpty());
    }
    EXPECT_EQ(venue->framesWithOp(QStringLiteral("order.cancel")).size(), 2);
}

TEST_F(BybitFuturesAdapterTest, LeverageIsSetOnceAMinuteAndForgottenWhenAPositionDisagrees)
{
    rest.handle("POST", QStringLiteral("/v5/position/set-leverage"),
                signedReply(payload("rest_position_set_leverage.json")));
    OrderRequest::Fields levered;
    levered.extra = {{"lever", 10}};
    EXPECT_TRUE(submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, levered)).success);
    EXPECT_TRUE(submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, levered)).success);
    const QList<RecordedHttpRequest> sets = requestsTo(QStringLiteral("/v5/position/set-leverage"));
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets[0].body, R"({"category":"linear","symbol":"BTCUSDT","buyLeverage":"10","sellLeverage":"10"})");
    EXPECT_TRUE(hasValidSignature(sets[0]));

    levered.extra = {{"lever", 20}};
    submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, levered));
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/position/set-leverage")).size(), 2);
    adapter.notePositionLeverage(account, QStringLiteral("linear"), QStringLiteral("BTCUSDT"), 5);
    submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, levered));
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/position/set-leverage")).size(), 3);
    clock->advance(std::chrono::seconds(61));
    submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, levered));
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/position/set-leverage")).size(), 4);

    // "not modified" is a no-op that still lets the order go.
    rest.handle("POST", QStringLiteral("/v5/position/set-leverage"), signedReply(setLeverageNotModified()));
    levered.extra = {{"lever", 30}};
    EXPECT_TRUE(submit(futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, levered)).success);
    // Reduce-only orders never touch the leverage.
    levered.reduceOnly = true;
    levered.extra = {{"lever", 40}};
    submit(futuresOrder(OrderTypeKind::limit, OrderSide::sell, 0.01, [&] {
        auto f = levered;
        f.price = 1.0;
        return f;
    }()));
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/position/set-leverage")).size(), 5);

    // An infinite leverage is refused before anything is sent, in the UI's language.
    for (const auto &[locale, text] :
         {std::pair{"en_US", "Bybit leverage is invalid"}, std::pair{"zh_CN", "Bybit 杠杆参数无效"}}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        const QVariantMap refused = runTask(
            bybit->setFuturesLeverage(account.apiKey, account.apiSecret, QStringLiteral("BTCUSDT"),
                                      std::numeric_limits<double>::infinity(), QStringLiteral("linear")));
        EXPECT_FALSE(refused.value("success").toBool());
        EXPECT_EQ(refused.value("message").toString(), QString::fromUtf8(text)) << locale;
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/position/set-leverage")).size(), 5);
}

} // namespace

namespace {

TEST_F(BybitFuturesAdapterTest, PositionTakeProfitAndStopLossGoToTradingStop)
{
    rest.handle("POST", QStringLiteral("/v5/position/trading-stop"),
                signedReply(payload("rest_position_trading_stop.json")));
    const QVariantMap set = runTask(bybit->updateFuturesPositionTpSl(SecretText(kApiKey), SecretText(kApiSecret),
                                                                     {.symbol = QStringLiteral("btcusdt"),
                                                                      .takeProfit = 70000.5,
                                                                      .stopLoss = 0.0,
                                                                      .category = QStringLiteral("USDT"),
                                                                      .positionSide = QStringLiteral("short")}));
    EXPECT_TRUE(set.value("success").toBool());
    const QList<RecordedHttpRequest> posts = requestsTo(QStringLiteral("/v5/position/trading-stop"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(
        posts[0].body,
        R"({"category":"linear","symbol":"BTCUSDT","tpslMode":"Full","positionIdx":2,"takeProfit":"70000.5","tpTriggerBy":"LastPrice","stopLoss":"0","slTriggerBy":"LastPrice"})");
    EXPECT_TRUE(hasValidSignature(posts[0]));

    // Nothing to send, and non-finite prices, never reach Bybit.
    EXPECT_TRUE(
        runTask(bybit->updateFuturesPositionTpSl(SecretText(kApiKey), SecretText(kApiSecret), {.symbol = "BTCUSDT"}))
            .isEmpty());
    EXPECT_FALSE(runTask(bybit->updateFuturesPositionTpSl(SecretText(kApiKey), SecretText(kApiSecret),
                                                          {.symbol = "BTCUSDT",
                                                           .takeProfit = std::numeric_limits<double>::quiet_NaN()}))
                     .value("success")
                     .toBool());
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/position/trading-stop")).size(), 1);

    // A wrong-side refusal reads as the translated price error.
    rest.handle(
        "POST", QStringLiteral("/v5/position/trading-stop"),
        signedReply(
            R"({"retCode":10001,"retMsg":"TakeProfit:7000000 set for Buy position should greater than base_price:6500000??LastPrice","result":{}})"));
    const QVariantMap refused = runTask(bybit->updateFuturesPositionTpSl(SecretText(kApiKey), SecretText(kApiSecret),
                                                                         {.symbol = "BTCUSDT", .takeProfit = 70.0}));
    EXPECT_FALSE(refused.value("success").toBool());
    EXPECT_EQ(refused.value("message").toString(), QStringLiteral("Invalid take profit price, please re-enter"));
}

} // namespace

namespace {

TEST_F(BybitFuturesAdapterTest, PositionLevelsOnTheWrongSideAreRefusedBeforeSending)
{
    const QVariantMap longPosition{{"symbol", "BTCUSDT"},
                                   {"positionSide", "LONG"},
                                   {"markPrice", "65000"},
                                   {"productType", "LINEAR"}};
    const QVariantMap shortPosition{{"symbol", "BTCUSDT"}, {"side", "Sell"}, {"entryPrice", 65000}};
    struct Case {
        QVariantMap position;
        std::optional<double> stopLoss;
        std::optional<double> takeProfit;
        QString refusal; // empty: may be sent
    };
    const QList<Case> cases{
        {longPosition, 64000.0, 66000.0, {}},
        {longPosition, std::nullopt, 64000.0,
         "Bybit long take-profit is on the wrong side: the last price is 65000 and a long position's take-profit "
         "must be above it"},
        {longPosition, 65000.0, std::nullopt,
         "Bybit long stop-loss is on the wrong side: the last price is 65000 and a long position's stop-loss must "
         "be below it"},
        {shortPosition, 66000.0, 64000.0, {}},
        {shortPosition, 64000.0, std::nullopt,
         "Bybit short stop-loss is on the wrong side: the last price is 65000 and a short position's stop-loss "
         "must be above it"},
        {shortPosition, std::nullopt, 66000.0,
         "Bybit short take-profit is on the wrong side: the last price is 65000 and a short position's "
         "take-profit must be below it"},
        {longPosition, 0.0, 0.0, {}},                                      // removal of both
        {{{"symbol", "BTCUSDT"}, {"positionSide", "LONG"}}, 1.0, 1.0, {}}, // no price to check against
    };
    for (const Case &c : cases)
        EXPECT_EQ(BybitFuturesAdapter::validatePositionTpSl(c.position, c.stopLoss, c.takeProfit).value_or(QString()),
                  c.refusal);
    EXPECT_TRUE(BybitFuturesAdapter::validatePositionTpSl(longPosition, std::nullopt,
                                                          std::numeric_limits<double>::quiet_NaN()));
    // In the Chinese UI the refusal reads in Chinese.
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(BybitFuturesAdapter::validatePositionTpSl(longPosition, std::nullopt, 64000.0).value_or(QString()),
              QStringLiteral("Bybit 多仓止盈价格方向无效。当前最新价：65000，多仓止盈必须高于当前最新价。"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    // Through the order service: a wrong side sends nothing, a right one one trading-stop request.
    registerAccount();
    ServiceLocator::instance().put<BybitPositionTpSlOperations, BybitPositionTpSlService>(
        std::make_unique<BybitPositionTpSlService>());
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    rest.handle("POST", QStringLiteral("/v5/position/trading-stop"),
                signedReply(payload("rest_position_trading_stop.json")));
    const OrderResult wrongSide = runTask(
        orders.updateFuturesPositionTpSlByAccountKey(QStringLiteral("id:7"), longPosition, QStringLiteral("LONG"),
                                                     std::nullopt, QStringLiteral("BTCUSDT"), 64000.0,
                                                     QStringLiteral("linear")));
    EXPECT_FALSE(wrongSide.success);
    EXPECT_TRUE(requestsTo(QStringLiteral("/v5/position/trading-stop")).isEmpty());
    const OrderResult placed = runTask(
        orders.updateFuturesPositionTpSlByAccountKey(QStringLiteral("id:7"), longPosition, QStringLiteral("LONG"),
                                                     64000.0, QStringLiteral("BTCUSDT"), 66000.0,
                                                     QStringLiteral("linear")));
    EXPECT_TRUE(placed.success) << placed.message.value_or(QString()).toStdString();
    const QList<RecordedHttpRequest> posts = requestsTo(QStringLiteral("/v5/position/trading-stop"));
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
    EXPECT_EQ(body.value("positionIdx").toInt(), 1);
    EXPECT_EQ(body.value("category").toString(), QStringLiteral("linear"));
    EXPECT_EQ(body.value("takeProfit").toString(), QStringLiteral("66000"));
}

} // namespace

namespace {

TEST_F(BybitFuturesAdapterTest, APositionPushWithAnotherLeverageMakesTheNextOrderSetItAgain)
{
    registerAccount();
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    const auto registered = std::make_shared<BybitFuturesAdapter>(std::make_shared<BybitTradeSocket>());
    orders.registerAdapter(registered, OrderMarketType::futures);
    rest.handle("POST", QStringLiteral("/v5/position/set-leverage"),
                signedReply(payload("rest_position_set_leverage.json")));
    OrderRequest::Fields levered;
    levered.extra = {{"lever", 10}};
    const OrderRequest order = futuresOrder(OrderTypeKind::market, OrderSide::buy, 0.01, levered);

    EXPECT_TRUE(runTask(registered->submitOrder(account, order)).success);
    bybit->handleUserWsEvent(QStringLiteral("id:7"), positionPushWith({{"leverage", "10"}}), true);
    EXPECT_TRUE(runTask(registered->submitOrder(account, order)).success);
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/position/set-leverage")).size(), 1);

    bybit->handleUserWsEvent(QStringLiteral("id:7"), positionPushWith({{"leverage", "5"}}), true);
    EXPECT_TRUE(runTask(registered->submitOrder(account, order)).success);
    EXPECT_EQ(requestsTo(QStringLiteral("/v5/position/set-leverage")).size(), 2);
}

} // namespace

namespace {

// The meta chain beyond the request: the symbol catalog, the symbols table,
// then Bybit's instrument description; without any, 4 decimals.
class BybitFuturesMetaTest : public BybitFuturesAdapterTest {
protected:
    void serveInstruments(const QByteArray &body, int status = 200)
    {
        rest.handle("GET", QStringLiteral("/v5/market/instruments-info"),
                    [body, status](const RecordedHttpRequest &) { return ScriptedHttpReply::json(body, status); });
    }

    // A limit order of 0.0157 BTCUSDT at 65000.07; the quantity and price it was sent with.
    std::pair<QString, QString> sentQuantityAndPrice()
    {
        OrderRequest::Fields limit;
        limit.price = 65000.07;
        const OrderResult result = submit(futuresOrder(OrderTypeKind::limit, OrderSide::buy, 0.0157, limit));
        EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        const QList<RecordedWsFrame> frames = orderFrames();
        if (frames.isEmpty())
            return {};
        const QJsonObject order = frames.last().json().value("args").toArray()[0].toObject();
        return {order.value("qty").toString(), order.value("price").toString()};
    }

    int instrumentRequests() const { return requestsTo(QStringLiteral("/v5/market/instruments-info")).size(); }
};

TEST_F(BybitFuturesMetaTest, BybitsInstrumentDescriptionSizesTheOrderAndIsAskedOnce)
{
    serveInstruments(payload("rest_market_instruments_info_linear.json"));
    DebugCapture capture;
    EXPECT_EQ(sentQuantityAndPrice(), std::make_pair(QStringLiteral("0.015"), QStringLiteral("65000")));
    const QList<RecordedHttpRequest> asked = requestsTo(QStringLiteral("/v5/market/instruments-info"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].query().queryItemValue(QStringLiteral("category")), QStringLiteral("linear"));
    EXPECT_EQ(asked[0].query().queryItemValue(QStringLiteral("symbol")), QStringLiteral("BTCUSDT"));
    EXPECT_TRUE(capture.contains(QStringLiteral(
        "[Bybit][Futures][meta][exchange-info-hit] symbol=BTCUSDT mode=USDT qtyStep=0.001 minQty=0.001 tickSize=0.1")));

    // Kept for the process: the next order asks nobody.
    EXPECT_EQ(sentQuantityAndPrice().first, QStringLiteral("0.015"));
    EXPECT_EQ(instrumentRequests(), 1);
}

TEST_F(BybitFuturesMetaTest, TheSymbolsTableAnswersBeforeBybitIsAsked)
{
    QTemporaryDir data;
    DatabaseOptions options;
    options.directory = AppDataDirectory(data.path(), data.path());
    options.cipher = std::make_shared<CredentialCipher>(
        std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
    auto &database = ServiceLocator::instance().put<DatabaseService>(std::make_unique<DatabaseService>(options));
    runTask(database.init());
    runTask(database.database().run<bool>(std::function<bool(SqliteDatabase &)>([](SqliteDatabase &db) {
        const QString insert = QStringLiteral(
            "INSERT INTO symbols (platform, type, mode, symbol, extra) VALUES (?, ?, ?, ?, ?);");
        // Another exchange's and the spot row of the symbol are not read; the futures row is.
        db.execute(insert, {QStringLiteral("Binance"), QStringLiteral("Futures"), QStringLiteral("USDT"),
                            QStringLiteral("BTCUSDT"), QStringLiteral(R"({"lotSizeFilter":{"qtyStep":"0.1"}})")});
        db.execute(insert,
                   {QStringLiteral("Bybit"), QStringLiteral("Spot"), QStringLiteral("Spot"), QStringLiteral("BTCUSDT"),
                    QStringLiteral(R"({"lotSizeFilter":{"basePrecision":"0.000001"}})")});
        db.execute(
            insert,
            {QStringLiteral("BYBIT"), QStringLiteral("Futures"), QStringLiteral("USDT"), QStringLiteral("BTCUSDT"),
             QStringLiteral(
                 R"({"lotSizeFilter":{"qtyStep":"0.005","minOrderQty":"0.005"},"priceFilter":{"tickSize":"0.5"}})")});
        return true;
    })));
    serveInstruments(payload("rest_market_instruments_info_linear.json"));
    DebugCapture capture;
    EXPECT_EQ(sentQuantityAndPrice(), std::make_pair(QStringLiteral("0.015"), QStringLiteral("65000")));
    EXPECT_TRUE(
        capture.contains(QStringLiteral("[Bybit][Futures][meta][db-hit] symbol=BTCUSDT mode=USDT qtyStep=0.005")));
    EXPECT_EQ(instrumentRequests(), 0);
}

TEST_F(BybitFuturesMetaTest, WithoutADescriptionTheOrderGoesOnFourDecimalsOrOnTheKnownTick)
{
    struct Case {
        const char *name;
        QByteArray body;
        int status;
    };
    const QList<Case> failures{
        {"error status", R"({"retCode":10001,"retMsg":"bad"})", 500},
        {"refusal", R"({"retCode":10001,"retMsg":"params error: symbol invalid","result":{}})", 200},
        {"no list", R"({"retCode":0,"retMsg":"OK","result":{"category":"linear"}})", 200},
        {"other symbol", R"({"retCode":0,"result":{"list":[{"symbol":"ETHUSDT","lotSizeFilter":{"qtyStep":"0.01"}}]}})",
         200},
    };
    for (const Case &failure : failures) {
        serveInstruments(failure.body, failure.status);
        EXPECT_EQ(sentQuantityAndPrice(), std::make_pair(QStringLiteral("0.0157"), QStringLiteral("65000.07")))
            << failure.name;
    }
    EXPECT_EQ(instrumentRequests(), int(failures.size()));

    // A catalog row with a tick but no step is weak: Bybit is asked, and
    // when it has nothing the tick still puts the price on the grid.
    config->futuresSymbolCatalog.set(
        {{{"platform", "ByBit"}, {"symbol", "BTCUSDT"}, {"mode", "USDT"}, {"price_place", 0}}});
    EXPECT_EQ(sentQuantityAndPrice(), std::make_pair(QStringLiteral("0.0157"), QStringLiteral("65000")));
    EXPECT_EQ(instrumentRequests(), int(failures.size()) + 1);
}

} // namespace
