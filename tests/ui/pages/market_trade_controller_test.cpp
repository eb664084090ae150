#include "tests/ui/pages/market_test_support.h"
#include "ui/pages/home/widgets/market_price_rules.h"
#include "ui/pages/market_trade/market_trade_controller.h"
#include "ui/pages/market_trade/widgets/grid_widget.h"

#include <QSemaphore>
#include <gtest/gtest.h>

namespace {

using namespace market_test;
using testing_support::runTask;
using testing_support::waitUntil;

SymbolModel quote(const QString &symbol, std::optional<double> price, std::optional<double> change,
                  std::optional<double> turnover = std::nullopt)
{
    SymbolModel model;
    model.symbol = symbol;
    model.latestPrice = price;
    model.priceChangePercent = change;
    model.quoteVolume = turnover;
    return model;
}

SymbolModel withParts(SymbolModel model, const QString &prefix, const QString &suffix, std::optional<QString> mode = {})
{
    model.prefix = prefix;
    model.suffix = suffix;
    model.mode = std::move(mode);
    return model;
}

// ---- Cell texts of the market-trade table and cards ----

TEST(MarketTradeCellTexts, ChangePriceAndTurnoverTexts)
{
    struct Case {
        std::optional<double> price;
        std::optional<double> change;
        const char *changeText;
        const char *amount;
        const char *amountPercent;
        const char *priceText;
    };
    const Case cases[] = {
        {110, 10, "+10%", "+10", "+10(10%)", "110"},
        {99, -1, "-1%", "-1", "-1(-1%)", "99"},
        {27123.45, 0, "+0%", "+0", "+0(0%)", "27123.45"},
        {0.00000001, 2.5, "+2.5%", "+0", "+0(2.5%)", "0"},
        {100, -100, "-100%", "--", "--", "100"},            // the price a day ago cannot be known
        {std::nullopt, 3.125, "+3.125%", "--", "--", "--"}, // no price yet
        {64000.5, std::nullopt, "--", "--", "--", "64000.5"},
    };
    for (const Case &c : cases) {
        const SymbolModel model = quote(QStringLiteral("BTCUSDT"), c.price, c.change);
        SCOPED_TRACE(c.amountPercent);
        EXPECT_EQ(MarketTradeController::buildChangeText(model), QString::fromLatin1(c.changeText));
        EXPECT_EQ(MarketTradeController::buildChangeAmountText(model), QString::fromLatin1(c.amount));
        EXPECT_EQ(MarketTradeController::buildChangeAmountPercentText(model), QString::fromLatin1(c.amountPercent));
        EXPECT_EQ(MarketTradeController::buildPriceText(model), QString::fromLatin1(c.priceText));
    }

    SymbolModel volumes;
    volumes.quoteVolume = 1234567;
    volumes.volume = 0;
    EXPECT_EQ(MarketTradeController::buildQuoteVolumeText(volumes), QStringLiteral("1.23M"));
    EXPECT_EQ(MarketTradeController::buildVolumeText(volumes), QStringLiteral("--"));
    volumes.quoteVolume = 0;
    EXPECT_EQ(MarketTradeController::buildQuoteVolumeText(volumes), QStringLiteral("--"));
    volumes.volume = 3210000000;
    EXPECT_EQ(MarketTradeController::buildVolumeText(volumes), QStringLiteral("3.21B"));
    EXPECT_EQ(MarketTradeController::buildHighPriceText(volumes), QStringLiteral("--"));

    // Rounding to zero never leaves a lone minus sign.
    EXPECT_EQ(MarketTradeController::formatNumber(-0.0000001), QStringLiteral("0"));
    EXPECT_EQ(MarketTradeController::formatNumber(100), QStringLiteral("100"));
}

TEST(MarketTradeCellTexts, SymbolKeysPairsAndModeLookup)
{
    const SymbolModel bare = withParts(quote(QString(), 1, 1), QStringLiteral(" eth "), QStringLiteral("usdt"));
    EXPECT_EQ(MarketTradeController::resolveSymbolKey(bare), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(MarketTradeController::buildSymbolPair(withParts(quote(QString(), 1, 1), "ETH", "USDT")),
              QStringLiteral("ETHUSDT"));
    EXPECT_EQ(MarketTradeController::buildSymbolPair(quote(QStringLiteral(" btc-usdt-swap "), 1, 1)),
              QStringLiteral("BTCUSDT"));
    for (const char *text : {"USDT-M", "usdt", "USDT margined"})
        EXPECT_EQ(MarketTradeController::modeLookupKey(QString::fromLatin1(text)), QStringLiteral("USDT"));
    EXPECT_EQ(MarketTradeController::modeLookupKey(QStringLiteral("COIN-M")), QStringLiteral("COIN"));
    EXPECT_EQ(MarketTradeController::modeLookupKey(QStringLiteral("  ")), QString());
}

TEST(MarketTradeCards, ColumnsAndColoursFollowWidthAndChange)
{
    EXPECT_EQ(market_trade::GridWidget::columnCount(600), 5);
    EXPECT_EQ(market_trade::GridWidget::columnCount(1000), 9);
    EXPECT_EQ(market_trade::GridWidget::columnCount(100), 1);
    EXPECT_EQ(market_trade::GridWidget::columnCount(0), 1);

    const struct {
        std::optional<double> change;
        QRgb colour;
    } cases[] = {{0, 0xFF56B37B},    {0.5, 0xFF56B37B}, {0.51, 0xFF65B986}, {3, 0xFF45BB73},    {3.01, 0xFF319658},
                 {-0.5, 0xFFEA5351}, {-1, 0xFFDD3937},  {-3, 0xFFED201D},   {-3.01, 0xFFC60502}};
    for (const auto &c : cases)
        EXPECT_EQ(market_trade::GridWidget::resolveItemBackgroundColor(quote("X", 1, c.change)).rgba(), c.colour)
            << *c.change;
    const QColor missing = market_trade::GridWidget::resolveItemBackgroundColor(quote("X", 1, std::nullopt));
    EXPECT_EQ(missing.rgb(), QColor::fromRgba(0xFF303030).rgb());
    EXPECT_NEAR(missing.alphaF(), 0.45, 0.01);
}

// ---- The home quotes panel's rules ----

TEST(MarketPriceRulesTest, PriceAndChangeTexts)
{
    using namespace MarketPriceRules;
    EXPECT_EQ(formatLatestPrice(0.00012345), QStringLiteral("0.00012345"));
    EXPECT_EQ(formatLatestPrice(100), QStringLiteral("100.00"));
    EXPECT_EQ(formatLatestPrice(1e-7), QStringLiteral("0.00000010"));
    EXPECT_EQ(formatLatestPrice(12345.5), QStringLiteral("12345.50"));
    EXPECT_EQ(formatLatestPrice(0.00001234), QStringLiteral("0.00001234"));
    EXPECT_EQ(formatLatestPrice(-2.5), QStringLiteral("-2.50"));

    EXPECT_EQ(changeText(quote("A", 10, 0)), QStringLiteral("+0%"));
    EXPECT_EQ(changeText(quote("A", 10, -12345.6789)), QStringLiteral("-12,345.679%"));
    EXPECT_EQ(changeText(quote("A", std::nullopt, 2)), QStringLiteral("--"));
    EXPECT_EQ(priceText(quote("A", 10, std::nullopt)), QStringLiteral("--"));
    EXPECT_FALSE(hasData(quote("A", 10, std::nullopt)));

    EXPECT_EQ(buildPairText(withParts(quote("x", 1, 1), " eth", "usdt ")), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(buildPairText(quote(" btc-usdt-swap ", 1, 1)), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(buildPairText(quote(QString(), 1, 1)), QStringLiteral("--"));
}

TEST(MarketPriceRulesTest, SortCyclesOfTitlesAndMenus)
{
    using namespace MarketPriceRules;
    SortState sort; // price descending at first
    EXPECT_EQ(sort, (SortState{SortField::price, SortOrder::desc}));
    sort = sort.toggled(SortField::change);
    EXPECT_EQ(sort, (SortState{SortField::change, SortOrder::asc}));
    sort = sort.toggled(SortField::change);
    EXPECT_EQ(sort.order, SortOrder::desc);
    sort = sort.toggled(SortField::change);
    EXPECT_EQ(sort.order, SortOrder::none);
    EXPECT_FALSE(sort.isActive(SortField::change));
    // The menu only flips an active field, else starts ascending.
    sort = sort.toggledFromMenu(SortField::change);
    EXPECT_EQ(sort, (SortState{SortField::change, SortOrder::asc}));
    sort = sort.toggledFromMenu(SortField::change);
    EXPECT_EQ(sort.order, SortOrder::desc);
    sort = sort.toggledFromMenu(SortField::change);
    EXPECT_EQ(sort.order, SortOrder::asc);
    sort = sort.toggledFromMenu(SortField::volume);
    EXPECT_EQ(sort, (SortState{SortField::volume, SortOrder::asc}));
}

TEST(MarketPriceRulesTest, FuturesPerpetualsComeFirstInBothPriceOrders)
{
    using namespace MarketPriceRules;
    const QList<SymbolModel> market = {
        quote("BTCUSD_250926", 70000, 1), quote("ETHUSDT", 3000, 1),  quote("BTCUSD_PERP", 65000, 1),
        quote("ETHUSD_251226", 3100, 1),  quote("BTCUSDT", 64000, 1), quote("SOLUSDT", std::nullopt, 1),
    };
    QList<SymbolModel> rows = market;
    sortData(rows, {SortField::price, SortOrder::asc}, true);
    EXPECT_EQ(symbolsOf(rows),
              (QStringList{"SOLUSDT", "ETHUSDT", "BTCUSDT", "BTCUSD_PERP", "ETHUSD_251226", "BTCUSD_250926"}));
    rows = market;
    sortData(rows, {SortField::price, SortOrder::desc}, true);
    EXPECT_EQ(symbolsOf(rows),
              (QStringList{"BTCUSD_PERP", "BTCUSDT", "ETHUSDT", "SOLUSDT", "BTCUSD_250926", "ETHUSD_251226"}));
    // Spot mode, and other fields, sort by value alone.
    rows = market;
    sortData(rows, {SortField::price, SortOrder::desc}, false);
    EXPECT_EQ(rows.first().symbol, QStringLiteral("BTCUSD_250926"));
    rows = market;
    sortData(rows, {SortField::price, SortOrder::none}, true);
    EXPECT_EQ(symbolsOf(rows), symbolsOf(market));

    EXPECT_TRUE(isPerpetualSymbol(quote("BTCUSD_perp", 1, 1)));
    EXPECT_FALSE(isPerpetualSymbol(quote("BTCUSD_250926", 1, 1)));
    EXPECT_FALSE(isPerpetualSymbol(quote("", 1, 1)));
}

TEST(MarketPriceRulesTest, CategoriesAndRowsToShow)
{
    using namespace MarketPriceRules;
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("Q%1").arg(i);
    EXPECT_EQ(navList(ten).size(), 9);
    EXPECT_EQ(navList(ten).first(), kWatchlist);
    EXPECT_EQ(navList({}), QStringList{kWatchlist});

    const QList<SymbolModel> market = {
        withParts(quote("BTCUSDT", 1, 1), "BTC", "USDT", QStringLiteral("USDT")),
        withParts(quote("ETHBTC", 2, 1), "ETH", "BTC"),
        withParts(quote("BTCUSD_PERP", 3, 1), "BTC", "USD", QStringLiteral("COIN")),
    };
    const SortState unsorted{SortField::price, SortOrder::none};
    Filter filter;
    // Only the watchlist tab: it lists every symbol.
    filter.categories = {kWatchlist};
    filter.activeIndex = 0;
    EXPECT_EQ(dataList(market, filter, unsorted).size(), 3);
    // A keyword ignores the tab and matches symbol, prefix or suffix.
    filter.categories = {kWatchlist, QStringLiteral("USDT"), QStringLiteral("BTC")};
    filter.activeIndex = 1;
    filter.keyword = QStringLiteral(" btc ");
    EXPECT_EQ(dataList(market, filter, unsorted).size(), 3);
    filter.keyword.clear();
    EXPECT_EQ(symbolsOf(dataList(market, filter, unsorted)), QStringList{"BTCUSDT"});
    filter.activeIndex = 99; // clamped to the last tab
    EXPECT_EQ(symbolsOf(dataList(market, filter, unsorted)), QStringList{"ETHBTC"});
    filter.activeIndex = 0;
    filter.favorites = {QStringLiteral("ETHBTC")};
    EXPECT_EQ(symbolsOf(dataList(market, filter, unsorted)), QStringList{"ETHBTC"});
    // Futures: "COIN-M" selects the contracts of mode COIN.
    filter.futures = true;
    filter.categories = {kWatchlist, QStringLiteral("USDT-M"), QStringLiteral("COIN-M")};
    filter.activeIndex = 2;
    EXPECT_EQ(symbolsOf(dataList(market, filter, unsorted)), QStringList{"BTCUSD_PERP"});
}

// ---- The controller over the real services ----

class MarketTradeControllerTest : public MarketHarness {
protected:
    void SetUp() override
    {
        MarketHarness::SetUp();
        controller = &ServiceLocator::instance().put<MarketTradeController>(std::make_unique<MarketTradeController>());
    }
    MarketTradeController *controller = nullptr;
};

TEST_F(MarketTradeControllerTest, OnlyTheNewestLoadClearsTheLoadingFlag)
{
    // A controller of its own: no market-mode or data-source worker starts
    // a third load. The database's one worker is held while both loads
    // start, so they overlap.
    auto own = std::make_unique<MarketTradeController>();
    MarketTradeController *controller = own.get();
    QSemaphore gate;
    auto held = database->database().run<bool>(std::function<bool(SqliteDatabase &)>([&gate](SqliteDatabase &) {
        gate.acquire();
        return true;
    }));
    // Completions of the two may come in either order: while the newer load
    // runs the flag stays set, and it goes with the newer load's end.
    bool secondEnded = false;
    bool loadingWhenFirstEnded = false;
    bool loadingWhenSecondEnded = true;
    auto first = [](MarketTradeController *c, bool *flag, const bool *secondDone) -> QCoro::Task<> {
        co_await c->loadMarketQuoteData();
        *flag = c->isLoading() || *secondDone;
    }(controller, &loadingWhenFirstEnded, &secondEnded);
    auto second = [](MarketTradeController *c, bool *flag, bool *done) -> QCoro::Task<> {
        co_await c->loadMarketQuoteData();
        *flag = c->isLoading();
        *done = true;
    }(controller, &loadingWhenSecondEnded, &secondEnded);
    EXPECT_TRUE(controller->isLoading());
    gate.release();
    runTask(std::move(held));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_TRUE(loadingWhenFirstEnded);
    EXPECT_FALSE(loadingWhenSecondEnded);
    EXPECT_FALSE(controller->isLoading());

    // Categories from the catalog's suffixes in the exchange's order, the
    // first real one selected.
    EXPECT_EQ(controller->symbolNavTabs(), (QStringList{"watchlist_label", "USDT", "USDC", "BTC"}));
    EXPECT_EQ(controller->activeNavIndex(), 1);

    // A failing load still clears the flag, then fails its caller.
    ASSERT_TRUE(waitUntil([this] { return tickersArrived(); }));
    ServiceLocator::instance().remove<StreamService>(QString(), true);
    EXPECT_THROW(runTask(controller->loadMarketQuoteData()), std::exception);
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(MarketTradeControllerTest, RowsOfTabKeywordAndSortAndTheWatchlistInTheDatabase)
{
    runTask(controller->loadMarketQuoteData());
    ASSERT_TRUE(waitUntil([this] { return tickersArrived(); }));
    // Default order: turnover, highest first; NEWUSDT has none yet.
    EXPECT_EQ(symbolsOf(controller->sortedVisibleMarketData()),
              (QStringList{"BTCUSDT", "ETHUSDT", "SOLUSDT", "XRPUSDT", "DOGEUSDT", "SHIBUSDT", "NEWUSDT"}));
    controller->searchKeyword.set(QStringLiteral("eth"));
    EXPECT_EQ(symbolsOf(controller->sortedVisibleMarketData()), (QStringList{"ETHUSDT", "ETHBTC"}));
    controller->searchKeyword.set(QString());
    controller->setActiveNavIndex(7);
    EXPECT_EQ(controller->activeNavIndex(), 3);
    EXPECT_EQ(symbolsOf(controller->sortedVisibleMarketData()), (QStringList{"ETHBTC", "BNBBTC"}));

    controller->setActiveNavIndex(1);
    controller->toggleSort(MarketTradeSortField::change);
    EXPECT_EQ(controller->sortedVisibleMarketData().first().symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(controller->sortShortcutText(MarketTradeSortField::change), QStringLiteral("↑"));
    controller->toggleSort(MarketTradeSortField::change);
    EXPECT_EQ(controller->sortedVisibleMarketData().first().symbol, QStringLiteral("SOLUSDT"));
    EXPECT_EQ(controller->sortShortcutText(MarketTradeSortField::change), QStringLiteral("↓"));
    controller->toggleSort(MarketTradeSortField::change);
    EXPECT_EQ(controller->sortedVisibleMarketData().first().symbol, QStringLiteral("BTCUSDT"));
    EXPECT_FALSE(controller->sortShortcutText(MarketTradeSortField::change).has_value());
    controller->toggleSortFromContextMenu(MarketTradeSortField::pair);
    EXPECT_EQ(controller->sortedVisibleMarketData().first().symbol, QStringLiteral("BTCUSDT"));
    controller->toggleSortFromContextMenu(MarketTradeSortField::pair);
    EXPECT_EQ(controller->sortedVisibleMarketData().first().symbol, QStringLiteral("XRPUSDT"));

    // The watchlist lives in the favorites table under the market mode.
    const SymbolModel sol = controller->sortedVisibleMarketData().at(1); // pair descending: XRP, SOL, ...
    ASSERT_EQ(sol.symbol, QStringLiteral("SOLUSDT"));
    runTask(controller->toggleFavorite(sol));
    EXPECT_EQ(favoriteRows(), QStringList{"SOLUSDT/Spot"});
    EXPECT_TRUE(controller->isFavorite(sol));
    controller->setActiveNavIndex(0);
    EXPECT_EQ(symbolsOf(controller->sortedVisibleMarketData()), QStringList{"SOLUSDT"});
    runTask(controller->toggleFavorite(sol));
    EXPECT_TRUE(favoriteRows().isEmpty());
    EXPECT_TRUE(controller->sortedVisibleMarketData().isEmpty());

    // Without a market mode nothing is written.
    config->marketMode.set(QStringLiteral(" "));
    runTask(controller->toggleFavorite(sol));
    EXPECT_TRUE(favoriteRows().isEmpty());
}

} // namespace
