// HTX linear-swap orders: whole-contract volume, prices on the tick, the REST
// bodies, and placement, reconciliation and cancel against the harness.
#include "tests/exchanges/htx/htx_futures_trade_venue.h"

#include "exchanges/htx/orders/htx_futures_adapter.h"
#include "exchanges/htx/orders/htx_futures_order_rules.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

using namespace htx_test;
using namespace HtxFuturesOrderRules;

OrderRequest futuresOrder(OrderTypeKind type, double quantity, std::optional<double> price = std::nullopt,
                          QVariantMap extra = {}, bool reduceOnly = false, OrderSide side = OrderSide::buy)
{
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("HTX");
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::futures;
    fields.type = type;
    fields.side = side;
    fields.quantity = quantity;
    fields.price = price;
    fields.reduceOnly = reduceOnly;
    fields.extra = std::move(extra);
    return OrderRequest(fields);
}

const ContractMeta kBtc{0.001, 0.1};

TEST(HtxFuturesVolume, WholeContractsOnTheGrid)
{
    struct Case {
        double quantity;
        double contractSize;
        bool valid;
        qint64 volume;
        bool rounded;
    } const cases[] = {
        {0.0015, 0.001, true, 1, true},   // raw 1.5 floors to 1
        {0.05, 0.001, true, 50, false},   // exactly 50
        {0.3, 0.1, true, 3, false},       // 0.3 / 0.1 is 2.9999999999999996: on the grid, 3
        {0.0299, 0.001, true, 29, true},  // 29.9 floors to 29
        {0.0005, 0.001, false, 0, false}, // half a contract
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quantity);
        const VolumeCheck check = checkOrderVolume(ContractMeta{c.contractSize, 0.1},
                                                   futuresOrder(OrderTypeKind::market, c.quantity));
        EXPECT_EQ(check.valid, c.valid);
        EXPECT_EQ(check.volume, c.volume);
        EXPECT_EQ(check.rounded, c.rounded);
    }
}

class HtxFuturesRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
};

TEST_F(HtxFuturesRulesTest, TooSmallQuantityIsRefusedUnlessAClose)
{
    const VolumeCheck half = checkOrderVolume(kBtc, futuresOrder(OrderTypeKind::market, 0.0005));
    EXPECT_FALSE(half.valid);
    EXPECT_EQ(half.message,
              QStringLiteral("Order quantity is too small: approximately 0.5 contracts, less than 1 contract"));

    // Just under one contract floors to 0 whatever promotion would say.
    const VolumeCheck nearlyOne = checkOrderVolume(ContractMeta{1.0, 0.1},
                                                   futuresOrder(OrderTypeKind::market, 0.999999995, std::nullopt,
                                                                {{"closeAll", true}}, true));
    EXPECT_FALSE(nearlyOne.valid);

    const VolumeCheck closeAll = checkOrderVolume(kBtc, futuresOrder(OrderTypeKind::market, 0.0009, std::nullopt,
                                                                     {{"closeAll", true}}, true));
    EXPECT_TRUE(closeAll.valid);
    EXPECT_EQ(closeAll.volume, 1);
    EXPECT_TRUE(closeAll.promotedToMinVolume);

    EXPECT_FALSE(checkOrderVolume(std::nullopt, futuresOrder(OrderTypeKind::market, 1)).valid);
    EXPECT_FALSE(checkOrderVolume(kBtc, futuresOrder(OrderTypeKind::market, std::nan(""))).valid);
}

// A count of contracts beyond 64 bits (or infinite) is refused, never sent as
// a wrapped, negative volume.
TEST_F(HtxFuturesRulesTest, VolumesBeyondACountAreRefused)
{
    struct Case {
        const char *name;
        double quantity;
        double contractSize;
        bool valid;
        qint64 volume;
    } const cases[] = {
        {"2^53 contracts", 9007199254740992.0, 1, true, 9007199254740992LL},
        {"last double below 2^63", 9223372036854774784.0, 1, true, 9223372036854774784LL},
        {"2^63 contracts", 9223372036854775808.0, 1, false, 0},
        {"1e30 contracts", 1e27, 0.001, false, 0},
        {"infinite", std::numeric_limits<double>::infinity(), 1, false, 0},
        {"overflows to infinity", 1e300, 1e-10, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VolumeCheck check = checkOrderVolume(ContractMeta{c.contractSize, 0.1},
                                                   futuresOrder(OrderTypeKind::market, c.quantity));
        EXPECT_EQ(check.valid, c.valid);
        EXPECT_EQ(check.volume, c.volume);
        if (!c.valid)
            EXPECT_EQ(check.message, QStringLiteral("Order quantity is invalid"));
    }
}

TEST(HtxFuturesPrice, RoundedToTheTickWithoutNoise)
{
    EXPECT_DOUBLE_EQ(normalizePrice(ContractMeta{1, 0.05}, 100.123), 100.1);
    EXPECT_DOUBLE_EQ(normalizePrice(ContractMeta{1, 0.05}, 100.13), 100.15);
    EXPECT_EQ(QString::number(normalizePrice(ContractMeta{1, 0.1}, 0.3)), QStringLiteral("0.3"));
    EXPECT_DOUBLE_EQ(normalizePrice(ContractMeta{1, 0.1}, 0), 0.0);
    EXPECT_EQ(tickDecimals(0.01), 2);
    EXPECT_EQ(tickDecimals(0.5), 1);
    EXPECT_EQ(tickDecimals(5), 0);
    // Ticks of a billionth and below still count their decimals.
    EXPECT_EQ(tickDecimals(1e-8), 8);
    EXPECT_EQ(tickDecimals(1e-9), 9);
    EXPECT_EQ(tickDecimals(5e-11), 11);
    EXPECT_DOUBLE_EQ(normalizePrice(ContractMeta{1, 1e-9}, 0.0000123456), 0.000012346);
    EXPECT_EQ(tickDecimals(1e-13), 13);
    EXPECT_EQ(tickDecimals(1e-16), 16);
}

// Ticks that are not powers of ten, exact halves between two ticks (away
// from zero), prices already on the tick, ticks far below 1e-12 and prices
// too large or not finite.
TEST(HtxFuturesPrice, EdgesOfTheTickGrid)
{
    struct Case {
        double tick;
        double price;
        double expected;
    } const cases[] = {
        {0.5, 100.25, 100.5},            // half a tick up
        {0.5, 100.5, 100.5},             // on the tick
        {0.25, 100.125, 100.25},         // half a tick
        {0.25, 99.875, 100.0},           // half a tick, to a whole number
        {5, 102.5, 105},                 // half of a five tick
        {5, 110, 110},                   // on a five tick
        {0.01, 0.015, 0.02},             // 1.5 ticks in binary too: up
        {1e-8, 0.000000015, 0.00000001}, // just below 1.5 ticks in binary: down
        {1e-13, 1.23456e-11, 1.23e-11},  // thirteen decimals, not eight (which gave 0)
        {1e-13, 4e-14, 0.0},             // below half a tick
        {0.1, 1e300, 1e300},             // too many ticks to count: as given
        {1e-9, 1e300, 1e300},
        {0.01, std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.price << " on " << c.tick);
        EXPECT_DOUBLE_EQ(normalizePrice(ContractMeta{1, c.tick}, c.price), c.expected);
    }
}

TEST_F(HtxFuturesRulesTest, RestBodiesByOrderKind)
{
    // A reduce-only limit close with an integer client id.
    const Body limit = buildRestBody(futuresOrder(OrderTypeKind::limit, 0.002, 65000.57, {}, true), "BTC-USDT", kBtc, 2,
                                     "1734451200123", 10);
    ASSERT_TRUE(limit.error.isEmpty());
    EXPECT_EQ(limit.body.value("reduce_only"), QVariant(1));
    EXPECT_EQ(limit.body.value("offset"), QVariant("close"));
    EXPECT_EQ(limit.body.value("client_order_id").typeId(), QMetaType::LongLong);
    EXPECT_EQ(limit.body.value("client_order_id").toLongLong(), 1734451200123LL);
    EXPECT_DOUBLE_EQ(limit.body.value("price").toDouble(), 65000.6);
    EXPECT_EQ(limit.body.value("order_price_type"), QVariant("limit"));
    EXPECT_EQ(orderPath(futuresOrder(OrderTypeKind::limit, 1)), QStringLiteral("/linear-swap-api/v1/swap_cross_order"));

    // A limit take-profit names "limit" as its price type, as the stop-loss side does.
    const OrderRequest takeProfit = futuresOrder(OrderTypeKind::limitStopLoss, 0.001, 70000.0,
                                                 {{"tpsl_order_type", "tp"}}, true, OrderSide::sell);
    OrderRequest withTrigger = takeProfit.copyWith({.triggerPrice = 69999.97});
    const Body tp = buildRestBody(withTrigger, "BTC-USDT", kBtc, 1, "1", 10);
    ASSERT_TRUE(tp.error.isEmpty());
    EXPECT_EQ(orderPath(withTrigger), QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_order"));
    EXPECT_EQ(tp.body.value("tp_order_price_type"), QVariant("limit"));
    EXPECT_DOUBLE_EQ(tp.body.value("tp_trigger_price").toDouble(), 70000.0);
    EXPECT_FALSE(tp.body.contains("client_order_id"));
    EXPECT_FALSE(tp.body.contains("reduce_only"));

    // A trigger order without a price fails before anything is sent.
    const Body noTrigger = buildRestBody(futuresOrder(OrderTypeKind::marketStopLoss, 1), "BTC-USDT", kBtc, 1, "1", 10);
    EXPECT_FALSE(noTrigger.error.isEmpty());
}

class HtxFuturesAdapterTest : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        config->futuresSymbolCatalog.set({{{"platform", "HTX"},
                                           {"symbol", "BTCUSDT"},
                                           {"mode", "USDT"},
                                           {"extra", QVariantMap{{"contract_size", 0.001}, {"price_tick", 0.1}}}}});
        account.platform = QStringLiteral("HTX");
        account.apiKey = SecretText(kApiKey);
        account.apiSecret = SecretText(kApiSecret);
        account.accountKey = QStringLiteral("id:7");
    }

    QJsonObject bodyOf(const QString &path) const
    {
        const auto sent = requestsTo("POST", path);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }

    std::shared_ptr<HtxTradeSocket> socket = std::make_shared<HtxTradeSocket>();
    HtxFuturesAdapter adapter{socket};
    OrderAccount account;
    // The trade socket refuses the login here, so orders take the REST path.
    HtxFuturesTradeVenue venue = [this] {
        HtxFuturesTradeVenue refusing(rest, ws, kApiKey, kApiSecret);
        refusing.refuseAuth = true;
        return refusing;
    }();
};

TEST_F(HtxFuturesAdapterTest, PlacementIsSignedAndCarriesWholeContracts)
{
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order", payload("rest_linear_swap_cross_order.json"));
    OrderRequest request = futuresOrder(OrderTypeKind::limit, 0.0299, 65000.57);
    request = request.copyWith({.clientOrderId = QStringLiteral("1734451200123")});
    const OrderResult result = run(adapter.submitOrder(account, request));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("784017187857760256"));
    EXPECT_EQ(result.raw->value("htxSubmittedVolume").toLongLong(), 29);
    const auto sent = requestsTo("POST", "/linear-swap-api/v1/swap_cross_order");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(hasValidSignature(sent.first()));
    const QJsonObject body = bodyOf("/linear-swap-api/v1/swap_cross_order");
    EXPECT_EQ(body.value("contract_code").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(body.value("volume").toInteger(), 29);
    EXPECT_TRUE(body.value("client_order_id").isDouble());
    EXPECT_EQ(body.value("client_order_id").toInteger(), 1734451200123LL);
    EXPECT_DOUBLE_EQ(body.value("price").toDouble(), 65000.6);
}

// Quantities on the contract grid go out as that many contracts at any
// magnitude: the binary quotient (1234567.89 / 0.01 is 123456788.99999999)
// must not cost a contract.
TEST_F(HtxFuturesAdapterTest, OnGridQuantitiesGoOutAsTheirExactContractCount)
{
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order", payload("rest_linear_swap_cross_order.json"));
    struct Case {
        const char *symbol;
        double contractSize;
        double quantity;
        QByteArray volume;
    } const cases[] = {
        {"BTCUSDT", 0.01, 1234567.89, "123456789"},
        {"ETHUSDT", 0.001, 0.29, "290"},
        {"SOLUSDT", 0.01, 0.29, "29"},
        {"XRPUSDT", 0.0001, 98765.4321, "987654321"},
        {"ADAUSDT", 0.1, 0.3, "3"},
        {"DOGEUSDT", 0.00000001, 0.12345678, "12345678"},
        {"TRXUSDT", 1, 9007199254740, "9007199254740"},
        {"LTCUSDT", 0.001, 4503599.627, "4503599627"},
    };
    QList<QVariantMap> catalog;
    for (const Case &c : cases)
        catalog.append({{"platform", "HTX"},
                        {"symbol", c.symbol},
                        {"mode", "USDT"},
                        {"extra", QVariantMap{{"contract_size", c.contractSize}, {"price_tick", 0.1}}}});
    config->futuresSymbolCatalog.set(catalog);
    qsizetype sentBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        OrderRequest::Fields fields;
        fields.platform = QStringLiteral("HTX");
        fields.symbol = QString::fromLatin1(c.symbol);
        fields.marketType = OrderMarketType::futures;
        fields.type = OrderTypeKind::limit;
        fields.side = OrderSide::buy;
        fields.quantity = c.quantity;
        fields.price = 65000.5;
        const OrderResult result = run(adapter.submitOrder(account, OrderRequest(fields)));
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        const auto sent = requestsTo("POST", "/linear-swap-api/v1/swap_cross_order");
        ASSERT_EQ(sent.size(), ++sentBefore);
        const QRegularExpressionMatch volume =
            QRegularExpression(QStringLiteral(R"("volume":(\d+)[,}])")).match(QString::fromUtf8(sent.last().body));
        EXPECT_EQ(volume.captured(1).toUtf8(), c.volume) << sent.last().body.toStdString();
    }
}

// A post cut off after it left is never sent again: the lookup by client id
// decides, and without a found order the outcome stays unknown.
TEST_F(HtxFuturesAdapterTest, LostPlacementIsLookedUpNeverResent)
{
    rest.route("POST", "/linear-swap-api/v1/swap_cross_order", ScriptedHttpReply::drop());
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order_info",
                payload("rest_linear_swap_cross_order_info_not_exist.json"));
    const OrderRequest request = futuresOrder(OrderTypeKind::market, 0.002);
    const OrderResult result = run(adapter.submitOrder(account, request));
    EXPECT_TRUE(result.isOutcomeUnknown());
    EXPECT_EQ(requestsTo("POST", "/linear-swap-api/v1/swap_cross_order").size(), 1);
    // The id looked up is the id the order was sent with.
    const qint64 sentId = bodyOf("/linear-swap-api/v1/swap_cross_order").value("client_order_id").toInteger();
    EXPECT_GT(sentId, 0);
    EXPECT_EQ(bodyOf("/linear-swap-api/v1/swap_cross_order_info").value("client_order_id").toInteger(), sentId);
    EXPECT_EQ(result.raw->value("clientOrderId").toString(), QString::number(sentId));

    // A 5xx is no answer either.
    rest.route("POST", "/linear-swap-api/v1/swap_cross_order", ScriptedHttpReply::json("{}", 502));
    EXPECT_TRUE(run(adapter.submitOrder(account, request)).isOutcomeUnknown());
}

// Two orders in one millisecond get two client ids. The second, cut off,
// is looked up by its own id; a record of another order (here the first BUY,
// which a reused id would find) is not taken as it: the outcome stays unknown.
TEST_F(HtxFuturesAdapterTest, OrdersOfOneMillisecondKeepTheirOwnIds)
{
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order", payload("rest_linear_swap_cross_order.json"));
    ASSERT_TRUE(run(adapter.submitOrder(account, futuresOrder(OrderTypeKind::limit, 0.029, 65000.5))).success);
    const qint64 firstId = bodyOf("/linear-swap-api/v1/swap_cross_order").value("client_order_id").toInteger();

    rest.route("POST", "/linear-swap-api/v1/swap_cross_order", ScriptedHttpReply::drop());
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order_info",
                QByteArray(htx_rows::crossOrderInfoOfTheTests()).replace("1734451200123", QByteArray::number(firstId)));
    const OrderResult second = run(
        adapter.submitOrder(account, futuresOrder(OrderTypeKind::limit, 0.029, 65000.5, {}, false, OrderSide::sell)));
    const qint64 secondId = bodyOf("/linear-swap-api/v1/swap_cross_order").value("client_order_id").toInteger();
    EXPECT_GT(firstId, 0);
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(bodyOf("/linear-swap-api/v1/swap_cross_order_info").value("client_order_id").toInteger(), secondId);
    EXPECT_FALSE(second.success);
    EXPECT_TRUE(second.isOutcomeUnknown());
    EXPECT_EQ(requestsTo("POST", "/linear-swap-api/v1/swap_cross_order").size(), 2);

    // A record without the id but of another direction or volume is not it either.
    struct Other {
        OrderSide side;
        QByteArray from;
        QByteArray to;
    };
    for (const Other &other :
         {Other{OrderSide::sell, "", ""}, Other{OrderSide::buy, "\"volume\":29", "\"volume\":30"}}) {
        QByteArray record = htx_rows::crossOrderInfoOfTheTests();
        record.replace("\"client_order_id\":1734451200123,", "");
        if (!other.from.isEmpty())
            record.replace(other.from, other.to);
        routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order_info", record);
        EXPECT_TRUE(
            run(adapter.submitOrder(account, futuresOrder(OrderTypeKind::limit, 0.029, 65000.5, {}, false, other.side)))
                .isOutcomeUnknown());
    }
    // The record of the order sent is found, and the order is reported placed.
    QByteArray same = htx_rows::crossOrderInfoOfTheTests();
    same.replace("\"client_order_id\":1734451200123,", "");
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order_info", same);
    const OrderResult found = run(adapter.submitOrder(account, futuresOrder(OrderTypeKind::limit, 0.029, 65000.5)));
    ASSERT_TRUE(found.success) << found.message.value_or(QString()).toStdString();
    EXPECT_TRUE(found.raw->value("outcomeReconciled").toBool());
}

TEST_F(HtxFuturesAdapterTest, CancelIsConfirmedOnlyForTheTargetOrder)
{
    const QVariantMap row{{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"orderId", "784054331179072000"}};
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_cancel", htx_rows::crossCancelAccepted());
    EXPECT_TRUE(run(adapter.cancelOrderByContext(account, row, *htx)).value("success").toBool());
    EXPECT_EQ(bodyOf("/linear-swap-api/v1/swap_cross_cancel").value("order_id").toString(),
              QStringLiteral("784054331179072000"));

    // Accepted but neither list names the order: checked against its state.
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_cancel",
                R"({"status":"ok","data":{"errors":[],"successes":""},"ts":1})");
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order_info", htx_rows::crossOrderInfoOfTheTests());
    const QVariantMap unconfirmed = run(adapter.cancelOrderByContext(account, row, *htx));
    EXPECT_FALSE(unconfirmed.value("success").toBool()); // status 3: still open

    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order_info",
                QByteArray(htx_rows::crossOrderInfoOfTheTests()).replace("\"status\":3", "\"status\":7"));
    EXPECT_TRUE(run(adapter.cancelOrderByContext(account, row, *htx)).value("success").toBool());

    const QString prefix = QStringLiteral("/linear-swap-api/v1/");
    EXPECT_EQ(HtxFuturesAdapter::cancelPathsOf({{"isPlan", true}}),
              (QStringList{prefix + "swap_cross_trigger_cancel", prefix + "swap_cross_tpsl_cancel",
                           prefix + "swap_cross_cancel"}));
    EXPECT_EQ(HtxFuturesAdapter::cancelPathsOf({{"isAlgo", true}, {"algoSubType", "tpsl"}}).first(),
              prefix + "swap_cross_tpsl_cancel");
    EXPECT_EQ(HtxFuturesAdapter::cancelPathsOf({{"isTpSl", true}}).first(), prefix + "swap_cross_cancel");
}

} // namespace
