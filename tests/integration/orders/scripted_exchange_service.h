#pragma once

#include "core/net/http_service.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/async_event.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

// An exchange service whose list fetches answer as the test scripts them:
// rows, a failure (optionally after recording an HTTP status in the call's
// probe), or a wait on a gate the test opens. Counts calls and how many run
// at once.
class ScriptedExchangeService final : public TradePlatformService {
public:
    struct Answer {
        QList<QVariantMap> rows;
        std::optional<QString> failure;   // thrown after the status is recorded
        std::optional<int> probedStatus;  // recorded in the call's status probe
        std::shared_ptr<AsyncEvent> gate; // the fetch waits until it is set
    };

    explicit ScriptedExchangeService(QString name) : m_name(std::move(name)) {}
    QString displayName() const override { return m_name; }

    QHash<QString, Answer> answers; // by fetch: "positions", "openOrders", ...
    QHash<QString, int> calls;
    int running = 0;
    int maxRunning = 0;
    QList<std::pair<QString, QVariant>> userEvents;
    bool failUserEvents = false;
    // When set, "positions" are read from this URL through the HTTP client.
    std::optional<QString> positionsUrl;
    HttpService *http = nullptr;

    QCoro::Task<QList<QVariantMap>> fetchSpotOpenOrders(ApiCredentials c) override
    {
        return answer("spotOpenOrders", c);
    }
    QCoro::Task<QList<QVariantMap>> fetchSpotOrderHistory(ApiCredentials c) override
    {
        return answer("spotHistory", c);
    }
    QCoro::Task<QList<QVariantMap>> fetchSpotTradeHistory(ApiCredentials c) override { return answer("spotTrades", c); }
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositions(ApiCredentials c) override
    {
        return positionsUrl ? fetchOverHttp(c) : answer("positions", c);
    }
    QCoro::Task<QList<QVariantMap>> fetchFuturesOpenOrders(ApiCredentials c) override
    {
        return answer("openOrders", c);
    }
    QCoro::Task<QList<QVariantMap>> fetchFuturesOrderHistory(ApiCredentials c) override { return answer("history", c); }
    QCoro::Task<QList<QVariantMap>> fetchFuturesPositionHistory(ApiCredentials c) override
    {
        return answer("positionHistory", c);
    }

    void handleUserWsEvent(const QString &accountKey, const QVariant &message, bool) override
    {
        if (failUserEvents)
            throw std::runtime_error("bad frame");
        userEvents.append({accountKey, message});
    }

private:
    QCoro::Task<QList<QVariantMap>> answer(QString fetch, ApiCredentials credentials)
    {
        ++calls[fetch];
        const Answer scripted = answers.value(fetch);
        ++running;
        maxRunning = std::max(maxRunning, running);
        if (scripted.gate)
            co_await scripted.gate->wait();
        --running;
        if (scripted.probedStatus && credentials.statusProbe)
            credentials.statusProbe->statuses.append(*scripted.probedStatus);
        if (scripted.failure)
            throw std::runtime_error(scripted.failure->toStdString());
        co_return scripted.rows;
    }

    // As a connector reads a list: the probe travels with the request; a
    // reply of status 0 has no list in it.
    QCoro::Task<QList<QVariantMap>> fetchOverHttp(ApiCredentials credentials)
    {
        ++calls[QStringLiteral("positions")];
        HttpRequestOptions options;
        options.probe = credentials.statusProbe;
        const HttpServiceResponse<QJsonValue> response = co_await http->get(*positionsUrl, options);
        QList<QVariantMap> rows;
        for (const QJsonValue &item : response.data.value_or(QJsonValue()).toArray())
            rows.append(item.toObject().toVariantMap());
        co_return rows;
    }

    QString m_name;
};
