#pragma once

#include "chart/src/core/chart_candles.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "framework/end_of_turn_call.h"
#include "framework/reactive.h"

#include <QPointer>
#include <QWidget>

class BlueprintTradeMountDropTarget;
class ChartBoard;
class ChartHistoryLoadingBadge;
class ChartMountedBlueprintBadge;
class ChartSpaceKeyGuard;
class HomeController;
struct LumtraChartLiveValues;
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
// The chart area keeps Space to itself, takes a blueprint dropped on it for
// mounting and opens the tile's menu on a right click.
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
    // Built when the tile first loads; none before.
    QLabel *loadingView() const { return m_loading; }
    QLabel *emptyView() const { return m_emptyView; }
    LumtraChartWidget *chartView() const { return m_chart; }
    QToolButton *minimizeButton() const { return m_minimize; }
    QToolButton *maximizeButton() const { return m_maximize; }
    QToolButton *newWindowButton() const { return m_newWindow; }
    QToolButton *closeButton() const { return m_close; }
    ChartSpaceKeyGuard *spaceGuard() const { return m_spaceGuard; }
    BlueprintTradeMountDropTarget *dropTarget() const { return m_dropTarget; }
    // Built with the chart view.
    ChartMountedBlueprintBadge *mountBadge() const;
    // Which of the three chart states shows: 0 loading, 1 empty, 2 chart.
    int chartState() const;
    // Whether the tile has been on screen: one never painted has no place to move from.
    bool hasBeenPainted() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildChartArea();
    QWidget *loadingPage();
    void refreshChart();
    // A live tick (the candles or the prices moved): the chart shown takes
    // the new values and keeps the rest of its configuration.
    void refreshLiveValues();
    // Refreshes the live values at the end of this event-loop turn unless a refresh runs first.
    void scheduleLiveRefresh();
    QWidget *topRightOverlay();
    void showContextMenu(QPointF globalPosition);
    LumtraChartWidgetConfig chartConfig();
    LumtraChartLiveValues liveValues() const;
    // Where the chart lies inside the tile's border it stands on the tile's fill.
    void showChartOnTileFill();
    void placeEdges();
    void toggleMaximized();

    HomeController &m_controller;
    ChartBoard &m_board;
    ChartTile m_tile;
    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_intervalMark = nullptr;
    QLabel *m_interval = nullptr;
    QLabel *m_contractTag = nullptr;
    // Rewrites the header's texts in the language just chosen.
    int m_localeListener = -1;
    QToolButton *m_minimize = nullptr;
    QToolButton *m_maximize = nullptr;
    QToolButton *m_newWindow = nullptr;
    QToolButton *m_close = nullptr;
    ChartSpaceKeyGuard *m_spaceGuard = nullptr;
    BlueprintTradeMountDropTarget *m_dropTarget = nullptr;
    QPointer<QWidget> m_topRight;
    QPointer<ChartMountedBlueprintBadge> m_mountBadge;
    quint64 m_lastChartPress = 0;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loadingPage = nullptr;
    QLabel *m_loading = nullptr;
    QLabel *m_emptyView = nullptr;
    QWidget *m_chartHost = nullptr;
    LumtraChartWidget *m_chart = nullptr;
    // The tile's candles as the chart reads them; follows the tile's list.
    std::shared_ptr<ChartCandles> m_candles = std::make_shared<ChartCandles>();
    QPointer<ChartHistoryLoadingBadge> m_historyBadge;
    QList<QWidget *> m_edges;
    bool m_active = false;
    bool m_maximized = false;
    EndOfTurnCall m_refreshLater{this, [this] { refreshLiveValues(); }};
    bool m_painted = false;
    std::optional<QPointF> m_headerPress;
    SubscriptionBag m_subscriptions;
    SubscriptionBag m_placement;
};
