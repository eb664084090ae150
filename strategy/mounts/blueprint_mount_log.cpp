#include "strategy/mounts/blueprint_mount_log.h"

#include "core/i18n/translation.h"
#include "core/shell/app_notification_service.h"
#include "core/shell/audio_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "strategy/model/blueprint_json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

BlueprintMountLog::BlueprintMountLog(FolderResolver folder) : m_resolve(std::move(folder)) {}

BlueprintMountLog::~BlueprintMountLog()
{
    *m_alive = false;
}

QString BlueprintMountLog::safeFileName(const QString &mountId)
{
    QString safe = mountId;
    for (QChar &c : safe)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'
              || c == u'-'))
            c = u'_';
    return safe.isEmpty() ? QStringLiteral("unknown") : safe;
}

void BlueprintMountLog::append(const QString &mountId, const QString &type, const QCborMap &payload)
{
    QCborMap entry;
    entry.insert(QStringLiteral("timeMs"), Clock::current().nowMs());
    entry.insert(QStringLiteral("mountId"), mountId);
    entry.insert(QStringLiteral("type"), type);
    entry.insert(QStringLiteral("payload"), payload);
    QByteArray line = BlueprintJson::encode(entry);
    line.append('\n');
    if (!m_folder.isEmpty() && m_pending.isEmpty()) {
        write(mountId, line);
        return;
    }
    m_pending.append({mountId, line});
    if (m_resolving)
        return;
    m_resolving = true;
    const std::shared_ptr<bool> alive = m_alive;
    runDetached([](BlueprintMountLog *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        QString folder;
        try {
            auto resolving = self->m_resolve();
            folder = co_await std::move(resolving);
        } catch (const std::exception &error) {
            if (*alive)
                debugPrint(QStringLiteral("写入蓝图挂载运行日志失败: ") + QString::fromUtf8(error.what()));
        }
        if (!*alive)
            co_return;
        self->m_resolving = false;
        if (folder.isEmpty()) {
            self->m_pending.clear();
            co_return;
        }
        self->m_folder = folder;
        self->flushPending();
    }(this, alive));
}

void BlueprintMountLog::flushPending()
{
    const auto pending = std::exchange(m_pending, {});
    for (const auto &[mountId, line] : pending)
        write(mountId, line);
}

void BlueprintMountLog::write(const QString &mountId, const QByteArray &line)
{
    const QString safe = safeFileName(mountId);
    QDir dir(m_folder);
    QFile file(dir.filePath(safe + QStringLiteral(".jsonl")));
    if (!dir.mkpath(QStringLiteral(".")) || !file.open(QIODevice::Append) || file.write(line) != line.size()) {
        debugPrint(QStringLiteral("写入蓝图挂载运行日志失败: ") + file.fileName() + QLatin1Char(' ')
                   + file.errorString());
        return;
    }
    file.close();
    if (file.size() < kArchiveBytes)
        return;
    const qint64 nowUs = Clock::current().nowMicros();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(nowUs / 1000);
    QString stamp = local.toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    if (nowUs % 1000 != 0)
        stamp += QStringLiteral("%1").arg(nowUs % 1000, 3, 10, QLatin1Char('0'));
    if (!dir.mkpath(QStringLiteral("archive"))
        || !QFile::rename(file.fileName(), dir.filePath(QStringLiteral("archive/%1_%2.jsonl").arg(safe, stamp))))
        debugPrint(QStringLiteral("写入蓝图挂载运行日志失败: cannot archive ") + file.fileName());
}

namespace BlueprintMountNotifications {

namespace {

enum class Action { open, close };

std::optional<Action> actionOf(const BlueprintRuntimeOrderIntent &intent)
{
    const QString type = intent.orderType.trimmed().toLower();
    if (type == u"place_market" || type == u"place_limit")
        return Action::open;
    if (type == u"close_position")
        return Action::close;
    return std::nullopt;
}

bool isSuccess(const BlueprintRuntimeOrderIntent &intent)
{
    const QString status = intent.status.trimmed().toUpper();
    return status.startsWith(QLatin1String("FILLED")) || status.contains(QLatin1String("ACCEPTED"));
}

} // namespace

bool shouldSilence(const BlueprintRuntimeOrderIntent &intent)
{
    const QString reason = intent.reason.trimmed();
    return intent.orderType.trimmed().toLower() == u"close_position"
           && intent.status.trimmed().toUpper().contains(QLatin1String("SKIPPED"))
           && (reason == u"runtime_gateway_no_position_to_close" || reason == u"No open position to close."
               || reason == i18n(QStringLiteral("runtime_gateway_no_position_to_close")));
}

QString formatNumber(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'f', std::abs(value) >= 1000 ? 2 : 8);
    static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
    const QRegularExpressionMatch match = trailing.match(text);
    if (match.hasMatch() && text.contains(QLatin1Char('.')))
        text.chop(match.capturedLength());
    return text;
}

void publish(const BlueprintTradeMount &mount, const BlueprintRuntimeExecuteResult &result,
             const BlueprintMountRuntimeBinding &binding)
{
    for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents) {
        if (shouldSilence(intent))
            continue;
        const std::optional<Action> action = actionOf(intent);
        if (!action)
            continue;
        const bool success = isSuccess(intent);
        const bool open = *action == Action::open;
        const QString title = i18n(open ? (success ? QStringLiteral("blueprint_order_notification_open_success")
                                                   : QStringLiteral("blueprint_order_notification_open_failed"))
                                        : (success ? QStringLiteral("blueprint_order_notification_close_success")
                                                   : QStringLiteral("blueprint_order_notification_close_failed")));
        const QString symbol = intent.symbol.trimmed().isEmpty() ? mount.symbol : intent.symbol;
        const double price = intent.fillPrice > 0 ? intent.fillPrice : intent.requestedPrice;
        QString message = i18n(QStringLiteral("blueprint_order_notification_message"),
                               {{QStringLiteral("symbol"), symbol},
                                {QStringLiteral("side"), intent.side},
                                {QStringLiteral("qty"), formatNumber(intent.qty)},
                                {QStringLiteral("price"), formatNumber(price)},
                                {QStringLiteral("status"), intent.status}});
        const QString reason = intent.reason.trimmed();
        if (!reason.isEmpty())
            message += QLatin1Char('\n')
                       + i18n(QStringLiteral("blueprint_order_notification_reason"),
                              {{QStringLiteral("reason"), i18n(reason)}});
        const QString dot = QStringLiteral(" \u00B7 ");
        const QString summary = symbol + dot + intent.side + dot + (success ? QStringLiteral("OK") : intent.status);
        const AppNotificationLevel level = success ? AppNotificationLevel::success
                                                   : (intent.status.toUpper().contains(QLatin1String("SKIPPED"))
                                                          ? AppNotificationLevel::warning
                                                          : AppNotificationLevel::error);
        QVariantMap order{{QStringLiteral("intentId"), intent.intentId},
                          {QStringLiteral("sourceNodeId"), intent.sourceNodeId},
                          {QStringLiteral("symbol"), intent.symbol},
                          {QStringLiteral("side"), intent.side},
                          {QStringLiteral("qty"), intent.qty},
                          {QStringLiteral("requestedPrice"), intent.requestedPrice},
                          {QStringLiteral("fillPrice"), intent.fillPrice},
                          {QStringLiteral("orderType"), intent.orderType},
                          {QStringLiteral("status"), intent.status},
                          {QStringLiteral("reason"), intent.reason},
                          {QStringLiteral("realizedPnl"), intent.realizedPnl},
                          {QStringLiteral("fee"), intent.fee},
                          {QStringLiteral("extra"), intent.extra.toVariantMap()}};
        AppNotificationInput input;
        input.level = level;
        input.message = message;
        input.payload = {{QStringLiteral("type"), QStringLiteral("blueprint_order")},
                         {QStringLiteral("mountId"), mount.id},
                         {QStringLiteral("blueprintId"), mount.blueprintId},
                         {QStringLiteral("runtimeMode"), enumName(mount.runtimeMode)},
                         {QStringLiteral("accountKey"), binding.accountKey},
                         {QStringLiteral("marketType"), enumName(binding.marketType)},
                         {QStringLiteral("order"), order}};
        input.source = i18n(QStringLiteral("blueprint_order_notification_source"),
                            {{QStringLiteral("blueprint"), mount.blueprintName}, {QStringLiteral("mount"), mount.id}});
        input.summary = summary;
        input.timeMs = result.timeMs;
        input.title = title;
        AppNotificationService::to().push(input);
        if (auto *audio = ServiceLocator::instance().find<AudioService>()) {
            if (!success)
                audio->playError();
            else if (open)
                audio->playOpenPosition();
            else
                audio->playClosePosition();
        }
    }
}

} // namespace BlueprintMountNotifications
