#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <memory>

enum class SystemPowerEventKind { WillSleep, DidWake };

struct SystemPowerEvent {
    SystemPowerEventKind kind = SystemPowerEventKind::WillSleep;
    qint64 timeMs = 0;
};

// Asks the native host to keep the system awake (at start and after every
// wake), records what it answers, and turns the host's sleep and wake
// notifications into power events. One channel, used both ways; the host
// also says when a running keep-alive stopped ("keepAliveStopped").
class SystemKeepAliveService : public Service, public Locatable<SystemKeepAliveService> {
public:
    static constexpr auto kChannel = "lumtra/system_keep_alive";
    static constexpr auto kStatusOn = "系统保活已启用";
    static constexpr auto kStatusOff = "系统保活未启用";
    static constexpr auto kStatusNoPlatform = "当前平台暂未接入系统保活";
    static constexpr auto kStatusFailedPrefix = "系统保活启动失败: ";

    ~SystemKeepAliveService() override;

    Rx<bool> keepAliveEnabled{true};
    Rx<bool> keepAliveActive{false};
    Rx<QString> keepAliveStatus;

    // Never fails.
    QCoro::Task<> start();
    // Each listener sees the events after it subscribed; nothing after close.
    [[nodiscard]] Subscription listenEvents(std::function<void(const SystemPowerEvent &)> listener) const;

    void onInit() override;
    void onClose() override;

private:
    QCoro::Task<QVariant> handleHostCall(QString method, QVariant arguments);
    void applyReply(const QVariant &reply);
    void emitEvent(SystemPowerEventKind kind);

    Broadcast<SystemPowerEvent> m_events;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
