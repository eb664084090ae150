#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs a step once, right after the first frame that paints the widget has
// been drawn: work the first frame does not show waits until it is on screen.
class AfterFirstPaint : public QObject {
    Q_OBJECT
public:
    static void run(QWidget *widget, std::function<void()> step);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AfterFirstPaint(QWidget *widget, std::function<void()> step);

    std::function<void()> m_step;
};
