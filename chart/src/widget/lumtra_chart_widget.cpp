#include "chart/src/widget/lumtra_chart_widget.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/editable_text_object.h"
#include "chart/src/drawing/text_editing_handler.h"
#include "chart/src/interaction/price_mark_rows.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/renderer/chart_painter.h"
#include "chart/src/utils/text_size_cache.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/widget/chart_top_bar.h"
#include "chart/src/widget/drawing_toolbar.h"
#include "chart/src/widget/hidden_text_input.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/indicator_settings/indicator_settings_dialog_view.h"
#include "chart/src/widget/lumtra_visual_table_overlay.h"
#include "chart/src/widget/trade_line_label_overlay.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// One painted layer of the chart: a painter made at every build, drawn over
// the whole view with the chart content shifted past a left-hand axis. The
// content layer keeps its last picture: the crosshair layer above it
// repaints on every pointer move, and Qt then repaints what lies beneath,
// which must cost a copy of the picture, not a new frame. Viewport, size,
// style, drawing and scene changes invalidate it; a live tick that keeps
// the frame's layout and ranges repaints only the newest candle's column
// and the current-price rows of it.
class ChartLayerCanvas : public QWidget {
public:
    ChartLayerCanvas(bool cached, QWidget *parent) : QWidget(parent), m_cached(cached)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QPointF offset;
    QSizeF size;

    const std::unique_ptr<ChartPainter> &painter() const { return m_painter; }
    // `dataOnly`: the new painter differs from the old in the candles' values alone.
    void setPainter(std::unique_ptr<ChartPainter> painter, bool dataOnly)
    {
        m_painter = std::move(painter);
        m_sameLook = m_sameLook && dataOnly;
        m_now.reset();
        m_knownArea.reset();
    }

    void invalidate()
    {
        m_sameLook = false;
        m_now.reset();
        m_knownArea.reset();
        m_stale = true;
        m_tickArea = {};
        update();
    }
    // The candles' values or the current price changed, nothing else.
    void tick()
    {
        if (!m_cached || m_stale || !m_shown || !m_painter) {
            invalidate();
            return;
        }
        const std::optional<QRegion> area = tickArea();
        if (!area) {
            invalidate();
            return;
        }
        m_tickArea += *area;
        update(*area);
    }
    // Whether part of the kept picture waits to be painted again (a tick's).
    bool partPending() const { return m_cached && !m_stale && m_shown && m_painter && !m_tickArea.isEmpty(); }
    // Before that paint, with what the view lays over the chart where it
    // will stand: the marks it moves from `placed` (along their rows past a
    // legend that grew) are painted again with it, in the same frame.
    void repaintMovedMarks(const QList<PlacedPriceMark> &placed)
    {
        if (!partPending())
            return;
        const QRegion moved = movedPriceMarksArea(placed, m_painter->placedMarks(shownNow()));
        if (!moved.isEmpty())
            repaintArea(moved.translated(offset.toPoint()));
    }
    // Part of the kept picture, in this canvas's coordinates, must be painted
    // again: what the view lays over it moved.
    void repaintArea(const QRegion &area)
    {
        if (!m_cached || m_stale || !m_shown || !m_painter) {
            invalidate();
            return;
        }
        m_tickArea += area & rect();
        update(area & rect());
    }
    // While the painter draws part of the kept picture: that part, in the
    // painter's coordinates.
    const std::optional<QRegion> &partBeingPainted() const { return m_part; }
    // Frames the painter drew, whole or in part (not copies of the kept picture).
    int renders() const { return m_renders; }
    int wholeRenders() const { return m_wholeRenders; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!m_painter)
            return;
        QPainter p(this);
        if (!m_cached) {
            render(p);
            ++m_renders;
            return;
        }
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
        if (m_picture.size() != pixels || m_picture.devicePixelRatio() != ratio)
            m_stale = true;
        const QRegion asked = std::exchange(m_tickArea, {});
        if (!m_stale && !asked.isEmpty()) {
            const ChartFrameShown now = shownNow();
            const std::optional<QRegion> area = tickArea();
            if (area) {
                // A mark the part sent elsewhere asks for its rows: painted
                // at once, in the same frame (and shown from the picture
                // where they lie outside this paint).
                QRegion part = asked + *area;
                for (int pass = 0; pass < 2 && !part.isEmpty(); ++pass) {
                    renderPart(part);
                    part = std::exchange(m_tickArea, {});
                }
                m_tickArea = part;
                ++m_renders;
                m_shown = now;
                m_knownArea.reset();
            } else {
                m_stale = true; // the frame moved since the tick: all of it is shown again
                update();
            }
        }
        if (m_stale) {
            m_tickArea = {};
            renderWhole(ratio, pixels);
        }
        // Rectangle by rectangle: a blit under a clip of several rectangles
        // would go over the whole picture.
        for (const QRect &area : event->region())
            p.drawImage(QRectF(area), m_picture, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }

private:
    // What the painter draws now, worked out once for the painter and the
    // view's scroll, zoom and candles: a tick asks for it when the candles
    // are handed in, when the view's refresh follows and when it paints.
    const ChartFrameShown &shownNow()
    {
        const ChartPainterInputs &in = m_painter->inputs();
        const ShownFor now{in.controller->scrollOffset(),
                           in.controller->barWidth(),
                           in.candles ? in.candles->revision() : 0,
                           in.bars->size(),
                           in.style->priceAxisWidth(),
                           size};
        if (!m_now || !(m_nowFor == now)) {
            // The kept picture's labels, while the painters since drew them alike.
            m_now = m_painter->shown(size, m_sameLook && m_shown ? &*m_shown : nullptr);
            m_nowFor = now;
            m_knownArea.reset();
        }
        return *m_now;
    }

    // The tick's part of this canvas, in its own coordinates: from the
    // kept picture's frame to the painter's now. The view's refresh and the
    // paint that follow a build ask again of the same two frames.
    std::optional<QRegion> tickArea()
    {
        // Worked out again when the painter's now moved since (a scroll).
        const ChartFrameShown &now = shownNow();
        if (!m_knownArea) {
            const std::optional<QRegion> region = m_painter->tickRegion(*m_shown, now, m_picture.devicePixelRatio());
            m_knownArea = region ? std::optional<QRegion>(region->translated(offset.toPoint()) & rect()) : std::nullopt;
        }
        return *m_knownArea;
    }

    void renderWhole(qreal ratio, QSize pixels)
    {
        if (m_picture.size() != pixels)
            m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        m_shown = shownNow();
        m_sameLook = true;
        m_knownArea.reset();
        QPainter content(&m_picture);
        render(content);
        ++m_renders;
        ++m_wholeRenders;
        m_stale = false;
    }

    void renderPart(const QRegion &area)
    {
        QPainter content(&m_picture);
        content.setClipRegion(area);
        content.setCompositionMode(QPainter::CompositionMode_Source);
        content.fillRect(area.boundingRect(), Qt::transparent);
        content.setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_part = area.translated(-offset.toPoint());
        render(content);
        m_part.reset();
    }

    // Without anti-aliasing: each layer turns it on where it shows (curves,
    // diagonal strokes); candles, grid and axis lines stay on whole pixels.
    void render(QPainter &p)
    {
        p.translate(offset);
        m_painter->paint(p, size);
    }

    struct ShownFor {
        double scrollOffset = 0;
        double barWidth = 0;
        quint64 revision = 0;
        qsizetype barCount = 0;
        double axisWidth = 0;
        QSizeF size;
        friend bool operator==(const ShownFor &, const ShownFor &) = default;
    };

    std::unique_ptr<ChartPainter> m_painter;
    const bool m_cached;
    bool m_stale = true;
    int m_renders = 0;
    int m_wholeRenders = 0;
    QImage m_picture;
    // What the kept picture shows, and the part a tick since asks to repaint.
    std::optional<ChartFrameShown> m_shown;
    // Whether the painter draws as the one that made m_shown, the candles' values aside.
    bool m_sameLook = false;
    QRegion m_tickArea;
    std::optional<QRegion> m_part;
    std::optional<ChartFrameShown> m_now;
    ShownFor m_nowFor;
    // tickArea's answer for the picture's frame and the painter's now, once worked out.
    std::optional<std::optional<QRegion>> m_knownArea;
};

ChartLayerCanvas *canvas(QWidget *widget)
{
    return static_cast<ChartLayerCanvas *>(widget);
}

QFont chartFont(int pixelSize, int weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

LumtraChartWidget::Services withDefaults(LumtraChartWidget::Services services)
{
    // Every build measures the axis's widest prices and the trade lines' labels.
    const auto sizes = std::make_shared<TextSizeCache>();
    if (!services.measureAxisLabel) {
        services.measureAxisLabel = [sizes, font = chartFont(10)](const QString &text) {
            return sizes->sizeOf(font, text, [&] { return QSizeF(QFontMetricsF(font).horizontalAdvance(text), 0); })
                .width();
        };
    }
    if (!services.measureTradeLineLabel) {
        services.measureTradeLineLabel = [sizes, font = chartFont(10, QFont::DemiBold)](const QString &text) {
            return sizes->sizeOf(font, text, [&] {
                const QFontMetricsF metrics(font);
                return QSizeF(metrics.horizontalAdvance(text), metrics.height());
            });
        };
    }
    if (!services.makeScheduler)
        services.makeScheduler = [] { return std::make_unique<QtChartRefreshScheduler>(); };
    return services;
}

} // namespace

LumtraChartWidget::LumtraChartWidget(LumtraChartController &controller, DrawingController &drawingController,
                                     Config config, Services services, QWidget *parent)
    : QWidget(parent),
      m_controller(controller),
      m_drawings(drawingController),
      m_config(std::move(config)),
      m_services(withDefaults(std::move(services))),
      m_axisWidth(m_services.measureAxisLabel),
      m_snapshot(std::make_shared<std::optional<ChartCrosshairSnapshot>>()),
      m_paneRanges(std::make_shared<ChartPaneRanges>()),
      m_emptyScene(std::make_unique<LumtraVisualController>())
{
    setObjectName(QStringLiteral("lumtra-chart"));
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    if (!m_config.style)
        m_config.style = std::make_shared<LumtraChartStyle>();
    m_quickTradeExpanded = m_config.showQuickTrade;
    syncOpaque();

    m_indicators = std::make_unique<ChartIndicatorBinding>(m_config.indicatorRenderers);
    m_indicators->onRemoved = [this](const IndicatorInstancePtr &instance) {
        if (m_config.onIndicatorRemoved)
            m_config.onIndicatorRemoved(instance);
    };
    m_indicators->onChanged = [this] {
        // The same instances may draw otherwise now (visibility, parameters).
        m_indicatorsChanged = true;
        m_paneRanges->forget();
        build();
        syncTopBar();
    };

    m_handler = std::make_unique<ChartInteractionHandler>(m_controller, m_drawings);
    m_handler->onViewportInteraction = [this] {
        if (m_config.onViewportInteraction)
            m_config.onViewportInteraction();
    };
    m_handler->setBeginTextEdit([this](const DrawingObjectPtr &drawing) { beginTextEdit(drawing); });

    m_tradeLines = std::make_unique<TradeLineInteraction>(m_controller, m_services.measureTradeLineLabel);
    m_tradeLines->onStateChanged = [this] { build(); };

    m_router = std::make_unique<ChartInputRouter>(*m_handler, *m_tradeLines);
    m_tapClock = m_services.makeScheduler();
    m_longPressTimer = m_services.makeScheduler();
    m_gestures = std::make_unique<ChartGestureAdapter>(*m_tapClock, *m_longPressTimer);
    connectChartGestures(*m_gestures, *m_router, *m_handler);
    m_gestures->hover = [this](QPointF local) {
        m_router->hover(local);
        updateCursor();
    };
    m_gestures->exit = [this] {
        m_router->exit();
        updateCursor();
    };

    m_mainCanvas = new ChartLayerCanvas(true, this);
    m_mainCanvas->setObjectName(QStringLiteral("chart-content-layer"));
    m_crosshairCanvas = new ChartLayerCanvas(false, this);
    m_crosshairCanvas->setObjectName(QStringLiteral("chart-crosshair-layer"));
    m_topBar = new ChartTopBar(this);
    m_labels = new TradeLineLabelOverlay(*m_tradeLines, this);
    m_textInput = new HiddenTextInput(this);
    m_textInput->setGeometry(0, 0, 1, 1);
    m_textHandler = std::make_unique<TextEditingHandler>(
        m_drawings, [this] { canvas(m_mainCanvas)->invalidate(); }, *m_textInput, m_services.makeScheduler(),
        m_services.makeScheduler());
    m_router->isEditingText = [this] { return m_textHandler->editingObject() != nullptr; };

    m_viewListener = m_controller.viewVersion().addListener([this] {
        // New data or a new viewport: the content layer tells them apart by
        // the frame they give.
        canvas(m_mainCanvas)->tick();
        refreshCrosshairLayer();
        syncLabels();
    });
    m_crosshairListener = m_controller.crosshairVersion().addListener([this] {
        refreshCrosshairLayer();
        m_topBar->setValues(ChartTopBarValues::describe(candles(), m_controller.crosshairIndex(), *m_config.style));
        if (m_indicatorOverlay)
            m_indicatorOverlay->refreshBadges();
    });
    m_drawingListener = m_drawings.addListener([this] { canvas(m_mainCanvas)->invalidate(); });

    bindTradeLineCallbacks();
    m_tradeLines->setTradeLines(m_config.tradeLines, m_config.showTradeLines);
    build();
    syncTopBar();
}

void LumtraChartWidget::bindTradeLineCallbacks()
{
    // Absent callbacks stay absent: without a remove callback the close
    // handles are dimmed and do nothing.
    const auto forward = [this](auto member) {
        using Callback = std::decay_t<decltype(m_config.*member)>;
        return m_config.*member ? Callback([this, member](const auto &details) { (m_config.*member)(details); })
                                : Callback();
    };
    m_tradeLines->onTradeLineTap = forward(&Config::onTradeLineTap);
    m_tradeLines->onTradeLineChanged = forward(&Config::onTradeLineChanged);
    m_tradeLines->onTradeLineChangeEnd = forward(&Config::onTradeLineChangeEnd);
    m_tradeLines->onTradeLineRemoveRequested = forward(&Config::onTradeLineRemoveRequested);
}

LumtraChartWidget::~LumtraChartWidget()
{
    m_textHandler->dispose();
    m_controller.viewVersion().removeListener(m_viewListener);
    m_controller.crosshairVersion().removeListener(m_crosshairListener);
    m_drawings.removeListener(m_drawingListener);
    if (m_listenedScene)
        m_listenedScene->removeListener(m_sceneListener);
    // The overlays go before the controllers they point at.
    delete m_indicatorOverlay;
    m_tradeLines->onStateChanged = nullptr;
    m_indicators->onChanged = nullptr;
    m_indicators->onRemoved = nullptr;
}

void LumtraChartWidget::setConfig(Config config)
{
    if (!config.style)
        config.style = m_config.style;
    const Config &old = m_config;
    if (old.showTradeLines && !config.showTradeLines) {
        m_tradeLines->clearInteractionState();
        m_controller.setCrosshairBlocked(false);
    }
    if (config.pointerMode != old.pointerMode && config.pointerMode == ChartPointerMode::mouse)
        m_controller.hideCrosshair();
    if (config.showQuickTrade && !old.showQuickTrade)
        m_quickTradeExpanded = true;
    else if (!config.showQuickTrade && m_quickTradeExpanded)
        m_quickTradeExpanded = false;

    m_config = std::move(config);
    syncOpaque();
    bindTradeLineCallbacks();
    // A new renderer list makes a new indicator list, reporting no removal.
    const auto onRemoved = std::exchange(m_indicators->onRemoved, nullptr);
    const auto onChanged = std::exchange(m_indicators->onChanged, nullptr);
    m_indicators->setRenderers(m_config.indicatorRenderers);
    m_indicators->onRemoved = onRemoved;
    m_indicators->onChanged = onChanged;

    m_tradeLines->setTradeLines(m_config.tradeLines, m_config.showTradeLines);
    build();
    syncTopBar();
    updateCursor();
    repaintMovedMarks();
}

void LumtraChartWidget::setLiveValues(const LumtraChartLiveValues &values)
{
    m_config.currentPrice = values.currentPrice;
    m_config.quickBuyPrice = values.quickBuyPrice;
    m_config.quickSellPrice = values.quickSellPrice;
    build();
    // A frame that moved (a wider price axis) places the top bar anew.
    if (!m_dataOnlyBuild) {
        syncTopBar();
        return;
    }
    m_topBar->setLiveValues(m_config.quickBuyPrice, m_config.quickSellPrice,
                            ChartTopBarValues::describe(candles(), m_controller.crosshairIndex(), *m_config.style));
    repaintMovedMarks();
}

void LumtraChartWidget::repaintMovedMarks()
{
    ChartLayerCanvas *content = canvas(m_mainCanvas);
    if (!content->partPending())
        return;
    // What the new values resized (the legend, the pad's prices) laid out
    // now, as it would be before the paint: the marks keep clear of it
    // where the paint finds it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    content->repaintMovedMarks(m_placedMarks);
}

void LumtraChartWidget::setBackdrop(std::optional<QRgb> backdrop)
{
    if (backdrop && qAlpha(*backdrop) != 255)
        backdrop.reset(); // it would not hide what lies beneath
    if (m_backdrop == backdrop)
        return;
    m_backdrop = backdrop;
    syncOpaque();
    update();
}

void LumtraChartWidget::syncOpaque()
{
    const bool opaque = m_backdrop || qAlpha(m_config.style->backgroundColor()) == 255;
    if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void LumtraChartWidget::setSceneTableOverlay(QWidget *overlay)
{
    if (m_sceneTables && m_sceneTables != overlay)
        m_sceneTables->deleteLater();
    m_sceneTables = overlay;
    if (overlay) {
        overlay->setParent(this);
        overlay->setGeometry(rect());
        overlay->show();
    }
    restack();
}

LumtraVisualController &LumtraChartWidget::scene() const
{
    return m_config.visualController ? *m_config.visualController : *m_emptyScene;
}

int LumtraChartWidget::contentRenders() const
{
    return canvas(m_mainCanvas)->renders();
}

int LumtraChartWidget::wholeContentRenders() const
{
    return canvas(m_mainCanvas)->wholeRenders();
}

const KLineList &LumtraChartWidget::candles() const
{
    static const KLineList none;
    return m_config.candles ? m_config.candles->bars() : none;
}

double LumtraChartWidget::axisWidth() const
{
    return m_config.style->showPriceAxis() ? std::min(m_config.style->priceAxisWidth(), double(width())) : 0.0;
}

double LumtraChartWidget::chartWidth() const
{
    return std::max(0.0, width() - axisWidth());
}

void LumtraChartWidget::build()
{
    // A build can notify listeners that ask for another; run it once more
    // after this one instead of nesting.
    if (m_building) {
        m_buildAgain = true;
        return;
    }
    m_building = true;
    do {
        m_buildAgain = false;
        LumtraChartStyle &style = *m_config.style;
        const int count = int(candles().size());
        m_axisWidth.apply(candles(), m_config.currentPrice, style);
        const QSizeF view(width(), height());
        const double chart = chartWidth();
        m_controller.updateViewport(count, chart);
        if (!m_initialFitDone && !m_initialFitScheduled && !m_controller.userPositioned() && count > 0) {
            m_initialFitScheduled = true;
            QTimer::singleShot(0, this, [this] { maybeDoInitialFit(); });
        }
        m_mapper = std::make_shared<ChartCoordinateMapper>(QSizeF(chart, view.height()), m_controller, candles(),
                                                           m_indicators->controller().items(),
                                                           m_config.indicatorRenderers,
                                                           m_tradeLines->priceBoundsOverride(), style, scene());
        m_handler->update({view, count, m_config.pointerMode, m_mapper, m_config.style});
        m_handler->onLoadMore = m_config.onLoadMore;
        m_tradeLines->setLayout(m_mapper, m_config.style, view);

        if (m_listenedScene != &scene()) {
            if (m_listenedScene)
                m_listenedScene->removeListener(m_sceneListener);
            m_listenedScene = &scene();
            m_sceneListener = m_listenedScene->addListener([this] {
                m_paneRanges->forget(); // the scene's marks widen the panes' ranges
                canvas(m_mainCanvas)->invalidate();
                refreshCrosshairLayer();
                syncSceneTables();
            });
        }
        rebuildPainters();
        syncIndicatorOverlay();
        syncSceneTables();
        if (m_sceneTables)
            m_sceneTables->setGeometry(rect());
        if (!m_toolbar || m_toolbarStyle != &style) {
            if (m_toolbar) {
                m_toolbar->hide();
                m_toolbar->deleteLater();
            }
            m_toolbar = new DrawingToolbar(m_drawings, style, this);
            m_toolbarStyle = &style;
        }
        const bool left = style.priceAxisAlignment() == PriceAxisAlignment::left;
        const bool right = style.priceAxisAlignment() == PriceAxisAlignment::right;
        m_toolbar->setBounds(
            QRectF(QPointF(left ? axisWidth() : 0, 0),
                   QPointF(view.width() - (right ? axisWidth() : 0), view.height() - (style.showTimeAxis() ? 20 : 0))));
        m_labels->setGeometry(rect());
        syncLabels();
        restack();
    } while (m_buildAgain);
    m_building = false;
    m_indicatorsChanged = false;
    // New candle values repaint only what the layers asked for.
    if (!m_dataOnlyBuild)
        update();
}

void LumtraChartWidget::rebuildPainters()
{
    const LumtraChartStyle &style = *m_config.style;
    const double chart = chartWidth();
    const QSizeF size(chart, height());
    const QPointF offset(style.priceAxisAlignment() == PriceAxisAlignment::left ? axisWidth() : 0, 0);
    ++m_repaintTrigger;

    ChartPainterInputs in;
    in.controller = &m_controller;
    in.bars = &candles();
    in.candles = m_config.candles;
    in.indicators = m_indicators->controller().items();
    in.chartHeight = size.height();
    in.chartWidth = chart;
    in.currentPrice = m_config.currentPrice;
    in.mapper = m_mapper;
    in.repaint = &m_repaintTrigger;
    in.style = &style;
    in.tradeLinesRemovable = bool(m_config.onTradeLineRemoveRequested);
    in.visualController = &scene();
    in.crosshairSnapshot = m_snapshot;
    in.paneRanges = m_paneRanges;
    in.textPainter = m_services.textPainter;

    ChartPainterInputs content = in;
    content.drawingController = &m_drawings;
    content.drawingsTop = resolvedTopOverlayHeight();
    // The canvas lives and dies with this view; the headers are read at paint time.
    // The marks and the drawings' labels keep clear of the trade-line labels
    // and the scene's tables too (which lie clear of the bar, the headers and
    // the labels, never of the marks).
    content.markKeepOut = [this, offset] {
        QList<QRectF> covered = coveredOnCanvas(offset);
        for (const QRectF &label : std::as_const(m_shownLabels))
            covered << label.translated(m_labels->pos() - offset);
        for (const QRectF &table : sceneTableRects())
            covered << table.translated(-offset);
        return covered;
    };
    content.labelsPlaced = [this, offset](const QList<PlacedPriceMark> &marks, const QList<QRectF> &drawingLabels) {
        // A mark painted in part of the picture that went elsewhere (along
        // its row past a legend that grew, below a header whose row has no
        // room) leaves what it painted before and paints now stale outside
        // that part: that is painted again next.
        ChartLayerCanvas *content = canvas(m_mainCanvas);
        if (const std::optional<QRegion> &part = content->partBeingPainted()) {
            const QRegion stale = movedPriceMarksArea(m_placedMarks, marks) - *part;
            if (!stale.isEmpty())
                content->repaintArea(stale.translated(offset.toPoint()));
        }
        m_placedMarks = marks;
        m_placedLabels = drawingLabels;
    };
    content.tradeLines = m_config.showTradeLines ? m_tradeLines->tradeLines() : QList<LumtraTradeLinePtr>{};
    // After every new list: the drag's index is the re-found line's.
    content.drag = m_tradeLines->drag();

    ChartPainterInputs crosshair = in;
    crosshair.isCrosshairLayer = true;
    for (const TradeLineDisplayEntry &entry : m_tradeLines->displayEntries())
        crosshair.tradeLines.append(entry.line);
    crosshair.drawMain = false;
    crosshair.drawCrosshairLines = m_config.pointerMode == ChartPointerMode::crosshair;

    for (auto [layer, inputs] : {std::pair{m_mainCanvas, &content}, std::pair{m_crosshairCanvas, &crosshair}}) {
        ChartLayerCanvas *target = canvas(layer);
        auto painter = std::make_unique<ChartPainter>(*inputs);
        // A new candle value handed in again keeps the content's picture
        // but for what that value touches.
        const bool dataOnly = !m_indicatorsChanged && target->painter()
                              && painter->differsOnlyInData(*target->painter()) && target->offset == offset
                              && target->size == size && target->geometry() == rect();
        target->setPainter(std::move(painter), dataOnly);
        target->offset = offset;
        target->size = size;
        target->setGeometry(rect());
        if (layer == m_mainCanvas)
            m_dataOnlyBuild = dataOnly;
        if (!dataOnly)
            target->invalidate();
        else if (layer == m_mainCanvas)
            target->tick();
    }
    refreshCrosshairLayer();
}

void LumtraChartWidget::refreshCrosshairLayer()
{
    // The layer draws nothing while no crosshair shows: hidden then, so that
    // what a live tick repaints beneath it does not paint it too. Hiding it
    // repaints what it covered; showing it paints it.
    const bool shown = m_controller.crosshairIndex().has_value();
    if (m_crosshairCanvas->isHidden() == shown)
        m_crosshairCanvas->setVisible(shown);
    else if (shown)
        m_crosshairCanvas->update();
}

ChartTopBarContent LumtraChartWidget::topBarContent() const
{
    ChartTopBarContent content;
    content.showDepthButton = m_config.showDepthButton;
    content.showTradeButton = m_config.showTradeButton;
    content.showSymbolTitle = m_config.showSymbolTitle;
    content.showOhlc = m_config.showOhlc;
    content.symbolName = m_config.symbolName;
    content.hasTopRightOverlay = !m_config.topRightOverlay.isNull();
    content.paneMaximized = m_indicators->hasMaximizedPane();
    content.panelShown = m_config.showQuickTrade && m_quickTradeExpanded;
    return content;
}

double LumtraChartWidget::resolvedTopOverlayHeight() const
{
    return topBarContent().resolvedHeight(m_measuredTopOverlayHeight);
}

void LumtraChartWidget::syncTopBar()
{
    const ChartTopBarContent content = topBarContent();
    // The scene tables lie clear of what the bar shows, read when they paint.
    if (m_sceneTables)
        m_sceneTables->update();
    if (!content.isBuilt()) {
        m_topBar->hide();
        m_measuredTopOverlayHeight = 0;
        syncIndicatorOverlay();
        syncLabels();
        return;
    }
    const LumtraChartStyle &style = *m_config.style;
    const bool left = style.priceAxisAlignment() == PriceAxisAlignment::left;
    const bool right = style.priceAxisAlignment() == PriceAxisAlignment::right;
    const double bandLeft = (left ? axisWidth() : 0) + 3;
    const double bandWidth = std::max(0.0, width() - bandLeft - (right ? axisWidth() : 0) - 3);

    ChartTopBar::Config bar;
    bar.content = content;
    bar.intervalLabel = m_config.intervalLabel;
    bar.isFutures = m_config.isFutures;
    bar.topRightOverlay = m_config.topRightOverlay;
    bar.onDepthTap = m_config.onDepthTap;
    if (m_config.showQuickTrade)
        bar.onTradeTap = [this] { toggleQuickTrade(); };
    bar.panel = {m_config.quickBuyPrice,    m_config.quickSellPrice,       m_config.symbolSuffix,
                 m_config.quickTradeAmount, m_config.onQuickAmountChanged, m_config.onQuickBuyTap,
                 m_config.onQuickSellTap,   m_config.quickAmountNote};
    m_topBar->setConfig(style, bar, bandWidth);
    m_topBar->setValues(ChartTopBarValues::describe(candles(), m_controller.crosshairIndex(), style));
    m_topBar->setGeometry(QRectF(bandLeft, 0, bandWidth, m_topBar->sizeHint().height()).toRect());
    m_topBar->show();
    // The overlay and the scene tables start below the bar's measured height.
    const double measured = content.hasVisibleContent() ? m_topBar->sizeHint().height() : 0;
    if (std::abs(measured - m_measuredTopOverlayHeight) >= 0.5) {
        m_measuredTopOverlayHeight = measured;
        syncIndicatorOverlay();
        if (m_mapper)
            rebuildPainters(); // drawings start below the bar
    }
    syncLabels();
    // A new row's texts show only at the next event turn: measured again then.
    if (!m_topBarMeasurePending && content.hasVisibleContent()) {
        m_topBarMeasurePending = true;
        QTimer::singleShot(0, this, [this] {
            m_topBarMeasurePending = false;
            if (m_topBar->isHidden() || std::abs(m_topBar->sizeHint().height() - m_measuredTopOverlayHeight) < 0.5)
                return;
            syncTopBar();
        });
    }
}

void LumtraChartWidget::toggleQuickTrade()
{
    m_quickTradeExpanded = !m_quickTradeExpanded;
    syncTopBar();
    syncIndicatorOverlay();
}

void LumtraChartWidget::syncIndicatorOverlay()
{
    IndicatorController &indicators = m_indicators->controller();
    // A replaced controller gets a new overlay; none without indicators.
    if (m_indicatorOverlay && (m_overlayFor != &indicators || indicators.items().isEmpty())) {
        m_indicatorOverlay->hide();
        m_indicatorOverlay->deleteLater();
        m_indicatorOverlay = nullptr;
    }
    if (indicators.items().isEmpty() || !m_mapper)
        return;
    const bool created = !m_indicatorOverlay;
    if (!m_indicatorOverlay) {
        // Without an injected dialog the chart opens its own settings dialog.
        static ChartIndicatorSettingsDialog chartSettingsDialog;
        IndicatorSettingsDialog *settings = m_services.indicatorSettings ? m_services.indicatorSettings
                                                                         : &chartSettingsDialog;
        m_indicatorOverlay = new IndicatorOverlay(indicators, m_controller, settings, this);
        m_indicatorOverlay->headersMoved = [this](const QList<QRectF> &before, const QList<QRectF> &now) {
            headersMoved(before, now);
        };
        m_overlayFor = &indicators;
        m_indicatorOverlay->show();
        restack();
        m_indicatorOverlay->yieldTo(m_shownLabels); // both layers cover the view
    }
    const LumtraChartStyle &style = *m_config.style;
    m_indicatorOverlay->setGeometry(rect());
    IndicatorOverlay::Frame frame{m_mapper,
                                  &style,
                                  m_config.candles,
                                  style.priceAxisAlignment() == PriceAxisAlignment::left ? axisWidth() : 0.0,
                                  chartWidth(),
                                  std::max(resolvedTopOverlayHeight(), m_measuredTopOverlayHeight)};
    // A live tick moves the badges' values, not the overlay's parts.
    if (m_dataOnlyBuild && !m_indicatorsChanged && !created)
        m_indicatorOverlay->followFrame(std::move(frame));
    else
        m_indicatorOverlay->setFrame(std::move(frame));
}

void LumtraChartWidget::syncSceneTables()
{
    auto *overlay = qobject_cast<LumtraVisualTableOverlay *>(m_sceneTables.data());
    if (scene().tables().isEmpty()) {
        // Leave a table layer installed from outside alone.
        if (overlay)
            setSceneTableOverlay(nullptr);
        return;
    }
    if (!m_mapper)
        return;
    if (!overlay) {
        overlay = new LumtraVisualTableOverlay(this);
        setSceneTableOverlay(overlay);
    }
    const PriceAxisAlignment alignment = m_config.style->priceAxisAlignment();
    ChartTopBarContent row = topBarContent();
    row.panelShown = false;
    overlay->setFrame({.controller = &scene(),
                       .mapper = m_mapper,
                       .leftInset = alignment == PriceAxisAlignment::left ? axisWidth() : 0.0,
                       .rightInset = alignment == PriceAxisAlignment::right ? axisWidth() : 0.0,
                       .availableHeight = double(height()),
                       .topInset = resolvedTopOverlayHeight(),
                       .rowInset = row.resolvedHeight(0),
                       // The overlay covers the view and lives and dies with it.
                       .keepClear = [this] { return keptClearByTables(); }});
}

void LumtraChartWidget::headersMoved(const QList<QRectF> &before, const QList<QRectF> &now)
{
    // The scene's tables lie clear of the headers where they stand now.
    if (m_sceneTables)
        m_sceneTables->update();
    ChartLayerCanvas *content = canvas(m_mainCanvas);
    const auto onCanvas = [shift = m_indicatorOverlay->pos() - content->offset](QList<QRectF> headers) {
        for (QRectF &header : headers)
            header.translate(shift);
        return headers;
    };
    const QList<QRectF> headersBefore = onCanvas(before);
    const QList<QRectF> headersNow = onCanvas(now);
    // The drawings' labels a grown header now covers move clear of it: all
    // of the content is painted again.
    const bool hidesLabel = std::any_of(headersNow.cbegin(), headersNow.cend(), [&](const QRectF &header) {
        return std::none_of(headersBefore.cbegin(), headersBefore.cend(),
                            [&header](const QRectF &was) { return was.contains(header); })
               && std::any_of(m_placedLabels.cbegin(), m_placedLabels.cend(),
                              [&header](const QRectF &box) { return header.intersects(box); });
    });
    if (hidesLabel) {
        content->invalidate();
        return;
    }
    const QRegion rows = priceMarkRowsToRepaint(placedMarkBoxes(), headersBefore, headersNow);
    if (!rows.isEmpty())
        content->repaintArea(rows.translated(content->offset.toPoint()));
}

QList<QRectF> LumtraChartWidget::placedMarkBoxes() const
{
    QList<QRectF> boxes;
    for (const PlacedPriceMark &mark : m_placedMarks)
        boxes << mark.box;
    return boxes;
}

QList<QRectF> LumtraChartWidget::topBarShownRects() const
{
    QList<QRectF> shownRects;
    if (m_topBar && m_topBar->isVisible())
        for (const QRectF &shown : m_topBar->shownRects())
            shownRects << shown.translated(m_topBar->pos());
    return shownRects;
}

QList<QRectF> LumtraChartWidget::indicatorHeaderRects() const
{
    QList<QRectF> headers;
    if (m_indicatorOverlay && m_indicatorOverlay->isVisible())
        for (const QRectF &header : m_indicatorOverlay->headerRects())
            headers << header.translated(m_indicatorOverlay->pos());
    return headers;
}

QList<QRectF> LumtraChartWidget::shownOverPlot() const
{
    return topBarShownRects() + indicatorHeaderRects();
}

QList<QRectF> LumtraChartWidget::keptClearByTables() const
{
    // The trade-line labels keep to their lines: the tables make way for them.
    QList<QRectF> shown = shownOverPlot();
    for (const QRectF &label : std::as_const(m_shownLabels))
        shown << label.translated(m_labels->pos());
    return shown;
}

QList<QRectF> LumtraChartWidget::coveredOnCanvas(QPointF offset) const
{
    // The marks and the drawings' labels stay off what the top bar shows (the
    // OHLC legend, the quick-trade pad) and the indicator headers. The canvas
    // paints shifted by the axis offset.
    QList<QRectF> covered = shownOverPlot();
    for (QRectF &rect : covered)
        rect.translate(-offset);
    return covered;
}

QList<QRectF> LumtraChartWidget::sceneTableRects() const
{
    QList<QRectF> rects;
    if (const auto *overlay = qobject_cast<const LumtraVisualTableOverlay *>(m_sceneTables.data());
        overlay && overlay->isVisible())
        for (const QRectF &table : overlay->tableRects())
            rects << table.translated(overlay->pos());
    return rects;
}

void LumtraChartWidget::syncLabels()
{
    if (!m_labels)
        return;
    // The bar as tall as it stands: the quick-trade panel may reach below the
    // estimate the overlay layers start at.
    m_tradeLines->setLabelTopInset(std::max(resolvedTopOverlayHeight(), m_measuredTopOverlayHeight));
    m_tradeLines->setLabelKeepOut(topBarShownRects());
    m_tradeLines->setLabelYielding(indicatorHeaderRects());
    m_labels->sync(*m_config.style, m_indicators->hasMaximizedPane() || !m_config.showTradeLines);
    QList<QRectF> labels = m_labels->labelRects();
    if (labels != m_shownLabels) {
        // What keeps clear of the labels moves: the tables at their next
        // paint, the marks and drawings' labels with the content's.
        const QList<QRectF> before = std::exchange(m_shownLabels, labels);
        if (m_sceneTables)
            m_sceneTables->update();
        ChartLayerCanvas *content = canvas(m_mainCanvas);
        const QPointF shift = m_labels->pos() - content->offset;
        const auto meets = [&](const QList<QRectF> &placed) {
            return std::ranges::any_of(placed, [&](const QRectF &box) {
                return std::ranges::any_of(before + labels, [&](const QRectF &label) {
                    return label.translated(shift).intersects(box);
                });
            });
        };
        if (meets(placedMarkBoxes()) || meets(m_placedLabels) || (m_sceneTables && !sceneTableRects().isEmpty()))
            content->invalidate();
    }
    // A label that found no room beside a header line stays on its line:
    // the values under it give way.
    if (m_indicatorOverlay) {
        for (QRectF &label : labels)
            label.translate(m_labels->pos() - m_indicatorOverlay->pos());
        m_indicatorOverlay->yieldTo(std::move(labels));
    }
}

void LumtraChartWidget::restack()
{
    // Back to front. The trade-line labels' layer spans the whole chart, so the
    // top bar (quick-trade pad and its amount field) lies above it: a click on
    // the pad must reach the pad, not fall through the layer to the chart.
    QObjectList layers;
    for (QWidget *layer : {m_mainCanvas, m_crosshairCanvas, static_cast<QWidget *>(m_indicatorOverlay.data()),
                           m_sceneTables.data(), static_cast<QWidget *>(m_labels), static_cast<QWidget *>(m_topBar),
                           static_cast<QWidget *>(m_toolbar), static_cast<QWidget *>(m_textInput)}) {
        if (layer)
            layers.append(layer);
    }
    // Raising a layer repaints it whole: only when they are not already the
    // topmost children in this order (every build passes here, every live
    // tick too).
    if (children().size() >= layers.size() && children().mid(children().size() - layers.size()) == layers)
        return;
    for (QObject *layer : std::as_const(layers))
        static_cast<QWidget *>(layer)->raise();
}

void LumtraChartWidget::updateCursor()
{
    const std::optional<TradeLineHit> hovered = m_tradeLines->hovered();
    if (!hovered)
        setCursor(m_config.pointerMode == ChartPointerMode::crosshair ? Qt::CrossCursor : Qt::ArrowCursor);
    else
        setCursor(hovered->target == TradeLineHitTarget::dragHandle ? Qt::SizeVerCursor : Qt::PointingHandCursor);
}

void LumtraChartWidget::maybeDoInitialFit()
{
    m_initialFitScheduled = false;
    if (m_initialFitDone || m_controller.userPositioned())
        return;
    const std::optional<double> offset = initialFitScrollOffset(width(), *m_config.style, m_controller.barWidth(),
                                                                int(candles().size()));
    if (!offset)
        return;
    m_controller.setInitialScrollOffset(*offset);
    m_initialFitDone = true;
}

void LumtraChartWidget::beginTextEdit(const DrawingObjectPtr &drawing)
{
    auto text = std::dynamic_pointer_cast<EditableTextObject>(drawing);
    if (!text)
        return;
    m_textHandler->startEditing(text);
    canvas(m_mainCanvas)->invalidate();
    QPointer<LumtraChartWidget> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->m_textHandler->requestFocus();
    });
}

void LumtraChartWidget::resizeEvent(QResizeEvent *)
{
    build();
    syncTopBar();
}

void LumtraChartWidget::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const LumtraChartStyle &style = *m_config.style;
    const QRgb background = style.backgroundColor();
    for (const QRect &area : event->region()) {
        if (m_backdrop)
            p.fillRect(area, QColor::fromRgba(*m_backdrop));
        if (qAlpha(background) != 0)
            p.fillRect(area, QColor::fromRgba(background));
    }
    // The price-axis strip's edge towards the chart, along the rows where the
    // paint reaches its column (a live tick's few, beside the price's tag):
    // the whole line under a clip of a few rows would be walked row by row.
    // A vertical line lights the same column on every row whatever its
    // length; the rows are joined first, as a row lit twice would blend twice.
    if (!style.showPriceAxis() || style.priceAxisAlignment() == PriceAxisAlignment::none)
        return;
    const double x = style.priceAxisAlignment() == PriceAxisAlignment::left ? axisWidth() : chartWidth();
    QList<std::pair<int, int>> spans;
    for (const QRect &part : event->region() & QRect(int(std::floor(x)) - 1, 0, 3, height()))
        spans.append({std::max(0, part.top() - 2), std::min(height(), part.bottom() + 3)});
    std::sort(spans.begin(), spans.end());
    p.setPen(QPen(QColor::fromRgba(style.gridColor()), 0.5));
    for (qsizetype i = 0; i < spans.size();) {
        auto [top, foot] = spans.at(i);
        for (++i; i < spans.size() && spans.at(i).first <= foot + 1; ++i)
            foot = std::max(foot, spans.at(i).second);
        p.drawLine(QPointF(x, top), QPointF(x, foot));
    }
}

bool LumtraChartWidget::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture && m_gestures->nativeGesture(*static_cast<QNativeGestureEvent *>(event)))
        return true;
    return QWidget::event(event);
}

void LumtraChartWidget::mousePressEvent(QMouseEvent *event)
{
    // A press gives the chart the keyboard (ending an edit elsewhere); a
    // double tap that starts editing hands it on to the text input after.
    if (!hasFocus()) {
        QPointer<LumtraChartWidget> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !self->hasFocus())
                self->setFocus(Qt::MouseFocusReason);
        });
    }
    m_gestures->mousePress(*event);
    event->accept();
}

void LumtraChartWidget::mouseMoveEvent(QMouseEvent *event)
{
    m_gestures->mouseMove(*event);
    event->accept();
}

void LumtraChartWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_gestures->mouseRelease(*event);
    event->accept();
}

void LumtraChartWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click: the adapter times double taps itself.
    m_gestures->mousePress(*event);
    event->accept();
}

void LumtraChartWidget::wheelEvent(QWheelEvent *event)
{
    m_gestures->wheelEvent(*event);
    event->accept();
}

void LumtraChartWidget::leaveEvent(QEvent *)
{
    m_gestures->leave();
}

void LumtraChartWidget::keyPressEvent(QKeyEvent *event)
{
    // A held key deletes once (its repeats pass on); while text is edited
    // the key is the input's.
    if (!event->isAutoRepeat() && m_router->keyPress(event->key()))
        return event->accept();
    event->ignore();
}
