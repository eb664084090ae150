#pragma once

#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "ui/pages/home/chart_board_geometry.h"
#include "ui/pages/home/chart_board_motion.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <list>
#include <optional>

class AppShortcutHost;
class ChartTileGhost;
class ChartTilePanel;
class HomeController;
class QLabel;

// The home page's board of floating chart tiles. Each shown tile sits at the
// rectangle its model holds; the board writes those rectangles when it
// arranges (grid or one row), rescales after a board size change, follows a
// header drag or an edge resize, and maximises the active tile. Minimise and
// restore fly a tile into its strip tab and back, shrinking and fading; an
// arrangement glides the tiles to their places. Delays and motions run on the
// injectable clock; every late step checks that the board still lives, and a
// tile's late minimise or restore steps also that its panel lives and that no
// newer minimise or restore of it began. The board carries the chart
// shortcut scope, so chart commands reach the active tile while the keyboard
// focus is on the board.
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
    // A press anywhere in a tile makes it the active one, drawn on top, and
    // brings the keyboard focus to the board.
    void activate(const ChartTile &tile);

    // Finds a tile's tab in the strip, where the tile docks when minimised.
    void setTabLocator(std::function<QWidget *(const QString &key)> locator) { m_tabLocator = std::move(locator); }
    // Where a minimised tile flies to, in board coordinates: its tab's box
    // while the tab is on screen, else a slot along the board's bottom edge.
    QRectF resolveDockRect(const QString &key) const;

    // State, for the page's tests.
    ChartTilePanel *panelOf(const QString &key) const { return m_panels.value(key); }
    QList<ChartTilePanel *> paintOrder() const;
    std::optional<QSizeF> boardSize() const { return m_boardSize; }
    bool autoArrangeEnabled() const { return m_autoArrangeEnabled; }
    const QSet<QString> &minimizingKeys() const { return m_minimizingKeys; }
    const QSet<QString> &restoringKeys() const { return m_restoringKeys; }
    const QSet<QString> &arrangingKeys() const { return m_arrangingKeys; }
    // Where a tile is drawn now (it differs from its model while it moves).
    std::optional<TileFrame> tileFrame(const QString &key) const { return m_motions.frame(key); }
    // The picture that stands for a tile while it flies to or from its tab.
    QWidget *ghostOf(const QString &key) const;
    QLabel *emptyLabel() const { return m_empty; }
    AppShortcutHost *shortcutHost() const { return m_shortcuts; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QList<ChartTile> visibleWindows() const;
    void syncPanels();
    void forgetTile(const QString &key);
    // Sends the tile towards where it belongs now: its model rectangle, or its
    // dock while it flies into its tab or waits there to fly out.
    void placeTile(const ChartTile &tile);
    TileFrame dockedFrame(const ChartWindowModel &tile, const QString &key) const;
    // Shows the tile's panel at its current frame, or the picture of it while it flies.
    void present(const QString &key);
    void tick();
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
    // `step`, to run only while the tile's panel lives and `token` is still
    // the tile's newest minimise or restore.
    std::function<void()> dockStep(const QString &key, int token, std::function<void()> step);
    void scheduleAutoFit(QSet<QString> &pending, const ChartTile &tile);
    void scheduleArrangeAutoFit(bool delayed);
    // Runs `step` after `delay` on the injectable clock, while the board lives.
    void later(std::chrono::milliseconds delay, std::function<void()> step);
    // Runs `step` after the current frame, while the board lives.
    void afterFrame(std::function<void()> step);

    HomeController &m_controller;
    AppShortcutHost *m_shortcuts = nullptr;
    QHash<QString, ChartTilePanel *> m_panels;
    QHash<QString, ChartTileGhost *> m_ghosts;
    QLabel *m_empty = nullptr;
    std::function<QWidget *(const QString &)> m_tabLocator;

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
    // Stored places of a restored board, kept as the board they were set on
    // saw them: every size the board takes places them anew from these, until
    // the trader moves, resizes or arranges a tile.
    std::optional<QSizeF> m_placedBoardSize;
    QHash<QString, QRectF> m_placedRects;
    void placeStoredTiles(QSizeF size);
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
    QHash<QString, int> m_dockTokens;
    TileMotions m_motions;
    ClockDrivenTimer m_ticker;

    std::list<ClockDrivenTimer> m_timers;
    SubscriptionBag m_subscriptions;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
