#include "core/shell/system_keep_alive_service.h"

#include "framework/async.h"
#include "framework/clock.h"
#include "framework/method_channel.h"

namespace {

QString channelName()
{
    return QString::fromLatin1(SystemKeepAliveService::kChannel);
}

} // namespace

SystemKeepAliveService::~SystemKeepAliveService()
{
    onClose();
}

void SystemKeepAliveService::onInit()
{
    MethodChannelHub::instance().setAppHandler(channelName(), [this](const MethodCall &call) {
        return handleHostCall(call.method, call.arguments);
    });
}

void SystemKeepAliveService::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_alive.reset();
    MethodChannelHub::instance().setAppHandler(channelName(), nullptr);
}

Subscription SystemKeepAliveService::listenEvents(std::function<void(const SystemPowerEvent &)> listener) const
{
    return m_events.listen(std::move(listener));
}

QCoro::Task<> SystemKeepAliveService::start()
{
    const std::weak_ptr<bool> alive = m_alive;
    keepAliveEnabled.set(true);
    QVariant reply;
    QString failure;
    bool failed = false;
    try {
        const QString method = QStringLiteral("startKeepAlive");
        reply = co_await MethodChannelHub::instance().invokeHost(channelName(), method);
    } catch (const MissingPluginError &) {
        failed = true;
        failure = QString::fromUtf8(kStatusNoPlatform);
    } catch (const AppError &error) {
        failed = true;
        failure = QString::fromUtf8(kStatusFailedPrefix) + error.message();
    } catch (const std::exception &error) {
        failed = true;
        failure = QString::fromUtf8(kStatusFailedPrefix) + QString::fromUtf8(error.what());
    }
    if (alive.expired())
        co_return;
    if (failed) {
        keepAliveActive.set(false);
        keepAliveStatus.set(failure);
        co_return;
    }
    applyReply(reply);
}

void SystemKeepAliveService::applyReply(const QVariant &reply)
{
    if (reply.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = reply.toMap();
        const QVariant active = map.value(QStringLiteral("active"));
        keepAliveActive.set(active.typeId() == QMetaType::Bool && active.toBool());
        const QVariant detail = map.value(QStringLiteral("detail"));
        keepAliveStatus.set(detail.isValid() && !detail.isNull() ? detail.toString() : QString());
        return;
    }
    if (reply.typeId() == QMetaType::Bool)
        keepAliveActive.set(reply.toBool());
    keepAliveStatus.set(QString::fromUtf8(keepAliveActive.value() ? kStatusOn : kStatusOff));
}

QCoro::Task<QVariant> SystemKeepAliveService::handleHostCall(QString method, QVariant arguments)
{
    if (m_closed)
        co_return QVariant();
    if (method == u"keepAliveStopped") {
        keepAliveActive.set(false);
        keepAliveStatus.set(QString::fromUtf8(kStatusFailedPrefix)
                            + arguments.toMap().value(QStringLiteral("detail")).toString());
        co_return QVariant();
    }
    if (method == u"systemWillSleep") {
        emitEvent(SystemPowerEventKind::WillSleep);
    } else if (method == u"systemDidWake") {
        emitEvent(SystemPowerEventKind::DidWake);
        if (keepAliveEnabled.value())
            runDetached(start());
    }
    co_return QVariant();
}

void SystemKeepAliveService::emitEvent(SystemPowerEventKind kind)
{
    if (!m_closed)
        m_events.publish(SystemPowerEvent{kind, Clock::current().nowMs()});
}
