#include "chart/src/widget/indicator_overlay.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/pages/home_page_harness.h"
#include "ui/pages/home/chart_board.h"
#include "ui/pages/home/chart_tile_panel.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

namespace {

using namespace home_test;
using namespace std::chrono_literals;

class HomePageTest : public HomePageHarness {
protected:
    ChartTilePanel *panel(qsizetype index) const
    {
        return board().panelOf(HomeController::chartWindowKey(*controller->chartWindows()[index]));
    }
    // Moves the fake clock past the board's animations.
    void passAnimations()
    {
        clock->advance(400ms);
        settle();
    }
};

TEST_F(HomePageTest, PanesFollowTheDividersWithinTheirBounds)
{
    HomePage &home = showPage();
    EXPECT_EQ(home.marketPane()->width(), 320);
    EXPECT_EQ(home.chartPane()->x(), 321);
    EXPECT_EQ(home.chartPane()->height(), 687); // 0.8 × 859 rounded
    EXPECT_EQ(home.dataListPane()->geometry().bottom(), 859);
    // The resource tree starts 350 px high: 1 − 350 / 860 of the column is the quotes'.
    EXPECT_NEAR(controller->marketPaneFraction(), 1 - 350.0 / 860, 1e-9);

    // Dragging the column divider far left stops at the left minimum, and back at once.
    const QPoint divider(320, 400);
    ui_events::press(&home, divider);
    QWidget *handle = home.childAt(divider);
    ASSERT_NE(handle, nullptr);
    ui_events::mouse(handle, QEvent::MouseButtonPress, handle->mapFrom(&home, divider));
    EXPECT_TRUE(controller->isVerticalDragging());
    ui_events::move(handle, handle->mapFrom(&home, divider - QPoint(400, 0)));
    EXPECT_DOUBLE_EQ(controller->leftWidth(), 150);
    ui_events::move(handle, handle->mapFrom(&home, divider - QPoint(390, 0)));
    EXPECT_DOUBLE_EQ(controller->leftWidth(), 160);
    ui_events::release(handle, handle->mapFrom(&home, divider - QPoint(390, 0)));
    EXPECT_FALSE(controller->isVerticalDragging());
    EXPECT_EQ(home.marketPane()->width(), 160);
}

TEST_F(HomePageTest, TilesArrangeDragResizeMaximiseMinimiseAndRestore)
{
    showPage();
    passAnimations(); // the start-up arrangement glides the tiles into place
    ASSERT_TRUE(board().boardSize());
    const QSizeF size = *board().boardSize();
    // The first layout arranges the four tiles in a 2 × 2 grid.
    const QList<ChartTile> tiles = controller->chartWindows();
    EXPECT_EQ(tiles[0]->position(), QPointF(8, 8));
    EXPECT_DOUBLE_EQ(tiles[3]->size().width(), (size.width() - 24) / 2);
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_EQ(panel(i)->chartState(), 2) << "tile " << i << " shows its chart";
    EXPECT_EQ(board().paintOrder().last(), panel(3)); // the active tile on top

    // Dragging the first tile's header moves it and brings it to the top.
    QWidget *header = panel(0)->header();
    ui_events::press(header, QPoint(60, 12));
    EXPECT_EQ(controller->activeChartWindowKey(), HomeController::chartWindowKey(*tiles[0]));
    EXPECT_EQ(board().paintOrder().last(), panel(0));
    ui_events::move(header, QPoint(160, 52));
    ui_events::release(header, QPoint(160, 52));
    EXPECT_EQ(tiles[0]->position(), QPointF(108, 48));
    EXPECT_EQ(panel(0)->pos(), QPoint(108, 48));
    EXPECT_FALSE(board().autoArrangeEnabled());

    // Resizing the second tile from its bottom-right corner.
    ChartTilePanel *second = panel(1);
    const QSizeF before = tiles[1]->size();
    const QPoint corner(second->width() - 3, second->height() - 3);
    QWidget *edge = second->childAt(corner);
    ASSERT_NE(edge, nullptr);
    ui_events::press(edge, edge->mapFrom(second, corner));
    ui_events::move(edge, edge->mapFrom(second, corner + QPoint(40, 30)));
    ui_events::release(edge, edge->mapFrom(second, corner + QPoint(40, 30)));
    EXPECT_EQ(tiles[1]->size(), before + QSizeF(40, 30));

    // Maximise: the active tile fills the board and its header gives way to the toolbar's buttons.
    ui_events::click(second->maximizeButton());
    settle();
    EXPECT_TRUE(controller->isChartMaximized());
    EXPECT_TRUE(tiles[1]->isMaximized());
    EXPECT_EQ(tiles[1]->position(), QPointF(1, 0));
    EXPECT_FALSE(second->header()->isVisible());
    QToolButton *restore = chart().toolButton(QStringLiteral("maximized.restore"));
    ASSERT_TRUE(restore && restore->isVisible());
    ui_events::click(restore);
    settle();
    EXPECT_FALSE(tiles[1]->isMaximized());
    EXPECT_EQ(tiles[1]->size(), before + QSizeF(40, 30)); // back from the cache

    // Minimise into the strip; its tab restores it.
    ui_events::click(second->minimizeButton());
    settle();
    EXPECT_TRUE(tiles[1]->isMinimized());
    EXPECT_TRUE(board().minimizingKeys().contains(HomeController::chartWindowKey(*tiles[1])));
    passAnimations();
    EXPECT_FALSE(board().paintOrder().contains(second));
    EXPECT_FALSE(second->isVisible());
    QToolButton *tab = chart().strip()->tabs().at(1);
    EXPECT_TRUE(tab->text().startsWith(QStringLiteral("ETHUSDT - ")));
    ui_events::click(tab);
    settle();
    EXPECT_FALSE(tiles[1]->isMinimized());
    EXPECT_EQ(controller->activeChartWindowKey(), HomeController::chartWindowKey(*tiles[1]));
    passAnimations();
    EXPECT_TRUE(panel(1)->isVisible());

    // Column arrangement puts the four side by side; the grid brings the 2 × 2 back.
    ui_events::click(chart().toolButton(QStringLiteral("chart.arrange.column")));
    settle();
    EXPECT_FALSE(board().arrangingKeys().isEmpty());
    EXPECT_DOUBLE_EQ(tiles[3]->position().y(), 8);
    EXPECT_DOUBLE_EQ(tiles[3]->size().height(), size.height() - 16);
    passAnimations();
    EXPECT_TRUE(board().arrangingKeys().isEmpty());
    ui_events::click(chart().toolButton(QStringLiteral("chart.arrange.grid")));
    settle();
    EXPECT_EQ(tiles[0]->position(), QPointF(8, 8));

    // Closing every tile leaves "No chart window".
    for (int i = 0; i < 4; ++i) {
        ui_events::click(panel(0)->closeButton());
        settle();
    }
    EXPECT_TRUE(controller->chartWindows().isEmpty());
    EXPECT_TRUE(board().emptyLabel()->isVisible());
}

// The active tile's tab is lit (its own fill and an orange line under it),
// the others plain, and the light follows the active tile.
TEST_F(HomePageTest, StripTabsLightTheActiveTile)
{
    showPage();
    const auto expectLit = [this](qsizetype litIndex) {
        const QList<QToolButton *> tabs = chart().strip()->tabs();
        ASSERT_EQ(tabs.size(), controller->chartWindows().size());
        for (qsizetype i = 0; i < tabs.size(); ++i) {
            SCOPED_TRACE(i);
            tabs[i]->show();
            const QImage picture = tabs[i]->grab().toImage();
            const QColor fill = picture.pixelColor(5, picture.height() / 2);
            const QColor line = picture.pixelColor(5, picture.height() - 1);
            if (i == litIndex) {
                EXPECT_EQ(fill, QColor(0x3A, 0x3A, 0x3A));
                EXPECT_GT(line.red(), 200);
                EXPECT_LT(line.blue(), 60);
            } else {
                EXPECT_EQ(fill, QColor(0x26, 0x26, 0x26));
                EXPECT_EQ(line, QColor(0x26, 0x26, 0x26));
            }
        }
    };
    const QList<ChartTile> tiles = controller->chartWindows();
    // With no active key the newest tile is the active one.
    const QString activeKey = controller->activeChartWindowKey();
    qsizetype lit = tiles.size() - 1;
    for (qsizetype i = 0; i < tiles.size(); ++i)
        if (HomeController::chartWindowKey(*tiles[i]) == activeKey)
            lit = i;
    expectLit(lit);
    const qsizetype next = (lit + 1) % tiles.size();
    controller->setActiveChartWindowKey(HomeController::chartWindowKey(*tiles[next]));
    settle();
    expectLit(next);
}

// The strip's scroll buttons and a maximised tile's window buttons: grey
// 12 px glyphs, lit with a fill while hovered.
TEST_F(HomePageTest, ToolButtonsLightWhileHovered)
{
    showPage();
    ui_events::click(panel(1)->maximizeButton());
    settle();
    ASSERT_TRUE(controller->isChartMaximized());
    const QList<QToolButton *> buttons{chart().strip()->findChild<QToolButton *>(QStringLiteral("scrollRight")),
                                       chart().toolButton(QStringLiteral("maximized.close"))};
    for (QToolButton *button : buttons) {
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->objectName().toStdString());
        ASSERT_TRUE(button->isVisible());
        EXPECT_EQ(button->font().pixelSize(), 12);
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(0xB2, 0xB2, 0xB2));
        const auto fill = [button] {
            const QImage picture = button->grab().toImage();
            return picture.pixelColor(3, picture.height() / 2);
        };
        const QColor plain = fill();
        EXPECT_NE(plain, QColor(0x33, 0x33, 0x33));
        button->setAttribute(Qt::WA_UnderMouse, true);
        EXPECT_EQ(fill(), QColor(0x33, 0x33, 0x33));
        button->setAttribute(Qt::WA_UnderMouse, false);
        EXPECT_EQ(fill(), plain);
    }
}

TEST_F(HomePageTest, LoadingViewDuringASlowReplyThenNoCandlesInBothLanguages)
{
    config->chartSymbols.set({});
    showPage();
    auto slow = ScriptedHttpReply::json("[]");
    slow.delayMs = 600;
    rest.route("GET", QStringLiteral("/api/v3/klines"), slow);
    const QString dir = pictureDir();
    struct Case {
        const char *locale;
        const char *symbol;
        QString empty;
    };
    for (const Case &c : {Case{"en_US", "DOGEUSDT", QStringLiteral("No candles from Binance yet. Retrying…")},
                          Case{"zh_CN", "PEPEUSDT", QStringLiteral("暂未从 Binance 获取到K线,正在重试…")}}) {
        SCOPED_TRACE(c.locale);
        Translation::setCurrentLocale(QString::fromLatin1(c.locale));
        const QString symbol = QString::fromLatin1(c.symbol);
        controller->openChartWindow({.symbol = symbol, .prefix = symbol.left(4), .suffix = "USDT", .type = "Spot"});
        settle();
        const ChartTile tile = controller->chartWindows().last();
        ChartTilePanel *view = board().panelOf(HomeController::chartWindowKey(*tile));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->chartState(), 0);
        EXPECT_EQ(view->loadingView()->text(), symbol);
        EXPECT_TRUE(page->grab().save(dir + QStringLiteral("/home_tile_loading_%1.png").arg(QLatin1String(c.locale))));
        // The empty answers are retried on the fake clock, then the tile says it has none yet and will retry.
        EXPECT_TRUE(waitUntil(
            [&] {
                clock->advance(100ms);
                return !tile->isLoading();
            },
            20s));
        settle();
        EXPECT_EQ(view->chartState(), 1);
        EXPECT_EQ(view->emptyView()->text(), c.empty);
        EXPECT_TRUE(page->grab().save(dir + QStringLiteral("/home_tile_empty_%1.png").arg(QLatin1String(c.locale))));
        controller->minimizeChartWindow(tile);
        passAnimations();
    }
}

// The main window as a new user sees it: the home tab with the four default
// tiles in a grid, then one maximised, in both languages.
TEST_F(HomePageTest, MainWindowPicturesInBothLanguages)
{
    const QString dir = pictureDir();
    for (const char *locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale);
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        ServiceLocator::instance().remove<HomeController>();
        showMainWindow();
        passAnimations();
        EXPECT_EQ(window->tabStack()->currentIndex(), 0);
        EXPECT_TRUE(
            window->grab().save(dir + QStringLiteral("/main_window_home_grid_%1.png").arg(QLatin1String(locale))));
        controller->toggleChartMaximized();
        settle();
        EXPECT_TRUE(
            window->grab().save(dir + QStringLiteral("/main_window_home_maximized_%1.png").arg(QLatin1String(locale))));
        window.reset();
    }
}

} // namespace
