#pragma once

#include "framework/reactive.h"
#include "ui/pages/replay_window/replay_support.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppTable;
class BluePrintsDebugController;
class ButtonWidget;
class ChartSpaceKeyGuard;
class LumtraChartWidget;
class QLabel;
class QLineEdit;
class QStackedWidget;
class ReplayChartStyleButtons;
class ReplayParametersPanel;
class ReplayWorkspace;
class WindowChartStyleBar;

// The ruler under the debug chart: a track aligned with the chart's plot
// area, at most ten ticks with their bar times (a label that would touch
// another is left out, the current bar's never), the progress fill and the
// knob; a press or drag seeks, tapping a label seeks to its tick.
class DebugTimelineRuler : public QWidget {
    Q_OBJECT
public:
    explicit DebugTimelineRuler(BluePrintsDebugController *controller, QWidget *parent = nullptr);
    ReplayTimeline::Geometry geometry() const;
    // The labels drawn by the last paint, left to right, and their ticks.
    QList<QRect> labelRects() const { return m_labelRects; }
    QList<int> labelTicks() const { return m_labelTicks; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void seekAt(double x);
    BluePrintsDebugController *m_controller;
    QList<QRect> m_labelRects;
    QList<int> m_labelTicks;
    bool m_pressed = false;
};

// The debug window's page: title bar, toolbar (chart style, play/pause,
// stop, replay, status, bar and time), parameters panel, the chart with its
// timeline ruler, and six inspection panels (node flow, condition, order,
// variable, log, UI).
class BluePrintsDebugPage : public QWidget {
    Q_OBJECT
public:
    BluePrintsDebugPage(BluePrintsDebugController *controller, std::function<void()> onClose,
                        QWidget *parent = nullptr);
    ~BluePrintsDebugPage() override;

    BluePrintsDebugController *controller() const { return m_controller; }
    WindowChartStyleBar *titleBar() const { return m_titleBar; }
    ReplayChartStyleButtons *styleButtons() const { return m_styleButtons; }
    ButtonWidget *toolbarButton(const QString &name) const { return m_buttons.value(name); } // play, stop, replay
    QString metricValue(const QString &key) const;
    ReplayWorkspace *workspace() const { return m_workspace; }
    ReplayParametersPanel *parametersPanel() const { return m_parameters; }
    DebugTimelineRuler *ruler() const { return m_ruler; }
    // 0 loading, 1 chart, 2 no data.
    int chartState() const;
    QWidget *tabButton(int tab) const { return m_tabButtons.value(tab); }
    QWidget *panel() const { return m_panel; }
    QLineEdit *searchField() const { return m_search; }
    QLabel *nodeCount() const { return m_nodeCount; }
    QList<QWidget *> nodeItems() const { return m_nodeItems; }
    QWidget *nodeDetail() const { return m_nodeDetail; }
    // The blueprint's name and the symbol of the run shown.

    static QString prettyJson(const QCborValue &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildContent();
    void refreshToolbar();
    void refreshChart();
    void refreshTabs();
    void refreshPanel();
    QWidget *buildNodeFlowPanel();
    void refreshNodeFlow();
    QWidget *buildConditionPanel();
    QWidget *buildOrderPanel();
    QWidget *buildVariablePanel();
    QWidget *buildLogPanel();
    QWidget *buildUiPanel();

    BluePrintsDebugController *m_controller;
    std::function<void()> m_onClose;
    WindowChartStyleBar *m_titleBar = nullptr;
    ReplayChartStyleButtons *m_styleButtons = nullptr;
    QHash<QString, ButtonWidget *> m_buttons;
    QHash<QString, QLabel *> m_metrics;
    ReplayWorkspace *m_workspace = nullptr;
    ReplayParametersPanel *m_parameters = nullptr;
    QStackedWidget *m_chartStack = nullptr;
    QWidget *m_chartHost = nullptr;
    LumtraChartWidget *m_chart = nullptr;
    DebugTimelineRuler *m_ruler = nullptr;
    QList<QWidget *> m_tabButtons;
    QStackedWidget *m_panelStack = nullptr;
    QWidget *m_panel = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_nodeCount = nullptr;
    QWidget *m_nodeList = nullptr;
    QList<QWidget *> m_nodeItems;
    QWidget *m_nodeDetail = nullptr;
    QWidget *m_nodeDetailHost = nullptr;
    SubscriptionBag m_subscriptions;
};
