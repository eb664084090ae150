#pragma once

#include "chart/src/core/chart_candles.h"
#include "framework/end_of_turn_call.h"
#include "framework/reactive.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

class ChartHistoryLoadingBadge;
class ChartSpaceKeyGuard;
class ChartToolsBarCore;
class ChartWindowController;
class ContextMenuHost;
class LumtraChartWidget;
class QLabel;
class QStackedWidget;
class WindowChartStyleBar;
struct LumtraChartWidgetConfig;

// The view of a standalone chart window: its own title bar, the chart tools
// bar and the chart area (loading view, no-data view with a refresh button,
// or the chart with trade lines, quick trade, indicators, drawings and the
// mounted blueprint's scene). A right click on the chart opens the chart
// menu; the chart area keeps Space to itself. Everything is read from the
// window's controller, looked up under its tag.
class ChartWindowPage : public QWidget {
    Q_OBJECT
public:
    ChartWindowPage(QString tag, QString title, std::function<void()> onClose, QWidget *parent = nullptr);
    ~ChartWindowPage() override;

    ChartWindowController *controller() const;
    WindowChartStyleBar *titleBar() const { return m_titleBar; }
    ChartToolsBarCore *toolsBar() const { return m_toolsBar; }
    ContextMenuHost *menuHost() const { return m_menuHost; }
    ChartSpaceKeyGuard *spaceGuard() const { return m_spaceGuard; }
    LumtraChartWidget *chart() const { return m_chart; }
    QWidget *chartView() const; // the chart as drawn, none before the first candles
    // 0 loading, 1 no data, 2 chart.
    int chartState() const;

    // The title bar's interval label: 15m → M15, 4h → H4, 1M → MN1, 2s → 2S.
    static QString formatIntervalLabel(const QString &interval);

    void showChartContextMenu(QPointF globalPosition);
    void openCreateOrder();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildTitleContent(bool focused);
    QWidget *buildChartArea();
    QWidget *topRightOverlay();
    LumtraChartWidgetConfig chartConfig();
    void refreshChart();
    // Refreshes at the end of this event-loop turn unless a refresh runs first.
    void scheduleRefresh();

    QString m_tag;
    QString m_title;
    std::function<void()> m_onClose;
    WindowChartStyleBar *m_titleBar = nullptr;
    ChartToolsBarCore *m_toolsBar = nullptr;
    ContextMenuHost *m_menuHost = nullptr;
    ChartSpaceKeyGuard *m_spaceGuard = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_chartHost = nullptr;
    EndOfTurnCall m_refreshLater{this, [this] { refreshChart(); }};
    QLabel *m_emptyReason = nullptr;
    LumtraChartWidget *m_chart = nullptr; // owned by the chart host
    QPointer<QWidget> m_topRight;
    ChartHistoryLoadingBadge *m_historyBadge = nullptr;
    qint64 m_lastChartPress = -1;
    // The window's candles as the chart reads them (revisions spare it recomputing).
    std::shared_ptr<ChartCandles> m_candles = std::make_shared<ChartCandles>();
    SubscriptionBag m_subscriptions;
};
