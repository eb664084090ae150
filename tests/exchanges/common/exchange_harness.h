#pragma once

#include "core/exchange_kit/request_pause.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/app_data_directory.h"
#include "core/storage/config_service.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_ws_server.h"

#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The loopback servers standing in for one exchange: its HTTP and WebSocket
// servers, once `startLoopback` points the exchange's addresses at them, the
// network services on the test's proxy inputs, and the recorded traffic.
// Every exchange test that talks to the venue starts it through here: the
// harness below, the adapter conformance fixtures, and fixtures built on
// another base (orders, accounts) that add it beside that base.
class ExchangeLoopback {
public:
    ExchangeLoopback() = default;
    ExchangeLoopback(const ExchangeLoopback &) = delete;
    ExchangeLoopback &operator=(const ExchangeLoopback &) = delete;
    // The addresses go back to the exchange's own once the servers are gone.
    virtual ~ExchangeLoopback() { TradePlatform::clearEndpointOverrides(); }

    // Starts both servers, points `platform`'s addresses at them and
    // registers the HTTP and WebSocket services; false when any step failed.
    bool startLoopback(const QString &platform)
    {
        if (!rest.start() || !ws.start())
            return false;
        if (!TradePlatform::redirectEndpoints(platform, rest.baseUrl(), ws.url(QString())))
            return false;
        auto &locator = ServiceLocator::instance();
        http = &locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        locator.put<WebSocketService>(std::make_unique<WebSocketService>(network_test::resolverFor(proxyInputs)));
        return true;
    }

    // Registers the exchange's service under its own type and as its
    // TradePlatformService, tagged with its display name, as the start-up does.
    template <class Service>
    Service *registerService()
    {
        auto &locator = ServiceLocator::instance();
        auto *service = &locator.put<Service>(std::make_unique<Service>());
        locator.putAlias<TradePlatformService>(*service, {.tag = Service::platformName()});
        return service;
    }

    // A configuration service in a temporary folder, the exchange its data
    // source and `marketMode` ("Spot" or "Futures") set when given.
    ConfigService &useConfig(const QString &dataSource = {}, const QString &marketMode = {})
    {
        config = &ServiceLocator::instance().put<ConfigService>(
            std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        if (!dataSource.isEmpty())
            config->defaultDataSource.set(dataSource);
        if (!marketMode.isEmpty())
            config->marketMode.set(marketMode);
        return *config;
    }

    QList<RecordedHttpRequest> requestsTo(const QString &path) const
    {
        QList<RecordedHttpRequest> matching;
        for (const RecordedHttpRequest &request : rest.requests())
            if (request.path == path)
                matching.append(request);
        return matching;
    }
    QList<RecordedHttpRequest> requestsTo(const QByteArray &method, const QString &path) const
    {
        QList<RecordedHttpRequest> matching;
        for (const RecordedHttpRequest &request : requestsTo(path))
            if (request.method == method)
                matching.append(request);
        return matching;
    }

    int requestCount(const QByteArray &method, const QString &path) const
    {
        return static_cast<int>(requestsTo(method, path).size());
    }

    // The frames the client sent on one connection, as JSON objects.
    QList<QJsonObject> framesOf(int connection) const
    {
        QList<QJsonObject> frames;
        for (const RecordedWsFrame &frame : ws.framesOf(connection))
            frames.append(frame.json());
        return frames;
    }

    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    QTemporaryDir dir;
    FakeHttpServer rest;
    FakeWsServer ws;
    HttpService *http = nullptr;
    ConfigService *config = nullptr;
};

// The base of every exchange's loopback harness: a clean process (service
// locator and endpoint overrides cleared, English texts, the clock fixed at
// `nowMs`) around the exchange's loopback. Each exchange's harness adds its
// service, keys, signatures and payloads.
class ExchangeHarness : public ::testing::Test, public ExchangeLoopback {
protected:
    // `runStepMs`: the longest step `run` moves the clock by at once.
    ExchangeHarness(qint64 nowMs, qint64 runStepMs) : clock(std::make_shared<FakeClock>(nowMs)), m_runStepMs(runStepMs)
    {
    }

    void SetUp() override
    {
        ServiceLocator::instance().reset();
        TradePlatform::clearEndpointOverrides();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        m_previousClock = Clock::install(clock);
        // Pauses are process-wide and every test starts its clock at the same
        // instant: one test's pause must not hold back the next test's requests.
        RequestPause::clear();
    }

    void TearDown() override
    {
        RequestPause::clear();
        ServiceLocator::instance().reset();
        testing_support::finishReleasedWork();
        TradePlatform::clearEndpointOverrides();
        Clock::install(m_previousClock);
    }

    // Runs a task, moving the fake clock over the waits it starts (at most
    // `runStepMs` at once); `waits` collects each move.
    template <class T>
    T run(QCoro::Task<T> task, std::vector<qint64> *waits = nullptr)
    {
        return network_test::runAdvancing(std::move(task), *clock, waits, m_runStepMs);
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

    // For a test whose exchange answers every request: `run` then never
    // moves the clock past the waits for those answers, which the loopback
    // reply could otherwise lose to on a busy machine.
    void setRunStepMs(qint64 ms) { m_runStepMs = ms; }

    std::shared_ptr<FakeClock> clock;

private:
    qint64 m_runStepMs;
    std::shared_ptr<Clock> m_previousClock;
};
