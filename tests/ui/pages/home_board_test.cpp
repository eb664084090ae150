#include "chart/src/core/lumtra_chart_controller.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/pages/home_page_harness.h"
#include "ui/pages/home/chart_board.h"
#include "ui/pages/home/chart_tile_panel.h"
#include "ui/shortcuts/app_shortcut_host.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_collection_host.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

// The chart board's motions on the fake clock: tiles flying into their strip
// tab and back, arrangements gliding, late steps of superseded or closed
// flights; and the board's chart shortcut scope.
namespace {

using namespace home_test;
using namespace std::chrono_literals;

// A rectangle rounded as the board places its panels.
QRect pixels(const QRectF &rect)
{
    return {static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y())),
            static_cast<int>(std::lround(rect.width())), static_cast<int>(std::lround(rect.height()))};
}

TEST(ChartBoardGeometry, FallbackDockSlotsRunAlongTheBottomEdge)
{
    struct Case {
        int index;
        QSizeF board;
        QRectF slot;
    };
    for (const Case &c : {Case{0, {1000, 600}, {8, 572, 70, 22}}, Case{3, {1000, 600}, {236, 572, 70, 22}},
                          Case{20, {1000, 600}, {922, 572, 70, 22}}, // the last slot that fits
                          Case{2, {60, 20}, {8, 8, 70, 22}}}) {      // a tiny board keeps the margin
        SCOPED_TRACE(c.index);
        EXPECT_EQ(ChartBoardGeometry::fallbackDockRect(c.index, c.board), c.slot);
    }
    EXPECT_DOUBLE_EQ(ChartBoardGeometry::dockScale({700, 220}, {0, 0, 70, 22}), 0.1);
    EXPECT_DOUBLE_EQ(ChartBoardGeometry::dockScale({350, 440}, {0, 0, 70, 22}), 0.05);
    EXPECT_DOUBLE_EQ(ChartBoardGeometry::dockScale({0, 440}, {0, 0, 70, 22}), 1);
}

TEST(TileMotions, EaseTowardsTheirTargetsAndKeepTheirEndWhenRetargeted)
{
    TileMotions motions;
    const TileFrame home{QRectF(0, 0, 400, 300)};
    const TileFrame there{QRectF(200, 100, 400, 300)};
    const TileFrame dock{QRectF(100, 600, 400, 300), 0.1, 0};
    // First seen: at once.
    motions.moveTo("a", home, TileMotionKind::arrange, 0);
    EXPECT_EQ(*motions.frame("a"), home);
    EXPECT_FALSE(motions.isMoving());

    // An arrangement eases out: 7/8 of the way at half its 280 ms.
    motions.moveTo("a", there, TileMotionKind::arrange, 1000);
    EXPECT_TRUE(motions.isMoving("a"));
    EXPECT_EQ(motions.advance(1140), QStringList{"a"});
    EXPECT_DOUBLE_EQ(motions.frame("a")->rect.x(), 175);
    // Heading for the same target again changes nothing.
    motions.moveTo("a", there, TileMotionKind::immediate, 1140);
    EXPECT_DOUBLE_EQ(motions.frame("a")->rect.x(), 175);
    motions.advance(1280);
    EXPECT_EQ(*motions.frame("a"), there);
    EXPECT_TRUE(motions.advance(1300).isEmpty());

    // A dock flight eases in and out over 320 ms: half way at half time.
    motions.moveTo("a", dock, TileMotionKind::dock, 2000);
    motions.advance(2160);
    EXPECT_DOUBLE_EQ(motions.frame("a")->opacity, 0.5);
    EXPECT_DOUBLE_EQ(motions.frame("a")->scale, 0.55);
    EXPECT_DOUBLE_EQ(motions.frame("a")->visualRect().width(), 220);
    // A new dock keeps the end time; after the end a retarget changes nothing.
    const TileFrame moved{QRectF(300, 600, 400, 300), 0.1, 0};
    motions.retarget("a", moved, 2160);
    motions.advance(2320);
    EXPECT_EQ(*motions.frame("a"), moved);
    motions.retarget("a", dock, 2400);
    EXPECT_EQ(*motions.target("a"), moved);

    // An immediate move jumps; a forgotten tile starts afresh.
    motions.moveTo("a", home, TileMotionKind::immediate, 2500);
    EXPECT_EQ(*motions.frame("a"), home);
    motions.forget("a");
    EXPECT_FALSE(motions.frame("a"));
}

class ChartBoardTest : public HomePageHarness {
protected:
    // Shows the page, or the whole main window, with the default tiles loaded and arranged.
    void showPage()
    {
        HomePageHarness::showPage();
        advance(400ms); // past the start-up arrangement
    }
    void showMainWindow()
    {
        HomePageHarness::showMainWindow();
        advance(400ms);
    }

    ChartTile tile(qsizetype index) const { return controller->chartWindows()[index]; }
    static QString keyOf(const ChartTile &tile) { return HomeController::chartWindowKey(*tile); }
    ChartTilePanel *panel(const ChartTile &tile) const { return board().panelOf(keyOf(tile)); }
    QToolButton *tab(const ChartTile &tile) const
    {
        for (QToolButton *tab : chart().strip()->tabs())
            if (tab->objectName() == QStringLiteral("chartTab:") + keyOf(tile))
                return tab;
        return nullptr;
    }
    // The tab's box in board coordinates.
    QRectF tabBox(const ChartTile &tile) const
    {
        QToolButton *button = tab(tile);
        return {QPointF(board().mapFrom(page.get(), button->mapTo(page.get(), QPoint(0, 0)))), QSizeF(button->size())};
    }
    void advance(std::chrono::milliseconds duration)
    {
        clock->advance(duration);
        settle();
    }
};

TEST_F(ChartBoardTest, DockRectIsTheTabsBoxElseASlotAlongTheBottom)
{
    showPage();
    const QSizeF size = *board().boardSize();
    const ChartTile second = tile(1);
    // The tab lies in the strip under the board.
    EXPECT_EQ(board().resolveDockRect(keyOf(second)), tabBox(second));
    EXPECT_GE(tabBox(second).top(), size.height());

    // No tab: the slot of the tile's index, or of index 0 for an unknown key.
    EXPECT_EQ(board().resolveDockRect(QStringLiteral("NOPE|||")), QRectF(8, size.height() - 28, 70, 22));
    board().setTabLocator({});
    EXPECT_EQ(board().resolveDockRect(keyOf(second)), QRectF(8 + 76, size.height() - 28, 70, 22));

    // A tab scrolled out of the strip has no box on screen.
    board().setTabLocator([this](const QString &key) -> QWidget * {
        for (const ChartTile &candidate : controller->chartWindows())
            if (keyOf(candidate) == key)
                return tab(candidate);
        return nullptr;
    });
    for (const char *symbol : {"ADAUSDT", "DOTUSDT", "LTCUSDT", "BCHUSDT", "TRXUSDT", "LINKUSDT", "AVAXUSDT",
                               "ATOMUSDT", "NEARUSDT", "UNIUSDT"}) {
        const QString name = QString::fromLatin1(symbol);
        controller->openChartWindow({.symbol = name, .prefix = name.chopped(4), .suffix = "USDT", .type = "Spot"});
    }
    settle();
    QToolButton *scrollRight = chart().strip()->findChild<QToolButton *>(QStringLiteral("scrollRight"));
    for (int i = 0; i < 20; ++i)
        ui_events::click(scrollRight);
    settle();
    EXPECT_TRUE(tab(second)->visibleRegion().isEmpty());
    EXPECT_EQ(board().resolveDockRect(keyOf(second)), QRectF(8 + 76, size.height() - 28, 70, 22));
    const ChartTile last = controller->chartWindows().last();
    EXPECT_EQ(board().resolveDockRect(keyOf(last)), tabBox(last));
}

// The active tile's header is lit (a lighter ground, white texts) from the
// first frame on, and the light follows the tile made active.
TEST_F(ChartBoardTest, TheActiveTilesHeaderIsLitFromItsFirstFrame)
{
    HomePageHarness::showPage(); // no time passes: the looks of the first frame
    const auto lit = [this](const ChartTile &tile) {
        QWidget *header = panel(tile)->header();
        const QColor ground = header->grab().toImage().pixelColor(header->width() / 2, 2);
        const QColor title =
            header->findChild<QLabel *>(QStringLiteral("chartTileTitle"))->palette().color(QPalette::WindowText);
        EXPECT_EQ(ground.red() > 0x30, title == Qt::white) << "the ground and the title disagree";
        return ground.red() > 0x30; // #3A3A3A at the top when lit, #262626 when not
    };
    const QList<ChartTile> tiles = controller->chartWindows();
    ASSERT_GE(tiles.size(), 2);
    QList<ChartTile> litTiles;
    for (const ChartTile &tile : tiles)
        if (lit(tile))
            litTiles << tile;
    ASSERT_EQ(litTiles.size(), 1);

    const ChartTile other = litTiles.first() == tiles.first() ? tiles.last() : tiles.first();
    board().activate(other);
    settle();
    EXPECT_TRUE(lit(other));
    EXPECT_FALSE(lit(litTiles.first()));
}

// A maximised tile is minimised: it first goes back to its place from before
// the maximise, flies into its tab shrinking and fading, and restored flies
// back to that place.
TEST_F(ChartBoardTest, MinimiseEndsHiddenAtTheTabAndRestoreEndsAtTheCachedRect)
{
    showPage();
    const ChartTile second = tile(1);
    const QString key = keyOf(second);
    const QRectF cached(second->position(), second->size());
    ChartTilePanel *view = panel(second);
    ui_events::click(view->maximizeButton());
    settle();
    ASSERT_TRUE(second->isMaximized());
    ui_events::click(chart().toolButton(QStringLiteral("maximized.minimize")));
    settle();
    EXPECT_EQ(QRectF(second->position(), second->size()), cached);

    // In flight a picture of the tile stands in for it.
    EXPECT_TRUE(board().minimizingKeys().contains(key));
    EXPECT_FALSE(view->isVisible());
    ASSERT_NE(board().ghostOf(key), nullptr);
    EXPECT_TRUE(board().ghostOf(key)->isVisible());
    advance(160ms);
    const QRectF dock = tabBox(second);
    const TileFrame half = *board().tileFrame(key);
    EXPECT_GT(half.opacity, 0.2);
    EXPECT_LT(half.opacity, 0.8);
    EXPECT_LT(half.scale, 0.9);
    EXPECT_GT(half.rect.top(), cached.top());
    EXPECT_LT(half.rect.top(), dock.top());
    EXPECT_EQ(board().ghostOf(key)->geometry(), pixels(half.visualRect()));

    advance(200ms);
    EXPECT_FALSE(board().minimizingKeys().contains(key));
    EXPECT_EQ(board().ghostOf(key), nullptr);
    EXPECT_FALSE(view->isVisible());
    const TileFrame docked = *board().tileFrame(key);
    EXPECT_EQ(docked.rect, QRectF(dock.topLeft(), cached.size()));
    EXPECT_DOUBLE_EQ(docked.scale, std::min(dock.width() / cached.width(), dock.height() / cached.height()));
    EXPECT_DOUBLE_EQ(docked.opacity, 0);
    EXPECT_FALSE(board().paintOrder().contains(view));

    // Restore: the tile starts on its tab, faded out, and grows back.
    ui_events::click(tab(second));
    EXPECT_DOUBLE_EQ(board().tileFrame(key)->opacity, 0);
    settle();
    const TileFrame start = *board().tileFrame(key);
    EXPECT_EQ(start.rect.topLeft(), tabBox(second).topLeft());
    EXPECT_DOUBLE_EQ(start.opacity, 0);
    ASSERT_NE(board().ghostOf(key), nullptr);
    EXPECT_EQ(board().ghostOf(key)->geometry(), pixels(start.visualRect()));
    advance(160ms);
    EXPECT_GT(board().tileFrame(key)->opacity, 0.2);
    EXPECT_LT(board().tileFrame(key)->rect.top(), dock.top());
    EXPECT_FALSE(view->isVisible());
    advance(200ms);
    EXPECT_TRUE(board().restoringKeys().isEmpty());
    EXPECT_EQ(board().ghostOf(key), nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), pixels(cached));
    EXPECT_TRUE(board().tileFrame(key)->isPlain());
    EXPECT_EQ(board().paintOrder().last(), view);
}

TEST_F(ChartBoardTest, ASecondRequestMidFlightSupersedesTheFirst)
{
    showPage();
    const ChartTile second = tile(1);
    const QString key = keyOf(second);
    const QRectF rect(second->position(), second->size());
    controller->minimizeChartWindow(second); // t = 0, would end at 320
    advance(100ms);
    const TileFrame turned = *board().tileFrame(key);
    controller->restoreChartWindow(second); // t = 100, would end at 420
    settle();
    // The tile turns back from where it was, not from its tab.
    advance(50ms);
    EXPECT_LT(board().tileFrame(key)->rect.top(), turned.rect.top());
    EXPECT_GT(board().tileFrame(key)->rect.top(), rect.top());
    advance(50ms);
    controller->minimizeChartWindow(second); // t = 200, ends at 520
    settle();
    advance(250ms); // t = 450: both earlier late steps have passed
    EXPECT_TRUE(board().minimizingKeys().contains(key));
    ASSERT_NE(board().ghostOf(key), nullptr);
    EXPECT_TRUE(board().ghostOf(key)->isVisible());
    EXPECT_TRUE(board().restoringKeys().isEmpty());
    advance(100ms);
    EXPECT_FALSE(board().minimizingKeys().contains(key));
    EXPECT_EQ(board().ghostOf(key), nullptr);
    EXPECT_FALSE(panel(second)->isVisible());
    EXPECT_EQ(board().tileFrame(key)->rect.topLeft(), tabBox(second).topLeft());

    // Restore, minimise at once, restore again: the tile ends shown at its rectangle.
    controller->restoreChartWindow(second);
    settle();
    advance(50ms);
    controller->minimizeChartWindow(second);
    settle();
    advance(50ms);
    controller->restoreChartWindow(second);
    settle();
    advance(400ms);
    EXPECT_TRUE(board().minimizingKeys().isEmpty());
    EXPECT_TRUE(board().restoringKeys().isEmpty());
    EXPECT_TRUE(panel(second)->isVisible());
    EXPECT_EQ(panel(second)->geometry(), pixels(rect));
}

TEST_F(ChartBoardTest, ATileClosedMidFlightLeavesNoPictureAndItsLateStepsLapse)
{
    showPage();
    const ChartTile second = tile(1);
    const QString key = keyOf(second);
    const QRectF rect(second->position(), second->size());
    controller->minimizeChartWindow(second);
    advance(100ms);
    ASSERT_NE(board().ghostOf(key), nullptr);
    controller->closeChartWindow(*second);
    settle();
    EXPECT_EQ(board().ghostOf(key), nullptr);
    EXPECT_FALSE(board().minimizingKeys().contains(key));
    EXPECT_FALSE(board().tileFrame(key));

    // The same tile opened again before the closed flight would have ended stays shown.
    controller->openChartWindow(
        {.symbol = second->symbol, .prefix = second->prefix, .suffix = second->suffix, .type = second->type});
    settle();
    const ChartTile reopened = controller->chartWindows().last();
    ASSERT_EQ(keyOf(reopened), key);
    advance(400ms);
    ASSERT_NE(panel(reopened), nullptr);
    EXPECT_TRUE(panel(reopened)->isVisible());
    EXPECT_EQ(panel(reopened)->geometry(), pixels(QRectF(reopened->position(), reopened->size())));
    EXPECT_EQ(board().paintOrder().last(), panel(reopened));

    // Closing a tile flying out of its tab is as quiet.
    controller->minimizeChartWindow(reopened);
    advance(400ms);
    controller->restoreChartWindow(reopened);
    advance(100ms);
    controller->closeChartWindow(*reopened);
    advance(400ms);
    EXPECT_TRUE(board().restoringKeys().isEmpty());
    EXPECT_EQ(board().ghostOf(key), nullptr);
    EXPECT_NE(rect, QRectF());
}

TEST_F(ChartBoardTest, AnArrangementGlidesTheTilesToTheirPlaces)
{
    showPage();
    const ChartTile last = tile(3);
    const QRect before = panel(last)->geometry();
    ui_events::click(chart().toolButton(QStringLiteral("chart.arrange.column")));
    settle();
    // The models take the new places at once; the panels follow over 280 ms, easing out.
    const QRect after = pixels(QRectF(last->position(), last->size()));
    ASSERT_NE(before, after);
    EXPECT_EQ(panel(last)->geometry(), before);
    EXPECT_TRUE(panel(last)->testAttribute(Qt::WA_TransparentForMouseEvents));
    advance(144ms);
    const QRect midway = panel(last)->geometry();
    EXPECT_NE(midway, before);
    EXPECT_NE(midway, after);
    // Past half the way at half the time.
    EXPECT_GT(std::abs(midway.x() - before.x()), std::abs(after.x() - before.x()) / 2);
    advance(200ms);
    EXPECT_EQ(panel(last)->geometry(), after);
    EXPECT_FALSE(panel(last)->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(board().arrangingKeys().isEmpty());

    // A drag applies at once.
    QWidget *header = panel(last)->header();
    ui_events::press(header, QPoint(60, 12));
    ui_events::move(header, QPoint(90, 32));
    ui_events::release(header, QPoint(90, 32));
    EXPECT_EQ(panel(last)->geometry().topLeft(), after.topLeft() + QPoint(30, 20));
}

// Chart keys act on the active tile while the focus is on the board, and
// nowhere else in the main window.
TEST_F(ChartBoardTest, ChartShortcutsActOnTheActiveTileOnlyFromTheBoard)
{
    auto &locator = ServiceLocator::instance();
    locator.put<CommandService>(std::make_unique<CommandService>());
    locator.put<ShortcutService>(std::make_unique<ShortcutService>());
    registerWindowShortcuts();
    showMainWindow();
    new AppShortcutHost(window.get(), AppWindowCollectionHost::mainWindowScopes());
    auto *home = window->findChild<HomePage *>();
    ASSERT_NE(home, nullptr);
    ChartBoard *chartBoard = static_cast<ChartWidget *>(home->chartPane())->board();
    EXPECT_EQ(chartBoard->shortcutHost()->scopes(),
              (QList<ShortcutScope>{ShortcutScope::global(), ShortcutScope::chart()}));

    const ChartTile second = tile(1);
    const ChartTile last = tile(3);
    ChartTilePanel *secondPanel = chartBoard->panelOf(keyOf(second));
    // A press on the tile makes it active and brings the focus to the board.
    ui_events::press(secondPanel->header(), QPoint(60, 12));
    ui_events::release(secondPanel->header(), QPoint(60, 12));
    EXPECT_EQ(controller->activeChartWindowKey(), keyOf(second));
    const Qt::KeyboardModifiers toggle = Qt::ControlModifier | Qt::ShiftModifier;
    const bool before = second->quickTradeEnabled();
    ui_events::key(secondPanel->header(), Qt::Key_T, toggle);
    settle();
    EXPECT_EQ(second->quickTradeEnabled(), !before);
    EXPECT_EQ(last->quickTradeEnabled(), before);
    // Zooming reaches the tile's chart.
    const double barWidth = second->chartController->barWidth();
    const double lastBarWidth = last->chartController->barWidth();
    ui_events::key(secondPanel->header(), Qt::Key_Equal, Qt::ControlModifier);
    settle();
    EXPECT_GT(second->chartController->barWidth(), barWidth);
    EXPECT_DOUBLE_EQ(last->chartController->barWidth(), lastBarWidth);

    // Outside the board (the quotes pane), and on another tab page, chart keys do nothing.
    ui_events::key(home->marketPane(), Qt::Key_T, toggle);
    ui_events::key(window.get(), Qt::Key_T, toggle);
    settle();
    EXPECT_EQ(second->quickTradeEnabled(), !before);
    window->tabStack()->setCurrentIndex(1);
    ui_events::key(window->tabStack()->currentWidget(), Qt::Key_T, toggle);
    settle();
    EXPECT_EQ(second->quickTradeEnabled(), !before);
    EXPECT_EQ(last->quickTradeEnabled(), before);
}

// The main window while a tile flies into its tab, in both languages.
TEST_F(ChartBoardTest, MidFlightPicturesInBothLanguages)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/home_page");
    QDir().mkpath(dir);
    for (const char *locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale);
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        ServiceLocator::instance().remove<HomeController>();
        showMainWindow();
        controller->minimizeChartWindow(tile(1));
        settle();
        advance(160ms);
        EXPECT_TRUE(window->grab().save(
            dir + QStringLiteral("/main_window_home_minimizing_%1.png").arg(QLatin1String(locale))));
        advance(400ms);
        EXPECT_TRUE(
            window->grab().save(dir + QStringLiteral("/main_window_home_docked_%1.png").arg(QLatin1String(locale))));
        window.reset();
    }
}

} // namespace
