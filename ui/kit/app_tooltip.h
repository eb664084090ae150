#pragma once

#include "framework/clock_driven_timer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QFrame>

// A short translated hint near a control while the mouse rests on it. The
// standard mode shows it 300 ms after the pointer arrives, 15 px below the
// control (above when there is no room), for 3 s. The selectable mode shows
// selectable text 5 px below the control and stays open while the pointer
// moves onto the hint.
class AppTooltip : public QObject {
    Q_OBJECT
public:
    static constexpr int kShowDelayMs = 300;
    static constexpr int kAutoHideMs = 3000;
    static constexpr int kHideCheckMs = 80;

    // Attaches a hint to `control`; the tooltip lives as long as the control.
    static AppTooltip *attach(QWidget *control, const QString &message, bool selectable = false, int maxWidth = 260);

    ~AppTooltip() override;

    const QString &message() const { return m_message; }
    void setMessage(const QString &message);
    bool isShown() const { return m_hint != nullptr; }
    QFrame *hint() const { return m_hint; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppTooltip(QWidget *control, const QString &message, bool selectable, int maxWidth);
    void show();
    void hide();
    void scheduleHideCheck();
    void hideCheck();
    void place();

    QPointer<QWidget> m_control;
    QString m_message;
    bool m_selectable;
    int m_maxWidth;
    QPointer<QFrame> m_hint;
    ClockDrivenTimer m_showTimer;
    ClockDrivenTimer m_hideTimer;
    ClockDrivenTimer m_autoHideTimer;
    bool m_overControl = false;
    bool m_overHint = false;
};
