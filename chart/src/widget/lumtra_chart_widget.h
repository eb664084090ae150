#pragma once

#include "chart/src/core/chart_candles.h"
#include "chart/src/core/kline_entity.h"
#include "chart/src/core/lumtra_trade_line.h"
#include "chart/src/interaction/chart_indicator_binding.h"
#include "chart/src/interaction/chart_input_router.h"
#include "chart/src/interaction/chart_interaction_handler.h"
#include "chart/src/interaction/chart_top_bar_model.h"
#include "chart/src/interaction/price_axis_fit.h"
#include "chart/src/interaction/trade_line_interaction.h"
#include "chart/src/renderer/axis_painter.h"
#include "chart/src/renderer/chart_crosshair_snapshot.h"
#include "chart/src/renderer/chart_pane_ranges.h"
#include "chart/src/widget/chart_gesture_adapter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ChartCoordinateMapper;
class ChartRefreshScheduler;
class ChartTextPainter;
class ChartTopBar;
class DrawingController;
class DrawingToolbar;
class HiddenTextInput;
class IndicatorOverlay;
class IndicatorRenderer;
class IndicatorSettingsDialog;
class LumtraChartController;
class LumtraChartStyle;
class LumtraVisualController;
class TextEditingHandler;
class TradeLineLabelOverlay;

// The chart view's parameters and callbacks; see LumtraChartWidget.
struct LumtraChartWidgetConfig {
    // Required. The owner's shared candle list (none: no candles), read in
    // place and never copied: its owner's edits tell the indicators which
    // bars changed, so a live tick costs the same on any history length.
    ChartCandlesPtr candles;
    QList<std::shared_ptr<IndicatorRenderer>> indicatorRenderers;
    std::function<void(ChartInteractionHandler::LoadMoreDone)> onLoadMore;
    double currentPrice = 0;
    bool showOhlc = true;
    bool showQuickTrade = false;
    bool showSymbolTitle = true;
    // Widened in place as labels need more room; never null.
    std::shared_ptr<LumtraChartStyle> style;
    LumtraVisualController *visualController = nullptr;

    // Optional.
    QString intervalLabel;
    bool isFutures = false;
    ChartPointerMode pointerMode = ChartPointerMode::crosshair;
    double quickTradeAmount = 0.15;
    std::optional<double> quickBuyPrice;
    std::optional<double> quickSellPrice;
    bool showDepthButton = true;
    bool showTradeButton = true;
    bool showTradeLines = true;
    QString symbolName;
    QString symbolPrefix; // kept with the configuration, not shown
    QString symbolSuffix; // the quick-trade amount's unit
    QPointer<QWidget> topRightOverlay;
    QList<LumtraTradeLinePtr> tradeLines;
    std::function<void()> onDepthTap;
    std::function<void(const IndicatorInstancePtr &)> onIndicatorRemoved;
    std::function<void(double)> onQuickAmountChanged;
    // What a quick-trade amount sends when rounding changes it; empty when it goes as typed.
    std::function<QString(double)> quickAmountNote;
    std::function<void()> onQuickBuyTap;
    std::function<void()> onQuickSellTap;
    std::function<void(const LumtraTradeLineTapDetails &)> onTradeLineTap;
    std::function<void(const LumtraTradeLineChangeDetails &)> onTradeLineChanged;
    std::function<void(const LumtraTradeLineChangeDetails &)> onTradeLineChangeEnd;
    // None: the close handles are dimmed and do nothing.
    std::function<void(const LumtraTradeLineRemoveDetails &)> onTradeLineRemoveRequested;
    std::function<void()> onViewportInteraction;
};

// What a live tick changes besides the candles, which the owner edited in
// its shared list: the prices shown beside them.
struct LumtraChartLiveValues {
    double currentPrice = 0;
    std::optional<double> quickBuyPrice;
    std::optional<double> quickSellPrice;
};

// What the chart view measures and times with; tests inject fixed metrics and
// manual timers.
struct LumtraChartWidgetServices {
    // Width of a price-axis label (font size 10).
    PriceAxisWidthTracker::TextMeasurer measureAxisLabel;
    // Size of a trade-line label text (font size 10, weight 600).
    TradeLineInteraction::TextMeasurer measureTradeLineLabel;
    // Timers of double taps, long presses, the caret and deferred checks.
    std::function<std::unique_ptr<ChartRefreshScheduler>()> makeScheduler;
    // None opens the chart's own settings dialog.
    IndicatorSettingsDialog *indicatorSettings = nullptr;
    // Lays out and draws the painted layers' texts; none: the shared one.
    std::shared_ptr<ChartTextPainter> textPainter;
};

// The chart view every chart screen embeds. The embedding screen owns the
// chart controller, the drawing controller, the candles, the style, the
// scene and the trade lines and hands them in again whenever they change
// (setConfig); the view keeps only what it derives: its own indicator list,
// the price-axis width it reached, the initial fit, the quick-trade panel
// and the state of running gestures. Layers, back to front: the chart
// (content and crosshair painters, the price-axis strip), the indicator
// overlay, a slot for the scene tables, the top bar, the drawing toolbar,
// the trade-line labels and the hidden text input. Pointer input goes to
// the trade lines first and to the interaction handler when they decline
// it; Delete and Backspace delete the selected drawing.
class LumtraChartWidget : public QWidget {
    Q_OBJECT
public:
    using Config = LumtraChartWidgetConfig;
    using Services = LumtraChartWidgetServices;

    LumtraChartWidget(LumtraChartController &controller, DrawingController &drawingController, Config config,
                      Services services = {}, QWidget *parent = nullptr);
    ~LumtraChartWidget() override;

    // The parent's new configuration.
    void setConfig(Config config);
    // A live tick: the shared candles changed in place and the prices with
    // them; the rest of the configuration stands, so only what those values
    // touch is worked out again.
    void setLiveValues(const LumtraChartLiveValues &values);
    const Config &config() const { return m_config; }
    // The configuration's candles (empty without a list).
    const KLineList &candles() const;

    // The plain colour the view stands on, painted under a see-through
    // background; none where what lies beneath must show through. An opaque
    // view (a backdrop or an opaque background) spares Qt painting the
    // embedding screen's layers beneath whatever part of it repaints.
    void setBackdrop(std::optional<QRgb> backdrop);

    // The scene-table layer, placed between the indicator overlay and the top bar.
    void setSceneTableOverlay(QWidget *overlay);

    // State, for the embedding screen and tests.
    IndicatorController &indicatorController() { return m_indicators->controller(); }
    ChartInteractionHandler &interactionHandler() { return *m_handler; }
    TradeLineInteraction &tradeLineInteraction() { return *m_tradeLines; }
    TextEditingHandler &textEditingHandler() { return *m_textHandler; }
    const std::shared_ptr<ChartCoordinateMapper> &mapper() const { return m_mapper; }
    ChartTopBar *topBar() const { return m_topBar; }
    IndicatorOverlay *indicatorOverlay() const { return m_indicatorOverlay; }
    DrawingToolbar *drawingToolbar() const { return m_toolbar; }
    HiddenTextInput *hiddenTextInput() const { return m_textInput; }
    bool quickTradeExpanded() const { return m_quickTradeExpanded; }
    double resolvedTopOverlayHeight() const;
    // Frames the content layer has painted, whole or in part; a crosshair
    // move adds none.
    int contentRenders() const;
    // Of those, the ones painted whole (a live tick that keeps the price
    // range adds none).
    int wholeContentRenders() const;
    double axisWidth() const;
    double chartWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void bindTradeLineCallbacks();
    void rebuildPainters();
    void refreshCrosshairLayer();
    // Before a live tick's paint: the high and low marks that what lies over
    // the chart pushed elsewhere are painted again with it.
    void repaintMovedMarks();
    void syncTopBar();
    void syncIndicatorOverlay();
    // Puts the table overlay into the scene-table slot while the scene has tables.
    void syncSceneTables();
    void syncLabels();
    // The boxes of the high and low marks' prices where the content's last paint put them.
    QList<QRectF> placedMarkBoxes() const;
    // What the top bar shows (legend, quick-trade pad, top-right badge), in view coordinates.
    QList<QRectF> topBarShownRects() const;
    // Where the indicator headers stand, in view coordinates.
    QList<QRectF> indicatorHeaderRects() const;
    // That and the indicator headers: what the plot's own marks and tables stay clear of.
    QList<QRectF> shownOverPlot() const;
    // That and the trade-line labels: what the scene's tables stay clear of.
    QList<QRectF> keptClearByTables() const;
    // What the view lays over the content canvas, in the canvas's coordinates.
    QList<QRectF> coveredOnCanvas(QPointF offset) const;
    // Where the scene's tables lie, in view coordinates.
    QList<QRectF> sceneTableRects() const;
    // The indicator headers moved (overlay coordinates): what the content
    // drew clear of them is painted again.
    void headersMoved(const QList<QRectF> &before, const QList<QRectF> &now);
    void updateCursor();
    void toggleQuickTrade();
    void maybeDoInitialFit();
    void restack();
    void syncOpaque();
    LumtraVisualController &scene() const;
    ChartTopBarContent topBarContent() const;
    void beginTextEdit(const DrawingObjectPtr &drawing);

    LumtraChartController &m_controller;
    DrawingController &m_drawings;
    Config m_config;
    Services m_services;

    std::unique_ptr<ChartIndicatorBinding> m_indicators;
    std::unique_ptr<ChartInteractionHandler> m_handler;
    std::unique_ptr<TradeLineInteraction> m_tradeLines;
    std::unique_ptr<ChartInputRouter> m_router;
    std::unique_ptr<ChartRefreshScheduler> m_tapClock;
    std::unique_ptr<ChartRefreshScheduler> m_longPressTimer;
    std::unique_ptr<ChartGestureAdapter> m_gestures;
    PriceAxisWidthTracker m_axisWidth;
    std::shared_ptr<ChartCoordinateMapper> m_mapper;
    std::shared_ptr<std::optional<ChartCrosshairSnapshot>> m_snapshot;
    ChartPaneRangesPtr m_paneRanges;
    std::unique_ptr<LumtraVisualController> m_emptyScene;

    std::optional<QRgb> m_backdrop;
    bool m_quickTradeExpanded = false;
    bool m_initialFitDone = false;
    bool m_initialFitScheduled = false;
    double m_measuredTopOverlayHeight = 0;
    bool m_topBarMeasurePending = false;
    int m_repaintTrigger = 0;
    bool m_building = false;
    bool m_buildAgain = false;
    // The indicators changed in place since the last build.
    bool m_indicatorsChanged = false;
    // The last build handed in new candle values and nothing else.
    bool m_dataOnlyBuild = false;

    QWidget *m_mainCanvas = nullptr;
    QWidget *m_crosshairCanvas = nullptr;
    QPointer<IndicatorOverlay> m_indicatorOverlay;
    // Where the content's last paint put the high and low marks' prices and
    // the drawings' labels (canvas coordinates): headers moving over them
    // repaint them.
    QList<PlacedPriceMark> m_placedMarks;
    QList<QRectF> m_placedLabels;
    QPointer<QWidget> m_sceneTables;
    // Where the trade-line labels stood at the last sync, in the labels' layer.
    QList<QRectF> m_shownLabels;
    ChartTopBar *m_topBar = nullptr;
    DrawingToolbar *m_toolbar = nullptr;
    TradeLineLabelOverlay *m_labels = nullptr;
    HiddenTextInput *m_textInput = nullptr;
    std::unique_ptr<TextEditingHandler> m_textHandler;

    quint64 m_viewListener = 0;
    quint64 m_crosshairListener = 0;
    quint64 m_drawingListener = 0;
    quint64 m_sceneListener = 0;
    LumtraVisualController *m_listenedScene = nullptr;
    const IndicatorController *m_overlayFor = nullptr;
    const LumtraChartStyle *m_toolbarStyle = nullptr;
};
