#include "core/net/trade_platform.h"

#include "core/i18n/translation.h"
#include "core/net/endpoint_override_policy.h"
#include "core/storage/config_service.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"

#include <QHash>
#include <QStringList>

namespace {

const QStringList &addressKeys()
{
    static const QStringList keys{
        QStringLiteral("spot_http"),
        QStringLiteral("spot_ws"),
        QStringLiteral("spot_kline_ws"),
        QStringLiteral("spot_order_ws"),
        QStringLiteral("spot_user_ws"),
        QStringLiteral("futures_usdt_http"),
        QStringLiteral("futures_coin_http"),
        QStringLiteral("futures_usdt_ws"),
        QStringLiteral("futures_coin_ws"),
        QStringLiteral("futures_kline_usdt_ws"),
        QStringLiteral("futures_kline_coin_ws"),
        QStringLiteral("futures_user_ws"),
        QStringLiteral("futures_order_ws"),
        QStringLiteral("ping"),
    };
    return keys;
}

EndpointOverridePolicy::Kind addressKind(const QString &key)
{
    return key.endsWith(QLatin1String("_ws")) ? EndpointOverridePolicy::Kind::WebSocket
                                              : EndpointOverridePolicy::Kind::Http;
}

QVariantMap nameValue(const QString &name, const QString &value)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("value"), value}};
}

QVariantList orderTypes(const QString &marketStopLabel, const QString &limitStopLabel)
{
    return {
        nameValue(QStringLiteral("market_price"), QStringLiteral("MARKET")),
        nameValue(QStringLiteral("limit_label"), QStringLiteral("LIMIT")),
        nameValue(marketStopLabel, QStringLiteral("MARKET_STOP_LOSS")),
        nameValue(limitStopLabel, QStringLiteral("LIMIT_STOP_LOSS")),
    };
}

QVariantList takeProfitStopLossOrderTypes()
{
    return orderTypes(QStringLiteral("market_take_profit_stop_loss_label"),
                      QStringLiteral("limit_take_profit_stop_loss_label"));
}

QVariantList intervals()
{
    // Label shown to the user, interval code used everywhere else.
    static const std::pair<const char *, const char *> items[] = {
        {"M1", "1m"},   {"M3", "3m"}, {"M5", "5m"}, {"M15", "15m"}, {"M30", "30m"},
        {"H1", "1h"},   {"H2", "2h"}, {"H4", "4h"}, {"H6", "6h"},   {"H8", "8h"},
        {"H12", "12h"}, {"D1", "1d"}, {"D3", "3d"}, {"W1", "1w"},   {"1M", "1M"},
    };
    QVariantList list;
    for (const auto &[label, code] : items)
        list << nameValue(QString::fromLatin1(label), QString::fromLatin1(code));
    return list;
}

struct EntryTexts {
    QString name;
    QString color;
    QString logo;
    QString futuresNav;
    bool apiPassphrase = false; // API keys of the exchange come with a passphrase
};

// The columns every entry shares; `addresses` holds the entry's address keys,
// "" for the roles the exchange does not configure.
QVariantMap makeEntry(const EntryTexts &texts, const QVariantMap &addresses, const QVariantList &futuresOrderTypes)
{
    QVariantMap entry = addresses;
    entry.insert(QStringLiteral("name"), texts.name);
    entry.insert(QStringLiteral("value"), texts.name);
    entry.insert(QStringLiteral("color"), texts.color);
    entry.insert(QStringLiteral("logo"), texts.logo);
    entry.insert(QStringLiteral("spot_nav"), QStringLiteral("USDT,USDC,USD1,FDUSD,USD,BNB,BTC,ALTS,FITA"));
    entry.insert(QStringLiteral("spot_order_type"), takeProfitStopLossOrderTypes());
    entry.insert(QStringLiteral("futures_nav"), texts.futuresNav);
    entry.insert(QStringLiteral("api_passphrase"), texts.apiPassphrase);
    entry.insert(QStringLiteral("futures_order_type"), futuresOrderTypes);
    entry.insert(QStringLiteral("time_in_force"),
                 QStringList{QStringLiteral("GTC"), QStringLiteral("IOC"), QStringLiteral("FOK")});
    entry.insert(QStringLiteral("futures_max_lever"), 50);
    entry.insert(QStringLiteral("user_http"), QString());
    entry.insert(QStringLiteral("interval"), intervals());
    return entry;
}

QList<QVariantMap> builtInTable()
{
    const QString binanceSpotStream = QStringLiteral("wss://stream.binance.com:9443");
    const QString binanceUsdtStream = QStringLiteral("wss://fstream.binance.com");
    const QString binanceCoinStream = QStringLiteral("wss://dstream.binance.com");
    const QVariantMap binance{
        {QStringLiteral("spot_http"), QStringLiteral("https://api.binance.com")},
        {QStringLiteral("spot_ws"), binanceSpotStream + QStringLiteral("/ws/!miniTicker@arr")},
        {QStringLiteral("spot_kline_ws"), binanceSpotStream + QStringLiteral("/ws")},
        {QStringLiteral("spot_user_ws"), QStringLiteral("wss://ws-api.binance.com:443/ws-api/v3")},
        {QStringLiteral("futures_usdt_http"), QStringLiteral("https://fapi.binance.com")},
        {QStringLiteral("futures_coin_http"), QStringLiteral("https://dapi.binance.com")},
        {QStringLiteral("futures_usdt_ws"), binanceUsdtStream + QStringLiteral("/market/stream?streams=!ticker@arr")},
        {QStringLiteral("futures_coin_ws"), binanceCoinStream + QStringLiteral("/market/stream?streams=!ticker@arr")},
        {QStringLiteral("futures_kline_usdt_ws"), binanceUsdtStream + QStringLiteral("/market/ws")},
        {QStringLiteral("futures_kline_coin_ws"), binanceCoinStream + QStringLiteral("/market/ws")},
        {QStringLiteral("futures_user_ws"), QString()},
        {QStringLiteral("futures_order_ws"), QStringLiteral("wss://ws-fapi.binance.com/ws-fapi/v1")},
        {QStringLiteral("ping"), QStringLiteral("https://api.binance.com/api/v3/ping")},
    };

    const QString bybitRest = QStringLiteral("https://api.bybit.com");
    const QString bybitStream = QStringLiteral("wss://stream.bybit.com");
    const QVariantMap bybit{
        {QStringLiteral("spot_http"), bybitRest},
        {QStringLiteral("spot_ws"), bybitStream + QStringLiteral("/v5/public/spot")},
        {QStringLiteral("spot_kline_ws"), bybitStream + QStringLiteral("/v5/public/spot")},
        {QStringLiteral("spot_user_ws"), bybitStream + QStringLiteral("/v5/private")},
        {QStringLiteral("futures_usdt_http"), bybitRest},
        {QStringLiteral("futures_coin_http"), bybitRest},
        {QStringLiteral("futures_usdt_ws"), bybitStream + QStringLiteral("/v5/public/linear")},
        {QStringLiteral("futures_coin_ws"), bybitStream + QStringLiteral("/v5/public/inverse")},
        {QStringLiteral("futures_kline_usdt_ws"), bybitStream + QStringLiteral("/v5/public/linear")},
        {QStringLiteral("futures_kline_coin_ws"), bybitStream + QStringLiteral("/v5/public/inverse")},
        {QStringLiteral("futures_user_ws"), bybitStream + QStringLiteral("/v5/private")},
        {QStringLiteral("spot_order_ws"), bybitStream + QStringLiteral("/v5/trade")},
        {QStringLiteral("futures_order_ws"), bybitStream + QStringLiteral("/v5/trade")},
        {QStringLiteral("ping"), QString()},
    };

    const QString okxRest = QStringLiteral("https://www.okx.com");
    const QString okxPublic = QStringLiteral("wss://ws.okx.com:8443/ws/v5/public");
    const QString okxBusiness = QStringLiteral("wss://ws.okx.com:8443/ws/v5/business");
    const QVariantMap okx{
        {QStringLiteral("spot_http"), okxRest},
        {QStringLiteral("spot_ws"), okxPublic},
        {QStringLiteral("spot_kline_ws"), okxBusiness},
        {QStringLiteral("spot_user_ws"), QString()},
        {QStringLiteral("futures_usdt_http"), okxRest},
        {QStringLiteral("futures_coin_http"), okxRest},
        {QStringLiteral("futures_usdt_ws"), okxPublic},
        {QStringLiteral("futures_coin_ws"), okxPublic},
        {QStringLiteral("futures_kline_usdt_ws"), okxBusiness},
        {QStringLiteral("futures_kline_coin_ws"), okxBusiness},
        {QStringLiteral("futures_user_ws"), QStringLiteral("wss://ws.okx.com:8443/ws/v5/private")},
        {QStringLiteral("ping"), QString()},
    };

    // Every Bitget REST call of both markets goes to "spot_http"; the futures
    // REST keys are not read and name the same host.
    const QString bitgetRest = QStringLiteral("https://api.bitget.com");
    const QString bitgetPublic = QStringLiteral("wss://ws.bitget.com/v2/ws/public");
    const QString bitgetPrivate = QStringLiteral("wss://ws.bitget.com/v2/ws/private");
    const QVariantMap bitget{
        {QStringLiteral("spot_http"), bitgetRest},
        {QStringLiteral("spot_ws"), bitgetPublic},
        {QStringLiteral("spot_kline_ws"), bitgetPublic},
        {QStringLiteral("spot_user_ws"), bitgetPrivate},
        {QStringLiteral("futures_usdt_http"), bitgetRest},
        {QStringLiteral("futures_coin_http"), bitgetRest},
        {QStringLiteral("futures_usdt_ws"), bitgetPublic},
        {QStringLiteral("futures_coin_ws"), bitgetPublic},
        {QStringLiteral("futures_kline_usdt_ws"), bitgetPublic},
        {QStringLiteral("futures_kline_coin_ws"), bitgetPublic},
        {QStringLiteral("futures_user_ws"), bitgetPrivate},
        {QStringLiteral("ping"), QString()},
    };

    const QString htxSpotRest = QStringLiteral("https://api.huobi.pro");
    const QString htxSpotWs = QStringLiteral("wss://api.huobi.pro");
    const QString htxDerivativesRest = QStringLiteral("https://api.hbdm.com");
    const QString htxDerivativesWs = QStringLiteral("wss://api.hbdm.com");
    const QVariantMap htx{
        {QStringLiteral("spot_http"), htxSpotRest},
        {QStringLiteral("spot_ws"), htxSpotWs + QStringLiteral("/ws")},
        {QStringLiteral("spot_kline_ws"), htxSpotWs + QStringLiteral("/ws")},
        {QStringLiteral("spot_order_ws"), htxSpotWs + QStringLiteral("/ws/trade")},
        {QStringLiteral("spot_user_ws"), htxSpotWs + QStringLiteral("/ws/v2")},
        {QStringLiteral("futures_usdt_http"), htxDerivativesRest},
        {QStringLiteral("futures_coin_http"), htxDerivativesRest},
        {QStringLiteral("futures_usdt_ws"), htxDerivativesWs + QStringLiteral("/linear-swap-ws")},
        {QStringLiteral("futures_coin_ws"), htxDerivativesWs + QStringLiteral("/swap-ws")},
        {QStringLiteral("futures_kline_usdt_ws"), htxDerivativesWs + QStringLiteral("/linear-swap-ws")},
        {QStringLiteral("futures_kline_coin_ws"), htxDerivativesWs + QStringLiteral("/swap-ws")},
        {QStringLiteral("futures_user_ws"), htxDerivativesWs + QStringLiteral("/linear-swap-notification")},
        {QStringLiteral("futures_order_ws"), htxDerivativesWs + QStringLiteral("/linear-swap-trade")},
        {QStringLiteral("ping"), QString()},
    };

    const QVariantList takeProfitStopLoss = takeProfitStopLossOrderTypes();
    return {
        makeEntry({QStringLiteral("Binance"), QStringLiteral("0xFFF0B90B"),
                   QStringLiteral("assets/svg/binance_logo.svg"), QStringLiteral("USDT,USDC")},
                  binance, takeProfitStopLoss),
        makeEntry({QStringLiteral("ByBit"), QStringLiteral("0xFFF7A60F"), QStringLiteral("assets/svg/bybit_logo.svg"),
                   QStringLiteral("USDT,USDC")},
                  bybit, takeProfitStopLoss),
        makeEntry({QStringLiteral("OKX"), QStringLiteral("0xFF000000"), QStringLiteral("assets/svg/okx_logo.svg"),
                   QStringLiteral("USDT"), true},
                  okx, takeProfitStopLoss),
        makeEntry({QStringLiteral("Bitget"), QStringLiteral("0xFF00F0FF"), QStringLiteral("assets/svg/bitget_logo.svg"),
                   QStringLiteral("USDT,USDC"), true},
                  bitget, takeProfitStopLoss),
        makeEntry({QStringLiteral("HTX"), QStringLiteral("0xFF0E78CC"), QStringLiteral("assets/svg/htx_logo.svg"),
                   QStringLiteral("USDT")},
                  htx,
                  orderTypes(QStringLiteral("conditional_market_order_label"),
                             QStringLiteral("conditional_limit_order_label"))),
    };
}

// The built-in table, the address replacements by entry name, and the table
// with the replacements applied (rebuilt after a change).
struct TableState {
    QList<QVariantMap> builtIn = builtInTable();
    QHash<QString, QHash<QString, QString>> overrides;
    QList<QVariantMap> effective = builtIn;

    void rebuild()
    {
        effective = builtIn;
        for (QVariantMap &entry : effective) {
            const auto replaced = overrides.constFind(entry.value(QStringLiteral("name")).toString());
            if (replaced == overrides.constEnd())
                continue;
            for (auto it = replaced->constBegin(); it != replaced->constEnd(); ++it)
                entry.insert(it.key(), it.value());
        }
    }
};

TableState &state()
{
    static TableState table;
    return table;
}

// Index of the first entry whose normalised name, or else normalised value,
// equals the normalised platform; -1 when none does.
qsizetype indexOfPlatform(const QList<QVariantMap> &entries, const QString &platform)
{
    const QString wanted = TradePlatform::normalizePlatformName(platform);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariantMap &entry = entries.at(i);
        if (TradePlatform::normalizePlatformName(entry.value(QStringLiteral("name")).toString()) == wanted
            || TradePlatform::normalizePlatformName(entry.value(QStringLiteral("value")).toString()) == wanted)
            return i;
    }
    return -1;
}

bool isNonEmptyText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

bool isNone(const QVariant &value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool isText(const QVariant &value, const QString &text)
{
    return value.typeId() == QMetaType::QString && value.toString() == text;
}

// "https://host:port/path?query" -> "/path?query" (empty when there is none).
QString pathAndQuery(const QString &address)
{
    const qsizetype authorityStart = address.indexOf(QLatin1String("://"));
    const qsizetype from = authorityStart < 0 ? 0 : authorityStart + 3;
    for (qsizetype i = from; i < address.size(); ++i) {
        if (address.at(i) == QLatin1Char('/') || address.at(i) == QLatin1Char('?'))
            return address.mid(i);
    }
    return {};
}

QString withoutTrailingSlash(QString origin)
{
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

} // namespace

QList<QVariantMap> TradePlatform::platformList()
{
    return state().effective;
}

bool TradePlatform::requiresApiPassphrase(const QString &platform)
{
    return getInfoByPlatform(platform, QStringLiteral("api_passphrase")).toBool();
}

QString TradePlatform::normalizePlatformName(const QString &name)
{
    const QString trimmed = name.trimmed();
    const QString upper = trimmed.toUpper();
    if (upper == QLatin1String("BINANCE"))
        return QStringLiteral("Binance");
    if (upper == QLatin1String("BYBIT"))
        return QStringLiteral("ByBit");
    if (upper == QLatin1String("OKX"))
        return QStringLiteral("OKX");
    if (upper == QLatin1String("BITGET"))
        return QStringLiteral("Bitget");
    if (upper == QLatin1String("HTX"))
        return QStringLiteral("HTX");
    return trimmed;
}

QStringList TradePlatform::storedNameSpellings(const QString &platform)
{
    const QString name = normalizePlatformName(platform);
    if (name == QLatin1String("ByBit"))
        return {QStringLiteral("ByBit"), QStringLiteral("Bybit"), QStringLiteral("BYBIT")};
    return {name};
}

QVariant TradePlatform::getInfoByPlatform(const QString &platform, const QString &key)
{
    const QList<QVariantMap> &entries = state().effective;
    const qsizetype index = indexOfPlatform(entries, platform);
    return index < 0 ? QVariant() : entries.at(index).value(key);
}

QVariant TradePlatform::getInfo(const QString &key)
{
    for (const QVariantMap &entry : state().effective) {
        // Read afresh per entry, as the data source may be observed while it changes.
        const QString dataSource = normalizePlatformName(ConfigService::to().defaultDataSource.value());
        if (normalizePlatformName(entry.value(QStringLiteral("name")).toString()) == dataSource)
            return entry.value(key);
    }
    return {};
}

QString TradePlatform::getPlatformValue(const QString &key, const QString &platform)
{
    const QVariant value = getInfoByPlatform(platform, key);
    if (isNonEmptyText(value))
        return value.toString();
    throw AppError(i18n(QStringLiteral("trade_platform_platform_key_config_missing"),
                        {{QStringLiteral("platform"), platform}, {QStringLiteral("key"), key}}));
}

QString TradePlatform::getTradePlatformUrl(const QString &key)
{
    const QVariant value = getInfo(key);
    if (isNonEmptyText(value))
        return value.toString();
    throw AppError(i18n(QStringLiteral("trade_platform_config_missing"), {{QStringLiteral("key"), key}}));
}

QString TradePlatform::getIntervalName(const QString &value)
{
    const QString dataSource = ConfigService::to().defaultDataSource();
    for (const QVariantMap &entry : platformList()) {
        if (!isText(entry.value(QStringLiteral("name")), dataSource))
            continue;
        const QVariant intervals = entry.value(QStringLiteral("interval"));
        if (intervals.typeId() != QMetaType::QVariantList)
            return value;
        for (const QVariant &item : intervals.toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap interval = item.toMap();
            const QVariant code = interval.value(QStringLiteral("value"));
            if (isNone(code) || !isText(code, value))
                continue;
            const QVariant name = interval.value(QStringLiteral("name"));
            return isNone(name) ? code.toString() : name.toString();
        }
        return value;
    }
    return value;
}

bool TradePlatform::isAddressKey(const QString &key)
{
    return addressKeys().contains(key);
}

bool TradePlatform::setEndpointOverride(const QString &platform, const QString &key, const QString &url)
{
    TableState &table = state();
    const qsizetype index = indexOfPlatform(table.builtIn, platform);
    if (index < 0 || !isAddressKey(key))
        return false;
    const QString name = table.builtIn.at(index).value(QStringLiteral("name")).toString();
    if (url.isEmpty()) {
        auto replaced = table.overrides.find(name);
        if (replaced != table.overrides.end()) {
            replaced->remove(key);
            if (replaced->isEmpty())
                table.overrides.erase(replaced);
        }
    } else {
        if (!EndpointOverridePolicy::accepts(url, addressKind(key)))
            return false;
        table.overrides[name].insert(key, url);
    }
    table.rebuild();
    return true;
}

bool TradePlatform::redirectEndpoints(const QString &platform, const QString &httpOrigin,
                                      const QString &webSocketOrigin)
{
    TableState &table = state();
    const qsizetype index = indexOfPlatform(table.builtIn, platform);
    if (index < 0)
        return false;
    using Kind = EndpointOverridePolicy::Kind;
    if ((!httpOrigin.isEmpty() && !EndpointOverridePolicy::acceptsBase(httpOrigin, Kind::Http))
        || (!webSocketOrigin.isEmpty() && !EndpointOverridePolicy::acceptsBase(webSocketOrigin, Kind::WebSocket)))
        return false;

    const QVariantMap &entry = table.builtIn.at(index);
    QHash<QString, QString> redirected;
    for (const QString &key : addressKeys()) {
        const QString address = entry.value(key).toString();
        const QString origin = addressKind(key) == Kind::WebSocket ? webSocketOrigin : httpOrigin;
        // Unconfigured roles stay unconfigured: callers rely on the refusal.
        if (address.isEmpty() || origin.isEmpty())
            continue;
        redirected.insert(key, withoutTrailingSlash(origin) + pathAndQuery(address));
    }
    if (!redirected.isEmpty())
        table.overrides[entry.value(QStringLiteral("name")).toString()].insert(redirected);
    table.rebuild();
    return true;
}

void TradePlatform::clearEndpointOverrides()
{
    TableState &table = state();
    table.overrides.clear();
    table.rebuild();
}
