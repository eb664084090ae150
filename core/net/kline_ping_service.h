#pragma once

#include "core/net/market_ping_probe.h"
#include "core/net/web_socket_client.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// Measures, every 3 seconds, the round trip to the exchange that supplies the
// market data, over that exchange's candle socket or, for an exchange probed
// over HTTP, a plain REST call (each as its MarketPingProbe says), and
// publishes it for the footer. A request unanswered after 5 seconds,
// a socket that is down or an unsupported exchange show as no value.
class KlinePingService : public Service, public Locatable<KlinePingService> {
public:
    KlinePingService();
    ~KlinePingService() override;

    // Round-trip time in milliseconds; none when nothing can be measured.
    Rx<std::optional<int>> latency;

    QCoro::Task<KlinePingService *> init();
    void onClose() override;

    // The key of the candle socket of a data source and market mode.
    static std::optional<QString> socketKeyFor(const QString &dataSource, const QString &marketMode);

private:
    struct Pending {
        QString requestId;
        // Empty for a probe over HTTP.
        std::function<bool(const WsEvent &, const QString &)> answers;
        qint64 startedMs;
    };

    void startTimer();
    void reset();
    void sendPing();
    QCoro::Task<> sendRequest(QString key, QVariant request, QString requestId);
    QCoro::Task<> sendHttpPing(std::function<QString()> url);
    bool ensureStreamSubscribed(const QString &key, const QString &marketMode);
    void handleWsMessage(const WsEvent &event);
    void clearPending();
    void dropSubscription();
    int elapsedMs() const;

    ClockDrivenTimer m_probeTimer;
    ClockDrivenTimer m_deadlineTimer;
    Subscription m_dataSourceWatcher;
    Subscription m_marketModeWatcher;
    Subscription m_streamSubscription;
    QString m_subscribedKey;
    QString m_subscribedMarketMode;
    std::weak_ptr<WsStream> m_subscribedStream;
    int m_nextRequestNumber = 1;
    std::optional<Pending> m_pending;
    // Lets a probe that is still running find out that the service is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
