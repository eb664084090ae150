#pragma once

#include <QWidget>

// Wraps a chart so that the Space key stays inside it: a press anywhere in
// the chart gives the guard the keyboard focus (unless the focus already is
// inside), and while the focus is inside, Space presses are swallowed so they
// neither click a focused button nor reach a shortcut. Text fields still get
// their spaces; every other key passes on.
class ChartSpaceKeyGuard : public QWidget {
    Q_OBJECT
public:
    explicit ChartSpaceKeyGuard(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    bool holdsFocus() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void watch(QObject *object);
    bool swallowsSpace(QObject *receiver, QEvent *event) const;

    QWidget *m_child;
};
