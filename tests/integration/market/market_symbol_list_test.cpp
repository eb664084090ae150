#include "core/format/general_utils.h"
#include "core/market/stream_service.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "core/storage/secrets/master_key_provider.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QTemporaryDir>

#include <deque>
#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

// An exchange service that answers candle requests from a script and REST
// tickers from a list.
class ScriptedExchange : public TradePlatformService {
public:
    explicit ScriptedExchange(QString name) : m_name(std::move(name)) {}
    QString displayName() const override { return m_name; }

    QCoro::Task<QList<KLineEntity>> fetchKline(KlineQuery query) override
    {
        queries.push_back(query);
        if (answers.empty())
            co_return QList<KLineEntity>{};
        auto answer = answers.front();
        answers.pop_front();
        if (!answer)
            throw AppError(QStringLiteral("network down"));
        co_return *answer;
    }

    QCoro::Task<QList<QVariantMap>> getMarketPrice() override
    {
        ++marketPriceCalls;
        co_return marketPrices;
    }

    std::deque<std::optional<QList<KLineEntity>>> answers; // none: the attempt fails
    int marketPriceCalls = 0;
    std::vector<KlineQuery> queries;
    QList<QVariantMap> marketPrices;

private:
    QString m_name;
};

QList<KLineEntity> candles(int count)
{
    QList<KLineEntity> list;
    for (int i = 0; i < count; ++i)
        list.append(KLineEntity{1, 2, 0.5, 1.5, 10, 1000LL * (i + 1)});
    return list;
}

SymbolTickerPayload ticker(const char *symbol, std::optional<double> latest, std::optional<double> percent = {})
{
    SymbolTickerPayload payload;
    payload.symbol = QString::fromLatin1(symbol);
    payload.latestPrice = latest;
    payload.priceChangePercent = percent;
    return payload;
}

// Runs a task that waits on the fake clock; its result shows once time has
// been advanced far enough.
template <class T>
struct Pending {
    bool done = false;
    bool failure = false; // the task threw
    T value{};
};

template <class T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task)
{
    auto state = std::make_shared<Pending<T>>();
    runDetached([](QCoro::Task<T> inner, std::shared_ptr<Pending<T>> pending) -> QCoro::Task<> {
        try {
            pending->value = co_await std::move(inner);
        } catch (...) {
            pending->failure = true;
        }
        pending->done = true;
    }(std::move(task), state));
    return state;
}

class MarketSymbolListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
        const AppDataDirectory directory(folder.filePath(QStringLiteral("base")),
                                         folder.filePath(QStringLiteral("tmp")));
        config = &ServiceLocator::instance().put<ConfigService>(std::make_unique<ConfigService>(directory));
        DatabaseOptions options;
        options.directory = directory;
        options.templateFolder = folder.filePath(QStringLiteral("no_templates"));
        options.cipher = std::make_shared<CredentialCipher>(
            std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
        database = &ServiceLocator::instance().put<DatabaseService>(std::make_unique<DatabaseService>(options));
        runTask(database->init());

        StreamServiceOptions streamOptions;
        streamOptions.loadMarketPrices = [](TradePlatformService &service) -> QCoro::Task<QList<QVariantMap>> {
            co_return static_cast<ScriptedExchange &>(service).marketPrices;
        };
        streamOptions.refreshSymbolNavList = [this]() -> QCoro::Task<> {
            ++navListRefreshes;
            co_return;
        };
        stream = &ServiceLocator::instance().put<StreamService>(std::make_unique<StreamService>(streamOptions));
        previousClock = Clock::install(clock);
    }
    void TearDown() override
    {
        Clock::install(previousClock);
        ServiceLocator::instance().reset();
    }

    ScriptedExchange &putExchange(const QString &name)
    {
        auto &exchange = ServiceLocator::instance().put<ScriptedExchange>(std::make_unique<ScriptedExchange>(name),
                                                                          {.tag = name});
        ServiceLocator::instance().putAlias<TradePlatformService>(exchange, {.tag = name});
        return exchange;
    }

    void addCatalogRow(const QString &platform, const QString &type, const QString &mode, const QString &symbol,
                       const QString &prefix = {}, const QString &suffix = {})
    {
        const QVariantList params{platform, type, mode, symbol, prefix, suffix};
        std::function<void(SqliteDatabase &)> insert = [params](SqliteDatabase &db) {
            db.execute(QStringLiteral("INSERT INTO symbols (platform, type, mode, symbol, prefix, suffix) "
                                      "VALUES (?, ?, ?, ?, ?, ?)"),
                       params);
        };
        runTask(database->database().run<void>(std::move(insert)));
    }

    // Binance spot as the data source, its catalog holding BTCUSDT.
    ScriptedExchange &binanceSpotWithBtcUsdt()
    {
        config->defaultDataSource.set(QStringLiteral("Binance"));
        config->marketMode.set(QStringLiteral("Spot"));
        addCatalogRow(QStringLiteral("BINANCE"), QStringLiteral("Spot"), QStringLiteral("Spot"),
                      QStringLiteral("BTCUSDT"), QStringLiteral("BTC"), QStringLiteral("USDT"));
        return putExchange(QStringLiteral("Binance"));
    }

    QStringList listedSymbols() const
    {
        QStringList symbols;
        for (const SymbolModel &row : stream->symbolList())
            symbols << row.symbol;
        return symbols;
    }

    QTemporaryDir folder;
    ConfigService *config = nullptr;
    DatabaseService *database = nullptr;
    StreamService *stream = nullptr;
    int navListRefreshes = 0;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> previousClock;
};

TEST_F(MarketSymbolListTest, LoadsTheActiveExchangeAndModeFromTheCatalog)
{
    config->defaultDataSource.set(QStringLiteral("ByBit"));
    config->marketMode.set(QStringLiteral("Spot"));
    addCatalogRow(QStringLiteral("bybit"), QStringLiteral("Spot"), QString(), QStringLiteral("BTCUSDT"));
    addCatalogRow(QStringLiteral("BYBIT"), QStringLiteral("Spot"), QStringLiteral("SPOT"), QStringLiteral("ETHBTC"),
                  QStringLiteral("ETH"), QStringLiteral("BTC"));
    addCatalogRow(QStringLiteral("ByBit"), QStringLiteral("Spot"), QStringLiteral("USDT"), QStringLiteral("SOLUSDT"));
    addCatalogRow(QStringLiteral("ByBit"), QStringLiteral("Futures"), QStringLiteral("USDT"),
                  QStringLiteral("XRPUSDT"));
    addCatalogRow(QStringLiteral("OKX"), QStringLiteral("Spot"), QString(), QStringLiteral("DOGEUSDT"));

    runTask(stream->getSymbolListData());

    EXPECT_EQ(listedSymbols(), (QStringList{QStringLiteral("BTCUSDT"), QStringLiteral("ETHBTC")}));
    const SymbolModel &btc = stream->symbolList().at(0);
    EXPECT_EQ(btc.prefix, QStringLiteral("BTC")); // split when the catalog has no assets
    EXPECT_EQ(btc.suffix, QStringLiteral("USDT"));
    EXPECT_EQ(btc.mode, QString());
    EXPECT_FALSE(btc.latestPrice);
    EXPECT_TRUE(config->symbolListReady());
}

TEST_F(MarketSymbolListTest, AnEmptyCatalogKeepsAListThatHasRows)
{
    config->symbolListReady.set(true);
    runTask(stream->getSymbolListData());
    EXPECT_TRUE(stream->symbolList().isEmpty());
    EXPECT_FALSE(config->symbolListReady());

    stream->upsertMarketTickers({ticker("BTCUSDT", 1)});
    runTask(stream->getSymbolListData());
    EXPECT_EQ(listedSymbols(), QStringList{QStringLiteral("BTCUSDT")});
    EXPECT_TRUE(config->symbolListReady());
}

TEST_F(MarketSymbolListTest, ReloadsKeepPricesOfSymbolsThatStay)
{
    config->defaultDataSource.set(QStringLiteral("OKX"));
    addCatalogRow(QStringLiteral("OKX"), QStringLiteral("Futures"), QStringLiteral("USDT"),
                  QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("BTC"), QStringLiteral("USDT"));
    runTask(stream->getSymbolListData());

    stream->upsertMarketTickers({ticker("BTCUSDT", 64000, 2.5), ticker("ETHUSDT", 3000)});
    EXPECT_EQ(listedSymbols(), (QStringList{QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("ETHUSDT")}));
    EXPECT_EQ(stream->symbolList().at(0).mode, QStringLiteral("USDT"));
    EXPECT_EQ(stream->symbolList().at(0).latestPrice, 64000);

    runTask(stream->getSymbolListData());
    EXPECT_EQ(listedSymbols(), QStringList{QStringLiteral("BTC-USDT-SWAP")}); // the appended row goes
    EXPECT_EQ(stream->symbolList().at(0).latestPrice, 64000);
    EXPECT_EQ(stream->symbolList().at(0).priceChangePercent, 2.5);
}

TEST_F(MarketSymbolListTest, MergesNeverLoseKnownValues)
{
    int notifications = 0;
    const Subscription subscription = stream->symbolList.listen([&](const auto &) { ++notifications; });
    SymbolTickerPayload first = ticker("NEWUSDT", 1, 5);
    first.mode = QStringLiteral("USDT");
    first.volume = 7;
    SymbolTickerPayload second = ticker("NEWUSDT", 2);
    second.mode = QStringLiteral("COIN");
    stream->upsertMarketTickers({first, second});
    ASSERT_EQ(stream->symbolList().size(), 1);
    EXPECT_EQ(notifications, 1);
    const SymbolModel merged = stream->symbolList().at(0);
    EXPECT_EQ(merged.latestPrice, 2);
    EXPECT_EQ(merged.priceChangePercent, 5);
    EXPECT_EQ(merged.volume, 7);
    EXPECT_EQ(merged.mode, QStringLiteral("USDT")); // a row keeps the mode it has

    stream->upsertMarketTickers({ticker("NEWUSDT", 0)}); // a 0 does overwrite
    EXPECT_EQ(stream->symbolList().at(0).latestPrice, 0);
    stream->upsertMarketTickers({});
    EXPECT_EQ(notifications, 2);
}

TEST_F(MarketSymbolListTest, FormatDecimalUsesFourDecimalsForListedUsdtSymbols)
{
    const auto rounded = [](const char *symbol) {
        return GeneralUtils::formatDecimal(0.123456789,
                                           {.digits = StreamService::priceDecimalsOf(QString::fromLatin1(symbol))});
    };

    EXPECT_DOUBLE_EQ(rounded("BTCUSDT"), 0.12345679); // list not loaded yet
    stream->symbolList.set(
        {{QStringLiteral("ETHBTC"), QStringLiteral("BTC")}, {QStringLiteral("BTCUSDT"), QStringLiteral("USDT")}});
    EXPECT_DOUBLE_EQ(rounded("BTCUSDT"), 0.1235);
    EXPECT_DOUBLE_EQ(rounded("ETHBTC"), 0.12345679);
}

TEST_F(MarketSymbolListTest, SymbolParts)
{
    struct Case {
        const char *symbol;
        const char *prefix;
        const char *suffix;
    };
    const Case table[] = {
        {"BTCUSDT", "BTC", "USDT"},   {"ETHBTC", "ETH", "BTC"},
        {"BNBFDUSD", "BNBFD", "USD"}, {"DOGEJPY", "DOG", "EJPY"},
        {"ABCD", "ABCD", ""},         {"btc-usdt-swap", "BTC", "USDT"},
        {"USDT", "USDT", ""},         {"", "", ""},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.symbol);
        const SymbolParts parts = StreamService::resolveSymbolParts(nullptr, QString::fromLatin1(c.symbol));
        EXPECT_EQ(parts.prefix, QString::fromLatin1(c.prefix));
        EXPECT_EQ(parts.suffix, QString::fromLatin1(c.suffix));
    }
    SymbolModel existing;
    existing.prefix = QStringLiteral(" eth ");
    existing.suffix = QStringLiteral("usdt");
    EXPECT_EQ(StreamService::resolveSymbolParts(&existing, QStringLiteral("X")).prefix, QStringLiteral("ETH"));
}

TEST_F(MarketSymbolListTest, PlatformAliasesAndMarketModes)
{
    EXPECT_EQ(StreamService::buildPlatformAliases(QStringLiteral("ByBit")),
              (QStringList{QStringLiteral("BYBIT"), QStringLiteral("ByBit"), QStringLiteral("Bybit"),
                           QStringLiteral("bybit")}));
    EXPECT_EQ(StreamService::buildPlatformAliases(QStringLiteral("HTX")), QStringList{QStringLiteral("HTX")});
    EXPECT_EQ(StreamService::buildPlatformAliases(QStringLiteral(" Binance ")),
              (QStringList{QStringLiteral("BINANCE"), QStringLiteral("Binance")}));
    EXPECT_EQ(StreamService::normalizeMarketMode(QString()), QStringLiteral("Spot"));
    EXPECT_EQ(StreamService::normalizeMarketMode(QStringLiteral(" FUTURE ")), QStringLiteral("Futures"));
    EXPECT_EQ(StreamService::normalizeMarketMode(QStringLiteral("margin")), QStringLiteral("Margin"));
}

TEST_F(MarketSymbolListTest, RestTickersReloadAnIncompleteListFirst)
{
    ScriptedExchange &binance = binanceSpotWithBtcUsdt();
    binance.marketPrices = {
        {{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
         {QStringLiteral("lastPrice"), QStringLiteral("64000.5")},
         {QStringLiteral("priceChangePercent"), 1.5}},
        {{QStringLiteral("symbol"), 5}},
    };

    EXPECT_TRUE(runTask(stream->getSymbolList()));
    ASSERT_EQ(listedSymbols(), QStringList{QStringLiteral("BTCUSDT")});
    EXPECT_EQ(stream->symbolList().at(0).latestPrice, 64000.5);
    EXPECT_EQ(stream->symbolList().at(0).priceChangePercent, 1.5);
    EXPECT_EQ(stream->symbolList().at(0).mode, QStringLiteral("Spot"));
    EXPECT_EQ(navListRefreshes, 2);
    EXPECT_TRUE(config->symbolListReady());

    binance.marketPrices.clear();
    config->symbolListReady.set(false);
    EXPECT_TRUE(runTask(stream->getSymbolList()));
    EXPECT_FALSE(config->symbolListReady()); // nothing to merge: untouched
}

// The running terminal builds the list without a loader of its own: the
// data-source exchange service's REST tickers are merged, rows without a
// symbol skipped.
TEST_F(MarketSymbolListTest, RestTickersComeFromTheExchangeServiceByDefault)
{
    ScriptedExchange &binance = binanceSpotWithBtcUsdt();
    binance.marketPrices = {
        {{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}, {QStringLiteral("lastPrice"), 64000.5}},
        {{QStringLiteral("symbol"), QStringLiteral(" ")}, {QStringLiteral("lastPrice"), 1}},
        {{QStringLiteral("symbol"), QString()}, {QStringLiteral("lastPrice"), 2}},
    };
    StreamService running;
    EXPECT_TRUE(runTask(running.getSymbolList()));
    EXPECT_EQ(binance.marketPriceCalls, 1);
    ASSERT_EQ(running.symbolList().size(), 1);
    EXPECT_EQ(running.symbolList().at(0).symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(running.symbolList().at(0).latestPrice, 64000.5);

    SymbolTickerPayload blank;
    blank.symbol = QStringLiteral("  ");
    blank.latestPrice = 3;
    running.upsertMarketTickers({blank});
    EXPECT_EQ(running.symbolList().size(), 1);
}

TEST_F(MarketSymbolListTest, CandleHistoryRetriesWithGrowingPauses)
{
    config->defaultDataSource.set(QStringLiteral("OKX"));
    ScriptedExchange &okx = putExchange(QStringLiteral("OKX"));
    okx.answers = {std::nullopt, QList<KLineEntity>{}, candles(3)};

    const auto pending = start(stream->fetchKlineWithRetry(QStringLiteral("BTCUSDT"), 1700000000000,
                                                           QStringLiteral("1M"), QStringLiteral("USDT"),
                                                           QStringLiteral("Futures")));
    EXPECT_EQ(okx.queries.size(), 1u);
    clock->advance(std::chrono::milliseconds(350));
    EXPECT_EQ(okx.queries.size(), 2u);
    clock->advance(std::chrono::milliseconds(699));
    EXPECT_EQ(okx.queries.size(), 2u);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(pending->done);
    EXPECT_EQ(pending->value.size(), 3);
    EXPECT_EQ(clock->sleeps(), (std::vector<qint64>{350, 700}));
    const auto &query = okx.queries.back();
    EXPECT_EQ(query.interval, QStringLiteral("1M"));
    EXPECT_EQ(query.count, 500);
    EXPECT_EQ(query.extra, QStringLiteral("USDT"));
    EXPECT_EQ(query.market, QStringLiteral("Futures"));
    EXPECT_EQ(query.endTime, 1700000000000);
    EXPECT_FALSE(query.startTime);
}

// A retry waiting while the services are dropped (shutdown) asks nothing of
// the gone exchange: the failure it had reaches the caller.
TEST_F(MarketSymbolListTest, AHistoryRetryStopsWhenTheServicesAreGone)
{
    config->defaultDataSource.set(QStringLiteral("OKX"));
    ScriptedExchange &okx = putExchange(QStringLiteral("OKX"));
    okx.answers = {std::nullopt, candles(3)};
    const auto pending = start(stream->fetchKlineWithRetry(QStringLiteral("BTCUSDT"), std::nullopt,
                                                           QStringLiteral("1m"), QString(), QStringLiteral("Futures")));
    ASSERT_EQ(okx.queries.size(), 1u);
    ServiceLocator::instance().reset();
    clock->advance(std::chrono::milliseconds(2200));
    ASSERT_TRUE(pending->done);
    EXPECT_TRUE(pending->failure);
    EXPECT_TRUE(pending->value.isEmpty());
}

// The pause between attempts ends with the stream service: a clock that
// never moves again (the process ends) leaves no retry waiting behind.
TEST_F(MarketSymbolListTest, AHistoryRetryEndsWithTheStreamServiceWithoutWaitingOutItsPause)
{
    config->defaultDataSource.set(QStringLiteral("OKX"));
    putExchange(QStringLiteral("OKX")).answers = {std::nullopt, candles(3)};
    const auto pending = start(stream->fetchKlineWithRetry(QStringLiteral("BTCUSDT"), std::nullopt,
                                                           QStringLiteral("1m"), QString(), QStringLiteral("Spot")));
    ASSERT_EQ(clock->pendingCount(), 1u);
    ServiceLocator::instance().reset();
    ASSERT_TRUE(pending->done);
    EXPECT_TRUE(pending->failure);
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST_F(MarketSymbolListTest, EmptySpotHistoryFallsBackToBinance)
{
    config->defaultDataSource.set(QStringLiteral("OKX"));
    putExchange(QStringLiteral("OKX"));
    ScriptedExchange &binance = putExchange(QStringLiteral("Binance"));
    binance.answers = {candles(2)};
    const auto spot = start(stream->fetchKlineWithRetry(QStringLiteral("BTCUSDT"), std::nullopt, QStringLiteral("1m"),
                                                        QString(), QStringLiteral("Spot")));
    clock->advance(std::chrono::milliseconds(1050));
    ASSERT_TRUE(spot->done);
    EXPECT_EQ(spot->value.size(), 2);

    binance.answers = {candles(2)};
    const auto futures = start(stream->fetchKlineWithRetry(QStringLiteral("BTCUSDT"), std::nullopt,
                                                           QStringLiteral("1m"), QString(), QStringLiteral("Futures")));
    clock->advance(std::chrono::milliseconds(1050));
    ASSERT_TRUE(futures->done);
    EXPECT_TRUE(futures->value.isEmpty());
    EXPECT_EQ(binance.queries.size(), 1u);
}

// A history that could not be fetched is a failure, never an empty chart:
// three failed attempts throw, unless Binance serves the spot pair instead.
TEST_F(MarketSymbolListTest, FailedHistoryIsReportedUnlessBinanceServesTheSpotPair)
{
    config->defaultDataSource.set(QStringLiteral("OKX"));
    ScriptedExchange &okx = putExchange(QStringLiteral("OKX"));
    ScriptedExchange &binance = putExchange(QStringLiteral("Binance"));
    struct Case {
        const char *name;
        const char *market;
        std::deque<std::optional<QList<KLineEntity>>> binanceAnswers;
        std::optional<int> shown; // none: the failure reaches the caller
    };
    const Case cases[] = {
        {"futures", "Futures", {}, std::nullopt},
        {"spot, Binance has it", "Spot", {candles(4)}, 4},
        {"spot, Binance fails too", "Spot", {std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {"spot, Binance has none",
         "Spot",
         {QList<KLineEntity>{}, QList<KLineEntity>{}, QList<KLineEntity>{}},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        okx.answers = {std::nullopt, std::nullopt, std::nullopt};
        okx.queries.clear();
        binance.answers = c.binanceAnswers;
        const auto pending = start(stream->fetchKlineWithRetry(QStringLiteral("BTCUSDT"), std::nullopt,
                                                               QStringLiteral("1m"), QString(),
                                                               QLatin1String(c.market)));
        clock->advance(std::chrono::milliseconds(2200));
        ASSERT_TRUE(pending->done);
        EXPECT_EQ(okx.queries.size(), 3u);
        if (c.shown) {
            EXPECT_FALSE(pending->failure);
            EXPECT_EQ(pending->value.size(), *c.shown);
        } else {
            EXPECT_TRUE(pending->failure);
        }
    }
}

TEST_F(MarketSymbolListTest, HistoryNeedsAnExchangeForTheDataSource)
{
    config->defaultDataSource.set(QStringLiteral("HTX"));
    EXPECT_ANY_THROW(runTask(stream->fetchKlineWithRetry(QStringLiteral("BTCUSDT"), std::nullopt, QStringLiteral("1m"),
                                                         QString(), QStringLiteral("Spot"))));
}

} // namespace
