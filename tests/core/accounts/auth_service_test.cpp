#include "core/accounts/auth_service.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "framework/app_error.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_exchange_http_server.h"

#include <QJsonDocument>
#include <QSettings>

using testing_support::runTask;

namespace {

const QString kToken = QStringLiteral("tok-9f8e7d6c5b4a");

// No captured line holds the token, a password or a session value.
void expectNoSecretsIn(const QStringList &lines)
{
    for (const QString &line : lines)
        for (const QString &secret :
             {kToken, QStringLiteral("sess-secret-1"), QStringLiteral("rt-secret-2"), QStringLiteral("p\"w")})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

} // namespace

// The harness as the vendor server; HttpService with the 401 hook installed.
class AuthServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        m_previousClock = Clock::install(clock);
        ASSERT_TRUE(vendor.start());
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + QStringLiteral("/api")));
        auto &locator = ServiceLocator::instance();
        locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        network_test::runAdvancing(HttpService::to().init(), *clock);
        auth = &locator.put<AuthService>(std::make_unique<AuthService>(newAuth()));
        auth->installSessionHook();
    }
    void TearDown() override
    {
        ServiceLocator::instance().reset();
        VendorEndpoints::setApiBaseUrl({});
        Clock::install(m_previousClock);
    }

    AuthServiceOptions newAuth() const { return {secrets, folders.root.filePath(QStringLiteral("settings.ini"))}; }
    QSettings settings() const
    {
        return QSettings(folders.root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }

    template <class T>
    T run(QCoro::Task<T> task)
    {
        return network_test::runAdvancing(std::move(task), *clock, nullptr, 1000);
    }
    void run(QCoro::Task<> task)
    {
        network_test::runAdvancing(
            [](QCoro::Task<> inner) -> QCoro::Task<bool> {
                co_await std::move(inner);
                co_return true;
            }(std::move(task)),
            *clock, nullptr, 1000);
    }
    // The text of the error a sign-in fails with.
    QString loginError(const QString &email = QStringLiteral("a@b.c"))
    {
        try {
            run(auth->login(email, QStringLiteral("pw")));
        } catch (const AppError &error) {
            return error.message();
        }
        return QStringLiteral("<no error>");
    }
    void signIn()
    {
        vendor.route("POST", QStringLiteral("/api/auth/login"),
                     ScriptedHttpReply::json(
                         QStringLiteral(R"({"code":0,"data":{"token":"%1","email":"me@x.io"}})").arg(kToken).toUtf8()));
        ASSERT_TRUE(run(auth->login(QStringLiteral("me@x.io"), QStringLiteral("pw"))));
    }

    TempAppFolders folders;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeHttpServer vendor;
    AuthService *auth = nullptr;
    DebugCapture debug;

private:
    std::shared_ptr<Clock> m_previousClock;
};

TEST_F(AuthServiceTest, TokenCandidatesAreNormalised)
{
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("Bearer abc"), QStringLiteral("abc")},
        {QStringLiteral("  \"abc\"  "), QStringLiteral("abc")},
        {QStringLiteral("'abc'"), QStringLiteral("abc")},
        {QStringLiteral("\"\""), QString()},
        {QStringLiteral("token=abc"), QStringLiteral("abc")},
        {QStringLiteral("X-Auth-Token = abc "), QStringLiteral("abc")},
        {QStringLiteral("sid=1; access_token=abc; Path=/"), QStringLiteral("abc")},
        {QStringLiteral("set-cookie=sid=1; token=abc"), QStringLiteral("abc")},
        {QStringLiteral("sid=1; path=/"), QString()},
        {QStringLiteral("plainvalue"), QStringLiteral("plainvalue")},
        {QStringLiteral("   "), QString()},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(AuthService::normalizeTokenCandidate(input), expected) << input.toStdString();

    // Order of the sources: the body before data before headers.
    EXPECT_EQ(AuthService::resolveToken({}, {{QStringLiteral("accessToken"), QStringLiteral("d")}},
                                        {{QStringLiteral("authorization"), QStringLiteral("Bearer h")}}),
              QStringLiteral("d"));
    EXPECT_EQ(AuthService::resolveToken({{QStringLiteral("token"), QStringLiteral(" ")}}, {},
                                        {{QStringLiteral("Set-Cookie"), QStringLiteral("a=1; auth-token=c")}}),
              QStringLiteral("c"));
    EXPECT_EQ(AuthService::toInt(QStringLiteral(" 0 ")), 0);
    EXPECT_EQ(AuthService::toInt(QVariant()), -1);
    EXPECT_EQ(AuthService::toInt(QStringLiteral("x")), -1);
    const auto headers = AuthService::buildAuthHeaders(QStringLiteral(" bearer t "));
    EXPECT_EQ(headers.first().second, QStringLiteral("bearer t"));
    EXPECT_EQ(AuthService::buildAuthHeaders(QStringLiteral("t")).first().second, QStringLiteral("Bearer t"));
    EXPECT_EQ(headers.size(), 5);
}

TEST_F(AuthServiceTest, SignInStoresTheSessionAndSendsTheDocumentedRequest)
{
    vendor.route("POST", QStringLiteral("/api/auth/login"),
                 ScriptedHttpReply::json(
                     QStringLiteral(
                         R"({"code":0,"msg":"ok","data":{"accessToken":"Bearer %1","email":" Real@Mail.io ","uid":7}})")
                         .arg(kToken)
                         .toUtf8()));
    EXPECT_TRUE(run(auth->login(QStringLiteral("typed@mail.io"), QStringLiteral("p\"w ä"))));
    const RecordedHttpRequest &request = vendor.requests().last();
    EXPECT_EQ(request.body, QStringLiteral(R"({"type":"MacOs","email":"typed@mail.io","password":"p\"w ä"})").toUtf8());
    EXPECT_TRUE(request.header("content-type").startsWith("application/json"));
    EXPECT_EQ(auth->token.value(), kToken);
    EXPECT_TRUE(auth->isLoggedIn.value());
    EXPECT_EQ(auth->userInfo.value().value(QStringLiteral("email")).toString(), QStringLiteral("Real@Mail.io"));
    EXPECT_EQ(secrets->entries.value(AuthService::kTokenEntry), kToken);
    const QVariantMap stored =
        QJsonDocument::fromJson(settings().value(AuthService::kUserInfoEntry).toString().toUtf8()).toVariant().toMap();
    EXPECT_EQ(stored.value(QStringLiteral("uid")).toInt(), 7);
    EXPECT_FALSE(settings().contains(AuthService::kTokenEntry));

    // A fresh start restores the session without a request.
    const int requests = vendor.requests().size();
    AuthService restored(newAuth());
    run(restored.initFromStorage());
    EXPECT_TRUE(restored.isLoggedIn.value());
    EXPECT_EQ(restored.token.value(), kToken);
    EXPECT_EQ(restored.userInfo.value().value(QStringLiteral("email")).toString(), QStringLiteral("Real@Mail.io"));
    EXPECT_EQ(vendor.requests().size(), requests);
}

TEST_F(AuthServiceTest, FailedSignInsShowNoRawReply)
{
    struct Case {
        QByteArray reply;
        int status;
        QString message;
    };
    const QList<Case> cases = {
        {R"({"code":1001,"msg":" Wrong password "})", 200, QStringLiteral("Wrong password")},
        {R"({"msg":"no code"})", 200, QStringLiteral("no code")},
        {R"({"code":1})", 200, QStringLiteral("Login failed")},
        {R"({"code":500,"msg":"Server busy"})", 500, QStringLiteral("Server busy")},
        {R"({"code":0,"msg":"ok","data":{"session":"sess-secret-1"},"refresh_token":"rt-secret-2"})", 200,
         QStringLiteral("Login response is missing token. Response body: ok")},
        {R"({"code":0,"data":{}})", 200, QStringLiteral("Login response is missing token. Response body: 200")},
    };
    for (const Case &c : cases) {
        vendor.route("POST", QStringLiteral("/api/auth/login"), ScriptedHttpReply::json(c.reply, c.status));
        EXPECT_EQ(loginError(), c.message) << c.reply.toStdString();
        EXPECT_FALSE(auth->isLoggedIn.value());
    }
    EXPECT_TRUE(secrets->entries.isEmpty());
    EXPECT_TRUE(debug.contains(QStringLiteral("[auth][login-missing-token]")));
    vendor.stop();
    EXPECT_EQ(loginError(), QStringLiteral("Network unavailable, please try again later"));
    expectNoSecretsIn(debug.lines());
}

TEST_F(AuthServiceTest, UserInfoIsRefreshedWithTokenHeadersEveryTwentySeconds)
{
    signIn();
    int calls = 0;
    vendor.handle("GET", QStringLiteral("/api/user/info"), [&](const RecordedHttpRequest &) {
        ++calls;
        return ScriptedHttpReply::json(calls == 1 ? R"({"data":{"vip":2}})" : R"({"code":1,"data":{"vip":9}})");
    });
    clock->advance(std::chrono::seconds(20));
    ASSERT_TRUE(testing_support::waitUntil([&] { return auth->userInfo.value().contains(QStringLiteral("vip")); }));
    const RecordedHttpRequest &request = vendor.requests().last();
    EXPECT_EQ(request.header("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(request.header("x-auth-token"), kToken.toUtf8());
    EXPECT_EQ(request.header("access-token"), kToken.toUtf8());
    EXPECT_EQ(request.header("token"), kToken.toUtf8());
    EXPECT_EQ(auth->userInfo.value().value(QStringLiteral("email")).toString(), QStringLiteral("me@x.io"));
    // A reply with a non-zero code changes nothing.
    EXPECT_FALSE(run(auth->refreshUserInfoNow()));
    EXPECT_EQ(auth->userInfo.value().value(QStringLiteral("vip")).toInt(), 2);

    // Signed out: the watcher starts no timer.
    run(auth->clearSession());
    auth->startUserInfoWatcher();
    clock->advance(std::chrono::seconds(60));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

TEST_F(AuthServiceTest, AVendor401SignsOutAndALateReplyStoresNothing)
{
    signIn();
    vendor.route("GET", QStringLiteral("/api/user/info"), ScriptedHttpReply::json(R"({"code":401})", 401));
    EXPECT_FALSE(run(auth->refreshUserInfoNow()));
    EXPECT_FALSE(auth->isLoggedIn.value());
    EXPECT_FALSE(auth->token.value());
    EXPECT_TRUE(secrets->entries.isEmpty());
    EXPECT_FALSE(settings().contains(AuthService::kUserInfoEntry));

    // A reply that arrives after the sign-out is dropped.
    signIn();
    ScriptedHttpReply slow = ScriptedHttpReply::json(R"({"data":{"email":"late@x.io","vip":5}})");
    slow.delayMs = 200;
    vendor.route("GET", QStringLiteral("/api/user/info"), slow);
    bool done = false;
    bool stored = true;
    auto refresh = [&]() -> QCoro::Task<> {
        stored = co_await auth->refreshUserInfoNow();
        done = true;
    };
    auto pending = refresh();
    ASSERT_TRUE(testing_support::waitUntil([&] { return vendor.countOf(QStringLiteral("/api/user/info")) == 2; }));
    run(auth->clearSession());
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
    EXPECT_FALSE(stored);
    EXPECT_TRUE(auth->userInfo.value().isEmpty());
    EXPECT_FALSE(settings().contains(AuthService::kUserInfoEntry));
}

TEST_F(AuthServiceTest, StoredEntriesAtStart)
{
    // A token left in the preferences moves to the secret store.
    settings().setValue(AuthService::kTokenEntry, kToken);
    settings().setValue(AuthService::kUserInfoEntry, QStringLiteral("{broken"));
    {
        AuthService service(newAuth());
        run(service.initFromStorage());
        EXPECT_TRUE(service.isLoggedIn.value());
        EXPECT_TRUE(service.userInfo.value().isEmpty());
    }
    EXPECT_EQ(secrets->entries.value(AuthService::kTokenEntry), kToken);
    EXPECT_FALSE(settings().contains(AuthService::kTokenEntry));

    // A locked keychain: signed out, the token stays stored.
    secrets->failReads = true;
    settings().setValue(AuthService::kUserInfoEntry, QStringLiteral(R"({"email":"me@x.io"})"));
    AuthService locked(newAuth());
    run(locked.initFromStorage());
    EXPECT_FALSE(locked.isLoggedIn.value());
    EXPECT_EQ(locked.userInfo.value().value(QStringLiteral("email")).toString(), QStringLiteral("me@x.io"));
    EXPECT_EQ(secrets->entries.value(AuthService::kTokenEntry), kToken);
    EXPECT_TRUE(debug.contains(QStringLiteral("[auth][token-read-failed]")));
    expectNoSecretsIn(debug.lines());
}
