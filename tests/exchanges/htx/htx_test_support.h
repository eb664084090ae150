#pragma once

#include "framework/clock.h"
#include "framework/service_locator.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "exchanges/htx/htx_service.h"
#include "core/net/http_service.h"
#include "core/net/web_socket_service.h"
#include "core/net/trade_platform.h"
#include "tests/exchanges/common/exchange_conformance_fixture.h"
#include "tests/core/net/network_test_support.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_signature.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

// Shared pieces of the HTX tests: the harness's HTTP and WebSocket servers
// standing in for HTX (the platform table points every HTX address at them),
// the fake clock at 2025-03-07T04:05:06.789 UTC, the registered services and
// the captured payloads of tests/data/exchanges/htx/.
namespace htx_test {

// HTX's documentation example key pair.
inline const QString kApiKey = QStringLiteral("e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx");
inline const QString kApiSecret = QStringLiteral("b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx");
constexpr qint64 kNowMs = 1'741'320'306'789; // 2025-03-07T04:05:06.789Z
inline const QString kTimestamp = QStringLiteral("2025-03-07T04:05:06");

inline QByteArray payload(const QString &name)
{
    return exchangePayload(QStringLiteral("htx"), name);
}

inline QJsonObject payloadObject(const QString &name)
{
    return QJsonDocument::fromJson(payload(name)).object();
}

inline QString percentDecoded(const QString &text)
{
    QString spaced = text;
    spaced.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(spaced.toUtf8());
}

// The server's side of Signature V2: the received pairs, without Signature,
// sorted by their decoded names and joined exactly as received, under
// "METHOD\nhost\npath\n".
inline QString signedTextOf(const RecordedHttpRequest &request, const QString &host = QStringLiteral("127.0.0.1"))
{
    QList<std::pair<QString, QString>> pairs;
    for (const QString &pair : request.rawQueryWithout(QStringLiteral("Signature")).split(QLatin1Char('&')))
        pairs.append({percentDecoded(pair.section(QLatin1Char('='), 0, 0)), pair});
    std::sort(pairs.begin(), pairs.end());
    QStringList sorted;
    for (const auto &pair : pairs)
        sorted << pair.second;
    return QString::fromLatin1(request.method) + QLatin1Char('\n') + host + QLatin1Char('\n') + request.path
        + QLatin1Char('\n') + sorted.join(QLatin1Char('&'));
}

inline bool hasValidSignature(const RecordedHttpRequest &request)
{
    return FakeExchangeSignature::verify(kApiSecret.toUtf8(), signedTextOf(request).toUtf8(),
                                         percentDecoded(request.rawQueryValue(QStringLiteral("Signature"))).toLatin1());
}

// A REST route that answers like HTX: a bad signature gets HTX's
// "login-required" error, a good one the captured reply.
inline void routeSigned(FakeHttpServer &rest, const QByteArray &method, const QString &path, const QByteArray &reply,
                        int status = 200)
{
    rest.handle(method, path, [reply, status](const RecordedHttpRequest &request) {
        if (!hasValidSignature(request))
            return ScriptedHttpReply::json(payload(QStringLiteral("rest_error_login_required.json")));
        return ScriptedHttpReply::json(reply, status);
    });
}

// A clean process: services registered, HTX pointed at the harness, the
// clock fixed.
class HtxHarness : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        TradePlatform::clearEndpointOverrides();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        m_previousClock = Clock::install(clock);
        ASSERT_TRUE(rest.start());
        ASSERT_TRUE(ws.start());
        ASSERT_TRUE(TradePlatform::redirectEndpoints(HtxService::platformName(), rest.baseUrl(), ws.url(QString())));
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config->defaultDataSource.set(HtxService::platformName());
        locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        locator.put<WebSocketService>(std::make_unique<WebSocketService>(network_test::resolverFor(proxyInputs)));
        htx = &locator.put<HtxService>(std::make_unique<HtxService>());
        locator.putAlias<TradePlatformService>(*htx, {.tag = HtxService::platformName()});
    }

    void TearDown() override
    {
        ServiceLocator::instance().reset();
        TradePlatform::clearEndpointOverrides();
        Clock::install(m_previousClock);
    }

    // Runs a task, moving the fake clock over its short waits (HTTP retry
    // pauses, topic pauses); the 5 s acknowledgement waits are the test's.
    template <class T>
    T run(QCoro::Task<T> task, std::vector<qint64> *waits = nullptr)
    {
        return network_test::runAdvancing(std::move(task), *clock, waits, 1000);
    }
    void run(QCoro::Task<> task, std::vector<qint64> *waits = nullptr)
    {
        run(
            [](QCoro::Task<> inner) -> QCoro::Task<bool> {
                co_await std::move(inner);
                co_return true;
            }(std::move(task)),
            waits);
    }

    QList<RecordedHttpRequest> requestsTo(const QByteArray &method, const QString &path) const
    {
        QList<RecordedHttpRequest> matching;
        for (const RecordedHttpRequest &request : rest.requests())
            if (request.method == method && request.path == path)
                matching.append(request);
        return matching;
    }

    // Frames of one connection as JSON objects (gzip never goes client → server).
    QList<QJsonObject> jsonFramesOf(int connection) const
    {
        QList<QJsonObject> frames;
        for (const RecordedWsFrame &frame : ws.framesOf(connection))
            frames << frame.json();
        return frames;
    }

    ApiCredentials credentials() const { return {SecretText(kApiKey), SecretText(kApiSecret), {}, {}, {}}; }

    // The account cache holding the HTX account "id:7" with the test keys.
    FakeAccountCache *registerAccount()
    {
        auto *accounts = static_cast<FakeAccountCache *>(
            &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set({{{"id", 7}, {"platform", "HTX"}, {"name", "main"}, {"apiKey", kApiKey},
                                 {"apiSecret", kApiSecret}, {"apiPassphrase", ""}}});
        return accounts;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNowMs);
    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    QTemporaryDir dir;
    FakeHttpServer rest;
    FakeWsServer ws;
    ConfigService *config = nullptr;
    HtxService *htx = nullptr;

private:
    std::shared_ptr<Clock> m_previousClock;
};

} // namespace htx_test
