#include "ui/pages/home/chart_board.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "core/i18n/translation.h"
#include "framework/clock.h"
#include "ui/pages/home/chart_tile_panel.h"
#include "ui/pages/home/home_controller.h"
#include "ui/shortcuts/app_shortcut_host.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

using namespace std::chrono_literals;
namespace geometry = ChartBoardGeometry;

namespace {

constexpr auto kArrangeDuration = TileMotions::kArrangeDuration;
constexpr auto kDockDuration = TileMotions::kDockDuration;
constexpr auto kFrameInterval = 16ms;

QRectF modelRect(const ChartWindowModel &tile)
{
    return {tile.position(), tile.size()};
}

void writeRect(ChartWindowModel &tile, const QRectF &rect)
{
    tile.size.set(rect.size());
    tile.position.set(rect.topLeft());
}

QRect toPixels(const QRectF &rect)
{
    return {static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y())),
            static_cast<int>(std::lround(rect.width())), static_cast<int>(std::lround(rect.height()))};
}

// Whether a strip tab has a box on screen: shown and not scrolled out of its strip.
bool isOnScreen(const QWidget *tab)
{
    return tab && tab->isVisible() && !tab->visibleRegion().isEmpty();
}

} // namespace

// A picture of a tile, taken when it starts to fly into or out of its tab,
// drawn scaled into its box and faded.
class ChartTileGhost : public QWidget {
public:
    ChartTileGhost(QPixmap picture, QWidget *parent) : QWidget(parent), m_picture(std::move(picture))
    {
        setObjectName(QStringLiteral("chartTileGhost"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        if (qFuzzyCompare(opacity + 1, m_opacity + 1))
            return;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
    double m_opacity = 1;
};

ChartBoard::ChartBoard(HomeController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("homeChartBoard"));
    m_empty = new QLabel(Translation::text(QStringLiteral("no_chart_window")), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#808080;font-size:13px;"));
    // Chart commands run on the active tile while the focus is on the board.
    m_shortcuts = new AppShortcutHost(this, {ShortcutScope::global(), ShortcutScope::chart()});
    if (!controller.activeChartWindowKey().isEmpty())
        m_activeKey = controller.activeChartWindowKey();

    m_subscriptions << controller.arrangeRequestId.listen([this](int) { restoreMaximizedThenArrange(); });
    m_subscriptions << controller.activeChartWindowKey.listen([this](const QString &key) {
        m_activeKey = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
        stackPanels();
    });
    m_subscriptions << controller.minimizeRequestId.listen([this](int) {
        if (!m_controller.minimizeRequestKey().isEmpty())
            startMinimizeAnimation(m_controller.minimizeRequestKey());
    });
    m_subscriptions << controller.restoreRequestId.listen([this](int) {
        if (!m_controller.restoreRequestKey().isEmpty())
            startRestoreAnimation(m_controller.restoreRequestKey());
    });
    m_subscriptions << controller.isChartMaximized.listen([this](bool) { syncMaximizeState(); });
    m_subscriptions << controller.activeChartWindowKey.listen([this](const QString &) {
        if (m_controller.isChartMaximized())
            syncMaximizeState();
    });
    m_subscriptions << controller.chartWindows.listen([this](const QList<ChartTile> &) { syncPanels(); });
    syncPanels();
}

ChartBoard::~ChartBoard()
{
    m_alive.reset();
}

// ---- Delayed steps ------------------------------------------------------------

void ChartBoard::later(std::chrono::milliseconds delay, std::function<void()> step)
{
    m_timers.remove_if([](const ClockDrivenTimer &timer) { return !timer.isActive(); });
    std::weak_ptr<int> alive = m_alive;
    m_timers.emplace_back().startSingleShot(delay, [alive, step = std::move(step)] {
        if (!alive.expired())
            step();
    });
}

void ChartBoard::afterFrame(std::function<void()> step)
{
    QTimer::singleShot(0, this, std::move(step));
}

// ---- Tiles as widgets -----------------------------------------------------------

QList<ChartTile> ChartBoard::visibleWindows() const
{
    QList<ChartTile> visible;
    for (const ChartTile &tile : m_controller.chartWindows())
        if (!tile->isMinimized() || m_minimizingKeys.contains(HomeController::chartWindowKey(*tile)))
            visible.append(tile);
    return visible;
}

void ChartBoard::syncPanels()
{
    QSet<QString> open;
    for (const ChartTile &tile : m_controller.chartWindows()) {
        const QString key = HomeController::chartWindowKey(*tile);
        open.insert(key);
        ChartTilePanel *panel = m_panels.value(key);
        if (panel && panel->tile() != tile) { // replaced by an interval change
            forgetTile(key);
            panel = nullptr;
        }
        if (!panel) {
            panel = new ChartTilePanel(m_controller, *this, tile, this);
            m_panels.insert(key, panel);
            std::weak_ptr<ChartWindowModel> weak = tile;
            auto place = [this, weak](const auto &) {
                if (auto alive = weak.lock())
                    placeTile(alive);
            };
            panel->bindPlacement(tile->position.listen(place), tile->size.listen(place),
                                 tile->isMinimized.listen([this](bool) { stackPanels(); }),
                                 tile->isMaximized.listen(place));
        }
    }
    for (const QString &key : m_panels.keys())
        if (!open.contains(key))
            forgetTile(key);
    stackPanels();
    if (m_boardSize)
        maybeAutoArrange(*m_boardSize);
}

// A closed or replaced tile: its panel and picture go, and its pending
// minimise or restore steps lapse.
void ChartBoard::forgetTile(const QString &key)
{
    if (ChartTilePanel *panel = m_panels.take(key)) {
        panel->hide();
        panel->deleteLater();
    }
    delete m_ghosts.take(key);
    m_motions.forget(key);
    ++m_dockTokens[key];
    m_minimizingKeys.remove(key);
    m_restoringKeys.remove(key);
    m_restoreEnteringKeys.remove(key);
    m_arrangingKeys.remove(key);
}

QWidget *ChartBoard::ghostOf(const QString &key) const
{
    return m_ghosts.value(key);
}

QRectF ChartBoard::resolveDockRect(const QString &key) const
{
    QWidget *tab = m_tabLocator ? m_tabLocator(key) : nullptr;
    if (isOnScreen(tab) && isVisible()) {
        // The tab's box in board coordinates; the strip lies below the board.
        const QPoint topLeft = mapFrom(window(), tab->mapTo(window(), QPoint(0, 0)));
        return QRectF(topLeft, QSizeF(tab->size()));
    }
    const QList<ChartTile> tiles = m_controller.chartWindows();
    int index = 0;
    for (int i = 0; i < tiles.size(); ++i) {
        if (HomeController::chartWindowKey(*tiles[i]) == key) {
            index = i;
            break;
        }
    }
    return geometry::fallbackDockRect(index, m_boardSize.value_or(QSizeF(size())));
}

// The tile placed at its dock's top-left corner with its own size, shrunk to
// the dock's size and faded out.
TileFrame ChartBoard::dockedFrame(const ChartWindowModel &tile, const QString &key) const
{
    const QRectF dock = resolveDockRect(key);
    const QRectF rect = modelRect(tile);
    return {QRectF(dock.topLeft(), rect.size()), geometry::dockScale(rect.size(), dock), 0};
}

void ChartBoard::placeTile(const ChartTile &tile)
{
    const QString key = HomeController::chartWindowKey(*tile);
    ChartTilePanel *panel = m_panels.value(key);
    if (!panel || panel->tile() != tile)
        return;
    panel->setMaximizedLook(tile->isMaximized());
    const bool minimizing = m_minimizingKeys.contains(key);
    const bool docked = minimizing || m_restoreEnteringKeys.contains(key);
    TileMotionKind kind = TileMotionKind::immediate;
    if (m_arrangingKeys.contains(key))
        kind = TileMotionKind::arrange;
    else if (docked || m_restoringKeys.contains(key))
        kind = TileMotionKind::dock;
    // A tile off the board stays where it was last drawn (on its tab).
    if (tile->isMinimized() && !minimizing && m_motions.frame(key)) {
        present(key);
        return;
    }
    const qint64 now = Clock::current().nowMs();
    m_motions.moveTo(key, docked ? dockedFrame(*tile, key) : TileFrame{modelRect(*tile)}, kind, now);
    if (m_motions.isMoving(key) && !m_ticker.isActive())
        m_ticker.startPeriodic(kFrameInterval, [this] { tick(); });
    present(key);
}

void ChartBoard::tick()
{
    const qint64 now = Clock::current().nowMs();
    // A tab gets its box a frame after the strip rebuilt: the flight follows it.
    for (const ChartTile &tile : m_controller.chartWindows()) {
        const QString key = HomeController::chartWindowKey(*tile);
        if (m_minimizingKeys.contains(key) || m_restoreEnteringKeys.contains(key))
            m_motions.retarget(key, dockedFrame(*tile, key), now);
    }
    for (const QString &key : m_motions.advance(now))
        present(key);
    if (!m_motions.isMoving())
        m_ticker.cancel();
}

void ChartBoard::present(const QString &key)
{
    ChartTilePanel *panel = m_panels.value(key);
    const std::optional<TileFrame> frame = m_motions.frame(key);
    if (!panel || !frame)
        return;
    const ChartWindowModel &tile = *panel->tile();
    const bool shown = !tile.isMinimized() || m_minimizingKeys.contains(key);
    const bool flying = m_minimizingKeys.contains(key) || m_restoringKeys.contains(key)
                        || m_restoreEnteringKeys.contains(key) || !frame->isPlain();
    if (!shown || !flying) {
        delete m_ghosts.take(key);
        panel->setGeometry(toPixels(frame->rect));
        // Only a change: showing a panel polishes it and runs its layouts at
        // once, even on a board not shown yet, where the panel shows with the
        // board anyway and is then styled and laid out once, in the window.
        if (panel->isHidden() == shown)
            panel->setVisible(shown);
        return;
    }
    // In flight the tile is drawn as a picture of itself, which can shrink and
    // fade; the panel waits hidden at its own rectangle.
    panel->setGeometry(toPixels(modelRect(tile)));
    ChartTileGhost *ghost = m_ghosts.value(key);
    if (!ghost) {
        ghost = new ChartTileGhost(panel->grab(), this);
        m_ghosts.insert(key, ghost);
        ghost->stackUnder(panel);
    }
    panel->hide();
    ghost->setGeometry(toPixels(frame->visualRect()));
    ghost->setOpacity(frame->opacity);
    ghost->show();
}

QList<ChartTilePanel *> ChartBoard::paintOrder() const
{
    QList<ChartTile> visible = visibleWindows();
    if (m_activeKey) {
        for (qsizetype i = 0; i < visible.size(); ++i) {
            if (HomeController::chartWindowKey(*visible[i]) == *m_activeKey) {
                visible.append(visible.takeAt(i));
                break;
            }
        }
    }
    QList<ChartTilePanel *> panels;
    for (const ChartTile &tile : visible)
        if (ChartTilePanel *panel = m_panels.value(HomeController::chartWindowKey(*tile)))
            panels.append(panel);
    return panels;
}

void ChartBoard::stackPanels()
{
    const QList<ChartTilePanel *> order = paintOrder();
    for (ChartTilePanel *panel : std::as_const(m_panels)) {
        const QString key = HomeController::chartWindowKey(*panel->tile());
        panel->setActiveLook(m_activeKey && *m_activeKey == key);
        // Input waits while a tile moves on its own.
        panel->setAttribute(Qt::WA_TransparentForMouseEvents, m_minimizingKeys.contains(key)
                                                                  || m_restoringKeys.contains(key)
                                                                  || m_arrangingKeys.contains(key));
        placeTile(panel->tile());
    }
    for (ChartTilePanel *panel : order) {
        panel->raise();
        if (QWidget *ghost = m_ghosts.value(HomeController::chartWindowKey(*panel->tile())))
            ghost->raise();
    }
    m_empty->setVisible(order.isEmpty());
}

// ---- Board size ---------------------------------------------------------------------

void ChartBoard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_empty->setGeometry(rect());
    layoutPass(QSizeF(event->size()));
}

void ChartBoard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Stored places wait for the board to show.
    if (m_boardSize)
        maybeAutoArrange(*m_boardSize);
}

void ChartBoard::layoutPass(QSizeF measured)
{
    const std::optional<QSizeF> reference = m_lastStableBoardSize ? m_lastStableBoardSize : m_boardSize;
    QSizeF effective = measured;
    if (geometry::isTransientBoardSize(measured, reference)) {
        if (reference)
            effective = *reference;
    } else {
        m_lastStableBoardSize = measured;
    }
    const std::optional<QSizeF> previous = m_boardSize;
    m_boardSize = effective;
    m_controller.noteBoardSize(effective);
    if (previous && *previous != effective) {
        const QSizeF from = *previous;
        afterFrame([this, from, effective] {
            if (m_controller.isChartMaximized())
                syncMaximizeState();
            else if (m_placedBoardSize)
                placeStoredTiles(effective);
            else if (!m_autoArrangeEnabled)
                scaleWindowsToBoard(from, effective);
        });
    }
    maybeAutoArrange(effective);
}

void ChartBoard::maybeAutoArrange(QSizeF size)
{
    if (m_controller.isChartMaximized() || size.width() <= 0 || size.height() <= 0
        || m_controller.chartWindows().isEmpty())
        return;
    if (m_controller.hasRestoredPlacement()) {
        // Tiles the trader placed come back to their places, scaled from the
        // board they were placed on to the board as shown (not the size a
        // window has before it shows), once every stored tile is open.
        if (!isVisible())
            return;
        m_autoArrangeEnabled = false;
        afterFrame([this] {
            const std::optional<QSizeF> stored = m_controller.takeRestoredBoardSize();
            if (!stored)
                return;
            m_placedBoardSize = stored;
            m_placedRects.clear();
            for (const ChartTile &tile : m_controller.chartWindows())
                m_placedRects.insert(HomeController::chartWindowKey(*tile), modelRect(*tile));
            if (m_boardSize)
                placeStoredTiles(*m_boardSize);
        });
        return;
    }
    if (!m_autoArrangeEnabled)
        return;
    if (m_lastArrangedBoardSize && !geometry::exceedsArrangeThreshold(size, *m_lastArrangedBoardSize))
        return;
    // Marked at once so that one size change schedules one arrangement.
    const bool first = !m_lastArrangedBoardSize;
    m_lastArrangedBoardSize = size;
    auto arrange = [this, size] {
        applyArrangeByMode(size, false);
        scheduleArrangeAutoFit(false);
        m_lastArrangedBoardSize = size;
    };
    // The first arrangement comes before the first frame: no frame shows
    // the tiles where they were created.
    if (first)
        arrange();
    else
        afterFrame(arrange);
}

// ---- Arrangements -------------------------------------------------------------------

void ChartBoard::applyArrangeByMode(QSizeF size, bool animated)
{
    m_placedBoardSize.reset();
    if (animated)
        startArrangeTransition();
    const QList<ChartTile> visible = visibleWindows();
    const int count = static_cast<int>(visible.size());
    const QList<QRectF> rects = m_controller.arrangeMode() == ChartWindowArrangeMode::columnQueue
                                    ? geometry::columnQueueRects(count, size)
                                    : geometry::gridRects(count, size);
    for (int i = 0; i < count; ++i)
        writeRect(*visible[i], rects[i]);
}

void ChartBoard::startArrangeTransition()
{
    // A tile not yet painted goes straight to its cell: the first frame shows
    // it there, not sliding in from where it was created.
    QSet<QString> keys;
    for (const ChartTile &tile : visibleWindows()) {
        const QString key = HomeController::chartWindowKey(*tile);
        const ChartTilePanel *panel = m_panels.value(key);
        if (!tile->isMinimized() && !tile->isMaximized() && panel && panel->hasBeenPainted())
            keys.insert(key);
    }
    if (keys.isEmpty())
        return;
    const int token = ++m_arrangeTransitionToken;
    m_arrangingKeys = keys;
    stackPanels();
    later(kArrangeDuration, [this, token, keys] {
        if (token != m_arrangeTransitionToken)
            return;
        m_arrangingKeys.subtract(keys);
        stackPanels();
    });
}

void ChartBoard::restoreMaximizedThenArrange()
{
    if (!m_boardSize)
        return;
    bool anyMaximized = m_controller.isChartMaximized();
    for (const ChartTile &tile : m_controller.chartWindows())
        anyMaximized = anyMaximized || tile->isMaximized();
    auto arrange = [this] {
        if (!m_boardSize)
            return;
        applyArrangeByMode(*m_boardSize, true);
        scheduleArrangeAutoFit(true);
    };
    if (!anyMaximized) {
        arrange();
        return;
    }
    m_controller.restoreAllMaximized();
    restoreAllMaximized();
    afterFrame(arrange);
}

void ChartBoard::placeStoredTiles(QSizeF size)
{
    if (!m_placedBoardSize || size.width() <= 0 || size.height() <= 0)
        return;
    for (const ChartTile &tile : m_controller.chartWindows()) {
        const auto stored = m_placedRects.constFind(HomeController::chartWindowKey(*tile));
        if (stored == m_placedRects.constEnd() || tile->isMinimized() || tile->isMaximized())
            continue;
        writeRect(*tile, geometry::scaleTileToBoard(*stored, *m_placedBoardSize, size));
        scheduleAutoFit(m_pendingBoardResizeAutoFitKeys, tile);
    }
    m_lastArrangedBoardSize = size;
}

void ChartBoard::scaleWindowsToBoard(QSizeF from, QSizeF to)
{
    if (from.width() <= 0 || from.height() <= 0 || to.width() <= 0 || to.height() <= 0)
        return;
    for (const ChartTile &tile : m_controller.chartWindows()) {
        if (tile->isMinimized() || tile->isMaximized())
            continue;
        writeRect(*tile, geometry::scaleTileToBoard(modelRect(*tile), from, to));
        scheduleAutoFit(m_pendingBoardResizeAutoFitKeys, tile);
    }
    m_lastArrangedBoardSize = to;
}

// ---- Drag and resize ---------------------------------------------------------------------

void ChartBoard::activate(const ChartTile &tile)
{
    const QString key = HomeController::chartWindowKey(*tile);
    m_activeKey = key;
    stackPanels();
    m_controller.setActiveChartWindowKey(key);
    // Chart shortcuts follow the tile the user works in.
    if (!isAncestorOf(QApplication::focusWidget()))
        m_shortcuts->requestFocus();
}

void ChartBoard::startDrag(const ChartTile &tile, QPointF global)
{
    if (tile->isMaximized())
        return;
    m_autoArrangeEnabled = false;
    m_placedBoardSize.reset();
    m_dragStartGlobal = global;
    m_dragStartOffset = tile->position();
    m_draggingKey = HomeController::chartWindowKey(*tile);
    activate(tile);
}

void ChartBoard::updateDrag(const ChartTile &tile, QPointF global)
{
    if (!m_dragStartGlobal || !m_dragStartOffset || m_draggingKey != HomeController::chartWindowKey(*tile))
        return;
    const QPointF next = *m_dragStartOffset + (global - *m_dragStartGlobal);
    if (next != tile->position())
        m_controller.notePlacedByHand();
    tile->position.set(next);
}

void ChartBoard::endDrag(const ChartTile &tile)
{
    if (m_draggingKey != HomeController::chartWindowKey(*tile))
        return;
    m_dragStartGlobal.reset();
    m_dragStartOffset.reset();
    m_draggingKey.reset();
}

void ChartBoard::startResize(const ChartTile &tile, QPointF global, ResizeHandle handle)
{
    m_resizeStartGlobal = global;
    m_resizeStartRect = modelRect(*tile);
    m_resizingKey = HomeController::chartWindowKey(*tile);
    m_resizeHandle = handle;
    m_autoArrangeEnabled = false;
    m_placedBoardSize.reset();
    activate(tile);
}

void ChartBoard::updateResize(const ChartTile &tile, QPointF global)
{
    if (tile->isMaximized() || !m_resizeStartGlobal || !m_resizeStartRect
        || m_resizingKey != HomeController::chartWindowKey(*tile))
        return;
    m_controller.notePlacedByHand();
    writeRect(*tile, geometry::resizedRect(*m_resizeStartRect, global - *m_resizeStartGlobal,
                                           m_resizeHandle.value_or(ResizeHandle::bottomRight)));
}

void ChartBoard::endResize(const ChartTile &tile)
{
    if (m_resizingKey != HomeController::chartWindowKey(*tile))
        return;
    m_resizeStartGlobal.reset();
    m_resizeStartRect.reset();
    m_resizingKey.reset();
    m_resizeHandle.reset();
}

// ---- Maximise --------------------------------------------------------------------------

void ChartBoard::syncMaximizeState()
{
    if (!m_boardSize)
        return;
    if (m_controller.isChartMaximized())
        maximizeActive(*m_boardSize);
    else
        restoreAllMaximized();
}

void ChartBoard::maximizeActive(QSizeF size)
{
    const QString activeKey = m_controller.activeChartWindowKey();
    if (activeKey.isEmpty())
        return;
    for (const ChartTile &tile : m_controller.chartWindows()) {
        const QString key = HomeController::chartWindowKey(*tile);
        if (key != activeKey) {
            if (tile->isMaximized())
                restoreModelFromCache(tile);
            continue;
        }
        if (!tile->isMaximized()) {
            m_cachedOffsets.insert(key, tile->position());
            m_cachedSizes.insert(key, tile->size());
        }
        writeRect(*tile, geometry::maximizedRect(size));
        tile->isMaximized.set(true);
        scheduleAutoFit(m_pendingMaximizedAutoFitKeys, tile);
    }
}

void ChartBoard::restoreModelFromCache(const ChartTile &tile)
{
    const QString key = HomeController::chartWindowKey(*tile);
    if (m_cachedOffsets.contains(key) && m_cachedSizes.contains(key))
        writeRect(*tile, QRectF(m_cachedOffsets.value(key), m_cachedSizes.value(key)));
    tile->isMaximized.set(false);
    m_cachedOffsets.remove(key);
    m_cachedSizes.remove(key);
    scheduleAutoFit(m_pendingRestoreAutoFitKeys, tile);
}

void ChartBoard::restoreAllMaximized()
{
    for (const ChartTile &tile : m_controller.chartWindows())
        if (tile->isMaximized())
            restoreModelFromCache(tile);
}

// ---- Minimise and restore --------------------------------------------------------------

void ChartBoard::startMinimizeAnimation(const QString &key)
{
    if (m_controller.isChartMaximized() || m_minimizingKeys.contains(key))
        return;
    const int token = ++m_dockTokens[key];
    m_minimizingKeys.insert(key);
    m_restoringKeys.remove(key);
    m_restoreEnteringKeys.remove(key);
    stackPanels();
    later(kDockDuration, dockStep(key, token, [this, key] {
              m_minimizingKeys.remove(key);
              stackPanels();
          }));
}

void ChartBoard::startRestoreAnimation(const QString &key)
{
    if (m_controller.isChartMaximized())
        return;
    const int token = ++m_dockTokens[key];
    // A tile no longer drawn starts from its tab (faded out); one still flying in turns back.
    const bool fromTab = !m_minimizingKeys.contains(key);
    auto startOnTab = [this, key] {
        if (const ChartTile tile = m_controller.findChartWindow(key))
            m_motions.moveTo(key, dockedFrame(*tile, key), TileMotionKind::immediate, Clock::current().nowMs());
    };
    if (fromTab)
        startOnTab();
    m_restoringKeys.insert(key);
    m_restoreEnteringKeys.insert(key);
    m_minimizingKeys.remove(key);
    stackPanels();
    afterFrame(dockStep(key, token, [this, key, fromTab, startOnTab] {
        // The tab may have got its box only with the strip's rebuild.
        if (fromTab)
            startOnTab();
        m_restoreEnteringKeys.remove(key);
        stackPanels();
    }));
    later(kDockDuration, dockStep(key, token, [this, key] {
              m_restoringKeys.remove(key);
              stackPanels();
          }));
}

std::function<void()> ChartBoard::dockStep(const QString &key, int token, std::function<void()> step)
{
    QPointer<ChartTilePanel> panel = m_panels.value(key);
    return [this, panel, key, token, step = std::move(step)] {
        if (panel && m_dockTokens.value(key) == token)
            step();
    };
}

// ---- Chart auto-fit -------------------------------------------------------------------

void ChartBoard::scheduleAutoFit(QSet<QString> &pending, const ChartTile &tile)
{
    const QString key = HomeController::chartWindowKey(*tile);
    if (pending.contains(key))
        return;
    pending.insert(key);
    std::weak_ptr<ChartWindowModel> weak = tile;
    QSet<QString> *set = &pending;
    afterFrame([set, key, weak] {
        set->remove(key);
        if (auto alive = weak.lock())
            alive->chartController->resetToEnd(0.8);
    });
}

void ChartBoard::scheduleArrangeAutoFit(bool delayed)
{
    if (delayed) {
        later(kArrangeDuration, [this] { scheduleArrangeAutoFit(false); });
        return;
    }
    for (const ChartTile &tile : m_controller.chartWindows())
        if (!tile->isMinimized() && !tile->isMaximized())
            scheduleAutoFit(m_pendingBoardResizeAutoFitKeys, tile);
}
