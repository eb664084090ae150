#pragma once

#include "framework/clock.h"
#include "framework/service_locator.h"
#include "core/i18n/translation.h"
#include "core/storage/app_data_directory.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "exchanges/bybit/bybit_service.h"
#include "core/storage/config_service.h"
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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Shared pieces of the Bybit tests: the harness's HTTP and WebSocket servers
// standing in for Bybit (the platform table points at them, the data source
// is "ByBit"), a fake clock, the registered services and the captured
// payloads of tests/data/exchanges/bybit/.
namespace bybit_test {

using testing_support::runTask;
using testing_support::waitUntil;

inline const QString kApiKey = QStringLiteral("XXXXXXXXXXXXXXXXXX");
inline const QString kApiSecret = QStringLiteral("YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY");
constexpr qint64 kNowMs = 1'700'000'000'000;

inline QByteArray payload(const QString &name)
{
    return exchangePayload(QStringLiteral("bybit"), name);
}

inline QJsonObject payloadObject(const QString &name)
{
    return QJsonDocument::fromJson(payload(name)).object();
}

inline QVariantMap payloadMap(const QString &name)
{
    return payloadObject(name).toVariantMap();
}

// The first "data" item of a captured push (or of a REST reply's "result"."list").
inline QVariantMap firstRecord(const QString &name)
{
    const QVariantMap map = payloadMap(name);
    const QVariant data = map.contains(QStringLiteral("data")) ? map.value(QStringLiteral("data"))
                                                               : map.value(QStringLiteral("result")).toMap().value(QStringLiteral("list"));
    return data.typeId() == QMetaType::QVariantMap ? data.toMap() : data.toList().value(0).toMap();
}

// A captured push whose first "data" item has some fields replaced.
inline QVariantMap pushWith(const QString &name, const QVariantMap &changes)
{
    QVariantMap message = payloadMap(name);
    QVariantMap record = firstRecord(name);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        record.insert(it.key(), it.value());
    message.insert(QStringLiteral("data"), QVariantList{record});
    return message;
}

// True when a signed request carries Bybit's headers and the signature of
// timestamp + key + "5000" + the query (GET) or body (POST) as sent.
inline bool hasValidSignature(const RecordedHttpRequest &request, const QString &secret = kApiSecret)
{
    const QByteArray signedPart = request.method == "GET" ? request.rawQuery.toUtf8() : request.body;
    const QByteArray payload = request.header("X-BAPI-TIMESTAMP") + request.header("X-BAPI-API-KEY")
        + request.header("X-BAPI-RECV-WINDOW") + signedPart;
    return request.header("X-BAPI-RECV-WINDOW") == "5000"
        && FakeExchangeSignature::verify(secret.toUtf8(), payload, request.header("X-BAPI-SIGN"));
}

// Answers a signed REST route from a captured payload when the signature
// holds, else with Bybit's signature error.
inline std::function<ScriptedHttpReply(const RecordedHttpRequest &)> signedReply(const QByteArray &body)
{
    return [body](const RecordedHttpRequest &request) {
        if (!hasValidSignature(request))
            return ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!","result":{}})");
        return ScriptedHttpReply::json(body);
    };
}

// A clean process: network services, the config with "ByBit" as data source,
// Bybit pointed at the harness, and the Bybit service registered.
class BybitHarness : public ::testing::Test {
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
        ASSERT_TRUE(TradePlatform::redirectEndpoints(QStringLiteral("ByBit"), rest.baseUrl(), ws.url(QString())));
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config->defaultDataSource.set(QStringLiteral("ByBit"));
        config->marketMode.set(QStringLiteral("Futures"));
        locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        locator.put<WebSocketService>(std::make_unique<WebSocketService>(network_test::resolverFor(proxyInputs)));
        bybit = &locator.put<ByBitService>(std::make_unique<ByBitService>());
        locator.putAlias<TradePlatformService>(*bybit, {.tag = ByBitService::platformName()});
    }

    void TearDown() override
    {
        ServiceLocator::instance().reset();
        TradePlatform::clearEndpointOverrides();
        Clock::install(m_previousClock);
    }

    ApiCredentials credentials() const { return {SecretText(kApiKey), SecretText(kApiSecret), {}, {}, {}}; }

    // The account "id:7" on ByBit with the test key, in a fake account cache.
    static FakeAccountCache *registerAccount()
    {
        auto *cache = static_cast<FakeAccountCache *>(
            &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({{{QStringLiteral("id"), QStringLiteral("7")},
                              {QStringLiteral("platform"), QStringLiteral("ByBit")},
                              {QStringLiteral("name"), QStringLiteral("Main")},
                              {QStringLiteral("apiKey"), kApiKey},
                              {QStringLiteral("apiSecret"), kApiSecret},
                              {QStringLiteral("status"), QStringLiteral("1")}}});
        return cache;
    }

    // Runs a task, moving the fake clock over the short waits it starts.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        return network_test::runAdvancing(std::move(task), *clock, nullptr, 5000);
    }
    void run(QCoro::Task<> task)
    {
        run([](QCoro::Task<> inner) -> QCoro::Task<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task)));
    }

    QList<RecordedHttpRequest> requestsTo(const QString &path) const
    {
        QList<RecordedHttpRequest> matching;
        for (const RecordedHttpRequest &request : rest.requests())
            if (request.path == path)
                matching.append(request);
        return matching;
    }

    QList<QJsonObject> framesOf(int connection) const
    {
        QList<QJsonObject> frames;
        for (const RecordedWsFrame &frame : ws.framesOf(connection))
            frames.append(frame.json());
        return frames;
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNowMs);
    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    QTemporaryDir dir;
    FakeHttpServer rest;
    FakeWsServer ws;
    ConfigService *config = nullptr;
    ByBitService *bybit = nullptr;

private:
    std::shared_ptr<Clock> m_previousClock;
};

} // namespace bybit_test
