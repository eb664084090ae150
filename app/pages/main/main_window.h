#pragma once

#include "common/framework/reactive.h"

#include <QWidget>

#include <functional>

class QStackedWidget;
class QHBoxLayout;
class QPushButton;

// The main window: a frameless window whose top strip is the title bar (window
// buttons, tab navigation) above the five tab pages kept alive in one stack.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    // Runs once, after the window's first frame has been drawn.
    void runAfterFirstFrame(std::function<void()> callback);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void buildNavigation(QHBoxLayout *bar);
    void showActiveTab(int index);
    void retranslate();

    QStackedWidget *m_stack = nullptr;
    QList<QPushButton *> m_navButtons;
    SubscriptionBag m_subscriptions;
    std::vector<std::function<void()>> m_afterFirstFrame;
    bool m_firstFrameDrawn = false;
    int m_localeListener = 0;
};
