#pragma once

#include "framework/reactive.h"

#include <QPointer>
#include <QWidget>

class IconWidget;
class QTimer;
class SelectWidget;
class TextWidget;

// The status bar under the tab pages: market-data latency on the left; time
// zone, a one-second clock, feedback and the version (or an update badge) on
// the right. It only reads observable values and forwards clicks.
class FooterWidgets : public QWidget {
    Q_OBJECT
public:
    explicit FooterWidgets(QWidget *parent = nullptr);

    QString latencyText() const;
    QString latencyIconAsset() const;
    QString clockText() const;
    QString timeZoneLabel() const;
    QString versionText() const;
    bool showsUpdateBadge() const { return m_updateBadge; }

    // The label of the zone id, or the id itself when it is not offered.
    static QString resolveTimeZoneLabel(const QString &timeZoneId);
    // The footer's short form of a zone's label: its offset and its city
    // ("(UTC+8) Asia / Shanghai" -> "(UTC+8) Shanghai").
    static QString shortTimeZoneLabel(const QString &label);

    void handleFeedbackTap();
    void handleUpdateTap();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshLatency();
    void refreshClock();
    void refreshTimeZone();
    void refreshVersion();

    qint64 m_nowMs = 0;
    QTimer *m_clockTimer;
    IconWidget *m_latencyIcon;
    TextWidget *m_latencyText;
    SelectWidget *m_timeZone;
    TextWidget *m_clock;
    TextWidget *m_version;
    bool m_updateBadge = false;
    SubscriptionBag m_subscriptions;
};
