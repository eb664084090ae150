#pragma once

#include "common/framework/reactive.h"
#include "common/models/chart_window_model.h"
#include "common/services/home_presentation_bridge_service.h"

#include <QPointer>
#include <QWidget>

class ChartBoard;
class ChartHistoryLoadingBadge;
class HomeController;
struct LumtraChartWidgetConfig;
class LumtraChartWidget;
class QLabel;
class QStackedWidget;
class QToolButton;

// One floating tile of the home chart board: a header (title, contract tag,
// interval, window buttons; the drag handle) above the tile's chart, which
// shows the loading view during the first history load, "No candlestick
// data" without candles, and otherwise the chart view with the tile's trade
// lines and quick trade. Its left, right and bottom 8-px bands resize it.
class ChartTilePanel : public QWidget {
    Q_OBJECT
public:
    ChartTilePanel(HomeController &controller, ChartBoard &board, ChartTile tile, QWidget *parent = nullptr);
    ~ChartTilePanel() override;

    const ChartTile &tile() const { return m_tile; }
    // Keeps the board's listeners of this tile's rectangle alive with the panel.
    void bindPlacement(Subscription position, Subscription size, Subscription minimized, Subscription maximized);
    void setActiveLook(bool active);
    void setMaximizedLook(bool maximized);

    // The header's interval label: 15m reads M15, 4h H4, 1d D1, 1w W1, 1M MN1.
    static QString intervalLabel(const QString &interval);
    // The header's title: prefix and suffix when both are given, else the symbol.
    static QString title(const ChartWindowModel &tile);

    QWidget *header() const { return m_header; }
    QLabel *loadingView() const { return m_loading; }
    QLabel *emptyView() const { return m_emptyView; }
    LumtraChartWidget *chartView() const { return m_chart; }
    QToolButton *minimizeButton() const { return m_minimize; }
    QToolButton *maximizeButton() const { return m_maximize; }
    QToolButton *closeButton() const { return m_close; }
    // Which of the three chart states shows: 0 loading, 1 empty, 2 chart.
    int chartState() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildChartArea();
    void refreshChart();
    LumtraChartWidgetConfig chartConfig();
    void placeEdges();
    void toggleMaximized();

    HomeController &m_controller;
    ChartBoard &m_board;
    ChartTile m_tile;
    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_interval = nullptr;
    QToolButton *m_minimize = nullptr;
    QToolButton *m_maximize = nullptr;
    QToolButton *m_close = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loadingPage = nullptr;
    QLabel *m_loading = nullptr;
    QLabel *m_emptyView = nullptr;
    QWidget *m_chartHost = nullptr;
    LumtraChartWidget *m_chart = nullptr;
    QPointer<ChartHistoryLoadingBadge> m_historyBadge;
    QList<QWidget *> m_edges;
    bool m_active = false;
    bool m_maximized = false;
    std::optional<QPointF> m_headerPress;
    SubscriptionBag m_subscriptions;
    SubscriptionBag m_placement;
};
