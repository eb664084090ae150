#pragma once

#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "exchanges/htx/htx_service.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/common/exchange_conformance_fixture.h"
#include "tests/exchanges/common/exchange_harness.h"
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
class HtxHarness : public ExchangeHarness {
protected:
    // `run` moves over HTTP retry pauses and topic pauses; the 5 s
    // acknowledgement waits are the test's.
    HtxHarness() : ExchangeHarness(kNowMs, 1000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        useConfig(HtxService::platformName());
        ASSERT_TRUE(startLoopback(HtxService::platformName()));
        htx = registerService<HtxService>();
    }

    ApiCredentials credentials() const { return {SecretText(kApiKey), SecretText(kApiSecret), {}, {}, {}}; }

    // The account cache holding the HTX account "id:7" with the test keys.
    FakeAccountCache *registerAccount()
    {
        auto *accounts = static_cast<FakeAccountCache *>(
            &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set({{{"id", 7},
                                 {"platform", "HTX"},
                                 {"name", "main"},
                                 {"apiKey", kApiKey},
                                 {"apiSecret", kApiSecret},
                                 {"apiPassphrase", ""}}});
        return accounts;
    }

    HtxService *htx = nullptr;
};

} // namespace htx_test
