#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

enum class AppNotificationLevel { info, success, warning, error };

QColor appNotificationLevelColor(AppNotificationLevel level);

struct AppNotificationRecord {
    QString id;
    QString title;
    QString summary;
    QString message;
    AppNotificationLevel level = AppNotificationLevel::info;
    qint64 timeMs = 0;
    QString source;
    bool read = false;
    QVariantMap payload;

    AppNotificationRecord copyWith(bool readValue) const
    {
        AppNotificationRecord copy = *this;
        copy.read = readValue;
        return copy;
    }
    bool operator==(const AppNotificationRecord &) const = default;
};

struct AppNotificationInput {
    AppNotificationLevel level = AppNotificationLevel::info;
    QString message;
    QVariantMap payload;
    QString source;
    QString summary;
    qint64 timeMs = 0;
    QString title;
};

// The message centre: notifications raised while the terminal runs, newest
// first, in memory only (the list starts empty at every start).
class AppNotificationService : public Service, public Locatable<AppNotificationService> {
public:
    static constexpr int kMaxRecords = 200;
    static constexpr int kSummaryLimit = 96;

    // The registered centre, created and registered on first use.
    static AppNotificationService &to();

    RxList<AppNotificationRecord> records;

    AppNotificationRecord push(AppNotificationInput input);
    int unreadCount() const;
    void markRead(const QString &id);
    void markAllRead();
    void clear();

    static QString resolveSummary(const QString &message, const QString &summary);

private:
    // Counts every record ever pushed, so ids stay unique once the list is
    // full and trimmed (the first id ends "_0", the second "_1").
    qint64 m_pushed = 0;
};
