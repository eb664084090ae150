#pragma once

#include "common/framework/reactive.h"
#include "common/models/chart_window_model.h"
#include "common/services/home_presentation_bridge_service.h"
#include "common/utils/clock_driven_timer.h"
#include "pages/home/chart_board_geometry.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <list>
#include <optional>

class ChartTilePanel;
class HomeController;
class QLabel;

// The home page's board of floating chart tiles. Each shown tile sits at the
// rectangle its model holds; the board writes those rectangles when it
// arranges (grid or one row), rescales after a board size change, follows a
// header drag or an edge resize, and maximises the active tile. Minimise and
// restore send a tile into its strip tab and back. Delays run on the
// injectable clock; every late step checks that the board still lives.
class ChartBoard : public QWidget {
    Q_OBJECT
public:
    using ResizeHandle = ChartBoardGeometry::ResizeHandle;

    explicit ChartBoard(HomeController &controller, QWidget *parent = nullptr);
    ~ChartBoard() override;

    // Header drag.
    void startDrag(const ChartTile &tile, QPointF global);
    void updateDrag(const ChartTile &tile, QPointF global);
    void endDrag(const ChartTile &tile);
    // Edge resize.
    void startResize(const ChartTile &tile, QPointF global, ResizeHandle handle);
    void updateResize(const ChartTile &tile, QPointF global);
    void endResize(const ChartTile &tile);
    // A press anywhere in a tile makes it the active one, drawn on top.
    void activate(const ChartTile &tile);

    // State, for the page's tests.
    ChartTilePanel *panelOf(const QString &key) const { return m_panels.value(key); }
    QList<ChartTilePanel *> paintOrder() const;
    std::optional<QSizeF> boardSize() const { return m_boardSize; }
    bool autoArrangeEnabled() const { return m_autoArrangeEnabled; }
    const QSet<QString> &minimizingKeys() const { return m_minimizingKeys; }
    const QSet<QString> &restoringKeys() const { return m_restoringKeys; }
    const QSet<QString> &arrangingKeys() const { return m_arrangingKeys; }
    QLabel *emptyLabel() const { return m_empty; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<ChartTile> visibleWindows() const;
    void syncPanels();
    void placeTile(const ChartTile &tile);
    void stackPanels();
    void layoutPass(QSizeF measured);
    void maybeAutoArrange(QSizeF size);
    void applyArrangeByMode(QSizeF size, bool animated);
    void startArrangeTransition();
    void restoreMaximizedThenArrange();
    void scaleWindowsToBoard(QSizeF from, QSizeF to);
    void syncMaximizeState();
    void maximizeActive(QSizeF size);
    void restoreModelFromCache(const ChartTile &tile);
    void restoreAllMaximized();
    void startMinimizeAnimation(const QString &key);
    void startRestoreAnimation(const QString &key);
    void scheduleAutoFit(QSet<QString> &pending, const ChartTile &tile);
    void scheduleArrangeAutoFit(bool delayed);
    // Runs `step` after `delay` on the injectable clock, while the board lives.
    void later(std::chrono::milliseconds delay, std::function<void()> step);
    // Runs `step` after the current frame, while the board lives.
    void afterFrame(std::function<void()> step);

    HomeController &m_controller;
    QHash<QString, ChartTilePanel *> m_panels;
    QLabel *m_empty = nullptr;

    std::optional<QPointF> m_dragStartGlobal;
    std::optional<QPointF> m_dragStartOffset;
    std::optional<QString> m_draggingKey;
    std::optional<QPointF> m_resizeStartGlobal;
    std::optional<QRectF> m_resizeStartRect;
    std::optional<QString> m_resizingKey;
    std::optional<ResizeHandle> m_resizeHandle;
    std::optional<QString> m_activeKey;
    std::optional<QSizeF> m_boardSize;
    std::optional<QSizeF> m_lastStableBoardSize;
    std::optional<QSizeF> m_lastArrangedBoardSize;
    bool m_autoArrangeEnabled = true;
    int m_arrangeTransitionToken = 0;
    QHash<QString, QPointF> m_cachedOffsets;
    QHash<QString, QSizeF> m_cachedSizes;
    QSet<QString> m_minimizingKeys;
    QSet<QString> m_restoringKeys;
    QSet<QString> m_restoreEnteringKeys;
    QSet<QString> m_arrangingKeys;
    QSet<QString> m_pendingRestoreAutoFitKeys;
    QSet<QString> m_pendingMaximizedAutoFitKeys;
    QSet<QString> m_pendingBoardResizeAutoFitKeys;

    std::list<ClockDrivenTimer> m_timers;
    SubscriptionBag m_subscriptions;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
