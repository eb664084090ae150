#include "pages/home/chart_board.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "common/i18n/translation.h"
#include "pages/home/chart_tile_panel.h"
#include "pages/home/home_controller.h"

#include <QLabel>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

using namespace std::chrono_literals;
namespace geometry = ChartBoardGeometry;

namespace {

constexpr auto kArrangeDuration = 280ms;
constexpr auto kDockDuration = 320ms;

QRectF modelRect(const ChartWindowModel &tile)
{
    return {tile.position(), tile.size()};
}

void writeRect(ChartWindowModel &tile, const QRectF &rect)
{
    tile.size.set(rect.size());
    tile.position.set(rect.topLeft());
}

} // namespace

ChartBoard::ChartBoard(HomeController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("homeChartBoard"));
    m_empty = new QLabel(Translation::text(QStringLiteral("no_chart_window")), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color:#808080;font-size:13px;"));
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
            m_panels.remove(key);
            panel->deleteLater();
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
    for (auto it = m_panels.begin(); it != m_panels.end();) {
        if (!open.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_panels.erase(it);
        } else {
            ++it;
        }
    }
    for (const ChartTile &tile : m_controller.chartWindows())
        placeTile(tile);
    stackPanels();
    if (m_boardSize)
        maybeAutoArrange(*m_boardSize);
}

void ChartBoard::placeTile(const ChartTile &tile)
{
    const QString key = HomeController::chartWindowKey(*tile);
    ChartTilePanel *panel = m_panels.value(key);
    if (!panel || panel->tile() != tile)
        return;
    const QRectF rect = modelRect(*tile);
    panel->setGeometry(QRect(static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y())),
                             static_cast<int>(std::lround(rect.width())), static_cast<int>(std::lround(rect.height()))));
    panel->setMaximizedLook(tile->isMaximized());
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
        // A docked tile (flying into its tab, or on the frame before it flies
        // out) is not drawn over the board.
        const bool docked = m_minimizingKeys.contains(key) || m_restoreEnteringKeys.contains(key);
        panel->setVisible(order.contains(panel) && !docked);
        panel->setActiveLook(m_activeKey && *m_activeKey == key);
        // Input waits while a tile moves on its own.
        panel->setAttribute(Qt::WA_TransparentForMouseEvents, m_minimizingKeys.contains(key) ||
                                                                  m_restoringKeys.contains(key) ||
                                                                  m_arrangingKeys.contains(key));
    }
    for (ChartTilePanel *panel : order)
        panel->raise();
    m_empty->setVisible(order.isEmpty());
}

// ---- Board size ---------------------------------------------------------------------

void ChartBoard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_empty->setGeometry(rect());
    layoutPass(QSizeF(event->size()));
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
    if (previous && *previous != effective) {
        const QSizeF from = *previous;
        afterFrame([this, from, effective] {
            if (m_controller.isChartMaximized())
                syncMaximizeState();
            else if (!m_autoArrangeEnabled)
                scaleWindowsToBoard(from, effective);
        });
    }
    maybeAutoArrange(effective);
}

void ChartBoard::maybeAutoArrange(QSizeF size)
{
    if (!m_autoArrangeEnabled || m_controller.isChartMaximized() || size.width() <= 0 || size.height() <= 0 ||
        m_controller.chartWindows().isEmpty())
        return;
    if (m_lastArrangedBoardSize && !geometry::exceedsArrangeThreshold(size, *m_lastArrangedBoardSize))
        return;
    // Marked at once so that one size change schedules one arrangement.
    m_lastArrangedBoardSize = size;
    afterFrame([this, size] {
        applyArrangeByMode(size, false);
        scheduleArrangeAutoFit(false);
        m_lastArrangedBoardSize = size;
    });
}

// ---- Arrangements -------------------------------------------------------------------

void ChartBoard::applyArrangeByMode(QSizeF size, bool animated)
{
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
    QSet<QString> keys;
    for (const ChartTile &tile : visibleWindows())
        if (!tile->isMinimized() && !tile->isMaximized())
            keys.insert(HomeController::chartWindowKey(*tile));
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
}

void ChartBoard::startDrag(const ChartTile &tile, QPointF global)
{
    if (tile->isMaximized())
        return;
    m_autoArrangeEnabled = false;
    m_dragStartGlobal = global;
    m_dragStartOffset = tile->position();
    m_draggingKey = HomeController::chartWindowKey(*tile);
    activate(tile);
}

void ChartBoard::updateDrag(const ChartTile &tile, QPointF global)
{
    if (!m_dragStartGlobal || !m_dragStartOffset || m_draggingKey != HomeController::chartWindowKey(*tile))
        return;
    tile->position.set(*m_dragStartOffset + (global - *m_dragStartGlobal));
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
    activate(tile);
}

void ChartBoard::updateResize(const ChartTile &tile, QPointF global)
{
    if (tile->isMaximized() || !m_resizeStartGlobal || !m_resizeStartRect ||
        m_resizingKey != HomeController::chartWindowKey(*tile))
        return;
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
    m_minimizingKeys.insert(key);
    m_restoringKeys.remove(key);
    m_restoreEnteringKeys.remove(key);
    stackPanels();
    later(kDockDuration, [this, key] {
        m_minimizingKeys.remove(key);
        stackPanels();
    });
}

void ChartBoard::startRestoreAnimation(const QString &key)
{
    if (m_controller.isChartMaximized())
        return;
    m_restoringKeys.insert(key);
    m_restoreEnteringKeys.insert(key);
    m_minimizingKeys.remove(key);
    stackPanels();
    afterFrame([this, key] {
        m_restoreEnteringKeys.remove(key);
        stackPanels();
    });
    later(kDockDuration, [this, key] {
        m_restoringKeys.remove(key);
        stackPanels();
    });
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
