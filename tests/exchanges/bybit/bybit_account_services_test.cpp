// The accounts core over the real Bybit service and the harness: the
// user-data session of a Bybit account (login checked by the harness,
// balances and order rows kept live from the private socket) and the key
// check of the watcher.

#include "core/accounts/account_user_ws_service.h"
#include "core/accounts/api_key_verify_service.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/order_service.h"
#include "exchanges/bybit/bybit_service.h"
#include "tests/core/net/network_test_support.h"
#include "tests/exchanges/bybit/bybit_test_support.h"
#include "tests/exchanges/common/account_stream_fixture.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_signature.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

const QString kKey = QStringLiteral("bybit-key-1");
const QString kSecret = QStringLiteral("bybit-secret-1");

QByteArray bybitPayload(const QString &name)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/bybit/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QByteArray emptyList()
{
    return R"({"retCode":0,"retMsg":"OK","result":{"list":[],"nextPageCursor":""}})";
}

bool signedBySecret(const RecordedHttpRequest &request)
{
    return FakeExchangeSignature::verify(kSecret.toUtf8(),
                                         request.header("X-BAPI-TIMESTAMP") + request.header("X-BAPI-API-KEY") + "5000"
                                             + request.rawQuery.toUtf8(),
                                         request.header("X-BAPI-SIGN"));
}

class BybitAccountServicesTest : public AccountStreamFixture {
protected:
    void SetUp() override
    {
        AccountStreamFixture::SetUp();
        ASSERT_TRUE(startLoopback(QStringLiteral("ByBit")));
        bybit = registerService<ByBitService>();
        // Bybit's private stream: the login is checked as Bybit checks it.
        ws.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            const QJsonObject request = frame.json();
            if (request.value("op").toString() != QLatin1String("auth"))
                return {};
            const QJsonArray args = request.value("args").toArray();
            const bool valid = args.size() == 3 && args[0].toString() == kKey
                               && FakeExchangeSignature::verify(kSecret.toUtf8(),
                                                                "GET/realtime"
                                                                    + QByteArray::number(args[1].toInteger()),
                                                                args[2].toString().toLatin1());
            return {ScriptedWsFrame::text(
                bybitPayload(valid ? QStringLiteral("ws_auth.json") : QStringLiteral("ws_auth_refused.json")))};
        });
    }

    void TearDown() override { AccountStreamFixture::TearDown(); }

    QStringList subscribedTopics() const
    {
        QStringList topics;
        for (const RecordedWsFrame &frame : ws.frames())
            if (frame.json().value("op").toString() == QLatin1String("subscribe"))
                topics << frame.json().value("args").toArray()[0].toString();
        return topics;
    }

    ByBitService *bybit = nullptr;
};

TEST_F(BybitAccountServicesTest, ABybitAccountsStreamLogsInFillsItsListsAndKeepsThemLive)
{
    DebugCapture debug;
    const QVariantMap record = bybit_test::positionOfTheTests();
    rest.handle("GET", QStringLiteral("/v5/position/list"), [record](const RecordedHttpRequest &request) {
        if (!signedBySecret(request))
            return ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!"})");
        const bool usdt = request.query().queryItemValue(QStringLiteral("settleCoin")) == QLatin1String("USDT");
        const QVariantMap reply{{QStringLiteral("retCode"), 0},
                                {QStringLiteral("result"),
                                 QVariantMap{{QStringLiteral("list"), usdt ? QVariantList{record} : QVariantList()}}}};
        return ScriptedHttpReply::json(QJsonDocument::fromVariant(reply).toJson());
    });
    for (const QString &path : {QStringLiteral("/v5/order/realtime"), QStringLiteral("/v5/order/history"),
                                QStringLiteral("/v5/position/closed-pnl")})
        rest.route("GET", path, ScriptedHttpReply::json(emptyList()));
    putStreams();

    runTask(accounts->saveAccountAndCache(QStringLiteral("ByBit"), QStringLiteral("main"), kKey, kSecret, {}));
    const QString key = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    const QString socketKey = bybit->buildUserWsKey(key, true);
    ASSERT_TRUE(waitUntil([&] { return subscribedTopics().size() == 5; }));
    // The private stream, and the order socket warmed up for the first order
    // (beside the connect, so it may open a little later).
    ASSERT_TRUE(waitUntil([&] { return ws.requestedPaths().size() == 2; }));
    QStringList paths = ws.requestedPaths();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/v5/private"), QStringLiteral("/v5/trade")}));
    EXPECT_TRUE(bybit->isUserWsAuthenticated(socketKey));
    EXPECT_EQ(subscribedTopics(), (QStringList{"wallet", "order", "position", "execution", "wallet"}));

    // The snapshot refresh fills the positions.
    OrderService &orders = OrderService::to();
    ASSERT_TRUE(
        waitUntil([&] { return orders.currentAccountOrders(OrderListKind::futuresPositions, key).size() == 1; }));

    // Wallet pushes reach the cached account; position pushes the order lists.
    ws.sendToAll(ScriptedWsFrame::text(bybit_test::walletPushOfTheTests()));
    ASSERT_TRUE(waitUntil([&] { return accounts->currentLoggedInAccount()->contains(QStringLiteral("balance")); }));
    const QVariantList balance = accounts->currentLoggedInAccount()->value(QStringLiteral("balance")).toList();
    ASSERT_EQ(balance.size(), 2);
    const QVariantMap grown = bybit_test::positionPushWith({{QStringLiteral("size"), QStringLiteral("0.8")}});
    ws.sendToAll(ScriptedWsFrame::json(QJsonObject::fromVariantMap(grown)));
    ASSERT_TRUE(waitUntil([&] {
        const QList<QVariantMap> rows = orders.currentAccountOrders(OrderListKind::futuresPositions, key);
        return rows.size() == 1 && rows[0].value(QStringLiteral("qty")).toDouble() == 0.8;
    }));

    streams->onClose();
    expectNoSecrets(debug.lines(), {kSecret});
}

TEST_F(BybitAccountServicesTest, TheKeyWatcherReadsBybitsPermissionsAndA401SignsNobodyOut)
{
    auto *verifier = &ServiceLocator::instance().put<ApiKeyVerifyService>(std::make_unique<ApiKeyVerifyService>());
    bool signedOut = false;
    HttpService::to().setSignInSessionHook({[] { return true; },
                                            [&signedOut]() -> QCoro::Task<> {
                                                signedOut = true;
                                                co_return;
                                            }});
    const auto check = [&](int storedStatus) {
        execute(QStringLiteral("DELETE FROM api_accounts;"));
        save(QStringLiteral("ByBit"), QStringLiteral("main"), kKey, kSecret);
        execute(QStringLiteral("UPDATE api_accounts SET status = ?, message = 'before';"), {storedStatus});
        runTask(accounts->initAccountCache(false));
        runTask(verifier->checkCurrentAccount());
        const SqlRow row = query(QStringLiteral("SELECT status, message FROM api_accounts;")).first();
        return std::make_pair(row.value(QStringLiteral("status")).toInt(),
                              row.value(QStringLiteral("message")).toString());
    };
    QJsonObject reply = QJsonDocument::fromJson(bybitPayload(QStringLiteral("rest_user_query_api.json"))).object();
    rest.handle("GET", QStringLiteral("/v5/user/query-api"), [&reply](const RecordedHttpRequest &request) {
        return signedBySecret(request) ? ScriptedHttpReply::json(QJsonDocument(reply).toJson())
                                       : ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!"})");
    });
    EXPECT_EQ(check(0).first, 1);

    QJsonObject result = reply.value("result").toObject();
    QJsonObject permissions = result.value("permissions").toObject();
    permissions.insert("ContractTrade", QJsonArray{"Order"});
    result.insert("permissions", permissions);
    reply.insert("result", result);
    // Bybit's probe states its flags only when both trading permissions hold;
    // otherwise the watcher cannot decide and keeps the status.
    EXPECT_EQ(check(1), std::make_pair(1, QStringLiteral("Permission check failed")));
    const QVariantMap flags = runTask(bybit->verifyApiPermissions({SecretText(kKey), SecretText(kSecret), {}, {}, {}}));
    EXPECT_TRUE(flags.value(QStringLiteral("enableSpotAndMarginTrading")).toBool());
    EXPECT_FALSE(flags.value(QStringLiteral("enableFutures")).toBool());

    // A refused key cannot decide; Bybit's 401 never ends the vendor session.
    rest.route("GET", QStringLiteral("/v5/user/query-api"), ScriptedHttpReply::json(R"({"retCode":10003})", 401));
    EXPECT_EQ(check(1).first, 1);
    EXPECT_FALSE(signedOut);
}

} // namespace
