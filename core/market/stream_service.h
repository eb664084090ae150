#pragma once

#include "chart/src/core/kline_entity.h"
#include "core/market/symbol_model.h"
#include "core/market/symbol_ticker_payload.h"
#include "core/storage/market_symbol_list.h"
#include "framework/owned_sleeps.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class MarketDataService;
class TradePlatformService;

struct SymbolParts {
    QString prefix;
    QString suffix;
};

// Collaborators that the exchange-service contract and the configuration
// service do not offer yet; start-up fills them in.
struct StreamServiceOptions {
    // The data-source exchange's REST 24-hour ticker rows of the current
    // market mode ("symbol", optional "mode", the change, high, low, volume
    // and quote-volume numbers and "lastPrice" or "latestPrice"). By default
    // the exchange service's getMarketPrice.
    std::function<QCoro::Task<QList<QVariantMap>>(TradePlatformService &)> loadMarketPrices;
    // Rebuilds the quote-asset navigation list after the market list changed.
    std::function<QCoro::Task<>()> refreshSymbolNavList;
};

// The market list of the active exchange and market mode: loaded from the
// local symbol catalog, kept current by ticker merges, and the REST candle
// history of the home tiles and chart windows.
class StreamService : public Service, public Locatable<StreamService>, public MarketSymbolList {
public:
    explicit StreamService(StreamServiceOptions options = {});

    // The rows, replaced whole when the list is reloaded; a merge puts new
    // rows at their positions and notifies once per batch.
    RxList<SymbolModel> symbolList;

    // Reloads the list from the catalog rows of the active exchange and
    // market mode, keeping the live numbers of symbols that stay. Sets
    // ConfigService::symbolListReady. A failing query reaches the caller.
    QCoro::Task<> getSymbolListData() override;
    // Merges the data-source exchange's REST tickers (reloading the catalog
    // first when rows lack their assets). Always true.
    QCoro::Task<bool> getSymbolList() override;
    QSet<QString> listedQuoteAssets() const override;
    // Merges tickers into the list: a known symbol (raw or normalised, so
    // BTCUSDT finds BTC-USDT-SWAP) keeps its symbol and mode and takes every
    // number the ticker carries; an unknown one is appended.
    void upsertMarketTickers(const QList<SymbolTickerPayload> &payloads);
    // Up to 500 candles ending at `endTime` from the data-source exchange,
    // three attempts; for "Spot", an empty or failed answer is tried on the
    // exchange that stands in for spot candles (MarketStreamDialect). Throws
    // the failure when the last attempt failed (and the stand-in had nothing
    // either), or when no exchange service serves the data source.
    QCoro::Task<QList<KLineEntity>> fetchKlineWithRetry(QString symbol, std::optional<qint64> endTime, QString interval,
                                                        QString contractMode, QString marketType);

    // "Spot", "Futures" or the text capitalised; empty means "Spot".
    static QString normalizeMarketMode(const QString &mode);
    // The decimals a number of `symbol` rounds to when none are given
    // (GeneralUtils::formatDecimal): 4 for a symbol the registered service's
    // list quotes in USDT, else 8; 8 for no symbol.
    static int priceDecimalsOf(const QString &symbol);
    // The catalog's spellings of a platform: its dialect's catalogSpellings
    // where it names some, else the upper-cased name and the name as given
    // ("Foo" gives FOO and Foo); no name means the default data source.
    static QStringList buildPlatformAliases(const QString &platform);
    // Base and quote asset of a pair: the existing row's when it has both,
    // else split at the first known quote (USDT, USDC, USD, BTC, ...) that
    // ends it, else the last four characters.
    static SymbolParts resolveSymbolParts(const SymbolModel *existing, const QString &symbol);
    // REST ticker rows as payloads; rows without a text symbol are skipped.
    static QList<SymbolTickerPayload> mapMarketPriceToPayloads(const QList<QVariantMap> &rows);

private:
    struct CatalogRow {
        QString symbol;
        QString prefix;
        QString suffix;
        std::optional<QString> mode;
    };

    QString activePlatform() const;
    bool isSpotMode() const;
    QCoro::Task<QList<CatalogRow>> queryCatalog(QStringList platforms, QString type);
    static SymbolModel mapSymbolToModel(const CatalogRow &row, const SymbolModel *existing);
    QCoro::Task<> refreshSymbolNavList();
    static QCoro::Task<QList<KLineEntity>> fetchKlineFromServiceWithRetry(std::weak_ptr<OwnedSleeps> sleeps,
                                                                          MarketDataService &service, QString symbol,
                                                                          std::optional<qint64> endTime,
                                                                          QString interval, QString contractMode,
                                                                          QString marketType);

    StreamServiceOptions m_options;
    // Expires with the service, so that a reply arriving after close is dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // The pauses between candle attempts, ended when the service goes.
    std::shared_ptr<OwnedSleeps> m_sleeps = std::make_shared<OwnedSleeps>();
};
