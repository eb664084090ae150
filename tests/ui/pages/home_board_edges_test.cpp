#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/pages/home_page_harness.h"
#include "ui/pages/home/chart_board.h"
#include "ui/pages/home/chart_tile_panel.h"

#include <QLabel>
#include <QToolButton>

// The board at its edges, as a trader meets them: no tile, one, eleven; a
// page shrunk under dragged tiles; the maximised tile closed; every tile
// minimised; an interval change on a minimised tile.
namespace {

using namespace home_test;
using namespace std::chrono_literals;

class HomeBoardEdgesTest : public HomePageHarness {
protected:
    ChartTile tile(qsizetype index) const { return controller->chartWindows().at(index); }
    ChartTilePanel *panel(qsizetype index) const
    {
        return board().panelOf(HomeController::chartWindowKey(*tile(index)));
    }
    void passAnimations()
    {
        clock->advance(400ms);
        settle();
    }
    void open(const QString &symbol)
    {
        controller->openChartWindow({.symbol = symbol, .prefix = symbol.chopped(4), .suffix = "USDT", .type = "Spot"});
        settle();
    }
    // Every shown tile lies on the board, model and panel alike.
    void expectAllOnTheBoard() const
    {
        ASSERT_TRUE(board().boardSize());
        const QRectF area(QPointF(0, 0), *board().boardSize());
        for (qsizetype i = 0; i < controller->chartWindows().size(); ++i) {
            if (tile(i)->isMinimized())
                continue;
            SCOPED_TRACE(i);
            const QRectF rect(tile(i)->position(), tile(i)->size());
            EXPECT_TRUE(area.contains(rect))
                << rect.x() << "," << rect.y() << " " << rect.width() << "×" << rect.height();
            EXPECT_TRUE(board().rect().contains(panel(i)->geometry()));
        }
    }
};

TEST_F(HomeBoardEdgesTest, NoTileThenOneThenElevenArranged)
{
    config->chartSymbols.set({});
    showPage();
    EXPECT_TRUE(board().emptyLabel()->isVisible());
    EXPECT_TRUE(chart().strip()->tabs().isEmpty());
    EXPECT_EQ(chart().resolveActiveWindow(), nullptr);
    // Nothing to arrange: the tools bar offers no arrangement without a tile.
    EXPECT_EQ(chart().toolButton(QStringLiteral("chart.arrange.grid")), nullptr);

    // The first tile of an empty board is arranged to fill it.
    open(QStringLiteral("BTCUSDT"));
    ASSERT_TRUE(loaded(tile(0)));
    passAnimations();
    const QSizeF size = *board().boardSize();
    EXPECT_EQ(tile(0)->position(), QPointF(8, 8));
    EXPECT_EQ(tile(0)->size(), size - QSizeF(16, 16));
    EXPECT_FALSE(board().emptyLabel()->isVisible());

    for (const char *symbol : {"ETHUSDT", "SOLUSDT", "XRPUSDT", "ADAUSDT", "DOGEUSDT", "DOTUSDT", "LINKUSDT", "LTCUSDT",
                               "TRXUSDT", "AVAXUSDT"})
        open(QString::fromLatin1(symbol));
    ASSERT_EQ(controller->chartWindows().size(), 11);
    for (const ChartTile &each : controller->chartWindows())
        ASSERT_TRUE(loaded(each));
    ui_events::click(chart().toolButton(QStringLiteral("chart.arrange.grid")));
    settle();
    passAnimations();
    // Eleven tiles: four columns of 2, 3, 3 and 3, none overlapping, all on the board.
    const QList<QRectF> rects = ChartBoardGeometry::gridRects(11, size);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(QRectF(tile(i)->position(), tile(i)->size()), rects[i]) << "tile " << i;
        EXPECT_TRUE(panel(i)->isVisible());
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
    }
    EXPECT_DOUBLE_EQ(tile(2)->position().x(), tile(1)->position().x() + tile(1)->size().width() + 8);
    EXPECT_DOUBLE_EQ(tile(1)->size().height(), (size.height() - 16 - 8) / 2);
    EXPECT_DOUBLE_EQ(tile(10)->size().height(), (size.height() - 16 - 16) / 3);
    expectAllOnTheBoard();
    EXPECT_EQ(chart().strip()->tabs().size(), 11);
    EXPECT_TRUE(page->grab().save(pictureDir() + QStringLiteral("/home_eleven_tiles_en_US.png")));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    settle();
    EXPECT_TRUE(page->grab().save(pictureDir() + QStringLiteral("/home_eleven_tiles_zh_CN.png")));
}

TEST_F(HomeBoardEdgesTest, ShrinkingThePageKeepsEveryTileOnTheBoard)
{
    showPage();
    passAnimations();
    // A tile dragged half beyond the right edge.
    QWidget *header = panel(0)->header();
    ui_events::press(header, QPoint(60, 12));
    ui_events::move(header, QPoint(60 + 900, 12 + 300));
    ui_events::release(header, QPoint(60 + 900, 12 + 300));
    ASSERT_FALSE(board().autoArrangeEnabled());
    ASSERT_GT(tile(0)->position().x() + tile(0)->size().width(), board().boardSize()->width());

    page->resize(820, 600);
    settle();
    passAnimations();
    EXPECT_LT(board().boardSize()->width(), 600);
    expectAllOnTheBoard();

    // Back to a large window: the tiles grow with it and stay on the board.
    page->resize(1600, 1000);
    settle();
    passAnimations();
    expectAllOnTheBoard();
    EXPECT_GT(tile(1)->size().width(), 280);
}

// A tile header's title shows its whole text where it fits and QFontMetrics'
// elision of it where it does not, at every width around the text's own, in
// each tile (the symbols' widths end at other fractions of a pixel).
TEST_F(HomeBoardEdgesTest, TheHeaderTitlesAreElidedExactlyWhereTheyDoNotFit)
{
    showPage();
    passAnimations();
    for (qsizetype i = 0; i < controller->chartWindows().size(); ++i) {
        auto *label = panel(i)->findChild<QLabel *>(QStringLiteral("chartTileTitle"));
        ASSERT_NE(label, nullptr) << i;
        const QString full = label->text();
        ASSERT_FALSE(full.isEmpty()) << i;
        const int natural = label->fontMetrics().horizontalAdvance(full);
        for (int width = 0; width <= natural + 3; ++width) {
            label->resize(width, label->height());
            EXPECT_EQ(label->text(), label->fontMetrics().elidedText(full, Qt::ElideRight, width))
                << qPrintable(full) << " at " << width << " of " << natural;
        }
        EXPECT_EQ(label->text(), full) << qPrintable(full);
    }
}

// The window buttons of a maximised tile join the toolbar's right end when a
// tile is first maximised, with their tooltips; restoring hides them and the
// next maximised tile shows the same ones again.
TEST_F(HomeBoardEdgesTest, TheMaximisedButtonsJoinTheToolbarWhenATileIsFirstMaximised)
{
    showPage();
    passAnimations();
    const QStringList names{QStringLiteral("maximized.minimize"), QStringLiteral("maximized.restore"),
                            QStringLiteral("maximized.close")};
    for (const QString &name : names)
        EXPECT_EQ(chart().toolButton(name), nullptr) << qPrintable(name);

    ui_events::click(panel(1)->maximizeButton());
    settle();
    ASSERT_TRUE(tile(1)->isMaximized());
    QList<QToolButton *> buttons;
    for (const QString &name : names) {
        QToolButton *button = chart().toolButton(name);
        ASSERT_NE(button, nullptr) << qPrintable(name);
        EXPECT_TRUE(button->isVisible()) << qPrintable(name);
        buttons << button;
    }
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Minimize"));
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Maximize / Restore"));
    EXPECT_EQ(buttons[2]->toolTip(), QStringLiteral("Close window"));
    // In a row at the bar's right end, 15 px in from it, right of the tools.
    QWidget *bar = chart().findChild<QWidget *>(QStringLiteral("homeChartToolBar"));
    ASSERT_NE(bar, nullptr);
    const auto boxInBar = [bar](QWidget *widget) { return QRect(widget->mapTo(bar, QPoint()), widget->size()); };
    EXPECT_LT(boxInBar(buttons[0]).right(), boxInBar(buttons[1]).left());
    EXPECT_LT(boxInBar(buttons[1]).right(), boxInBar(buttons[2]).left());
    EXPECT_EQ(bar->width() - 1 - boxInBar(buttons[2]).right(), 15);
    auto *tools = bar->findChild<QWidget *>(QStringLiteral("chartToolsBar"));
    ASSERT_NE(tools, nullptr);
    EXPECT_LT(boxInBar(tools).right(), boxInBar(buttons[0]).left());

    ui_events::click(buttons[1]);
    settle();
    EXPECT_FALSE(tile(1)->isMaximized());
    for (QToolButton *button : std::as_const(buttons))
        EXPECT_FALSE(button->isVisible());
    ui_events::click(panel(2)->maximizeButton());
    settle();
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(chart().toolButton(names[i]), buttons[i]) << qPrintable(names[i]);
    EXPECT_TRUE(buttons[2]->isVisible());
}

TEST_F(HomeBoardEdgesTest, ClosingTheMaximisedTileHandsTheBoardToTheNextOne)
{
    showPage();
    passAnimations();
    const QRectF third(tile(2)->position(), tile(2)->size());
    ui_events::click(panel(3)->maximizeButton());
    settle();
    ASSERT_TRUE(tile(3)->isMaximized());

    // The toolbar's close button closes the maximised tile; the last tile takes its place, maximised.
    ui_events::click(chart().toolButton(QStringLiteral("maximized.close")));
    settle();
    ASSERT_EQ(controller->chartWindows().size(), 3);
    EXPECT_TRUE(controller->isChartMaximized());
    EXPECT_EQ(controller->activeChartWindowKey(), HomeController::chartWindowKey(*tile(2)));
    EXPECT_TRUE(tile(2)->isMaximized());
    EXPECT_EQ(tile(2)->position(), QPointF(1, 0));
    EXPECT_EQ(board().paintOrder().last(), panel(2));
    EXPECT_FALSE(panel(2)->header()->isVisible());

    // Restoring puts it back where it stood before.
    ui_events::click(chart().toolButton(QStringLiteral("maximized.restore")));
    settle();
    EXPECT_FALSE(controller->isChartMaximized());
    EXPECT_FALSE(tile(2)->isMaximized());
    EXPECT_EQ(QRectF(tile(2)->position(), tile(2)->size()), third);
    EXPECT_TRUE(panel(2)->header()->isVisible());
    expectAllOnTheBoard();
}

TEST_F(HomeBoardEdgesTest, TheMaximisedButtonsRestoreAMinimisedTileThatTookOver)
{
    showPage();
    passAnimations();
    controller->minimizeChartWindow(tile(3));
    passAnimations();
    ui_events::click(panel(0)->maximizeButton());
    settle();
    ASSERT_TRUE(tile(0)->isMaximized());
    QToolButton *restore = chart().toolButton(QStringLiteral("maximized.restore"));
    EXPECT_EQ(restore->toolTip(), QStringLiteral("Maximize / Restore"));
    // Closing the maximised tile makes the last tile active, minimised as it is.
    ui_events::click(chart().toolButton(QStringLiteral("maximized.close")));
    settle();
    ASSERT_TRUE(tile(2)->isMinimized());
    EXPECT_EQ(chart().resolveActiveWindow(), tile(2));
    EXPECT_EQ(restore->toolTip(), QStringLiteral("Restore window"));
    ui_events::click(restore);
    settle();
    EXPECT_FALSE(tile(2)->isMinimized());
    EXPECT_EQ(restore->toolTip(), QStringLiteral("Maximize / Restore"));
}

TEST_F(HomeBoardEdgesTest, EveryTileMinimisedThenAnIntervalChangeOnOne)
{
    showPage();
    passAnimations();
    const QRectF second(tile(1)->position(), tile(1)->size());
    for (int i = 0; i < 4; ++i)
        ui_events::click(panel(i)->minimizeButton());
    settle();
    passAnimations();
    EXPECT_TRUE(board().emptyLabel()->isVisible());
    EXPECT_TRUE(board().paintOrder().isEmpty());
    EXPECT_TRUE(controller->activeChartWindowKey().isEmpty());
    ASSERT_EQ(chart().strip()->tabs().size(), 4);
    for (QToolButton *tab : chart().strip()->tabs())
        EXPECT_TRUE(tab->text().endsWith(QStringLiteral("⤢"))) << tab->text().toStdString();

    // A new interval gives a new tile on the board, where the old one stood, loaded and active.
    controller->changeChartInterval(QStringLiteral("1h"), tile(1));
    settle();
    const ChartTile hourly = tile(1);
    EXPECT_EQ(hourly->interval, QStringLiteral("1h"));
    EXPECT_FALSE(hourly->isMinimized());
    ASSERT_TRUE(loaded(hourly));
    passAnimations();
    EXPECT_EQ(QRectF(hourly->position(), hourly->size()), second);
    EXPECT_EQ(controller->activeChartWindowKey(), HomeController::chartWindowKey(*hourly));
    ASSERT_NE(panel(1), nullptr);
    EXPECT_TRUE(panel(1)->isVisible());
    EXPECT_EQ(panel(1)->chartState(), 2);
    EXPECT_EQ(board().paintOrder(), QList<ChartTilePanel *>{panel(1)});
    EXPECT_FALSE(board().emptyLabel()->isVisible());
    EXPECT_EQ(chart().strip()->tabs().at(1)->text(), QStringLiteral("ETHUSDT - H1"));
}

// States without a picture elsewhere: several tiles minimised in the strip,
// and a tile with its quick-trade panel hidden, in both languages.
TEST_F(HomeBoardEdgesTest, MinimisedTabsAndAHiddenQuickTradePanelPictures)
{
    const QString dir = pictureDir();
    for (const char *locale : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(locale);
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        ServiceLocator::instance().remove<HomeController>();
        showMainWindow();
        passAnimations();
        HomePage *home = window->findChild<HomePage *>();
        ASSERT_NE(home, nullptr);
        auto *chartArea = static_cast<ChartWidget *>(home->chartPane());
        ChartTilePanel *first = chartArea->board()->panelOf(HomeController::chartWindowKey(*tile(0)));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->chartView(), nullptr);
        const auto *shown = first->chartView()->findChild<QuickTradePanel *>();
        ASSERT_TRUE(shown && shown->isVisible());
        // The quick-trade toggle hides the panel at once, without waiting for the next price.
        tile(0)->quickTradeEnabled.set(false);
        settle();
        const auto *hidden = first->chartView()->findChild<QuickTradePanel *>();
        EXPECT_TRUE(!hidden || !hidden->isVisible());
        controller->minimizeChartWindow(tile(1));
        controller->minimizeChartWindow(tile(2));
        settle();
        passAnimations();
        EXPECT_TRUE(window->grab().save(
            dir + QStringLiteral("/main_window_home_strip_minimized_%1.png").arg(QLatin1String(locale))));
        EXPECT_TRUE(first->grab().save(
            dir + QStringLiteral("/home_tile_quick_trade_hidden_%1.png").arg(QLatin1String(locale))));
        window.reset();
    }
}

} // namespace

namespace {

using namespace home_test;
using namespace std::chrono_literals;

// A tile at its narrowest with a long futures title: the title and its
// contract tag give way (cut with an ellipsis), the window buttons stay inside.
TEST_F(HomePageHarness, ANarrowTileCutsItsTitleAndKeepsItsButtons)
{
    config->marketMode.set(QStringLiteral("Futures"));
    config->futuresChartSymbols.set({{{QStringLiteral("symbol"), QStringLiteral("1000SHIBUSDT")},
                                      {QStringLiteral("mode"), QStringLiteral("USDT")}}});
    showPage();
    clock->advance(400ms);
    settle();
    ASSERT_EQ(controller->chartWindows().size(), 1);
    const ChartTile tile = controller->chartWindows().first();
    ChartTilePanel *panel = board().panelOf(HomeController::chartWindowKey(*tile));
    ASSERT_NE(panel, nullptr);
    tile->size.set(QSizeF(280, 220));
    settle();
    ASSERT_EQ(panel->width(), 280);
    for (QToolButton *button :
         {panel->minimizeButton(), panel->maximizeButton(), panel->newWindowButton(), panel->closeButton()}) {
        const QRect box(button->mapTo(panel, QPoint(0, 0)), button->size());
        EXPECT_TRUE(panel->rect().contains(box)) << box.x() << "+" << box.width();
    }
    EXPECT_TRUE(panel->rect()
                    .adjusted(0, 0, -10, 0)
                    .contains(QRect(panel->closeButton()->mapTo(panel, QPoint(0, 0)), panel->closeButton()->size())));
    QStringList texts;
    for (const QLabel *label : panel->header()->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.filter(QStringLiteral("1000SH")).value(0).endsWith(QStringLiteral("…")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(page->grab().save(pictureDir() + QStringLiteral("/home_tile_narrow_futures_en_US.png")));
    // Wide again: the whole title and its tag.
    tile->size.set(QSizeF(560, 360));
    settle();
    texts.clear();
    for (const QLabel *label : panel->header()->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("1000SHIBUSDT"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Perpetual"))) << texts.join(QLatin1Char('|')).toStdString();
}

} // namespace
