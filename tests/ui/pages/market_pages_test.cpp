#include "core/accounts/auth_service.h"
#include "core/net/kline_ping_service.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/pages/market_test_support.h"
#include "tests/ui/windowing/window_test_support.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/input_widget.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/home/widgets/market_price_category_row.h"
#include "ui/pages/home/widgets/market_price_header.h"
#include "ui/pages/home/widgets/market_price_widget.h"
#include "ui/pages/home/widgets/quote_item_view.h"
#include "ui/pages/market_trade/market_trade_page.h"
#include "ui/pages/market_trade/widgets/grid_widget.h"
#include "ui/pages/market_trade/widgets/list_widget.h"
#include "ui/pages/market_trade/widgets/market_trade_symbol_nav.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/market_window_openers.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>

namespace {

using namespace market_test;
using namespace std::chrono_literals;
using MarketPriceRules::SortField;
using MarketPriceRules::SortOrder;
using testing_support::runTask;
using testing_support::waitUntil;

void settle()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

// Types into a field key by key, as a user does.
void typeText(QWidget *field, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
    }
}

void clearText(QLineEdit *field)
{
    field->selectAll();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
}

// A press (or double-click) on item `index` of a view, at `x` inside the item.
void pressItem(QuoteItemView *view, int index, double x, Qt::MouseButton button = Qt::LeftButton,
               QEvent::Type type = QEvent::MouseButtonPress)
{
    const QRectF rect = view->itemRect(index);
    const QPoint point(int(rect.left() + x), int(rect.center().y()));
    ui_events::mouse(view->viewport(), type, point, button, button);
    if (type == QEvent::MouseButtonPress)
        ui_events::release(view->viewport(), point, button);
}

int indexOf(const QList<SymbolModel> &rows, const QString &symbol)
{
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).symbol == symbol)
            return i;
    return -1;
}

class MarketPagesTest : public MarketHarness {
protected:
    void SetUp() override
    {
        MarketHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        locator.put<CommandService>(std::make_unique<CommandService>());
        locator.put<ShortcutService>(std::make_unique<ShortcutService>());
        registerWindowShortcuts();
        MarketPriceShortcutBridge::setHandlers({});
    }
    void TearDown() override
    {
        MarketPriceShortcutBridge::setHandlers({});
        panel.reset();
        page.reset();
        homePage.reset();
        MarketHarness::TearDown();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }

    MarketPriceWidget &showPanel(QSize size = QSize(340, 560))
    {
        panel = std::make_unique<MarketPriceWidget>();
        panel->resize(size);
        panel->show();
        EXPECT_TRUE(waitUntil([this] { return !panel->isLoading() && tickersArrived(); }));
        settle();
        return *panel;
    }

    MarketTradePage &showPage(QSize size = QSize(1180, 640))
    {
        trade = &ServiceLocator::instance().put<MarketTradeController>(std::make_unique<MarketTradeController>());
        page = std::make_unique<MarketTradePage>();
        page->resize(size);
        page->show();
        ServiceLocator::instance().notifyFrameDrawn();
        EXPECT_TRUE(waitUntil([this] { return !trade->isLoading() && page->contentView() && tickersArrived(); }));
        settle();
        return *page;
    }

    QStringList panelSymbols() const { return symbolsOf(panel->rows()); }

    void picture(QWidget *widget, const QString &name)
    {
        settle();
        const QString locale = Translation::currentLocale().value_or(QStringLiteral("en_US"));
        EXPECT_TRUE(widget->grab().save(pictureDir() + QStringLiteral("/%1_%2.png").arg(name, locale)));
    }

    std::unique_ptr<MarketPriceWidget> panel;
    std::unique_ptr<MarketTradePage> page;
    std::unique_ptr<HomePage> homePage;
    MarketTradeController *trade = nullptr;
};

TEST_F(MarketPagesTest, QuotesPanelListsACategoryAndSearchesAcrossAll)
{
    MarketPriceWidget &quotes = showPanel();
    EXPECT_EQ(quotes.categories(), (QStringList{"watchlist_label", "USDT", "USDC", "BTC"}));
    // The first real category, price highest first; a pair without ticker
    // sorts as 0.
    EXPECT_EQ(quotes.activeCategoryIndex(), 1);
    EXPECT_EQ(panelSymbols(),
              (QStringList{"BTCUSDT", "ETHUSDT", "SOLUSDT", "XRPUSDT", "DOGEUSDT", "SHIBUSDT", "NEWUSDT"}));

    MarketPriceCategoryRow *tabs = quotes.categoryRow();
    ui_events::click(tabs, tabs->tabRect(3).center().toPoint());
    EXPECT_EQ(panelSymbols(), (QStringList{"ETHBTC", "BNBBTC"}));
    EXPECT_EQ(tabs->activeIndex(), 3);

    typeText(quotes.searchField()->lineEdit(), QStringLiteral("eth"));
    EXPECT_EQ(panelSymbols(), (QStringList{"ETHUSDT", "ETHBTC"}));
    clearText(quotes.searchField()->lineEdit());
    EXPECT_EQ(panelSymbols(), (QStringList{"ETHBTC", "BNBBTC"}));

    // The empty watchlist tab lists nothing.
    ui_events::click(tabs, tabs->tabRect(0).center().toPoint());
    EXPECT_TRUE(panelSymbols().isEmpty());
}

TEST_F(MarketPagesTest, QuotesPanelTitlesCycleTheSort)
{
    MarketPriceWidget &quotes = showPanel();
    MarketPriceHeader *header = quotes.header();
    auto clickTitle = [&](SortField field) { ui_events::click(header, header->titleRect(field).center().toPoint()); };

    // Price descending at first: the next click ends the sort (market order).
    clickTitle(SortField::price);
    EXPECT_EQ(quotes.sortState().order, SortOrder::none);
    EXPECT_EQ(panelSymbols(),
              (QStringList{"BTCUSDT", "ETHUSDT", "SOLUSDT", "XRPUSDT", "DOGEUSDT", "SHIBUSDT", "NEWUSDT"}));
    clickTitle(SortField::price);
    EXPECT_EQ(panelSymbols().first(), QStringLiteral("NEWUSDT"));
    EXPECT_EQ(panelSymbols().at(1), QStringLiteral("SHIBUSDT"));
    clickTitle(SortField::price);
    EXPECT_EQ(panelSymbols().first(), QStringLiteral("BTCUSDT"));

    clickTitle(SortField::change);
    EXPECT_EQ(quotes.sortState(), (MarketPriceRules::SortState{SortField::change, SortOrder::asc}));
    EXPECT_EQ(panelSymbols().first(), QStringLiteral("ETHUSDT"));
    clickTitle(SortField::pair);
    EXPECT_EQ(panelSymbols().first(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(panelSymbols().last(), QStringLiteral("XRPUSDT"));
}

TEST_F(MarketPagesTest, QuotesPanelStarWritesAndDeletesTheFavoritesRow)
{
    MarketPriceWidget &quotes = showPanel();
    const int sol = indexOf(quotes.rows(), QStringLiteral("SOLUSDT"));
    pressItem(quotes.rowView(), sol, MarketPriceWidget::starCenterX());
    ASSERT_TRUE(waitUntil([&] { return quotes.favoriteSymbols().contains(QStringLiteral("SOLUSDT")); }));
    EXPECT_EQ(favoriteRows(), QStringList{"SOLUSDT/Spot"});
    EXPECT_EQ(quotes.selectedSymbolKey(), QStringLiteral("SOLUSDT"));

    ui_events::click(quotes.categoryRow(), quotes.categoryRow()->tabRect(0).center().toPoint());
    EXPECT_EQ(panelSymbols(), QStringList{"SOLUSDT"});
    picture(&quotes, QStringLiteral("quotes_panel_watchlist"));

    // The command toggles the row pressed last.
    ASSERT_TRUE(MarketPriceShortcutBridge::canExecute(QStringLiteral("market_price.favorite.toggle")));
    runTask(MarketPriceShortcutBridge::execute(QStringLiteral("market_price.favorite.toggle")));
    EXPECT_TRUE(favoriteRows().isEmpty());
    EXPECT_TRUE(panelSymbols().isEmpty());

    // A press elsewhere than the star selects without toggling.
    ui_events::click(quotes.categoryRow(), quotes.categoryRow()->tabRect(1).center().toPoint());
    pressItem(quotes.rowView(), 0, 120);
    settle();
    EXPECT_TRUE(favoriteRows().isEmpty());
    EXPECT_EQ(quotes.selectedSymbolKey(), QStringLiteral("BTCUSDT"));
}

TEST_F(MarketPagesTest, QuotesPanelCommandsAndMenuActOnThePressedRow)
{
    MarketPriceWidget &quotes = showPanel();
    for (const char *id : {"market_price.chart.open", "market_price.sort.volume"})
        EXPECT_FALSE(MarketPriceShortcutBridge::canExecute(QString::fromLatin1(id)));
    const int eth = indexOf(quotes.rows(), QStringLiteral("ETHUSDT"));
    pressItem(quotes.rowView(), eth, 200, Qt::RightButton);
    clock->advance(50ms);
    ASSERT_TRUE(waitUntil([&] { return quotes.contextMenuHost()->isMenuOpen(); }));
    EXPECT_EQ(quotes.selectedSymbolKey(), QStringLiteral("ETHUSDT"));
    picture(&quotes, QStringLiteral("quotes_panel_menu"));

    runTask(MarketPriceShortcutBridge::execute(QStringLiteral("market_price.sort.volume")));
    EXPECT_FALSE(quotes.contextMenuHost()->isMenuOpen());
    EXPECT_EQ(quotes.sortState(), (MarketPriceRules::SortState{SortField::volume, SortOrder::asc}));
    runTask(MarketPriceShortcutBridge::execute(QStringLiteral("market_price.sort.volume")));
    EXPECT_EQ(quotes.sortState().order, SortOrder::desc);
    EXPECT_EQ(panelSymbols().first(), QStringLiteral("BTCUSDT"));

    // No window manager here: the depth command fails with the reason.
    try {
        runTask(MarketPriceShortcutBridge::execute(QStringLiteral("market_price.depth.open")));
        ADD_FAILURE() << "the depth window opened without a window manager";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), i18n(QStringLiteral("depth_window_manager_not_registered")));
    }
}

TEST_F(MarketPagesTest, DoubleClickOnAQuoteOpensAHomeTile)
{
    auto &locator = ServiceLocator::instance();
    locator.put<AuthService>(std::make_unique<AuthService>(
        AuthServiceOptions{std::make_shared<MemorySecretStore>(), dir.path() + QStringLiteral("/settings.ini")}));
    locator.put<KlinePingService>(std::make_unique<KlinePingService>());
    startController();
    homePage = std::make_unique<HomePage>();
    homePage->resize(1400, 860);
    homePage->show();
    locator.notifyFrameDrawn();
    auto *quotes = homePage->marketPane()->findChild<MarketPriceWidget *>();
    ASSERT_NE(quotes, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !quotes->isLoading() && tickersArrived(); }));
    settle();

    ui_events::click(quotes->categoryRow(), quotes->categoryRow()->tabRect(2).center().toPoint());
    ASSERT_EQ(symbolsOf(quotes->rows()), QStringList{"BTCUSDC"});
    pressItem(quotes->rowView(), 0, 120, Qt::LeftButton, QEvent::MouseButtonDblClick);
    bool opened = false;
    for (const ChartTile &tile : controller->chartWindows())
        opened = opened || (tile->symbol == u"BTCUSDC" && tile->type == u"Spot" && tile->suffix == u"USDC");
    EXPECT_TRUE(opened);
}

TEST_F(MarketPagesTest, MarketTradePageSwitchesViewsAndSortsByColumn)
{
    MarketTradePage &market = showPage();
    auto *grid = qobject_cast<market_trade::GridWidget *>(market.contentView());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->itemView()->itemLayout().columns,
              market_trade::GridWidget::columnCount(grid->itemView()->viewport()->width()));

    ui_events::click(market.viewModeButton(MarketTradeViewMode::list));
    auto *list = qobject_cast<market_trade::ListWidget *>(market.contentView());
    ASSERT_NE(list, nullptr);
    const QStringList byTurnover{"BTCUSDT", "ETHUSDT", "SOLUSDT", "XRPUSDT", "DOGEUSDT", "SHIBUSDT", "NEWUSDT"};
    EXPECT_EQ(symbolsOf(list->rows()), byTurnover);

    auto clickColumn = [&](MarketTradeSortField field) {
        ui_events::click(list->header(), list->columnRect(field, list->header()->width()).center().toPoint());
    };
    clickColumn(MarketTradeSortField::price);
    EXPECT_EQ(symbolsOf(list->rows()).first(), QStringLiteral("NEWUSDT"));
    EXPECT_EQ(symbolsOf(list->rows()).at(1), QStringLiteral("SHIBUSDT"));
    clickColumn(MarketTradeSortField::price);
    EXPECT_EQ(symbolsOf(list->rows()).first(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(symbolsOf(list->rows()).last(), QStringLiteral("NEWUSDT"));
    clickColumn(MarketTradeSortField::price);
    EXPECT_EQ(symbolsOf(list->rows()), byTurnover);
    clickColumn(MarketTradeSortField::change);
    EXPECT_EQ(symbolsOf(list->rows()).first(), QStringLiteral("ETHUSDT"));

    // The keyword, chips and sort survive a view switch.
    ui_events::click(market.symbolNav(), market.symbolNav()->chipRect(3).center().toPoint());
    EXPECT_EQ(symbolsOf(list->rows()), (QStringList{"BNBBTC", "ETHBTC"}));
    ui_events::click(market.viewModeButton(MarketTradeViewMode::grid));
    grid = qobject_cast<market_trade::GridWidget *>(market.contentView());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(symbolsOf(grid->rows()), (QStringList{"BNBBTC", "ETHBTC"}));

    // An empty watchlist shows "No data".
    ui_events::click(market.symbolNav(), market.symbolNav()->chipRect(0).center().toPoint());
    EXPECT_TRUE(grid->rows().isEmpty());
}

TEST_F(MarketPagesTest, MarketTradeStarAndCommandsFollowThePressedRow)
{
    MarketTradePage &market = showPage();
    ui_events::click(market.viewModeButton(MarketTradeViewMode::list));
    auto *list = qobject_cast<market_trade::ListWidget *>(market.contentView());
    ASSERT_NE(list, nullptr);
    pressItem(list->itemView(), 1, market_trade::ListWidget::kStarCenterX);
    ASSERT_TRUE(waitUntil([&] { return trade->isFavorite(list->rows().at(1)); }));
    EXPECT_EQ(favoriteRows(), QStringList{"ETHUSDT/Spot"});
    // A table row serves every market command but the watchlist toggle.
    EXPECT_TRUE(MarketPriceShortcutBridge::canExecute(QStringLiteral("market_price.chart.open")));
    EXPECT_FALSE(MarketPriceShortcutBridge::canExecute(QStringLiteral("market_price.favorite.toggle")));
    runTask(MarketPriceShortcutBridge::execute(QStringLiteral("market_price.sort.volume")));
    EXPECT_EQ(trade->sortField(), MarketTradeSortField::quoteVolume);
    EXPECT_EQ(symbolsOf(list->rows()).first(), QStringLiteral("NEWUSDT"));

    pressItem(list->itemView(), indexOf(list->rows(), QStringLiteral("ETHUSDT")),
              market_trade::ListWidget::kStarCenterX);
    ASSERT_TRUE(waitUntil([&] { return favoriteRows().isEmpty(); }));

    // The grid's card star does the same.
    ui_events::click(market.viewModeButton(MarketTradeViewMode::grid));
    auto *grid = qobject_cast<market_trade::GridWidget *>(market.contentView());
    ASSERT_NE(grid, nullptr);
    const QRectF card = grid->itemView()->itemRect(0);
    const QPointF star = market_trade::GridWidget::starRect(card.width()).center();
    ui_events::click(grid->itemView()->viewport(), (card.topLeft() + star).toPoint());
    ASSERT_TRUE(waitUntil([&] { return favoriteRows() == QStringList{"NEWUSDT/Spot"}; }));

    // A right-click opens the card's menu; its chart entry needs a window manager.
    // The card view must be on screen before its menu can open; the menu's
    // delay runs on the fake clock, possibly armed only after the press was
    // delivered. A press the loaded machine lost is pressed again.
    ASSERT_TRUE(waitUntil([&] { return grid->contextMenuHost()->isVisible(); }));
    bool menuOpen = false;
    for (int attempt = 0; attempt < 3 && !menuOpen; ++attempt) {
        pressItem(grid->itemView(), 0, 30, Qt::RightButton);
        menuOpen = waitUntil(
            [&] {
                clock->advance(50ms);
                return grid->contextMenuHost()->isMenuOpen();
            },
            3s);
    }
    ASSERT_TRUE(menuOpen);
    picture(&market, QStringLiteral("market_trade_grid_menu"));
    EXPECT_THROW(runTask(MarketPriceShortcutBridge::execute(QStringLiteral("market_price.chart.open"))), AppError);
    EXPECT_FALSE(grid->contextMenuHost()->isMenuOpen());
}

TEST_F(MarketPagesTest, WindowOpenersRefuseMissingFields)
{
    ChartWindowOpenArgs args;
    args.symbol = QStringLiteral("BTCUSDT");
    args.type = QStringLiteral("Spot");
    try {
        runTask(MarketWindowOpeners::openChartWindow(args, std::nullopt));
        ADD_FAILURE();
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), i18n(QStringLiteral("chart_window_manager_not_registered")));
    }
}

TEST_F(MarketPagesTest, FuturesQuotesShowTheirContractsByMarginFamily)
{
    QList<ChangeSet> rows;
    for (const auto &[symbol, prefix, suffix] :
         {std::tuple{"BTCUSDT", "BTC", "USDT"}, std::tuple{"ETHUSDT", "ETH", "USDT"},
          std::tuple{"BTCUSDC", "BTC", "USDC"}}) {
        ChangeSet row = catalogRow(QString::fromLatin1(symbol), QString::fromLatin1(prefix),
                                   QString::fromLatin1(suffix));
        row.set(QStringLiteral("type"), QStringLiteral("Futures"))
            .set(QStringLiteral("mode"), QString::fromLatin1(suffix));
        rows << row;
    }
    runTask(
        database->replaceSymbols(rows, QStringLiteral("Binance"), QStringLiteral("Futures"), QStringLiteral("USDT")));
    rest.route("GET", QStringLiteral("/fapi/v1/ticker/24hr"),
               ScriptedHttpReply::json(spotTickerReply({"BTCUSDT", "ETHUSDT", "BTCUSDC"})));
    config->marketMode.set(QStringLiteral("Futures"));

    MarketPriceWidget &quotes = showPanel(QSize(340, 300));
    EXPECT_EQ(quotes.categories(), (QStringList{"watchlist_label", "USDT", "USDC"}));
    EXPECT_EQ(panelSymbols(), (QStringList{"BTCUSDT", "ETHUSDT"}));
    picture(&quotes, QStringLiteral("quotes_panel_futures"));
    ui_events::click(quotes.categoryRow(), quotes.categoryRow()->tabRect(2).center().toPoint());
    EXPECT_EQ(panelSymbols(), QStringList{"BTCUSDC"});
}

TEST_F(MarketPagesTest, CardCommandsOpenOneDepthWindowPerSymbolAndAChartWindowEachTime)
{
    AppWindowCommandBus bus;
    AppWindowSceneFactory factory;
    auto platform = std::make_shared<window_testing::FakePlatform>();
    auto &manager = ServiceLocator::instance().put<AppWindowManagerService>(
        std::make_unique<AppWindowManagerService>(bus, factory, platform));
    manager.syncPlatformViews(platform->views());
    auto runCommand = [&](const char *id) {
        auto task = MarketPriceShortcutBridge::execute(QString::fromLatin1(id));
        clock->advance(50ms);
        runTask(std::move(task));
    };

    MarketTradePage &market = showPage();
    auto *grid = qobject_cast<market_trade::GridWidget *>(market.contentView());
    ASSERT_NE(grid, nullptr);
    pressItem(grid->itemView(), 0, 40); // BTCUSDT, the highest turnover
    runCommand("market_price.depth.open");
    runCommand("market_price.depth.open");
    runCommand("market_price.chart.open");
    runCommand("market_price.chart.open");

    QList<AppWindowEntry> depth;
    QList<AppWindowEntry> charts;
    for (const AppWindowEntry &entry : manager.windows()) {
        if (entry.scene() == AppWindowSceneType::Depth)
            depth << entry;
        if (entry.scene() == AppWindowSceneType::Chart)
            charts << entry;
    }
    ASSERT_EQ(depth.size(), 1); // the second request focused the first window
    EXPECT_EQ(depth[0].singletonKey(), QStringLiteral("depth_BTCUSDT_Spot"));
    EXPECT_EQ(depth[0].title(), QStringLiteral("Trading depth"));
    EXPECT_EQ(depth[0].arguments().value(QStringLiteral("symbol")).toString(), QStringLiteral("BTCUSDT"));
    EXPECT_FALSE(depth[0].parentWindowId().has_value());
    ASSERT_EQ(charts.size(), 2);
    EXPECT_EQ(charts[0].title(), QStringLiteral("BTCUSDT · M15"));
    EXPECT_EQ(charts[0].parentWindowId(), QStringLiteral("main_window"));
    EXPECT_EQ(charts[0].arguments().value(QStringLiteral("interval")).toString(), QStringLiteral("15m"));
    EXPECT_EQ(charts[0].arguments().value(QStringLiteral("prefix")).toString(), QStringLiteral("BTC"));
    EXPECT_EQ(charts[0].arguments().value(QStringLiteral("mode")).toString(),
              QStringLiteral("Spot"));                                        // the catalog's mode
    EXPECT_TRUE(depth[0].arguments().value(QStringLiteral("mode")).isNull()); // none for spot
    page.reset();
    ServiceLocator::instance().remove<AppWindowManagerService>(QString(), true);
}

// Pictures of the quotes panel and the market-trade table and grid in both languages.
TEST_F(MarketPagesTest, Pictures)
{
    for (const char *locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        MarketPriceWidget &quotes = showPanel(QSize(340, 420));
        pressItem(quotes.rowView(), 1, 120);
        picture(&quotes, QStringLiteral("quotes_panel"));

        MarketTradePage &market = showPage(QSize(1180, 520));
        picture(&market, QStringLiteral("market_trade_grid"));
        ui_events::click(market.viewModeButton(MarketTradeViewMode::list));
        picture(&market, QStringLiteral("market_trade_table"));
        trade->setViewMode(MarketTradeViewMode::grid);
        panel.reset();
        page.reset();
        ServiceLocator::instance().remove<MarketTradeController>(QString(), true);
    }
}

} // namespace
