#pragma once

#include "core/storage/app_database.h"
#include "core/storage/database_service.h"
#include "core/storage/secrets/master_key_provider.h"
#include "core/storage/sqlite_database.h"
#include "tests/ui/pages/home_test_support.h"

#include <QCoreApplication>
#include <QDir>

// The market lists over the real services: a real SQLite file holding the
// Binance spot catalog and the favorites, the real ConfigService and
// StreamService, and the Binance connector answering tickers from the
// harness's HTTP server.
namespace market_test {

struct Ticker {
    const char *symbol;
    const char *prefix;
    const char *suffix;
    double last;
    double changePercent;
    double quoteVolume;
};

// Spot pairs as Binance lists them. NEWUSDT has no ticker yet.
inline const QList<Ticker> &spotTickers()
{
    static const QList<Ticker> tickers = {
        {"BTCUSDT", "BTC", "USDT", 64000.5, 2.35, 790123456.7}, {"ETHUSDT", "ETH", "USDT", 3150.25, -1.2, 267000000},
        {"SOLUSDT", "SOL", "USDT", 142.37, 5.6, 98000000},      {"XRPUSDT", "XRP", "USDT", 0.5123, -0.35, 45000000},
        {"DOGEUSDT", "DOGE", "USDT", 0.08123, 0, 12000000},     {"SHIBUSDT", "SHIB", "USDT", 0.00001234, 0.8, 9000000},
        {"BTCUSDC", "BTC", "USDC", 64010.1, 2.3, 150000000},    {"ETHBTC", "ETH", "BTC", 0.04921, 0.42, 1234.5},
        {"BNBBTC", "BNB", "BTC", 0.00912, -3.4, 345.6},
    };
    return tickers;
}

// Binance's 24-hour ticker reply for the pairs above (all, or those named).
inline QByteArray spotTickerReply(const QStringList &only = {})
{
    QStringList rows;
    for (const Ticker &t : spotTickers()) {
        if (!only.isEmpty() && !only.contains(QString::fromLatin1(t.symbol)))
            continue;
        const double high = t.last * 1.031;
        const double low = t.last * 0.962;
        const double volume = t.quoteVolume / t.last;
        rows << QStringLiteral(
                    R"({"symbol":"%1","priceChange":"%2","priceChangePercent":"%3","lastPrice":"%4",)"
                    R"("highPrice":"%5","lowPrice":"%6","volume":"%7","quoteVolume":"%8","openTime":1699913600000,)"
                    R"("closeTime":1699999999999,"count":1000})")
                    .arg(QString::fromLatin1(t.symbol))
                    .arg(t.last * t.changePercent / 100, 0, 'f', 8)
                    .arg(t.changePercent, 0, 'f', 3)
                    .arg(t.last, 0, 'f', 8)
                    .arg(high, 0, 'f', 8)
                    .arg(low, 0, 'f', 8)
                    .arg(volume, 0, 'f', 4)
                    .arg(t.quoteVolume, 0, 'f', 4);
    }
    return QStringLiteral("[%1]").arg(rows.join(QLatin1Char(','))).toUtf8();
}

inline QStringList symbolsOf(const QList<SymbolModel> &rows)
{
    QStringList symbols;
    for (const SymbolModel &row : rows)
        symbols << row.symbol;
    return symbols;
}

class MarketHarness : public home_test::HomeHarness {
protected:
    void SetUp() override
    {
        HomeHarness::SetUp();
        DatabaseOptions options;
        options.directory = AppDataDirectory(dir.path(), dir.path());
        options.cipher = std::make_shared<CredentialCipher>(
            std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
        options.templateFolder = QStringLiteral(OMBRIX_TEST_DATA_DIR "/config/templates");
        database = &ServiceLocator::instance().put<DatabaseService>(std::make_unique<DatabaseService>(options));
        testing_support::runTask(database->init());
        QList<ChangeSet> rows;
        for (const Ticker &t : spotTickers())
            rows << catalogRow(QString::fromLatin1(t.symbol), QString::fromLatin1(t.prefix),
                               QString::fromLatin1(t.suffix));
        rows << catalogRow(QStringLiteral("NEWUSDT"), QStringLiteral("NEW"), QStringLiteral("USDT"));
        testing_support::runTask(
            database->replaceSymbols(rows, QStringLiteral("Binance"), QStringLiteral("Spot"), QStringLiteral("Spot")));
        rest.route("GET", QStringLiteral("/api/v3/ticker/24hr"), ScriptedHttpReply::json(spotTickerReply()));
    }

    static ChangeSet catalogRow(const QString &symbol, const QString &prefix, const QString &suffix)
    {
        ChangeSet row(AppDatabase::symbols());
        row.set(QStringLiteral("platform"), QStringLiteral("Binance"))
            .set(QStringLiteral("type"), QStringLiteral("Spot"))
            .set(QStringLiteral("mode"), QStringLiteral("Spot"))
            .set(QStringLiteral("symbol"), symbol)
            .set(QStringLiteral("prefix"), prefix)
            .set(QStringLiteral("suffix"), suffix);
        return row;
    }

    // The favorites rows, read over a connection of their own.
    QStringList favoriteRows() const
    {
        SqliteDatabase db;
        db.open(QDir(dir.path()).filePath(QStringLiteral("data/database.db")));
        QStringList rows;
        for (const SqlRow &row : db.query(QStringLiteral("SELECT symbol, mode FROM favorites ORDER BY id;")))
            rows << row.value(QStringLiteral("symbol")).toString() + QLatin1Char('/')
                        + row.value(QStringLiteral("mode")).toString();
        return rows;
    }

    bool tickersArrived() const
    {
        for (const SymbolModel &row : StreamService::to().symbolList())
            if (row.latestPrice)
                return true;
        return false;
    }

    static QString pictureDir()
    {
        const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/market_pages");
        QDir().mkpath(path);
        return path;
    }

    DatabaseService *database = nullptr;
};

} // namespace market_test
