#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>

#include <memory>

class OwnedSleeps;
class QWidget;

// The chart's hover tip: once the pointer has rested 300 ms on the control,
// the message shows 15 px below it (above when there is no room), white on
// dark grey, and goes after 3 s, when the pointer leaves or presses. Waits
// run on the process clock, so tests move them with a fake clock.
class UtilsTip : public QObject {
    Q_OBJECT
public:
    static constexpr int kWaitMs = 300;
    static constexpr int kShowMs = 3000;
    static constexpr int kOffset = 15;

    UtilsTip(QWidget *control, QString message);
    ~UtilsTip() override;

    const QString &message() const { return m_message; }
    // The shown tip, if any.
    QLabel *tip() const { return m_tip; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show();
    void hide();

    QWidget *m_control;
    QString m_message;
    QPointer<QLabel> m_tip;
    int m_generation = 0;                  // a newer hover or leave makes older waits stale
    std::shared_ptr<OwnedSleeps> m_sleeps; // ended when the tip goes
};
