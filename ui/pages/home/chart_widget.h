#pragma once

#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "framework/reactive.h"

#include <QWidget>

class ChartBoard;
class ContextMenuHost;
class HomeController;
class QHBoxLayout;
class QScrollArea;
class QToolButton;

// The strip of tile tabs under the board: one tab per tile in list order,
// the active one lit with an orange underline; a tab of a minimised tile
// restores it, any other tab activates its tile.
class ChartTileStrip : public QWidget {
    Q_OBJECT
public:
    explicit ChartTileStrip(HomeController &controller, QWidget *parent = nullptr);

    QList<QToolButton *> tabs() const { return m_tabs; }
    // The tab text: prefix and suffix, the contract tag of a futures tile,
    // " - " and the interval's name (BTCUSDT - M15).
    static QString tabLabel(const ChartWindowModel &tile);

private:
    void rebuild();
    void scrollBy(int dx);

    HomeController &m_controller;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_rowLayout = nullptr;
    QList<QToolButton *> m_tabs;
    SubscriptionBag m_subscriptions;
    SubscriptionBag m_tileSubscriptions;
};

// The home page's chart area: a toolbar (interval, refresh, the two arrange
// actions, and the window buttons of a maximised tile), the board of
// floating tiles and the tile strip.
class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(HomeController &controller, QWidget *parent = nullptr);

    ChartBoard *board() const { return m_board; }
    ContextMenuHost *menuHost() const { return m_menuHost; }
    ChartTileStrip *strip() const { return m_strip; }
    // The tile the toolbar acts on: the active one, else the last one.
    ChartTile resolveActiveWindow() const;
    QToolButton *toolButton(const QString &name) const;

private:
    QWidget *buildToolBar();
    void buildMaximizedButtons();
    void refreshToolBarRight();

    HomeController &m_controller;
    ChartBoard *m_board = nullptr;
    ContextMenuHost *m_menuHost = nullptr;
    ChartTileStrip *m_strip = nullptr;
    QHBoxLayout *m_toolBarRow = nullptr;
    QWidget *m_maximizedButtons = nullptr; // built when a tile is first maximised
    class ChartToolsBar *m_toolsBar = nullptr;
    SubscriptionBag m_subscriptions;
};
