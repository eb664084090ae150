#include "core/market/stream_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/market/market_stream_dialect.h"
#include "core/net/exchange_refusal.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock.h"

#include <QHash>

#include <algorithm>
#include <exception>

namespace {

constexpr int kKlineAttempts = 3;
constexpr int kKlineLimit = 500;
constexpr std::chrono::milliseconds kKlineRetryStep{350};

QString rawKey(const QString &symbol)
{
    return symbol.toUpper();
}

QString normalizedKey(const QString &symbol)
{
    return GeneralUtils::normalizeSymbolPair(symbol);
}

// Raw and normalised keys of every row, to its position; a later row wins.
QHash<QString, qsizetype> buildIndex(const QList<SymbolModel> &rows)
{
    QHash<QString, qsizetype> index;
    index.reserve(rows.size() * 2);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString symbol = rows.at(i).symbol.trimmed();
        if (symbol.isEmpty())
            continue;
        index.insert(rawKey(symbol), i);
        if (const QString normalized = normalizedKey(symbol); !normalized.isEmpty())
            index.insert(normalized, i);
    }
    return index;
}

std::optional<qsizetype> findRow(const QHash<QString, qsizetype> &index, const QString &symbol)
{
    const QString trimmed = symbol.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const auto found = index.constFind(rawKey(trimmed)); found != index.constEnd())
        return *found;
    if (const QString normalized = normalizedKey(trimmed); !normalized.isEmpty())
        if (const auto found = index.constFind(normalized); found != index.constEnd())
            return *found;
    return std::nullopt;
}

std::optional<QString> optionalText(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    return value.toString();
}

} // namespace

StreamService::StreamService(StreamServiceOptions options) : m_options(std::move(options))
{
    if (!m_options.loadMarketPrices)
        m_options.loadMarketPrices = [](TradePlatformService &service) { return service.getMarketPrice(); };
}

QSet<QString> StreamService::listedQuoteAssets() const
{
    QSet<QString> assets;
    for (const SymbolModel &row : symbolList())
        if (const QString suffix = row.suffix.trimmed().toUpper(); !suffix.isEmpty())
            assets.insert(suffix);
    return assets;
}

int StreamService::priceDecimalsOf(const QString &symbol)
{
    if (symbol.isEmpty())
        return 8;
    for (const SymbolModel &model : to().symbolList())
        if (model.symbol == symbol)
            return model.suffix == QLatin1String("USDT") ? 4 : 8;
    return 8;
}

QString StreamService::normalizeMarketMode(const QString &mode)
{
    const QString trimmed = mode.trimmed();
    const QString lower = trimmed.toLower();
    if (trimmed.isEmpty() || lower == QLatin1String("spot"))
        return QStringLiteral("Spot");
    if (lower.startsWith(QLatin1String("future")))
        return QStringLiteral("Futures");
    return lower.left(1).toUpper() + lower.mid(1);
}

QStringList StreamService::buildPlatformAliases(const QString &platform)
{
    const QString trimmed = platform.trimmed();
    const QString named = trimmed.isEmpty() ? MarketStreamDialects::firstWhere(
                              [](const MarketStreamDialect &dialect) { return dialect.isDefaultDataSource(); })
                                            : trimmed;
    if (const QStringList spellings = MarketStreamDialects::of(named).catalogSpellings(); !spellings.isEmpty())
        return spellings;
    QStringList aliases{named.toUpper()};
    if (!trimmed.isEmpty() && !aliases.contains(trimmed))
        aliases.append(trimmed);
    return aliases;
}

SymbolParts StreamService::resolveSymbolParts(const SymbolModel *existing, const QString &symbol)
{
    if (existing && !existing->prefix.trimmed().isEmpty() && !existing->suffix.trimmed().isEmpty())
        return {existing->prefix.trimmed().toUpper(), existing->suffix.trimmed().toUpper()};
    const QString pair = GeneralUtils::normalizeSymbolPair(symbol).trimmed().toUpper();
    if (pair.isEmpty())
        return {};
    static const QStringList quotes{QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("USD"),
                                    QStringLiteral("BTC"),  QStringLiteral("ETH"),  QStringLiteral("EUR"),
                                    QStringLiteral("BRL"),  QStringLiteral("AUD"),  QStringLiteral("AED")};
    for (const QString &quote : quotes)
        if (quote.size() < pair.size() && pair.endsWith(quote))
            return {pair.chopped(quote.size()), quote};
    if (pair.size() <= 4)
        return {pair, QString()};
    return {pair.chopped(4), pair.right(4)};
}

QList<SymbolTickerPayload> StreamService::mapMarketPriceToPayloads(const QList<QVariantMap> &rows)
{
    QList<SymbolTickerPayload> payloads;
    payloads.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        const QVariant symbol = row.value(QStringLiteral("symbol"));
        if (symbol.typeId() != QMetaType::QString || symbol.toString().trimmed().isEmpty())
            continue;
        SymbolTickerPayload payload;
        payload.symbol = symbol.toString();
        const QVariant mode = row.value(QStringLiteral("mode"));
        if (mode.typeId() == QMetaType::QString)
            payload.mode = mode.toString();
        payload.priceChangePercent = RowReaders::number(row.value(QStringLiteral("priceChangePercent")));
        payload.highPrice = RowReaders::number(row.value(QStringLiteral("highPrice")));
        payload.lowPrice = RowReaders::number(row.value(QStringLiteral("lowPrice")));
        payload.volume = RowReaders::number(row.value(QStringLiteral("volume")));
        payload.quoteVolume = RowReaders::number(row.value(QStringLiteral("quoteVolume")));
        payload.latestPrice = RowReaders::number(
            RowReaders::firstPresent(row, {QStringLiteral("lastPrice"), QStringLiteral("latestPrice")}));
        payloads.append(payload);
    }
    return payloads;
}

QString StreamService::activePlatform() const
{
    // The data source follows the active account's exchange.
    return TradePlatform::normalizePlatformName(ConfigService::to().defaultDataSource());
}

bool StreamService::isSpotMode() const
{
    return normalizeMarketMode(ConfigService::to().marketMode()) == QLatin1String("Spot");
}

QCoro::Task<QList<StreamService::CatalogRow>> StreamService::queryCatalog(QStringList platforms, QString type)
{
    const bool spot = type == QLatin1String("Spot");
    QString sql = QStringLiteral("SELECT symbol, prefix, suffix, mode FROM symbols WHERE platform IN (");
    QVariantList params;
    for (qsizetype i = 0; i < platforms.size(); ++i) {
        sql += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
        params.append(platforms.at(i));
    }
    sql += QStringLiteral(") AND type = ?");
    params.append(type);
    if (spot)
        sql += QStringLiteral(" AND (mode IS NULL OR mode IN ('', 'Spot', 'SPOT'))");
    sql += QStringLiteral(" ORDER BY id");
    std::function<QList<CatalogRow>(SqliteDatabase &)> job = [sql, params](SqliteDatabase &db) {
        QList<CatalogRow> rows;
        for (const SqlRow &row : db.query(sql, params)) {
            rows.append({row.value(QStringLiteral("symbol")).toString(), row.value(QStringLiteral("prefix")).toString(),
                         row.value(QStringLiteral("suffix")).toString(),
                         optionalText(row.value(QStringLiteral("mode")))});
        }
        return rows;
    };
    auto query = DatabaseService::to().database().run<QList<CatalogRow>>(std::move(job));
    co_return co_await std::move(query);
}

SymbolModel StreamService::mapSymbolToModel(const CatalogRow &row, const SymbolModel *existing)
{
    SymbolModel model;
    model.symbol = row.symbol;
    const bool hasPrefix = !row.prefix.trimmed().isEmpty();
    const bool hasSuffix = !row.suffix.trimmed().isEmpty();
    const SymbolParts parts = hasPrefix && hasSuffix ? SymbolParts{} : resolveSymbolParts(existing, row.symbol);
    model.prefix = hasPrefix ? row.prefix : parts.prefix;
    model.suffix = hasSuffix ? row.suffix : parts.suffix;
    model.mode = row.mode;
    if (existing) {
        model.priceChangePercent = existing->priceChangePercent;
        model.highPrice = existing->highPrice;
        model.lowPrice = existing->lowPrice;
        model.volume = existing->volume;
        model.quoteVolume = existing->quoteVolume;
        model.latestPrice = existing->latestPrice;
    }
    return model;
}

QCoro::Task<> StreamService::getSymbolListData()
{
    const std::weak_ptr<int> alive = m_alive;
    const QString platform = activePlatform();
    const QString type = normalizeMarketMode(ConfigService::to().marketMode());
    const QStringList aliases = buildPlatformAliases(platform);
    auto query = queryCatalog(aliases, type);
    const QList<CatalogRow> rows = co_await std::move(query);
    if (alive.expired())
        co_return;

    ConfigService &config = ConfigService::to();
    if (rows.isEmpty()) {
        if (symbolList().isEmpty()) {
            symbolList.set({});
            config.symbolListReady.set(false);
        } else {
            config.symbolListReady.set(true);
        }
        co_return;
    }
    // Indexed now, after the query, so that tickers merged meanwhile carry over.
    const QList<SymbolModel> &current = symbolList();
    const QHash<QString, qsizetype> index = buildIndex(current);
    QList<SymbolModel> next;
    next.reserve(rows.size());
    for (const CatalogRow &row : rows) {
        const auto position = findRow(index, row.symbol);
        next.append(mapSymbolToModel(row, position ? &current.at(*position) : nullptr));
    }
    symbolList.set(std::move(next));
    config.symbolListReady.set(true);
}

void StreamService::upsertMarketTickers(const QList<SymbolTickerPayload> &payloads)
{
    if (payloads.isEmpty())
        return;
    // One notification per batch: a whole-market batch arrives every second
    // and listeners rebuild their views synchronously.
    symbolList.mutate([&payloads](QList<SymbolModel> &rows) {
        QHash<QString, qsizetype> index = buildIndex(rows);
        for (const SymbolTickerPayload &payload : payloads) {
            if (payload.symbol.trimmed().isEmpty())
                continue; // a row nobody could find or trade
            const QString raw = rawKey(payload.symbol);
            const QString normalized = payload.symbol.isEmpty() ? QString() : normalizedKey(payload.symbol);
            auto found = index.constFind(normalized.isEmpty() ? raw : normalized);
            if (found == index.constEnd())
                found = index.constFind(raw);
            const SymbolModel *existing = found != index.constEnd() ? &rows.at(*found) : nullptr;

            SymbolModel model;
            model.symbol = existing ? existing->symbol : payload.symbol;
            const SymbolParts parts = resolveSymbolParts(existing, model.symbol);
            model.prefix = parts.prefix;
            model.suffix = parts.suffix;
            model.mode = existing && existing->mode ? existing->mode : payload.mode;
            const auto pick = [existing](const std::optional<double> &incoming,
                                         std::optional<double> SymbolModel::*member) {
                return incoming ? incoming : (existing ? existing->*member : std::nullopt);
            };
            model.priceChangePercent = pick(payload.priceChangePercent, &SymbolModel::priceChangePercent);
            model.highPrice = pick(payload.highPrice, &SymbolModel::highPrice);
            model.lowPrice = pick(payload.lowPrice, &SymbolModel::lowPrice);
            model.volume = pick(payload.volume, &SymbolModel::volume);
            model.quoteVolume = pick(payload.quoteVolume, &SymbolModel::quoteVolume);
            model.latestPrice = pick(payload.latestPrice, &SymbolModel::latestPrice);

            if (existing) {
                rows[*found] = std::move(model);
                continue;
            }
            const qsizetype position = rows.size();
            rows.append(std::move(model));
            if (!raw.isEmpty())
                index.insert(raw, position);
            if (!normalized.isEmpty())
                index.insert(normalized, position);
        }
    });
}

QCoro::Task<> StreamService::refreshSymbolNavList()
{
    if (!m_options.refreshSymbolNavList)
        co_return;
    auto refresh = m_options.refreshSymbolNavList();
    co_await std::move(refresh);
}

QCoro::Task<bool> StreamService::getSymbolList()
{
    const std::weak_ptr<int> alive = m_alive;
    TradePlatformService &service = TradePlatformRouter::getDataSourceService();
    QList<QVariantMap> rows;
    if (m_options.loadMarketPrices) {
        auto load = m_options.loadMarketPrices(service);
        rows = co_await std::move(load);
    }
    if (rows.isEmpty() || alive.expired())
        co_return true;

    const QList<SymbolModel> &current = symbolList();
    const bool incomplete = current.isEmpty() || std::any_of(current.cbegin(), current.cend(), [](const auto &row) {
                                return row.prefix.isEmpty() || row.suffix.isEmpty();
                            });
    if (incomplete) {
        auto reload = getSymbolListData();
        co_await std::move(reload);
        if (alive.expired())
            co_return true;
        if (isSpotMode())
            runDetached(refreshSymbolNavList());
    }
    const QList<SymbolTickerPayload> payloads = mapMarketPriceToPayloads(rows);
    if (!payloads.isEmpty()) {
        upsertMarketTickers(payloads);
        if (isSpotMode()) {
            auto refresh = refreshSymbolNavList();
            co_await std::move(refresh);
            if (alive.expired())
                co_return true;
        }
    }
    ConfigService::to().symbolListReady.set(true);
    co_return true;
}

QCoro::Task<QList<KLineEntity>> StreamService::fetchKlineWithRetry(QString symbol, std::optional<qint64> endTime,
                                                                   QString interval, QString contractMode,
                                                                   QString marketType)
{
    TradePlatformService &service = TradePlatformRouter::getDataSourceService();
    const std::weak_ptr<OwnedSleeps> sleeps = m_sleeps;
    QList<KLineEntity> candles;
    std::exception_ptr failure;
    try {
        candles = co_await fetchKlineFromServiceWithRetry(sleeps, service, symbol, endTime, interval, contractMode,
                                                          marketType);
    } catch (...) {
        failure = std::current_exception();
    }
    // Once this service is gone no stand-in is asked either.
    if (!candles.isEmpty() || marketType != QLatin1String("Spot") || sleeps.expired()) {
        if (failure)
            std::rethrow_exception(failure);
        co_return candles;
    }
    // Spot history of a pair the data source lacks (or could not serve), from the exchange that stands in for it.
    const QString standIn = MarketStreamDialects::firstWhere(
        [](const MarketStreamDialect &dialect) { return dialect.standsInForSpotCandles(); });
    TradePlatformService *other = standIn.isEmpty() ? nullptr
                                                    : ServiceLocator::instance().find<TradePlatformService>(standIn);
    if (other && other != &service) {
        try {
            QList<KLineEntity> fallback = co_await fetchKlineFromServiceWithRetry(sleeps, *other, symbol, endTime,
                                                                                  interval, contractMode, marketType);
            if (!fallback.isEmpty())
                co_return fallback;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return candles;
}

QCoro::Task<QList<KLineEntity>> StreamService::fetchKlineFromServiceWithRetry(
    std::weak_ptr<OwnedSleeps> sleeps, MarketDataService &service, QString symbol, std::optional<qint64> endTime,
    QString interval, QString contractMode, QString marketType)
{
    MarketDataService::KlineQuery query;
    query.symbol = symbol;
    query.interval = interval;
    query.count = kKlineLimit;
    query.extra = contractMode;
    query.market = marketType;
    query.endTime = endTime;
    // The service lives in the locator: once that is reset (shutdown) the
    // service is gone and no attempt may follow.
    const quint64 services = ServiceLocator::instance().generation();
    std::exception_ptr failure;
    for (int attempt = 1; attempt <= kKlineAttempts; ++attempt) {
        QList<KLineEntity> candles;
        failure = nullptr;
        try {
            auto fetch = service.fetchKline(query);
            candles = co_await std::move(fetch);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure && (!candles.isEmpty() || attempt == kKlineAttempts))
            co_return candles;
        // Every attempt failed, or the exchange refused for good (a pair it
        // does not list): the failure says why (the screen shows it).
        if (attempt == kKlineAttempts || ExchangeRefusal::of(failure))
            std::rethrow_exception(failure);
        // The pause ends early when this service goes; the exchange's may be gone too.
        const std::chrono::milliseconds pause = kKlineRetryStep * attempt;
        auto wait = OwnedSleeps::sleep(sleeps, pause);
        if (!co_await std::move(wait) || ServiceLocator::instance().generation() != services) {
            if (failure)
                std::rethrow_exception(failure);
            co_return QList<KLineEntity>();
        }
    }
    // Every attempt failed: the caller says so rather than show no candles.
    std::rethrow_exception(failure);
}
