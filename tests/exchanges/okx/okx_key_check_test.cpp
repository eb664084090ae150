#include "core/accounts/api_key_verify_service.h"
#include "tests/exchanges/okx/okx_test_support.h"

namespace {

using namespace okx_test;

QByteArray configWithPerm(const QString &perm)
{
    QByteArray body = payload(QStringLiteral("rest_account_config.json"));
    return body.replace("read_only,withdraw,trade", perm.toUtf8());
}

// The key's permissions are read from its account configuration.
TEST_F(OkxHarness, PermissionsAreReadFromTheAccountConfiguration)
{
    struct Case {
        const char *perm;
        int status;
        bool trade;
        bool withdraw;
    };
    const Case cases[] = {{"read_only,withdraw,trade", 0, true, true},
                          {"read_only,trade", 0, true, false},
                          {"read_only", 1, false, false},
                          {"read_only,withdraw", 1, false, true},
                          {" trade ", 0, true, false}};
    for (const Case &c : cases) {
        rest.route("GET", QStringLiteral("/api/v5/account/config"),
                   ScriptedHttpReply::json(configWithPerm(QLatin1String(c.perm))));
        const QVariantMap result = run(okx->verifyApiPermissions(credentials()));
        EXPECT_EQ(result.value("status").toInt(), c.status) << c.perm;
        EXPECT_EQ(result.value("enableSpotAndMarginTrading").toBool(), c.trade) << c.perm;
        EXPECT_EQ(result.value("enableFutures").toBool(), c.trade) << c.perm;
        EXPECT_EQ(result.value("enableWithdrawals").toBool(), c.withdraw) << c.perm;
        EXPECT_EQ(result.value("message").toString().isEmpty(), c.trade) << c.perm;
    }
    // One signed read per check; nothing is ever posted to find out.
    EXPECT_EQ(rest.requests().size(), 5);
    for (const RecordedHttpRequest &request : rest.requests()) {
        EXPECT_EQ(request.method, QByteArray("GET"));
        EXPECT_EQ(request.path, QStringLiteral("/api/v5/account/config"));
        EXPECT_TRUE(hasValidSign(request));
    }

    // A refusal is a refusal, whatever its words.
    rest.route("GET", QStringLiteral("/api/v5/account/config"),
               ScriptedHttpReply::json(payload("rest_error_api_key.json")));
    const QVariantMap refused = run(okx->verifyApiPermissions(credentials()));
    EXPECT_EQ(refused.value("status").toInt(), 1);
    EXPECT_EQ(refused.value("message").toString(), QStringLiteral("Invalid OK-ACCESS-KEY"));
    EXPECT_FALSE(refused.value("enableSpotAndMarginTrading").toBool());
}

TEST_F(OkxHarness, TheAccountsKeyCheckReadsOkxsAnswer)
{
    rest.route("GET", QStringLiteral("/api/v5/account/config"),
               ScriptedHttpReply::json(configWithPerm(QStringLiteral("read_only,trade"))));
    const PermissionCheckResult usable = run(
        ApiKeyVerification::verifyPermissionSteps(kApiKey, kPassphrase, kApiSecret, QStringLiteral("okx")));
    EXPECT_TRUE(usable.usable());
    rest.route("GET", QStringLiteral("/api/v5/account/config"),
               ScriptedHttpReply::json(configWithPerm(QStringLiteral("read_only,withdraw,trade"))));
    const PermissionCheckResult withdraw = run(
        ApiKeyVerification::verifyPermissionSteps(kApiKey, kPassphrase, kApiSecret, QStringLiteral("OKX")));
    EXPECT_FALSE(withdraw.usable());
    EXPECT_TRUE(withdraw.answered());
    EXPECT_FALSE(withdraw.withdrawalsDisabled);
    rest.route("GET", QStringLiteral("/api/v5/account/config"),
               ScriptedHttpReply::json(configWithPerm(QStringLiteral("read_only"))));
    const PermissionCheckResult readOnly = run(
        ApiKeyVerification::verifyPermissionSteps(kApiKey, kPassphrase, kApiSecret, QStringLiteral("OKX")));
    EXPECT_FALSE(readOnly.usable());
    EXPECT_TRUE(ApiKeyVerification::isPermissionMessage(readOnly.spotMessage));
}

TEST_F(OkxHarness, ABlankPassphraseSendsNothing)
{
    const ApiCredentials blank = credentials(QStringLiteral("  "));
    const QVariantMap permissions = run(okx->verifyApiPermissions(blank));
    EXPECT_EQ(permissions.value("status").toInt(), 1);
    EXPECT_EQ(permissions.value("message").toString(), QStringLiteral("Missing API passphrase"));
    EXPECT_FALSE(permissions.value("enableWithdrawals").toBool());
    const QVariantMap key = run(okx->verifyApiKey(blank.apiKey, blank.apiSecret, blank.apiPassphrase));
    EXPECT_EQ(key.value("message").toString(), QStringLiteral("Missing API passphrase"));
    EXPECT_TRUE(rest.requests().isEmpty());
}

TEST_F(OkxHarness, KeyChecksAnswerWithOkxsTextAndA401LeavesTheSignInAlone)
{
    bool sessionCleared = false;
    http->setSignInSessionHook({[] { return true; },
                                [&sessionCleared]() -> QCoro::Task<> {
                                    sessionCleared = true;
                                    co_return;
                                }});
    rest.route("GET", QStringLiteral("/api/v5/account/balance"),
               ScriptedHttpReply::json(payload("rest_account_balance.json")));
    const QVariantMap ok = run(okx->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase)));
    EXPECT_EQ(ok.value("status").toInt(), 0);
    EXPECT_EQ(ok.value("data").toMap().value("code").toString(), QStringLiteral("0"));

    rest.route("GET", QStringLiteral("/api/v5/account/balance"),
               ScriptedHttpReply::json(payload("rest_error_api_key.json")));
    EXPECT_EQ(run(okx->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase)))
                  .value("message")
                  .toString(),
              QStringLiteral("Invalid OK-ACCESS-KEY"));

    rest.route("GET", QStringLiteral("/api/v5/account/balance"),
               ScriptedHttpReply::json(R"({"code":"50113","msg":"Invalid Sign","data":[]})", 401));
    const QVariantMap unauthorized = run(
        okx->verifyApiKey(SecretText(kApiKey), SecretText(kApiSecret), SecretText(kPassphrase)));
    EXPECT_EQ(unauthorized.value("status").toInt(), 1);
    EXPECT_EQ(unauthorized.value("message").toString(), QStringLiteral("Invalid Sign"));
    EXPECT_FALSE(sessionCleared);
}

TEST_F(OkxHarness, BalancesFromRestAndFromTheAccountStream)
{
    rest.route("GET", QStringLiteral("/api/v5/account/balance"), ScriptedHttpReply::json(accountBalanceOfTheTests()));
    const QList<QVariantMap> balances = run(okx->fetchUserBalanceList(credentials(), true));
    ASSERT_EQ(balances.size(), 3); // the entry without currency is left out
    EXPECT_EQ(balances[0].value("asset").toString(), QStringLiteral("USDT"));
    EXPECT_DOUBLE_EQ(balances[0].value("amount").toDouble(), 4992.890093622894);
    EXPECT_DOUBLE_EQ(balances[1].value("amount").toDouble(), 12.5); // "eq" empty: "cashBal"
    EXPECT_DOUBLE_EQ(balances[2].value("amount").toDouble(), 0);    // nothing parsable
    EXPECT_TRUE(rest.requests().first().rawQuery.isEmpty());

    EXPECT_EQ(okx->parseUserBalanceList(QString::fromUtf8(payload("ws_balance_and_position.json"))),
              (QList<QVariantMap>{{{"asset", "BTC"}, {"amount", 1.0}}}));
    const QList<QVariantMap> pushed = okx->parseUserBalanceList(QString::fromUtf8(balanceAndPositionOfTheTests()));
    ASSERT_EQ(pushed.size(), 2);
    EXPECT_EQ(pushed[1].value("asset").toString(), QStringLiteral("USDT"));
    EXPECT_DOUBLE_EQ(pushed[1].value("amount").toDouble(), 1000.5);
    const QList<QVariantMap> account = okx->parseUserBalanceList(
        QJsonDocument::fromJson(R"({"arg":{"channel":"account"},"data":[{"details":[{"ccy":"BTC","eq":"2"}]}]})")
            .toVariant());
    ASSERT_EQ(account.size(), 1);
    EXPECT_TRUE(okx->parseUserBalanceList(QString::fromUtf8(payload("ws_positions.json"))).isEmpty());
    EXPECT_TRUE(okx->parseUserBalanceList(QString::fromUtf8(payload("ws_login.json"))).isEmpty());
    EXPECT_TRUE(okx->parseUserBalanceList(QStringLiteral("pong")).isEmpty());
}

TEST_F(OkxHarness, TheLargestSpotOrderSize)
{
    rest.route("GET", QStringLiteral("/api/v5/account/max-avail-size"),
               ScriptedHttpReply::json(payload("rest_account_max_avail_size.json")));
    EXPECT_EQ(run(okx->fetchSpotMaxAvailSize(credentials(), QStringLiteral("BTC-USDT"), true)),
              std::optional<double>(100));
    EXPECT_EQ(run(okx->fetchSpotMaxAvailSize(credentials(), QStringLiteral("BTC-USDT"), false)),
              std::optional<double>(1));
    EXPECT_EQ(rest.requests().first().rawQuery, QStringLiteral("instId=BTC-USDT&tdMode=cash"));
    // A blank amount is no amount: the documented reply with its sell side left empty.
    QJsonObject blankSell = payloadObject(QStringLiteral("rest_account_max_avail_size.json"));
    blankSell.insert(QStringLiteral("data"),
                     QJsonArray{merged(blankSell.value(QStringLiteral("data")).toArray().first().toObject(),
                                       {{"availSell", ""}})});
    rest.route("GET", QStringLiteral("/api/v5/account/max-avail-size"),
               ScriptedHttpReply::json(QJsonDocument(blankSell).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(run(okx->fetchSpotMaxAvailSize(credentials(), QStringLiteral("BTC-USDT"), false)), std::nullopt);
    rest.route("GET", QStringLiteral("/api/v5/account/max-avail-size"), ScriptedHttpReply::json("{}", 500));
    EXPECT_EQ(run(okx->fetchSpotMaxAvailSize(credentials(), QStringLiteral("BTC-USDT"), true)), std::nullopt);
}

} // namespace
