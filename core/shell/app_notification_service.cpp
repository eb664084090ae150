#include "core/shell/app_notification_service.h"

#include <QStringList>

#include <algorithm>

QColor appNotificationLevelColor(AppNotificationLevel level)
{
    switch (level) {
    case AppNotificationLevel::info:
        return QColor(0xFF32A5E4);
    case AppNotificationLevel::success:
        return QColor(0xFF5ECC89);
    case AppNotificationLevel::warning:
        return QColor(0xFFFEBC2E);
    case AppNotificationLevel::error:
        return QColor(0xFFED201D);
    }
    return QColor(0xFF32A5E4);
}

AppNotificationService &AppNotificationService::to()
{
    auto &locator = ServiceLocator::instance();
    if (!locator.isRegistered<AppNotificationService>())
        locator.put<AppNotificationService>(std::make_unique<AppNotificationService>());
    return locator.get<AppNotificationService>();
}

AppNotificationRecord AppNotificationService::push(AppNotificationInput input)
{
    AppNotificationRecord record;
    record.summary = resolveSummary(input.message, input.summary);
    record.id = QString::number(input.timeMs) + u'_' + QString::number(m_pushed++);
    record.title = std::move(input.title);
    record.message = std::move(input.message);
    record.level = input.level;
    record.timeMs = input.timeMs;
    record.source = std::move(input.source);
    record.payload = std::move(input.payload);
    records.mutate([&](QList<AppNotificationRecord> &list) {
        list.prepend(record);
        if (list.size() > kMaxRecords)
            list.resize(kMaxRecords);
    });
    return record;
}

int AppNotificationService::unreadCount() const
{
    return int(std::count_if(records.value().begin(), records.value().end(),
                             [](const AppNotificationRecord &r) { return !r.read; }));
}

void AppNotificationService::markRead(const QString &id)
{
    const auto &list = records.value();
    const auto it = std::find_if(list.begin(), list.end(), [&](const AppNotificationRecord &r) { return r.id == id; });
    if (it == list.end() || it->read)
        return;
    const qsizetype index = it - list.begin();
    records.mutate([&](QList<AppNotificationRecord> &items) { items[index] = items[index].copyWith(true); });
}

void AppNotificationService::markAllRead()
{
    for (qsizetype i = 0; i < records.value().size(); ++i) {
        if (!records.value()[i].read)
            records.mutate([i](QList<AppNotificationRecord> &items) { items[i] = items[i].copyWith(true); });
    }
}

void AppNotificationService::clear()
{
    records.set({});
}

QString AppNotificationService::resolveSummary(const QString &message, const QString &summary)
{
    const QString trimmed = summary.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    QStringList lines;
    for (const QString &line : message.split(u'\n')) {
        const QString part = line.trimmed();
        if (!part.isEmpty())
            lines << part;
    }
    const QString joined = lines.join(u' ');
    return joined.size() > kSummaryLimit ? joined.left(kSummaryLimit) + QStringLiteral("...") : joined;
}
