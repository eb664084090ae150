#include "core/market/stream_service.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/vendor_endpoints.h"
#include "core/orders/service/account_cache.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "tests/core/net/network_test_support.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_exchange_http_server.h"

#include <QJsonDocument>

#include <deque>
#include <future>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

const QString kExchangeInfo = QStringLiteral("/api/exchangeInfo");

class FakeAccounts : public AccountCache {
public:
    const RxList<QVariantMap> &apiAccounts() const override { return accounts; }
    std::optional<QVariantMap> currentLoggedInAccount() const override { return current; }

    void use(const QString &platform) { current = QVariantMap{{QStringLiteral("platform"), platform}}; }

    RxList<QVariantMap> accounts;
    std::optional<QVariantMap> current;
};

QCoro::Task<bool> completed(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Started without waiting; `done` turns true when the task has finished.
std::shared_ptr<bool> startDetached(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    runDetached([](QCoro::Task<> inner, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), done));
    return done;
}

QByteArray catalogReply(const QByteArray &futures, const QByteArray &spot = "[]")
{
    return R"({"code":0,"data":{"futures":)" + futures + R"(,"spot":)" + spot + "}}";
}

QByteArray futuresRow(const char *platform, const char *symbol, const char *mode = "USDT")
{
    return QByteArray(R"({"platform":")") + platform + R"(","symbol":")" + symbol + R"(","mode":")" + mode + R"("})";
}

QStringList symbolsOf(const QList<QVariantMap> &catalog)
{
    QStringList symbols;
    for (const QVariantMap &row : catalog)
        symbols << row.value(QStringLiteral("platform")).toString() + u':'
                       + row.value(QStringLiteral("symbol")).toString();
    return symbols;
}

// ConfigService, DatabaseService and HttpService over a private data folder,
// the vendor service played by a local server, time on a fake clock.
class SymbolCatalogTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        database = &locator.put<DatabaseService>(std::make_unique<DatabaseService>(options()));
        runTask(database->init());
        http = &locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        runTask(http->init());
        auto fake = std::make_unique<FakeAccounts>();
        accounts = fake.get();
        locator.put<AccountCache, FakeAccounts>(std::move(fake));
        ASSERT_TRUE(vendor.start());
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + QStringLiteral("/api")));
    }
    void TearDown() override
    {
        VendorEndpoints::setApiBaseUrl(QString());
        ServiceLocator::instance().reset();
    }

    // Runs a sync to its end, moving the fake clock over every wait it starts.
    void sync() { network_test::runAdvancing(completed(config->syncSymbolsFromServer()), clockScope.clock(), &waits); }

    void insertSymbol(const QString &platform, const QString &type, const QString &mode, const QString &symbol,
                      const QVariant &suffix = QVariant(), const QVariant &extra = QVariant()) const
    {
        SqliteDatabase db;
        db.open(databasePath());
        db.execute(QStringLiteral("INSERT INTO symbols (platform, type, mode, symbol, suffix, extra, price_place, "
                                  "min_trade) VALUES (?, ?, ?, ?, ?, ?, 3, 0.5);"),
                   {platform, type, mode, symbol, suffix, extra});
    }
    // "platform|type|mode|symbol" of every stored row, in table order.
    QStringList storedGroups() const
    {
        QStringList rows;
        for (const SqlRow &row : query(QStringLiteral("SELECT platform, type, mode, symbol FROM symbols ORDER BY id;")))
            rows << QStringList{row.value(QStringLiteral("platform")).toString(),
                                row.value(QStringLiteral("type")).toString(),
                                row.value(QStringLiteral("mode")).toString(),
                                row.value(QStringLiteral("symbol")).toString()}
                        .join(u'|');
        return rows;
    }
    SqlRow storedRow(const QString &type, const QString &symbol) const
    {
        const QList<SqlRow> rows = query(QStringLiteral("SELECT * FROM symbols WHERE type = ? AND symbol = ?;"),
                                         {type, symbol});
        return rows.isEmpty() ? SqlRow() : rows.first();
    }

    network_test::FakeClockScope clockScope;
    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    FakeHttpServer vendor;
    std::vector<qint64> waits;
    ConfigService *config = nullptr;
    DatabaseService *database = nullptr;
    HttpService *http = nullptr;
    FakeAccounts *accounts = nullptr;
};

// ---- Loading from the table ---------------------------------------------

TEST_F(SymbolCatalogTest, BootstrapLoadsBothCatalogsFromTheTableAndRefreshesTheNavigationList)
{
    insertSymbol("Binance", "Futures", "USDT", "BTCUSDT", "USDT", R"({"contractSize":1})");
    insertSymbol("Binance", "Spot", "", "ETHBTC", "BTC", "not json");
    insertSymbol("Binance", "Margin", "", "IGNORED", "USDT");
    config->marketMode.set(QStringLiteral("Spot"));

    runTask(config->bootstrapSymbolCatalogFromDatabase());

    ASSERT_EQ(config->futuresSymbolCatalog().size(), 1);
    const QVariantMap futures = config->futuresSymbolCatalog().first();
    EXPECT_EQ(futures.size(), 15);
    EXPECT_EQ(futures.value("id").toLongLong(), 1);
    EXPECT_EQ(futures.value("type"), "Futures");
    EXPECT_EQ(futures.value("mode"), "USDT");
    EXPECT_EQ(futures.value("price_place").toLongLong(), 3);
    EXPECT_DOUBLE_EQ(futures.value("min_trade").toDouble(), 0.5);
    EXPECT_FALSE(futures.value("max_trade").isValid());
    EXPECT_FALSE(futures.value("prefix").isValid());
    EXPECT_EQ(futures.value("extra").toMap().value("contractSize").toInt(), 1);
    ASSERT_EQ(config->spotSymbolCatalog().size(), 1);
    EXPECT_EQ(config->spotSymbolCatalog().first().value("extra").toMap(), QVariantMap());
    EXPECT_EQ(config->symbolNavList(), QStringList{"BTC"});
}

TEST_F(SymbolCatalogTest, TheTableLookupPrefersTheModeAmongThePlatformsSpellings)
{
    insertSymbol("Binance", "Futures", "USDT", "ETHUSDT", "USDT", R"({"tag":"binance"})");
    insertSymbol("Bybit", "Spot", "", "ETHUSDT", "USDT", R"({"tag":"spot"})");
    insertSymbol("BYBIT", "Futures", "USDC", "ETH-USDT", "USDT", R"({"tag":"usdc"})");
    insertSymbol("ByBit", "Futures", "USDT", "ETHUSDT", "USDT", R"({"tag":"usdt"})");
    const QStringList spellings{"ByBit", "Bybit", "BYBIT"};
    const auto tagOf = [&](bool futures, const QString &symbol, const std::optional<QString> &mode) {
        const std::optional<QVariantMap> row = runTask(
            config->findSymbolCatalogItemInDatabase(futures, spellings, symbol, mode));
        return row ? row->value("extra").toMap().value("tag").toString() : QStringLiteral("none");
    };
    EXPECT_EQ(tagOf(true, "ETHUSDT", "USDT"), "usdt");
    EXPECT_EQ(tagOf(true, "ethusdt", "coin"), "usdc"); // no row in the mode: the first naming the symbol
    EXPECT_EQ(tagOf(true, "ETH-USDT", std::nullopt), "usdc");
    EXPECT_EQ(tagOf(false, "ETHUSDT", "USDT"), "spot");
    EXPECT_EQ(tagOf(true, "BTCUSDT", "USDT"), "none");
    EXPECT_EQ(tagOf(true, " ", "USDT"), "none");
    const std::optional<QVariantMap> row = runTask(
        config->findSymbolCatalogItemInDatabase(true, spellings, "ETHUSDT", "USDT"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size(), 15);
    EXPECT_EQ(row->value("price_place").toLongLong(), 3);
    EXPECT_EQ(runTask(config->findSymbolCatalogItemInDatabase(true, {}, "ETHUSDT", "USDT")), std::nullopt);
}

// ---- Sync from the vendor service ---------------------------------------

TEST_F(SymbolCatalogTest, SyncAsksForTheActiveExchangeNormalisesTheReplyAndWritesTheTable)
{
    accounts->use(QStringLiteral("OKX"));
    insertSymbol("Binance", "Futures", "USDT", "OLDUSDT"); // a group the reply no longer holds
    vendor.route(
        "GET", kExchangeInfo,
        ScriptedHttpReply::json(catalogReply(
            R"([{"id":7,"platform":" bybit ","symbol":"btcusdt","type":"linear_futures"},
            {"platform":"OKX","symbol":"BTC-USDT-SWAP","mode":"usdt","pricePlace":"4","min_trade":"0.001",
             "max_trade":"lots","minLever":1,"extra":"{\"ctVal\":0.01}","created_at":1700},
            {"platform":"OKX","symbol":"BTC-USDT-SWAP","mode":"USDT","price_place":2,"extra":{"ctVal":0.1}},
            {"platform":"OKX","symbol":"ETH-USDT-SWAP","mode":"USDT","extra":"   "},
            {"symbol":"NOPLATFORM"}, "not an object"])",
            R"([{"platform":"OKX","symbol":"ETH-BTC","type":"futures","mode":"USDT","base_asset":"eth","suffix":"btc"}])")));

    sync();

    ASSERT_EQ(vendor.countOf(kExchangeInfo), 1);
    EXPECT_EQ(vendor.requests().first().rawQuery, "platform=OKX");

    const QList<QVariantMap> futures = config->futuresSymbolCatalog();
    ASSERT_EQ(futures.size(), 4); // duplicates stay in memory
    const QVariantMap bybit = futures.at(0);
    EXPECT_EQ(bybit.size(), 17);
    EXPECT_EQ(bybit.value("id").toInt(), 7);
    EXPECT_EQ(bybit.value("platform"), "ByBit");
    EXPECT_EQ(bybit.value("symbol"), "BTCUSDT");
    EXPECT_EQ(bybit.value("type"), "Futures");
    for (const char *key : {"mode", "prefix", "suffix", "base_asset", "quote_asset"})
        EXPECT_EQ(bybit.value(key), "") << key;
    const QVariantMap okx = futures.at(1);
    EXPECT_EQ(okx.value("mode"), "USDT");
    EXPECT_EQ(okx.value("price_place").typeId(), QMetaType::LongLong);
    EXPECT_EQ(okx.value("price_place").toLongLong(), 4);
    EXPECT_DOUBLE_EQ(okx.value("min_trade").toDouble(), 0.001);
    EXPECT_FALSE(okx.value("max_trade").isValid());
    EXPECT_EQ(okx.value("min_lever").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(okx.value("extra").toMap().value("ctVal").toDouble(), 0.01);
    EXPECT_EQ(okx.value("created_at").toInt(), 1700);
    const QVariantMap spot = config->spotSymbolCatalog().first();
    EXPECT_EQ(spot.value("type"), "Futures"); // the row's own word, in memory
    EXPECT_EQ(spot.value("base_asset"), "ETH");
    EXPECT_EQ(spot.value("quote_asset"), "BTC"); // no quote asset given: the suffix
    EXPECT_EQ(spot.value("prefix"), "");

    // The stale Binance group is emptied; the later duplicate wins its group.
    EXPECT_EQ(storedGroups(), (QStringList{"ByBit|Futures||BTCUSDT", "OKX|Futures|USDT|BTC-USDT-SWAP",
                                           "OKX|Futures|USDT|ETH-USDT-SWAP", "OKX|Spot||ETH-BTC"}));
    const SqlRow stored = storedRow("Futures", "BTC-USDT-SWAP");
    EXPECT_EQ(stored.value("price_place").toInt(), 2);
    EXPECT_TRUE(stored.value("min_trade").isNull());
    EXPECT_EQ(QJsonDocument::fromJson(stored.value("extra").toString().toUtf8()).object().value("ctVal").toDouble(),
              0.1);
    EXPECT_TRUE(storedRow("Futures", "ETH-USDT-SWAP").value("extra").isNull());
    EXPECT_TRUE(storedRow("Futures", "BTCUSDT").value("prefix").isNull());
    EXPECT_EQ(storedRow("Spot", "ETH-BTC").value("base_asset"), "ETH");
}

TEST_F(SymbolCatalogTest, ExtraTextIsStoredAsJsonAndNumbersStoredOnlyInTheirType)
{
    vendor
        .route("GET", kExchangeInfo,
               ScriptedHttpReply::json(catalogReply(
                   R"([{"platform":"Binance","symbol":"A","extra":"{\"k\":[1,2]}","price_place":2.9,"max_lever":"125"},
            {"platform":"Binance","symbol":"B","extra":"plain words","min_trade":3},
            {"platform":"Binance","symbol":"C","extra":5}])")));
    sync();

    EXPECT_EQ(storedRow("Futures", "A").value("extra"), R"({"k":[1,2]})");
    EXPECT_EQ(storedRow("Futures", "A").value("price_place").toInt(), 2);
    EXPECT_DOUBLE_EQ(storedRow("Futures", "A").value("max_lever").toDouble(), 125);
    EXPECT_EQ(storedRow("Futures", "B").value("extra"), "plain words");
    EXPECT_DOUBLE_EQ(storedRow("Futures", "B").value("min_trade").toDouble(), 3);
    EXPECT_EQ(storedRow("Futures", "C").value("extra"), "5");
}

TEST_F(SymbolCatalogTest, AnEmptyCatalogEmptiesMemoryButLeavesTheTable)
{
    insertSymbol("Binance", "Futures", "USDT", "BTCUSDT");
    config->futuresSymbolCatalog.set({QVariantMap{{"symbol", "OLD"}}});
    vendor.route("GET", kExchangeInfo, ScriptedHttpReply::json(catalogReply("[]")));
    sync();
    EXPECT_TRUE(config->futuresSymbolCatalog().isEmpty());
    EXPECT_EQ(storedGroups(), QStringList{"Binance|Futures|USDT|BTCUSDT"});
}

struct RetryCase {
    const char *name;
    QList<int> statuses; // 200 answers with the catalog
    int requests;
    std::vector<qint64> waits;
    const char *debugLine; // "" when the sync succeeds
};

class SymbolCatalogRetryTest : public SymbolCatalogTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SymbolCatalogRetryTest, RetriesThrottlingAndGatewayErrorsOnly)
{
    const RetryCase &c = GetParam();
    QList<ScriptedHttpReply> replies;
    for (int status : c.statuses)
        replies << ScriptedHttpReply::json(status == 200 ? catalogReply("[" + futuresRow("Binance", "NEW") + "]")
                                                         : QByteArray(R"({"msg":"busy"})"),
                                           status);
    vendor.route("GET", kExchangeInfo, replies);
    config->futuresSymbolCatalog.set({QVariantMap{{"platform", "Binance"}, {"symbol", "OLD"}}});
    DebugCapture debug;

    sync();

    EXPECT_EQ(vendor.countOf(kExchangeInfo), c.requests);
    EXPECT_EQ(waits, c.waits);
    const bool succeeds = QByteArray(c.debugLine).isEmpty();
    EXPECT_EQ(symbolsOf(config->futuresSymbolCatalog()), QStringList{succeeds ? "Binance:NEW" : "Binance:OLD"});
    if (!succeeds) {
        EXPECT_TRUE(debug.contains(QString::fromLatin1(c.debugLine))) << debug.lines().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, SymbolCatalogRetryTest,
    ::testing::Values(
        RetryCase{"GatewayTwiceThenOk", {503, 502, 200}, 3, {300, 600}, ""},
        RetryCase{"ThrottledOnce", {429, 200}, 2, {300}, ""},
        RetryCase{"GatewayThreeTimes",
                  {503, 503, 503},
                  3,
                  {300, 600},
                  "syncSymbolsFromServer skipped: http=503, attempt=3, reason=badResponse"},
        RetryCase{"NotFoundIsNotRetried",
                  {404},
                  1,
                  {},
                  "syncSymbolsFromServer skipped: http=404, attempt=1, reason=badResponse"},
        RetryCase{"ServerErrorIsNotRetried", {500, 200}, 1, {}, "syncSymbolsFromServer skipped: http=500, attempt=1"}),
    [](const auto &info) { return std::string(info.param.name); });

struct UnusableReply {
    const char *name;
    ScriptedHttpReply reply;
};

class SymbolCatalogUnusableReplyTest : public SymbolCatalogTest, public ::testing::WithParamInterface<UnusableReply> {};

TEST_P(SymbolCatalogUnusableReplyTest, KeepsTheCatalogAndTheTable)
{
    insertSymbol("Binance", "Futures", "USDT", "KEPT");
    config->futuresSymbolCatalog.set({QVariantMap{{"platform", "Binance"}, {"symbol", "KEPT"}}});
    vendor.route("GET", kExchangeInfo, GetParam().reply);
    sync();
    EXPECT_EQ(symbolsOf(config->futuresSymbolCatalog()), QStringList{"Binance:KEPT"});
    EXPECT_EQ(storedGroups(), QStringList{"Binance|Futures|USDT|KEPT"});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SymbolCatalogUnusableReplyTest,
    ::testing::Values(UnusableReply{"CodeNotZero", ScriptedHttpReply::json(R"({"code":1,"data":{"futures":[]}})")},
                      UnusableReply{"CodeMissing", ScriptedHttpReply::json(R"({"data":{"futures":[]}})")},
                      UnusableReply{"CodeNotANumber", ScriptedHttpReply::json(R"({"code":"zero","data":{}})")},
                      UnusableReply{"BodyIsAList", ScriptedHttpReply::json("[]")},
                      UnusableReply{"BodyIsText", ScriptedHttpReply::text("maintenance")},
                      UnusableReply{"DataIsNotAnObject", ScriptedHttpReply::json(R"({"code":"0","data":[]})")},
                      UnusableReply{"ConnectionDropped", ScriptedHttpReply::drop()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SymbolCatalogTest, ANumericTextCodeOfZeroCountsAsSuccess)
{
    vendor.route("GET", kExchangeInfo,
                 ScriptedHttpReply::json(R"({"code":"0","data":{"futures":[)" + futuresRow("Binance", "X") + "]}}"));
    sync();
    EXPECT_EQ(symbolsOf(config->futuresSymbolCatalog()), QStringList{"Binance:X"});
}

// ---- Overlapping syncs --------------------------------------------------

TEST_F(SymbolCatalogTest, ATableLoadReadBeforeAServerReplyDoesNotPutTheOlderRowsBack)
{
    insertSymbol("Binance", "Futures", "USDT", "OLD");
    vendor.route("GET", kExchangeInfo, ScriptedHttpReply::json(catalogReply("[" + futuresRow("Binance", "NEW") + "]")));
    // Holds the database connection, so the load's read waits behind it.
    struct Gate {
        std::promise<void> promise;
        bool open = false;
        void release()
        {
            if (!std::exchange(open, true))
                promise.set_value();
        }
        ~Gate() { release(); }
    } gate;
    std::function<void(SqliteDatabase &)> hold = [released = gate.promise.get_future().share()](SqliteDatabase &) {
        released.wait();
    };
    const auto heldDone = startDetached(database->database().run<void>(hold));
    const auto loaded = startDetached(config->bootstrapSymbolCatalogFromDatabase());
    const auto synced = startDetached(config->syncSymbolsFromServer());
    const QStringList fresh{"Binance:NEW"};
    ASSERT_TRUE(waitUntil([&] { return symbolsOf(config->futuresSymbolCatalog()) == fresh; }));

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return *heldDone && *loaded && *synced; }));
    EXPECT_EQ(symbolsOf(config->futuresSymbolCatalog()), fresh);
    EXPECT_EQ(storedGroups(), QStringList{"Binance|Futures|USDT|NEW"});
}

struct LateReplyCase {
    const char *name;
    const char *secondExchange; // the active exchange when the second sync starts
};

class SymbolCatalogLateReplyTest : public SymbolCatalogTest, public ::testing::WithParamInterface<LateReplyCase> {};

TEST_P(SymbolCatalogLateReplyTest, AReplyOvertakenByANewerSyncIsDropped)
{
    const QString second = QString::fromLatin1(GetParam().secondExchange);
    accounts->use(QStringLiteral("Binance"));
    // Per exchange, the replies in the order they are asked for.
    QMap<QString, std::deque<ScriptedHttpReply>> script;
    script["Binance"].push_back(ScriptedHttpReply::json("{}", 503));
    script[second].push_back(ScriptedHttpReply::json(catalogReply("[" + futuresRow(second.toUtf8(), "CURRENT") + "]")));
    script["Binance"].push_back(ScriptedHttpReply::json(catalogReply("[" + futuresRow("Binance", "LATE") + "]")));
    vendor.handle("GET", kExchangeInfo, [&script](const RecordedHttpRequest &request) {
        auto &queue = script[request.query().queryItemValue(QStringLiteral("platform"))];
        ScriptedHttpReply reply = queue.front();
        queue.pop_front();
        return reply;
    });
    DebugCapture debug;

    // The first sync meets a 503 and waits 300 ms before asking again.
    const auto firstDone = startDetached(config->syncSymbolsFromServer());
    const auto retryWaits = [this] {
        const std::vector<qint64> &sleeps = clockScope.clock().sleeps();
        return std::count(sleeps.begin(), sleeps.end(), 300);
    };
    ASSERT_TRUE(waitUntil([&] { return retryWaits() == 1; }));

    // Meanwhile the account changes (or not) and a second sync completes.
    accounts->use(second);
    runTask(config->syncSymbolsFromServer());
    const QStringList current{second + ":CURRENT"};
    ASSERT_EQ(symbolsOf(config->futuresSymbolCatalog()), current);

    clockScope.clock().advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitUntil([&] { return *firstDone; }));

    EXPECT_EQ(vendor.countOf(kExchangeInfo), 3);
    EXPECT_EQ(symbolsOf(config->futuresSymbolCatalog()), current);
    EXPECT_EQ(storedGroups(), QStringList{second + "|Futures|USDT|CURRENT"});
    EXPECT_TRUE(debug.contains("syncSymbolsFromServer dropped: late reply for platform=Binance"));
}

INSTANTIATE_TEST_SUITE_P(Syncs, SymbolCatalogLateReplyTest,
                         ::testing::Values(LateReplyCase{"AnotherExchange", "OKX"},
                                           LateReplyCase{"SameExchangeNewerSync", "Binance"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Active exchange ----------------------------------------------------

TEST_F(SymbolCatalogTest, TheActiveExchangeIsTheAccountsWhenSupported)
{
    const std::vector<std::pair<std::optional<QString>, QString>> cases{{std::nullopt, "Binance"},
                                                                        {"OKX", "OKX"},
                                                                        {" HTX ", "HTX"},
                                                                        {"okx", "Binance"},
                                                                        {"Kraken", "Binance"}};
    for (const auto &[account, expected] : cases) {
        accounts->current.reset();
        if (account)
            accounts->use(*account);
        EXPECT_EQ(config->resolveActiveExchangePlatform(), expected) << account.value_or("none").toStdString();
    }
    accounts->use(QStringLiteral("Bitget"));
    runTask(config->syncExchangePlatformWithAccount());
    EXPECT_EQ(config->defaultDataSource(), "Bitget");
}

// ---- Navigation list ----------------------------------------------------

struct NavCase {
    const char *name;
    const char *account;
    const char *mode;
    QList<std::array<const char *, 4>> rows; // platform, type, mode, suffix
    QStringList marketListSuffixes;          // StreamService's rows; none: not registered
    QStringList expected;                    // {"<futures_nav>"}: the table's futures entry
};

class SymbolNavListTest : public SymbolCatalogTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(SymbolNavListTest, FollowsTheModeTheTableAndTheConfiguredOrder)
{
    const NavCase &c = GetParam();
    accounts->use(QString::fromLatin1(c.account));
    config->marketMode.set(QString::fromLatin1(c.mode));
    int id = 0;
    for (const auto &[platform, type, mode, suffix] : c.rows)
        insertSymbol(platform, type, mode, QStringLiteral("S%1").arg(++id), suffix ? QVariant(suffix) : QVariant());
    if (!c.marketListSuffixes.isEmpty()) {
        auto &stream = ServiceLocator::instance().put<StreamService>(std::make_unique<StreamService>());
        QList<SymbolModel> list;
        for (const QString &suffix : c.marketListSuffixes) {
            SymbolModel row;
            row.symbol = QStringLiteral("X") + suffix;
            row.suffix = suffix;
            list.append(row);
        }
        stream.symbolList.set(list);
        ServiceLocator::instance().putAlias<MarketSymbolList>(stream);
    }

    runTask(ConfigService::getSymbolNavList());

    QStringList expected = c.expected;
    if (expected == QStringList{"<futures_nav>"}) {
        expected.clear();
        for (const QVariantMap &entry : TradePlatform::platformList())
            if (entry.value("name") == c.account)
                for (const QString &part : entry.value("futures_nav").toString().split(u','))
                    if (!part.trimmed().isEmpty())
                        expected << part.trimmed();
        ASSERT_FALSE(expected.isEmpty());
    }
    EXPECT_EQ(config->symbolNavList(), expected);
}

const QStringList kSpotNav{"USDT", "USDC", "USD1", "FDUSD", "USD", "BNB", "BTC", "ALTS", "FITA"};

INSTANTIATE_TEST_SUITE_P(
    Lists, SymbolNavListTest,
    ::testing::Values(
        NavCase{"SpotConfiguredFirstThenAscending",
                "Binance",
                "Spot",
                {{"Binance", "Spot", "", "USDT"},
                 {"Binance", "Spot", "", "ETH"},
                 {"Binance", "Spot", "SPOT", " BTC "},
                 {"Binance", "Spot", "Spot", "EUR"},
                 {"Binance", "Spot", "", "USDT"}},
                {},
                {"USDT", "BTC", "ETH", "EUR"}},
        NavCase{"SpotSkipsOtherPlatformsModesAndMissingSuffixes",
                "Binance",
                "Spot",
                {{"OKX", "Spot", "", "EUR"},
                 {"Binance", "Futures", "", "GBP"},
                 {"Binance", "Spot", "USDT", "TRY"},
                 {"Binance", "Spot", "", nullptr},
                 {"Binance", "Spot", "", "BTC"}},
                {},
                {"BTC"}},
        NavCase{"SpotFindsEveryBybitSpelling",
                "ByBit",
                "Spot",
                {{"BYBIT", "Spot", "", "USDC"}, {"Bybit", "Spot", "", "USDT"}},
                {},
                {"USDT", "USDC"}},
        NavCase{
            "SpotWithoutRowsFallsBackToTheMarketList", "Binance", "Spot", {}, {"btc", " usdt", ""}, {"USDT", "BTC"}},
        NavCase{"SpotWithNothingIsTheConfiguredOrder", "Binance", "Spot", {}, {}, kSpotNav},
        NavCase{"FuturesIsTheConfiguredList", "OKX", "Futures", {{"OKX", "Spot", "", "EUR"}}, {}, {"<futures_nav>"}},
        NavCase{"AnyOtherModeIsEmpty", "Binance", "Margin", {{"Binance", "Spot", "", "EUR"}}, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Lookups ------------------------------------------------------------

QVariantMap catalogRow(const char *platform, const char *symbol, const char *mode)
{
    return {{"platform", platform}, {"symbol", symbol}, {"mode", mode}};
}

TEST(SymbolLookupCandidates, CoverCompactAndSwapForms)
{
    EXPECT_EQ(ConfigService::buildSymbolLookupCandidates(" btc-usdt-swap "),
              (QStringList{"BTCUSDTSWAP", "BTC-USDT-SWAP", "BTCUSDT", "BTC-USDT"}));
    EXPECT_EQ(ConfigService::buildSymbolLookupCandidates("BTCUSDTSWAP"), (QStringList{"BTCUSDTSWAP", "BTCUSDT"}));
    EXPECT_EQ(ConfigService::buildSymbolLookupCandidates("eth_usdt"), (QStringList{"ETHUSDT", "ETH_USDT"}));
    EXPECT_TRUE(ConfigService::buildSymbolLookupCandidates("  ").isEmpty());
}

struct LookupCase {
    const char *name;
    bool isFutures;
    const char *platform;
    const char *symbol;
    std::optional<QString> mode;
    std::optional<int> expectedRow; // index into the catalog of the test
};

class SymbolLookupTest : public ::testing::TestWithParam<LookupCase> {
protected:
    void SetUp() override
    {
        config.futuresSymbolCatalog.set({catalogRow("OKX", "BTCUSDT", "USDT"), catalogRow("Binance", "ETHUSDT", "USDT"),
                                         catalogRow("Binance", "ETHUSD_PERP", "COIN-M"),
                                         catalogRow("Binance", "ETHUSDT", "USDC")});
        config.spotSymbolCatalog.set({catalogRow("Binance", "ETHBTC", "")});
    }
    ConfigService config;
};

TEST_P(SymbolLookupTest, FindsTheBestRow)
{
    const LookupCase &c = GetParam();
    const std::optional<QVariantMap> found = config.findSymbolCatalogItem(c.isFutures, c.platform, c.symbol, c.mode);
    ASSERT_EQ(found.has_value(), c.expectedRow.has_value());
    if (found) {
        const QList<QVariantMap> catalog = c.isFutures ? config.futuresSymbolCatalog() : config.spotSymbolCatalog();
        EXPECT_EQ(*found, catalog.at(*c.expectedRow));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, SymbolLookupTest,
    ::testing::Values(LookupCase{"SwapSymbolFindsItsCompactRow", true, "okx", "BTC-USDT-SWAP", "usdt", 0},
                      LookupCase{"OtherModeFallsBackToTheFirstMatch", true, "okx", "BTC-USDT-SWAP", "coin", 0},
                      LookupCase{"ModeFamilyPicksItsRow", true, "BINANCE", "ETHUSDT", "usdc-m", 3},
                      LookupCase{"NoModeTakesTheFirstMatch", true, "Binance", "eth-usdt", std::nullopt, 1},
                      LookupCase{"CoinModeMatchesByContainment", true, "Binance", "ETHUSD_PERP", "coin", 2},
                      LookupCase{"AnEmptyRowModeMatchesAnyMode", false, "Binance", "ETH-BTC", "USDT", 0},
                      LookupCase{"SpotLookupIgnoresFutures", false, "OKX", "BTCUSDT", std::nullopt, std::nullopt},
                      LookupCase{"OtherPlatformFindsNothing", true, "Bitget", "BTCUSDT", std::nullopt, std::nullopt},
                      LookupCase{"BlankPlatformFindsNothing", true, " ", "BTCUSDT", std::nullopt, std::nullopt},
                      LookupCase{"BlankSymbolFindsNothing", true, "OKX", "  ", std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SymbolCatalogQueries, OnlyTheFuturesCatalogAnswersWhetherAPlatformHasOne)
{
    ConfigService config;
    config.futuresSymbolCatalog.set({catalogRow(" okx ", "BTCUSDT", "USDT")});
    config.spotSymbolCatalog.set({catalogRow("Binance", "ETHBTC", "")});
    EXPECT_TRUE(config.hasSymbolCatalogForPlatform("OKX"));
    EXPECT_FALSE(config.hasSymbolCatalogForPlatform("Binance"));
    EXPECT_FALSE(config.hasSymbolCatalogForPlatform(" "));
}

TEST(SymbolCatalogQueries, ExtraParsesOnlyObjects)
{
    EXPECT_EQ(ConfigService::parseSymbolExtra(QVariant()), QVariantMap());
    EXPECT_EQ(ConfigService::parseSymbolExtra(QVariantMap{{"a", 1}}), (QVariantMap{{"a", 1}}));
    EXPECT_EQ(ConfigService::parseSymbolExtra(QVariantHash{{"a", 1}}), (QVariantMap{{"a", 1}}));
    EXPECT_EQ(ConfigService::parseSymbolExtra(R"( {"a":"b"} )").value("a"), "b");
    EXPECT_EQ(ConfigService::parseSymbolExtra("[1,2]"), QVariantMap());
    EXPECT_EQ(ConfigService::parseSymbolExtra("{broken"), QVariantMap());
    EXPECT_EQ(ConfigService::parseSymbolExtra(5), QVariantMap());
}

} // namespace
