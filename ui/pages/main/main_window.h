#pragma once

#include "framework/reactive.h"
#include "ui/pages/main/main_shell_rules.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppBarWidgets;
class FooterWidgets;
class QStackedWidget;

// Registers the main window's page controllers lazily in the service locator.
struct MainBinding {
    static void dependencies();
};

// The analysis tab: a centred title that nothing sets yet.
class AnalysisPage : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisPage(QWidget *parent = nullptr);

private:
    SubscriptionBag m_subscriptions;
};

// The main window: a frameless window whose column is the app bar, the five
// tab pages kept alive in one stack (home built at once, the others when their
// tab first shows) and the footer, with the full-window mask
// above all of it while a long flow (a market-mode or account switch) runs.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Runs once, after the window's first frame has been drawn.
    void runAfterFirstFrame(std::function<void()> callback);
    // Shows a route of the route table; the route name selects the tab.
    void navigate(const QString &route);

    AppBarWidgets *appBar() const { return m_appBar; }
    FooterWidgets *footer() const { return m_footer; }
    QStackedWidget *tabStack() const { return m_stack; }
    QWidget *content() const { return m_content; }
    QWidget *maskView() const { return m_maskView; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showActiveTab(int index);
    // A tab whose page is built into an empty slot the first time it shows.
    void addLazyTab(std::function<QWidget *()> build);
    void ensureTabPage(int index);
    void layoutContent();
    void refreshMask();

    QWidget *m_content = nullptr;
    AppBarWidgets *m_appBar = nullptr;
    QStackedWidget *m_stack = nullptr;
    FooterWidgets *m_footer = nullptr;
    // The builders of the tab pages not built yet, by stack index.
    QHash<int, std::function<QWidget *()>> m_lazyTabs;
    QPointer<QWidget> m_maskView;
    MainShellRules::ContentSizer m_sizer;
    SubscriptionBag m_subscriptions;
    std::vector<std::function<void()>> m_afterFirstFrame;
    bool m_firstFrameDrawn = false;
};
