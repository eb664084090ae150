#pragma once

#include "framework/reactive.h"
#include "strategy/editor/blueprint_controller.h"
#include "ui/kit/app_table.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class BackTestController;
class ButtonWidget;
class ChartSpaceKeyGuard;
class QGridLayout;
class LumtraChartWidget;
class QLabel;
class QScrollArea;
class QSlider;
class QStackedWidget;
class ReplayChartStyleButtons;
class ReplayParametersPanel;
class ReplayWorkspace;
class WindowChartStyleBar;
class ReplayRunSettings;

// The backtest window's page: its title bar, the toolbar (chart style, zoom,
// playback controls with the progress slider, result metrics), the
// parameters panel with its divider, the replay chart and the trade,
// history and log tabs. A view over the window's controller: everything is
// read from it and every control is one of its actions.
class BackTestPage : public QWidget {
    Q_OBJECT
public:
    BackTestPage(BackTestController *controller, std::function<void()> onClose, QWidget *parent = nullptr);
    ~BackTestPage() override;

    BackTestController *controller() const { return m_controller; }
    WindowChartStyleBar *titleBar() const { return m_titleBar; }
    ReplayChartStyleButtons *styleButtons() const { return m_styleButtons; }
    ButtonWidget *toolbarButton(const QString &name) const; // zoomIn, zoomOut, play, stop, replay, rewind, forward, end
    QSlider *progressSlider() const { return m_slider; }
    ReplayWorkspace *workspace() const { return m_workspace; }
    ReplayParametersPanel *parametersPanel() const { return m_parameters; }
    // 0 loading, 1 chart, 2 no data.
    int chartState() const;
    LumtraChartWidget *chart() const { return m_chart; }
    QWidget *tabButton(int tab) const;
    QWidget *tabContent() const { return m_tabContent; }
    AppTable *positionTable() const { return m_positionTable; }
    AppTable *historyTable() const { return m_historyTable; }
    QWidget *logList() const { return m_logList; }
    QString metricValue(const QString &labelKey) const;
    QLabel *dataProgress() const { return m_dataProgress; }
    QLabel *status() const { return m_status; }

    // Return on investment in percent: margin ÷ leverage for futures, else the capital.
    static double resolveRoi(const BlueprintBacktestSummary &summary, const ReplayRunSettings &settings);
    static QString formatNumber(double value, const QString &suffix = {});
    // The position row of the trade tab (none when flat).
    static QList<QVariantMap> positionRows(const BlueprintBacktestRuntimeSnapshot &snapshot, const QString &symbol,
                                           const QList<BlueprintOrderRecord> &records, const QString &marketType,
                                           double leverage);
    static QList<QVariantMap> historyRows(const QList<BlueprintOrderRecord> &records);
    // The history columns, the times, numbers and remark widened to their widest text.
    static QList<AppTableColumn> historyColumnsFitting(QList<AppTableColumn> columns, const QList<QVariantMap> &rows);
    static int compareSide(const QVariant &a, const QVariant &b);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Tells the controller whether the chart is on screen (shown, its window not minimised).
    void reportChartShown();
    QWidget *buildToolbar();
    QWidget *buildContent();
    QWidget *buildChartArea();
    QWidget *buildTabs();
    void refreshToolbar();
    void refreshChart();
    void refreshTabs();
    void refreshTabContent(bool rebuild);
    void refreshTradeTab();
    void refreshHistoryTab();
    void refreshLogTab();
    void layoutMetrics();
    void placeToolbarLines();
    void layoutTradeCards();

    BackTestController *m_controller;
    std::function<void()> m_onClose;
    QPointer<QWidget> m_watchedWindow;
    WindowChartStyleBar *m_titleBar = nullptr;
    ReplayChartStyleButtons *m_styleButtons = nullptr;
    QHash<QString, ButtonWidget *> m_buttons;
    QSlider *m_slider = nullptr;
    bool m_sliderSyncing = false;
    QWidget *m_toolbar = nullptr;
    QGridLayout *m_toolbarLines = nullptr;
    QWidget *m_controls = nullptr;
    QScrollArea *m_controlScroll = nullptr;
    QWidget *m_metrics = nullptr;
    QScrollArea *m_metricScroll = nullptr;
    QHash<QString, QLabel *> m_metricValues;
    QHash<QString, QWidget *> m_metricCards;
    ReplayWorkspace *m_workspace = nullptr;
    ReplayParametersPanel *m_parameters = nullptr;
    ChartSpaceKeyGuard *m_spaceGuard = nullptr;
    QStackedWidget *m_chartStack = nullptr;
    QWidget *m_chartHost = nullptr;
    QLabel *m_loadingSymbol = nullptr;
    QLabel *m_dataProgress = nullptr;
    QLabel *m_status = nullptr;
    LumtraChartWidget *m_chart = nullptr;
    QList<QWidget *> m_tabButtons;
    QWidget *m_tabBar = nullptr;
    QWidget *m_tabUnderline = nullptr;
    QWidget *m_tabContent = nullptr;
    QStackedWidget *m_tabStack = nullptr;
    AppTable *m_positionTable = nullptr;
    QHash<QString, QLabel *> m_tradeMetricValues;
    QList<QWidget *> m_tradeCards;
    QWidget *m_tradeStrip = nullptr;
    QScrollArea *m_tradeStripScroll = nullptr;
    AppTable *m_historyTable = nullptr;
    QList<AppTableColumn> m_historyColumns;
    QList<double> m_historyShownWidths;
    QWidget *m_logList = nullptr;
    QScrollArea *m_logScroll = nullptr;
    QWidget *m_logEmpty = nullptr;
    SubscriptionBag m_subscriptions;
};
