// When an HTX futures position opened: the creation time of its opening
// order, asked from HTX's order info after the order is accepted, fills the
// open time that HTX's position pushes do not carry.
#include "tests/exchanges/htx/htx_futures_trade_venue.h"

#include "core/net/gzip_codec.h"
#include "core/orders/service/order_service.h"
#include "exchanges/htx/orders/htx_futures_adapter.h"
#include "tests/exchanges/htx/htx_documented_rows.h"

namespace {

using namespace htx_test;

// "created_at" of HTX's documented order record (rest_linear_swap_cross_order_info.json).
constexpr qint64 kCreatedAt = 1603703614712LL;

OrderRequest openingBuy(bool reduceOnly = false, QVariantMap extra = {})
{
    // Positions say BTC-USDT.
    OrderRequest::Fields fields = htxFuturesFields(QStringLiteral("BTCUSDT"), OrderTypeKind::market, 0.003);
    fields.referencePrice = 48000.0;
    fields.reduceOnly = reduceOnly;
    fields.extra = std::move(extra);
    return OrderRequest(fields);
}

class HtxPositionOpenTime : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        config->futuresSymbolCatalog.set({{{"platform", "HTX"},
                                           {"symbol", "BTCUSDT"},
                                           {"mode", "USDT"},
                                           {"extra", QVariantMap{{"contract_size", 0.001}, {"price_tick", 0.1}}}}});
        registerAccount();
        orders = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
        venue.lookupFinds = true; // order info knows the order
    }

    // The follow-ups run on after the order: they finish before the services go.
    void TearDown() override
    {
        settleFollowUps(*clock);
        HtxHarness::TearDown();
    }

    OrderAccount account(const QString &accountKey = kAccount) const
    {
        return {QStringLiteral("HTX"), SecretText(kApiKey), SecretText(kApiSecret), {}, accountKey};
    }

    void pushPositions(const QJsonObject &frame)
    {
        orders->ingestUserWsEvent(kAccount, GzipCodec::compress(QJsonDocument(frame).toJson(QJsonDocument::Compact)),
                                  true, QStringLiteral("HTX"));
    }

    QList<RecordedHttpRequest> orderInfoQueries() const
    {
        return requestsTo("POST", "/linear-swap-api/v1/swap_cross_order_info");
    }

    // Waits until the open time of the key is learned (or time runs out).
    qint64 learnedOpenTime(const QString &hintKey) const
    {
        testing_support::waitUntil([&] { return htx->positionOpenTimeHint(hintKey) > 0; });
        return htx->positionOpenTimeHint(hintKey);
    }

    QVariantMap onlyPosition() const
    {
        const QList<QVariantMap> rows = orders->futuresPositions.value();
        EXPECT_EQ(rows.size(), 1);
        return rows.value(0);
    }

    inline static const QString kAccount = QStringLiteral("id:7");
    inline static const QString kLongKey = QStringLiteral("id:7|BTC-USDT|LONG");
    std::shared_ptr<HtxTradeSocket> socket = std::make_shared<HtxTradeSocket>();
    HtxFuturesAdapter adapter{socket};
    HtxFuturesTradeVenue venue{rest, ws, kApiKey, kApiSecret};
    OrderService *orders = nullptr;
};

TEST(HtxPositionHintKey, AccountSymbolAndNormalisedSide)
{
    EXPECT_EQ(HtxService::buildAccountPositionHintKey(" id:7 ", "buy", " btc-usdt "),
              QStringLiteral("id:7|BTC-USDT|LONG"));
    EXPECT_EQ(HtxService::buildAccountPositionHintKey("id:7", "SELL", "BTC-USDT"),
              QStringLiteral("id:7|BTC-USDT|SHORT"));
    EXPECT_EQ(HtxService::buildAccountPositionHintKey("id:7", "both", "BTC-USDT"),
              QStringLiteral("id:7|BTC-USDT|BOTH"));
    EXPECT_TRUE(HtxService::buildAccountPositionHintKey(" ", "LONG", "BTC-USDT").isEmpty());
    EXPECT_TRUE(HtxService::buildAccountPositionHintKey("id:7", "", "BTC-USDT").isEmpty());
    EXPECT_TRUE(HtxService::buildAccountPositionHintKey("id:7", "LONG", "").isEmpty());
}

// The order's creation time is learned once per order and fills the open
// time of the position HTX pushes without one.
TEST_F(HtxPositionOpenTime, APushedPositionTakesTheOpeningOrdersCreationTime)
{
    ASSERT_TRUE(run(adapter.submitOrder(account(), openingBuy())).success);
    EXPECT_EQ(learnedOpenTime(kLongKey), kCreatedAt);
    ASSERT_EQ(orderInfoQueries().size(), 1);
    const QJsonObject query = QJsonDocument::fromJson(orderInfoQueries().first().body).object();
    EXPECT_EQ(query.value("contract_code").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(query.value("order_id").toString(), QStringLiteral("784017187857760256")); // as text: beyond a double
    EXPECT_TRUE(hasValidSignature(orderInfoQueries().first()));

    // A pushed open time of its own is kept (the optimistic row set aside).
    orders->futuresPositions.set({});
    QJsonObject dated = htx_rows::crossPositionPushOfTheTests();
    QJsonArray data = dated.value("data").toArray();
    QJsonObject entry = data.first().toObject();
    entry.insert("created_at", 1600000000000LL);
    data.replace(0, entry);
    dated.insert("data", data);
    pushPositions(dated);
    EXPECT_EQ(onlyPosition().value("openTime").toLongLong(), 1600000000000LL);

    // HTX's own pushes carry none: the learned one fills it (and "time").
    pushPositions(htx_rows::crossPositionClosedPushOfTheTests());
    ASSERT_TRUE(orders->futuresPositions.value().isEmpty());
    pushPositions(htx_rows::crossPositionPushOfTheTests());
    const QVariantMap position = onlyPosition();
    EXPECT_EQ(position.value("openTime").toLongLong(), kCreatedAt);
    EXPECT_EQ(position.value("time").toLongLong(), kCreatedAt);

    // Nor does the REST snapshot of the account's positions: a refresh keeps it.
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_position_info", htx_rows::crossPositionsOfTheTests());
    const QList<QVariantMap> snapshot = run(htx->fetchFuturesPositions(credentials()));
    ASSERT_FALSE(snapshot.isEmpty());
    EXPECT_EQ(snapshot.first().value("symbol").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(snapshot.first().value("openTime").toLongLong(), kCreatedAt);
}

// A live row without an open time gets it at once; a closing order learns nothing.
TEST_F(HtxPositionOpenTime, ALiveRowIsPatchedAndClosingOrdersStoreNothing)
{
    pushPositions(htx_rows::crossPositionPushOfTheTests()); // a live long, no open time yet
    ASSERT_EQ(onlyPosition().value("openTime").toLongLong(), 0);

    ASSERT_TRUE(run(adapter.submitOrder(account(), openingBuy())).success);
    EXPECT_EQ(learnedOpenTime(kLongKey), kCreatedAt);
    EXPECT_TRUE(
        testing_support::waitUntil([&] { return onlyPosition().value("openTime").toLongLong() == kCreatedAt; }));

    // Reduce-only and close-offset orders: no order info asked, no hint stored.
    const int queriesBefore = orderInfoQueries().size();
    ASSERT_TRUE(run(adapter.submitOrder(account(), openingBuy(true))).success);
    OrderRequest closeShort = openingBuy(false, {{"offset", "close"}});
    ASSERT_TRUE(run(adapter.submitOrder(account(), closeShort)).success);
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(orderInfoQueries().size(), queriesBefore);
    EXPECT_EQ(htx->positionOpenTimeHint(QStringLiteral("id:7|BTC-USDT|SHORT")), 0);
}

// An account without a key learns under a digest of its API key, never the key itself.
TEST_F(HtxPositionOpenTime, AnAccountWithoutKeyIsNamedByADigestNotItsApiKey)
{
    const OrderAccount keyless = account(QStringLiteral("  "));
    const QString owner = HtxFuturesAdapter::positionHintOwner(keyless);
    EXPECT_TRUE(owner.startsWith(QStringLiteral("api:")));
    EXPECT_FALSE(owner.contains(kApiKey));
    EXPECT_EQ(owner, HtxFuturesAdapter::positionHintOwner(account(QString())));
    EXPECT_NE(owner,
              HtxFuturesAdapter::positionHintOwner(
                  {QStringLiteral("HTX"), SecretText(QStringLiteral("other-key")), SecretText(kApiSecret), {}, {}}));

    ASSERT_TRUE(run(adapter.submitOrder(keyless, openingBuy())).success);
    EXPECT_EQ(learnedOpenTime(owner + QStringLiteral("|BTC-USDT|LONG")), kCreatedAt);
    EXPECT_EQ(htx->positionOpenTimeHint(kLongKey), 0);

    // HTX answering without the order teaches nothing.
    venue.lookupFinds = false;
    ASSERT_TRUE(run(adapter.submitOrder(account(), openingBuy())).success);
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(htx->positionOpenTimeHint(kLongKey), 0);
}

} // namespace
