#include "core/accounts/account_user_ws_service.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/htx/htx_service.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/core/net/network_test_support.h"
#include "tests/exchanges/common/exchange_conformance_fixture.h"
#include "tests/exchanges/htx/htx_documented_rows.h"
#include "tests/support/fake_exchange_signature.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

QJsonObject htxPayload(const QString &name)
{
    return QJsonDocument::fromJson(exchangePayload(QStringLiteral("htx"), name)).object();
}

} // namespace

// The accounts core's user-data stream driving the real HTX service: the
// futures notification socket on the harness authenticates, subscribes, keeps
// the account's balance live and answers the socket's pings.
class HtxAccountStreamTest : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        TradePlatform::clearEndpointOverrides();
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(TradePlatform::redirectEndpoints(HtxService::platformName(), QStringLiteral("http://127.0.0.1:9"),
                                                     server.url(QString())));
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config->marketMode.set(QStringLiteral("Futures"));
        locator.put<WebSocketService>(std::make_unique<WebSocketService>(network_test::resolverFor(proxyInputs)));
        htx = &locator.put<HtxService>(std::make_unique<HtxService>());
        locator.putAlias<TradePlatformService>(*htx, {.tag = HtxService::platformName()});
        streams = &locator.put<AccountUserWsService>(std::make_unique<AccountUserWsService>());
        locator.putAlias<AccountStreamSync>(*streams);
    }
    void TearDown() override
    {
        streams->onClose();
        AccountFixture::TearDown();
        TradePlatform::clearEndpointOverrides();
    }

    void answerAuthWith(const QString &replyName)
    {
        server.addResponder([replyName](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (frame.json().value(QStringLiteral("op")) != QJsonValue("auth"))
                return {};
            return {ScriptedWsFrame::gzipJson(htxPayload(replyName))};
        });
    }

    QString startAccount()
    {
        runTask(accounts->saveAccountAndCache(QStringLiteral("HTX"), QStringLiteral("main"), QStringLiteral("hk-1"),
                                              QStringLiteral("hs-1"), {}));
        runTask(streams->syncNowAsync());
        return AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    }

    QTemporaryDir dir;
    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    FakeWsServer server;
    ConfigService *config = nullptr;
    HtxService *htx = nullptr;
    AccountUserWsService *streams = nullptr;
};

TEST_F(HtxAccountStreamTest, TheFuturesStreamAuthenticatesSubscribesAndKeepsTheBalanceLive)
{
    DebugCapture debug;
    answerAuthWith(QStringLiteral("ws_futures_auth.json"));
    const QString key = startAccount();
    ASSERT_TRUE(waitUntil([&] { return server.frames().size() == 5; }));
    EXPECT_EQ(server.requestedPaths(), QStringList{QStringLiteral("/linear-swap-notification")});
    const QJsonObject auth = server.frames().first().json();
    EXPECT_EQ(auth.value("AccessKeyId"), QJsonValue("hk-1"));
    const QString signedText = QStringLiteral(
                                   "GET\n127.0.0.1\n/linear-swap-notification\nAccessKeyId=hk-1&SignatureMethod="
                                   "HmacSHA256&SignatureVersion=2&Timestamp=")
                               + HtxService::encodeQueryComponent(auth.value("Timestamp").toString());
    EXPECT_TRUE(
        FakeExchangeSignature::verify("hs-1", signedText.toUtf8(), auth.value("Signature").toString().toLatin1()));
    EXPECT_EQ(server.frames()[1].json().value("topic"), QJsonValue("accounts_unify.USDT"));
    EXPECT_EQ(server.frames()[4].json().value("topic"), QJsonValue("orders_cross.*"));
    EXPECT_TRUE(waitUntil([&] { return streams->reconnectAttempts(key) == 0; }));

    // A gzip account push becomes the cached account's balance.
    server.sendToAll(ScriptedWsFrame::gzipJson(htxPayload(QStringLiteral("ws_accounts_unify.json"))));
    ASSERT_TRUE(waitUntil([&] { return accounts->currentLoggedInAccount()->contains(QStringLiteral("balance")); }));
    const QVariantList balance = accounts->currentLoggedInAccount()->value(QStringLiteral("balance")).toList();
    ASSERT_EQ(balance.size(), 1);
    EXPECT_EQ(balance[0].toMap().value("asset").toString(), QStringLiteral("USDT"));
    EXPECT_DOUBLE_EQ(balance[0].toMap().value("amount").toDouble(), 120.5);

    // The private socket's pings are answered.
    server.sendToAll(ScriptedWsFrame::gzipJson(htxPayload(QStringLiteral("ws_futures_ping.json"))));
    ASSERT_TRUE(waitUntil([&] { return server.frames().size() == 6; }));
    EXPECT_EQ(server.frames().last().json(), (QJsonObject{{"op", "pong"}, {"ts", "1492420473058"}}));
    expectNoSecrets(debug.lines(), {QStringLiteral("hs-1"), auth.value("Signature").toString()});
}

TEST_F(HtxAccountStreamTest, ARefusedAuthenticationSubscribesNothingAndRetriesWithBackOff)
{
    answerAuthWith(QStringLiteral("ws_futures_auth_refused.json"));
    const QString key = startAccount();
    ASSERT_TRUE(waitUntil([&] { return streams->reconnectAttempts(key) == 1; }));
    EXPECT_EQ(server.frames().size(), 1);
    // The back-off's first step (2 s) authenticates again.
    clock->advance(std::chrono::seconds(2));
    ASSERT_TRUE(waitUntil([&] { return server.frames().size() == 2; }));
    EXPECT_EQ(server.frames().last().json().value("op"), QJsonValue("auth"));
}

// HTX's order push read by its status code over the notification socket: the
// documented push (a filled buy that also carries a cancel time) stays filled,
// and each other code lands where HTX's order states say.
TEST_F(HtxAccountStreamTest, OrderPushesAreReadByTheirStatusCodeAlone)
{
    OrderService &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    answerAuthWith(QStringLiteral("ws_futures_auth.json"));
    startAccount();
    ASSERT_TRUE(waitUntil([&] {
        return std::ranges::any_of(server.frames(), [](const RecordedWsFrame &frame) {
            return frame.json().value("topic") == QJsonValue("orders_cross.*");
        });
    }));

    const QJsonObject documented = htxPayload(QStringLiteral("ws_orders_cross.json"));
    // A live order: no cancel time, nothing filled.
    const htx_rows::Fields unfilled{{"canceled_at", 0}, {"trade_volume", 0}, {"trade", QJsonArray{}}};
    struct Case {
        const char *orderId;
        htx_rows::Fields fields;
        const char *status;
        bool open;
    };
    const QList<Case> cases{
        {"758684042347171840", {}, "FILLED", false}, // as documented (status 6, canceled_at set)
        {"758684042347171841", unfilled + htx_rows::Fields{{"status", 1}}, "PREPARING", true},
        {"758684042347171842", unfilled + htx_rows::Fields{{"status", 3}}, "SUBMITTED", true},
        {"758684042347171843", {{"status", 4}, {"canceled_at", 0}}, "PARTIALLY_FILLED", true},
        {"758684042347171844", {{"status", 5}}, "PARTIALLY_CANCELED", false},
        {"758684042347171845", {{"status", 7}, {"trade_volume", 0}, {"trade", QJsonArray{}}}, "CANCELED", false},
        {"758684042347171846", {{"status", 11}, {"trade_volume", 0}, {"trade", QJsonArray{}}}, "CANCELING", false},
    };
    const auto rowOf = [&](OrderListKind kind, const QString &orderId) {
        for (const QVariantMap &row : orders.list(kind).value())
            if (row.value("orderId").toString() == orderId)
                return row;
        return QVariantMap{};
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderId);
        const QString orderId = QLatin1String(c.orderId);
        htx_rows::Fields fields = c.fields;
        fields.append({"order_id_str", orderId});
        fields.append({"order_id", orderId.toLongLong()});
        // Each case its own order and client id: the order service tells orders apart by either.
        fields.append({"client_order_id", orderId.right(5).toLongLong()});
        server.sendToAll(ScriptedWsFrame::gzipJson(htx_rows::withFields(documented, fields)));
        const OrderListKind list = c.open ? OrderListKind::futuresOpenOrders : OrderListKind::futuresOrderHistory;
        ASSERT_TRUE(waitUntil([&] { return !rowOf(list, orderId).isEmpty(); }));
        EXPECT_EQ(rowOf(list, orderId).value("status").toString(), QLatin1String(c.status));
        const OrderListKind other = c.open ? OrderListKind::futuresOrderHistory : OrderListKind::futuresOpenOrders;
        EXPECT_TRUE(rowOf(other, orderId).isEmpty());
    }
}
