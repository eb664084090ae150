#pragma once

#include "core/shell/app_notification_service.h"
#include "framework/reactive.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

// The message dropdown's content: a header with the unread pill and the
// "Mark all read" / "Clear" actions over the list of records, newest first.
class MessagePanel : public QWidget {
    Q_OBJECT
public:
    MessagePanel(AppNotificationService &service, std::function<void(const AppNotificationRecord &)> onRecordTap,
                 QWidget *parent = nullptr);
    ~MessagePanel() override;

    // "yyyy-MM-dd HH:mm:ss" after the configured date format, in the configured zone.
    static QString formatNotificationTime(qint64 timeMs);
    // The detail dialog: level dot, time, source and the full message.
    static QWidget *buildDetailContent(const AppNotificationRecord &record);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QString unreadPillText() const;

    AppNotificationService &m_service;
    std::function<void(const AppNotificationRecord &)> m_onRecordTap;
    QWidget *m_header = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column;
    QPointer<QLabel> m_unreadPill;
    int m_localeListener = 0;
    SubscriptionBag m_subscriptions;
};
