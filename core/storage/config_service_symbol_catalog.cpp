// The symbol catalog of ConfigService: the vendor's list of tradable symbols
// per exchange, mirrored into the symbols table, the quote-asset navigation
// list derived from it, and the lookups of a symbol's rules.

#include "core/storage/config_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/vendor_endpoints.h"
#include "core/orders/service/account_cache.h"
#include "core/storage/app_database.h"
#include "core/storage/change_set.h"
#include "core/storage/database_records.h"
#include "core/storage/database_service.h"
#include "core/storage/market_symbol_list.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kExchangeInfoAttempts = 3;
constexpr std::chrono::milliseconds kExchangeInfoRetryStep{300};

const QString kFutures = QStringLiteral("Futures");
const QString kSpot = QStringLiteral("Spot");

// ---- Reply rows ---------------------------------------------------------

// Any JSON value (object, list, number, text, ...) decoded from text; none
// when the text is not JSON.
std::optional<QVariant> decodeJsonValue(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + ']', &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first().toVariant();
}

std::optional<qint64> integerOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> floatOf(const QVariant &value)
{
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        number = value.toDouble();
        break;
    case QMetaType::QString: {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    // NaN and infinities are no limits (SQLite would store them as nothing).
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

template <class T>
QVariant variantOf(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// The snake_case key's value, else the camelCase alias's.
QVariant aliased(const QVariantMap &row, const QString &snake, const QString &camel)
{
    const QVariant value = row.value(snake);
    return RowReaders::isMissing(value) ? row.value(camel) : value;
}

QString normalizeSymbolType(const QVariant &type, const QString &market)
{
    const QString text = (RowReaders::isMissing(type) ? market : RowReaders::text(type)).trimmed().toLower();
    if (text.contains(QLatin1String("future")))
        return kFutures;
    if (text.contains(QLatin1String("spot")))
        return kSpot;
    return market;
}

// An asset column: the key's value, else the alias's, else the fallback
// (the prefix or the suffix) when neither key is there.
QString assetOf(const QVariantMap &row, const QString &snake, const QString &camel, const QString &fallback)
{
    if (row.contains(snake))
        return RowReaders::upper(row.value(snake));
    if (row.contains(camel))
        return RowReaders::upper(row.value(camel));
    return fallback;
}

// extra as the reply means it: a JSON text decoded, other text trimmed,
// blank text and every other value as received.
QVariant normalizeExtra(const QVariant &extra)
{
    if (extra.typeId() != QMetaType::QString)
        return extra;
    const QString trimmed = extra.toString().trimmed();
    if (trimmed.isEmpty())
        return extra;
    return decodeJsonValue(trimmed).value_or(QVariant(trimmed));
}

QVariant receivedOrAbsent(const QVariantMap &row, const QString &key)
{
    const QVariant value = row.value(key);
    return RowReaders::isMissing(value) ? QVariant() : value;
}

// The reply's rows of one market as catalog rows; rows without platform or
// symbol are left out, order and duplicates kept.
QList<QVariantMap> normalizeSymbolRows(const QVariant &rows, const QString &market)
{
    QList<QVariantMap> normalized;
    if (rows.typeId() != QMetaType::QVariantList)
        return normalized;
    for (const QVariant &element : rows.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap row = element.toMap();
        const QString platform = TradePlatform::normalizePlatformName(
            RowReaders::trimmed(row.value(QStringLiteral("platform"))));
        const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
        const QString type = normalizeSymbolType(row.value(QStringLiteral("type")), market);
        if (platform.isEmpty() || symbol.isEmpty() || type.isEmpty())
            continue;
        const QString prefix = RowReaders::upper(row.value(QStringLiteral("prefix")));
        const QString suffix = RowReaders::upper(row.value(QStringLiteral("suffix")));
        QVariantMap out;
        out.insert(QStringLiteral("id"), receivedOrAbsent(row, QStringLiteral("id")));
        out.insert(QStringLiteral("platform"), platform);
        out.insert(QStringLiteral("type"), type);
        out.insert(QStringLiteral("mode"), RowReaders::upper(row.value(QStringLiteral("mode"))));
        out.insert(QStringLiteral("symbol"), symbol);
        out.insert(QStringLiteral("prefix"), prefix);
        out.insert(QStringLiteral("suffix"), suffix);
        out.insert(QStringLiteral("base_asset"),
                   assetOf(row, QStringLiteral("base_asset"), QStringLiteral("baseAsset"), prefix));
        out.insert(QStringLiteral("quote_asset"),
                   assetOf(row, QStringLiteral("quote_asset"), QStringLiteral("quoteAsset"), suffix));
        out.insert(QStringLiteral("price_place"),
                   variantOf(integerOf(aliased(row, QStringLiteral("price_place"), QStringLiteral("pricePlace")))));
        for (const auto &[snake, camel] : {std::pair{QStringLiteral("min_trade"), QStringLiteral("minTrade")},
                                           std::pair{QStringLiteral("max_trade"), QStringLiteral("maxTrade")},
                                           std::pair{QStringLiteral("min_lever"), QStringLiteral("minLever")},
                                           std::pair{QStringLiteral("max_lever"), QStringLiteral("maxLever")}})
            out.insert(snake, variantOf(floatOf(aliased(row, snake, camel))));
        out.insert(QStringLiteral("extra"), normalizeExtra(receivedOrAbsent(row, QStringLiteral("extra"))));
        out.insert(QStringLiteral("created_at"), receivedOrAbsent(row, QStringLiteral("created_at")));
        out.insert(QStringLiteral("updated_at"), receivedOrAbsent(row, QStringLiteral("updated_at")));
        normalized.append(out);
    }
    return normalized;
}

// "code" of the reply: an integer, a truncated number or numeric text; -1
// for anything else.
qint64 replyCode(const QJsonObject &reply)
{
    const std::optional<double> code = RowReaders::number(reply.value(QStringLiteral("code")).toVariant());
    return code && std::isfinite(*code) ? static_cast<qint64>(std::trunc(*code)) : -1;
}

// ---- Table rows ---------------------------------------------------------

// The extra column's text: text trimmed, any other value as JSON; none for
// nothing, blank text and null.
std::optional<QString> encodeExtraText(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    QString text;
    if (value.typeId() == QMetaType::QString) {
        text = value.toString();
    } else {
        const QJsonValue json = QJsonValue::fromVariant(value);
        if (json.isUndefined() || json.isNull()) {
            text = value.toString();
        } else {
            const QByteArray wrapped = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
            text = QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
        }
    }
    text = text.trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QVariant textColumn(const QVariant &value)
{
    const QString text = RowReaders::upper(value);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant typedColumn(const QVariant &value, QMetaType::Type wanted)
{
    const bool integer = value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int;
    if (wanted == QMetaType::LongLong ? integer : value.typeId() == QMetaType::Double)
        return value;
    return QVariant();
}

QString buildSymbolGroupKey(const QString &mode, const QString &platform, const QString &type)
{
    return TradePlatform::normalizePlatformName(platform) + u'|' + type.trimmed() + u'|' + mode.trimmed().toUpper();
}

// The rows of one (platform, type, mode) group, one per symbol: a later row
// of a symbol replaces the earlier one in its place.
struct SymbolSyncGroup {
    QString platform;
    QString type;
    QString mode;
    QList<ChangeSet> rows;
    QHash<QString, qsizetype> indexBySymbol;

    void put(const QString &symbol, ChangeSet row)
    {
        if (const auto found = indexBySymbol.constFind(symbol); found != indexBySymbol.constEnd()) {
            rows[*found] = std::move(row);
            return;
        }
        indexBySymbol.insert(symbol, rows.size());
        rows.append(std::move(row));
    }
};

struct SymbolSyncGroups {
    QList<SymbolSyncGroup> groups; // in creation order
    QHash<QString, qsizetype> indexByKey;

    void add(const QVariantMap &row, bool isFutures)
    {
        const QString platform = RowReaders::trimmed(row.value(QStringLiteral("platform")));
        const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
        if (platform.isEmpty() || symbol.isEmpty())
            return;
        const QString type = isFutures ? kFutures : kSpot;
        const QString mode = isFutures ? RowReaders::upper(row.value(QStringLiteral("mode"))) : QString();
        const QString key = buildSymbolGroupKey(mode, platform, type);
        auto found = indexByKey.constFind(key);
        if (found == indexByKey.constEnd()) {
            found = indexByKey.insert(key, groups.size());
            groups.append(SymbolSyncGroup{platform, type, mode, {}, {}});
        }
        ChangeSet columns(AppDatabase::symbols());
        columns.set(QStringLiteral("platform"), platform)
            .set(QStringLiteral("type"), type)
            .set(QStringLiteral("mode"), mode)
            .set(QStringLiteral("symbol"), symbol);
        for (const QString &column : {QStringLiteral("prefix"), QStringLiteral("suffix"), QStringLiteral("base_asset"),
                                      QStringLiteral("quote_asset")})
            columns.set(column, textColumn(row.value(column)));
        columns.set(QStringLiteral("price_place"),
                    typedColumn(row.value(QStringLiteral("price_place")), QMetaType::LongLong));
        for (const QString &column : {QStringLiteral("min_trade"), QStringLiteral("max_trade"),
                                      QStringLiteral("min_lever"), QStringLiteral("max_lever")})
            columns.set(column, typedColumn(row.value(column), QMetaType::Double));
        columns.set(QStringLiteral("extra"), variantOf(encodeExtraText(row.value(QStringLiteral("extra")))));
        groups[*found].put(symbol, std::move(columns));
    }
};

struct StoredGroup {
    QString platform;
    QString type;
    QString mode;
};

// ---- Lookups and navigation --------------------------------------------

bool isSupportedDataSource(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const QVariantMap &entry : TradePlatform::platformList())
        if (entry.value(QStringLiteral("value")).toString().trimmed() == trimmed)
            return true;
    return false;
}

QStringList splitNavText(const QVariant &text)
{
    QStringList parts;
    for (const QString &part : text.toString().split(u','))
        if (const QString trimmed = part.trimmed(); !trimmed.isEmpty())
            parts << trimmed;
    return parts;
}

// The configured entries present in `available`, in configured order, then
// the rest ascending.
QStringList sortByOrder(const QSet<QString> &available, const QStringList &order)
{
    QStringList sorted;
    for (const QString &entry : order)
        if (available.contains(entry) && !sorted.contains(entry))
            sorted << entry;
    QStringList rest;
    for (const QString &entry : available)
        if (!sorted.contains(entry))
            rest << entry;
    std::sort(rest.begin(), rest.end());
    return sorted + rest;
}

QString compactSymbol(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text)
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            compact += c;
    return compact;
}

QString normalizeModeLookupKey(const std::optional<QString> &mode)
{
    const QString cleaned = compactSymbol(mode.value_or(QString()).trimmed().toUpper());
    for (const QLatin1String family : {QLatin1String("USDT"), QLatin1String("USDC"), QLatin1String("COIN")})
        if (cleaned.contains(family))
            return family;
    return cleaned;
}

std::optional<QString> modeOf(const QVariant &value)
{
    return RowReaders::isMissing(value) ? std::nullopt : std::optional<QString>(RowReaders::text(value));
}

QCoro::Task<QSet<QString>> loadSpotSuffixes(QStringList aliases, QString type)
{
    const QString marks = QStringList(aliases.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    const QString sql = QStringLiteral("SELECT suffix FROM symbols WHERE platform IN (%1) AND type = ? "
                                       "AND mode IN ('', 'Spot', 'SPOT') AND suffix IS NOT NULL ORDER BY id;")
                            .arg(marks);
    QVariantList params;
    for (const QString &alias : aliases)
        params << alias;
    params << type;
    std::function<QSet<QString>(SqliteDatabase &)> job = [sql, params](SqliteDatabase &db) {
        QSet<QString> suffixes;
        for (const SqlRow &row : db.query(sql, params))
            if (const QString suffix = row.value(QStringLiteral("suffix")).toString().trimmed(); !suffix.isEmpty())
                suffixes.insert(suffix);
        return suffixes;
    };
    auto query = DatabaseService::to().database().run<QSet<QString>>(std::move(job));
    co_return co_await std::move(query);
}

QCoro::Task<QList<Symbol>> loadCatalogTableRows()
{
    std::function<QList<Symbol>(SqliteDatabase &)> job = [](SqliteDatabase &db) {
        QList<Symbol> rows;
        for (const SqlRow &row :
             db.query(QStringLiteral("SELECT * FROM symbols WHERE type IN ('Futures', 'Spot') ORDER BY id;")))
            rows.append(Symbol::fromRow(row));
        return rows;
    };
    auto query = DatabaseService::to().database().run<QList<Symbol>>(std::move(job));
    co_return co_await std::move(query);
}

QVariantMap catalogRowOf(const Symbol &symbol)
{
    return {
        {QStringLiteral("id"), symbol.id},
        {QStringLiteral("platform"), symbol.platform},
        {QStringLiteral("type"), normalizeSymbolType(symbol.type, symbol.type)},
        {QStringLiteral("mode"), symbol.mode},
        {QStringLiteral("symbol"), symbol.symbol},
        {QStringLiteral("prefix"), variantOf(symbol.prefix)},
        {QStringLiteral("suffix"), variantOf(symbol.suffix)},
        {QStringLiteral("base_asset"), variantOf(symbol.baseAsset)},
        {QStringLiteral("quote_asset"), variantOf(symbol.quoteAsset)},
        {QStringLiteral("price_place"), variantOf(symbol.pricePlace)},
        {QStringLiteral("min_trade"), variantOf(symbol.minTrade)},
        {QStringLiteral("max_trade"), variantOf(symbol.maxTrade)},
        {QStringLiteral("min_lever"), variantOf(symbol.minLever)},
        {QStringLiteral("max_lever"), variantOf(symbol.maxLever)},
        {QStringLiteral("extra"), ConfigService::parseSymbolExtra(variantOf(symbol.extra))},
    };
}

// The first row naming the symbol (any of its lookup candidates) in the
// wanted mode; else the first naming it in another mode. Rows of another
// platform are skipped when a platform is given.
std::optional<QVariantMap> pickCatalogRow(const QList<QVariantMap> &rows, const QString &wantedPlatform,
                                          const QString &symbol, const std::optional<QString> &mode)
{
    const QStringList wanted = ConfigService::buildSymbolLookupCandidates(symbol);
    if (wanted.isEmpty())
        return std::nullopt;
    const QString wantedMode = normalizeModeLookupKey(mode);
    std::optional<QVariantMap> fallback;
    for (const QVariantMap &row : rows) {
        if (!wantedPlatform.isEmpty() && RowReaders::upper(row.value(QStringLiteral("platform"))) != wantedPlatform)
            continue;
        const QStringList keys = ConfigService::buildSymbolLookupCandidates(
            RowReaders::text(row.value(QStringLiteral("symbol"))));
        if (std::none_of(keys.cbegin(), keys.cend(), [&wanted](const QString &key) { return wanted.contains(key); }))
            continue;
        if (wantedMode.isEmpty())
            return row;
        const QString rowMode = normalizeModeLookupKey(modeOf(row.value(QStringLiteral("mode"))));
        if (rowMode == wantedMode || rowMode.contains(wantedMode) || wantedMode.contains(rowMode))
            return row;
        if (!fallback)
            fallback = row;
    }
    return fallback;
}

} // namespace

// ---- Active exchange ----------------------------------------------------

QString ConfigService::resolveActiveExchangePlatform() const
{
    if (const AccountCache *accounts = ServiceLocator::instance().find<AccountCache>())
        if (const std::optional<QVariantMap> account = accounts->currentLoggedInAccount()) {
            const QString platform = RowReaders::trimmed(account->value(QStringLiteral("platform")));
            if (isSupportedDataSource(platform))
                return platform;
        }
    return builtInDataSource();
}

QCoro::Task<> ConfigService::syncExchangePlatformWithAccount()
{
    defaultDataSource.set(resolveActiveExchangePlatform());
    co_return;
}

// ---- Sync from the vendor service ---------------------------------------

QCoro::Task<std::optional<HttpServiceResponse<QJsonValue>>> ConfigService::requestExchangeInfoWithRetry(
    QString platform)
{
    for (int attempt = 1;; ++attempt) {
        std::optional<QString> giveUp;
        try {
            const QString url = VendorEndpoints::exchangeInfoUrl();
            HttpRequestOptions options;
            options.query = {{QStringLiteral("platform"), platform}};
            auto request = HttpService::to().get(url, options);
            co_return co_await std::move(request);
        } catch (const HttpServiceError &error) {
            // Network failures are retried by the client itself (they come
            // back as status 0); only throttling and gateway replies are
            // worth another try here.
            const bool hasReply = error.kind() == HttpServiceError::Kind::badResponse;
            const int status = hasReply ? error.statusCode() : -1;
            const bool retriable = status == 429 || status == 502 || status == 503 || status == 504;
            if (!retriable || attempt >= kExchangeInfoAttempts) {
                static const char *const kinds[] = {"badResponse", "cancel", "other"};
                giveUp = QStringLiteral("syncSymbolsFromServer skipped: http=%1, attempt=%2, reason=%3")
                             .arg(status)
                             .arg(attempt)
                             .arg(QLatin1String(kinds[static_cast<int>(error.kind())]));
            }
        } catch (const std::exception &error) {
            giveUp = QStringLiteral("syncSymbolsFromServer skipped: ") + QString::fromUtf8(error.what());
        }
        if (giveUp) {
            debugPrint(*giveUp);
            co_return std::nullopt;
        }
        const std::weak_ptr<int> alive = m_catalogAlive;
        const std::chrono::milliseconds wait = kExchangeInfoRetryStep * attempt;
        if (!co_await ServiceSleeps::sleep(wait) || alive.expired())
            co_return std::nullopt;
    }
}

bool ConfigService::isCurrentSymbolSync(quint64 sync, const QString &platform) const
{
    return sync > m_appliedSymbolSync && platform == resolveActiveExchangePlatform();
}

QCoro::Task<> ConfigService::syncSymbolsFromServer()
{
    const std::weak_ptr<int> alive = m_catalogAlive;
    const QString platform = resolveActiveExchangePlatform();
    const quint64 sync = ++m_startedSymbolSyncs;
    auto request = requestExchangeInfoWithRetry(platform);
    const std::optional<HttpServiceResponse<QJsonValue>> response = co_await std::move(request);
    if (alive.expired())
        co_return;
    const bool usable = response && response->statusCode == 200 && response->data && response->data->isObject();
    const QJsonObject reply = usable ? response->data->toObject() : QJsonObject();
    if (usable && replyCode(reply) == 0) {
        if (!isCurrentSymbolSync(sync, platform)) {
            // An account switch (or a later sync) overtook this reply.
            debugPrint(QStringLiteral("syncSymbolsFromServer dropped: late reply for platform=%1").arg(platform));
        } else if (const QJsonValue data = reply.value(QStringLiteral("data")); data.isObject()) {
            std::optional<QString> failure;
            try {
                const QJsonObject lists = data.toObject();
                const QList<QVariantMap> futures =
                    normalizeSymbolRows(lists.value(QStringLiteral("futures")).toVariant(), kFutures);
                const QList<QVariantMap> spot = normalizeSymbolRows(lists.value(QStringLiteral("spot")).toVariant(),
                                                                    kSpot);
                m_appliedSymbolSync = sync;
                ++m_symbolCatalogVersion;
                futuresSymbolCatalog.set(futures);
                spotSymbolCatalog.set(spot);
                if (!futures.isEmpty() || !spot.isEmpty()) {
                    auto store = syncSymbolsToDatabase(futures, spot, sync, platform);
                    co_await std::move(store);
                }
            } catch (const std::exception &error) {
                failure = QString::fromUtf8(error.what());
            }
            if (failure)
                debugPrint(QStringLiteral("syncSymbolsFromServer skipped: ") + *failure);
        }
    }
    if (alive.expired())
        co_return;
    std::optional<QString> refreshFailure;
    try {
        auto refresh = refreshSymbolsFromDatabase();
        co_await std::move(refresh);
    } catch (const std::exception &error) {
        refreshFailure = QString::fromUtf8(error.what());
    }
    if (refreshFailure)
        debugPrint(QStringLiteral("syncSymbolsFromServer refresh failed: ") + *refreshFailure);
}

QCoro::Task<> ConfigService::syncSymbolsToDatabase(QList<QVariantMap> futuresRows, QList<QVariantMap> spotRows,
                                                   quint64 sync, QString platform)
{
    SymbolSyncGroups formed;
    for (const QVariantMap &row : futuresRows)
        formed.add(row, true);
    for (const QVariantMap &row : spotRows)
        formed.add(row, false);
    if (formed.groups.isEmpty())
        co_return;

    // Whole syncs write one after the other; a sync overtaken while it waited
    // leaves the table to the newer one (which empties the other groups).
    const std::weak_ptr<int> alive = m_catalogAlive;
    const std::shared_ptr<AsyncMutex> turn = m_symbolTableTurn;
    const AsyncMutex::Guard held = co_await turn->lock();
    if (alive.expired() || sync != m_appliedSymbolSync || platform != resolveActiveExchangePlatform())
        co_return;

    for (const SymbolSyncGroup &group : std::as_const(formed.groups)) {
        auto replace = DatabaseService::to().replaceSymbols(group.rows, group.platform, group.type, group.mode);
        co_await std::move(replace);
    }

    // Empty every stored group that this reply does not contain.
    std::function<QList<StoredGroup>(SqliteDatabase &)> job = [](SqliteDatabase &db) {
        QList<StoredGroup> stored;
        for (const SqlRow &row : db.query(QStringLiteral("SELECT platform, type, mode FROM symbols "
                                                         "WHERE type IN ('Futures', 'Spot') ORDER BY id;")))
            stored.append({row.value(QStringLiteral("platform")).toString(),
                           row.value(QStringLiteral("type")).toString(), row.value(QStringLiteral("mode")).toString()});
        return stored;
    };
    auto query = DatabaseService::to().database().run<QList<StoredGroup>>(std::move(job));
    const QList<StoredGroup> stored = co_await std::move(query);
    QSet<QString> seen;
    for (const StoredGroup &group : stored) {
        const QString key = buildSymbolGroupKey(group.mode, group.platform, group.type);
        if (formed.indexByKey.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        const QList<ChangeSet> none;
        auto empty = DatabaseService::to().replaceSymbols(none, group.platform, group.type, group.mode);
        co_await std::move(empty);
    }
}

// ---- Load from the table ------------------------------------------------

QCoro::Task<> ConfigService::loadSymbolCatalogFromDatabase()
{
    const std::weak_ptr<int> alive = m_catalogAlive;
    const quint64 version = m_symbolCatalogVersion;
    auto query = loadCatalogTableRows();
    const QList<Symbol> rows = co_await std::move(query);
    // A server reply that replaced the catalogs meanwhile is newer than what
    // was read here.
    if (alive.expired() || version != m_symbolCatalogVersion)
        co_return;
    QList<QVariantMap> futures;
    QList<QVariantMap> spot;
    for (const Symbol &row : rows)
        (row.type == kFutures ? futures : spot).append(catalogRowOf(row));
    futuresSymbolCatalog.set(futures);
    spotSymbolCatalog.set(spot);
}

QCoro::Task<> ConfigService::bootstrapSymbolCatalogFromDatabase()
{
    const std::weak_ptr<int> alive = m_catalogAlive;
    auto load = loadSymbolCatalogFromDatabase();
    co_await std::move(load);
    if (alive.expired())
        co_return;
    auto refresh = refreshSymbolsFromDatabase();
    co_await std::move(refresh);
}

QCoro::Task<> ConfigService::refreshSymbolsFromDatabase()
{
    auto navigation = getSymbolNavList();
    co_await std::move(navigation);
    if (MarketSymbolList *list = ServiceLocator::instance().find<MarketSymbolList>()) {
        auto marketList = list->getSymbolListData();
        co_await std::move(marketList);
    }
}

QCoro::Task<> ConfigService::getSymbolNavList()
{
    const QString platform = ConfigService::to().resolveActiveExchangePlatform();
    const QString mode = ConfigService::to().marketMode();
    QVariantMap entry;
    for (const QVariantMap &candidate : TradePlatform::platformList()) {
        if (candidate.value(QStringLiteral("name")).toString() == platform) {
            entry = candidate;
            break;
        }
    }

    if (mode == kFutures) {
        ConfigService::to().symbolNavList.set(splitNavText(entry.value(QStringLiteral("futures_nav"))));
        co_return;
    }
    if (mode != kSpot) {
        ConfigService::to().symbolNavList.set({});
        co_return;
    }

    auto query = loadSpotSuffixes(TradePlatform::storedNameSpellings(platform), mode);
    QSet<QString> suffixes = co_await std::move(query);
    const QStringList order = splitNavText(entry.value(QStringLiteral("spot_nav")));
    if (suffixes.isEmpty())
        if (const MarketSymbolList *list = ServiceLocator::instance().find<MarketSymbolList>())
            suffixes = list->listedQuoteAssets();
    ConfigService::to().symbolNavList.set(suffixes.isEmpty() ? order : sortByOrder(suffixes, order));
}

// ---- Lookups ------------------------------------------------------------

QStringList ConfigService::buildSymbolLookupCandidates(const QString &symbol)
{
    QString text = symbol.trimmed().toUpper();
    QStringList candidates;
    const auto add = [&candidates](const QString &key) {
        if (!key.trimmed().isEmpty() && !candidates.contains(key))
            candidates << key;
    };
    if (text.isEmpty())
        return candidates;
    add(compactSymbol(text));
    add(text);
    if (text.endsWith(QLatin1String("-SWAP"))) {
        text.chop(5);
        add(compactSymbol(text));
        add(text);
    }
    if (text.endsWith(QLatin1String("SWAP"))) {
        const QString base = text.chopped(4);
        add(compactSymbol(base));
        add(base);
    }
    return candidates;
}

QVariantMap ConfigService::parseSymbolExtra(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    const std::optional<QVariant> decoded = decodeJsonValue(text);
    return decoded && decoded->typeId() == QMetaType::QVariantMap ? decoded->toMap() : QVariantMap();
}

std::optional<QVariantMap> ConfigService::findSymbolCatalogItem(bool isFutures, const QString &platform,
                                                                const QString &symbol,
                                                                const std::optional<QString> &mode) const
{
    const QString wantedPlatform = platform.trimmed().toUpper();
    if (wantedPlatform.isEmpty())
        return std::nullopt;
    return pickCatalogRow(isFutures ? futuresSymbolCatalog() : spotSymbolCatalog(), wantedPlatform, symbol, mode);
}

QCoro::Task<std::optional<QVariantMap>> ConfigService::findSymbolCatalogItemInDatabase(bool isFutures,
                                                                                       QStringList platformSpellings,
                                                                                       QString symbol,
                                                                                       std::optional<QString> mode)
{
    if (platformSpellings.isEmpty() || buildSymbolLookupCandidates(symbol).isEmpty())
        co_return std::nullopt;
    const QString marks = QStringList(platformSpellings.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    const QString sql =
        QStringLiteral("SELECT * FROM symbols WHERE platform IN (%1) AND type = ? ORDER BY id;").arg(marks);
    QVariantList params;
    for (const QString &spelling : platformSpellings)
        params << spelling;
    params << (isFutures ? kFutures : kSpot);
    std::function<QList<QVariantMap>(SqliteDatabase &)> job = [sql, params](SqliteDatabase &db) {
        QList<QVariantMap> rows;
        for (const SqlRow &row : db.query(sql, params))
            rows.append(catalogRowOf(Symbol::fromRow(row)));
        return rows;
    };
    auto query = DatabaseService::to().database().run<QList<QVariantMap>>(std::move(job));
    const QList<QVariantMap> rows = co_await std::move(query);
    co_return pickCatalogRow(rows, QString(), symbol, mode);
}

bool ConfigService::hasSymbolCatalogForPlatform(const QString &platform) const
{
    const QString wanted = platform.trimmed().toUpper();
    if (wanted.isEmpty())
        return false;
    const QList<QVariantMap> catalog = futuresSymbolCatalog();
    return std::any_of(catalog.cbegin(), catalog.cend(), [&wanted](const QVariantMap &row) {
        return RowReaders::upper(row.value(QStringLiteral("platform"))) == wanted;
    });
}
