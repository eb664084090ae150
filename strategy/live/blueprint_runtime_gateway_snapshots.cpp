#include "strategy/live/blueprint_runtime_gateway_snapshots.h"

#include "core/accounts/account_key_utils.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace BlueprintRuntimeGatewaySnapshots {

using BlueprintRuntimeValues::normalizeSymbol;
using BlueprintRuntimeValues::toDouble;

namespace {

bool isAbsent(const QCborValue &value)
{
    return value.isUndefined() || value.isNull();
}

// The first present value of the sources as trimmed text; none when all are
// absent. An empty text counts as present.
std::optional<QString> firstPresentText(std::initializer_list<QCborValue> sources)
{
    for (const QCborValue &value : sources) {
        if (!isAbsent(value))
            return BlueprintRuntimeValues::textOr(value).trimmed();
    }
    return std::nullopt;
}

QCborValue at(const QCborMap &map, const char *key)
{
    return map.value(QLatin1String(key));
}

double lenient(const QVariant &value)
{
    bool ok = false;
    const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                               : value.toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

QString normalizeInterval(const std::optional<QString> &text)
{
    if (text && !text->isEmpty())
        return *text;
    if (const ConfigService *config = ServiceLocator::instance().find<ConfigService>()) {
        const QString configured = config->chartInterval().trimmed();
        if (!configured.isEmpty())
            return configured;
    }
    return QStringLiteral("15m");
}

// The account the user trades with right now; an empty key never falls back
// to whichever account happens to be listed first.
QString currentAccountKey()
{
    const AccountCache *cache = ServiceLocator::instance().find<AccountCache>();
    return cache ? AccountKeyUtils::resolve(cache->currentLoggedInAccount()) : QString();
}

// The margin or quote asset's amount: USDT, else USDC.
double quoteAmount(const QVariant &value)
{
    const double usdt = resolveBalanceAmount(value, QStringLiteral("USDT"));
    return usdt > 0.0 ? usdt : resolveBalanceAmount(value, QStringLiteral("USDC"));
}

QString baseAsset(const QString &symbol)
{
    for (const char *quote : {"USDT", "USDC"}) {
        if (symbol.endsWith(QLatin1String(quote)) && symbol.size() > 4)
            return symbol.chopped(4);
    }
    return {};
}

QCborMap flatPosition()
{
    return {{QStringLiteral("size"), 0.0}, {QStringLiteral("side"), QStringLiteral("flat")}};
}

QCborMap futuresPosition(const BlueprintRuntimeGatewayContext &context, const QStringList &symbols)
{
    const OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return flatPosition();
    const QString key = context.accountKey.trimmed();
    for (const QVariantMap &row : orders->futuresPositions()) {
        const QString rowKey = row.value(QStringLiteral("accountKey")).toString().trimmed();
        if (!AccountKeyUtils::keysReferToSameAccount(rowKey, key, row.value(QStringLiteral("platform")).toString()))
            continue;
        const QString symbol = normalizeSymbol(row.value(QStringLiteral("symbol")).toString());
        if (!symbols.isEmpty() && !symbols.contains(symbol))
            continue;
        const QString side = row.value(QStringLiteral("side")).toString().trimmed().toLower();
        return {{QStringLiteral("symbol"), symbol},
                {QStringLiteral("size"), std::abs(lenient(row.value(QStringLiteral("qty"))))},
                {QStringLiteral("side"), side.isEmpty() ? QStringLiteral("flat") : side},
                {QStringLiteral("entryPrice"), lenient(row.value(QStringLiteral("openAvgPrice")))},
                {QStringLiteral("unrealizedPnl"), lenient(row.value(QStringLiteral("unrealizedPnl")))}};
    }
    return flatPosition();
}

// A spot mount holds its base asset: that balance is its position, so
// entries gated on a flat position do not repeat after a buy.
QCborMap spotPosition(const std::optional<QVariantMap> &account, const QStringList &symbols)
{
    if (!account)
        return flatPosition();
    for (const QString &symbol : symbols) {
        const QString base = baseAsset(symbol);
        if (base.isEmpty())
            continue;
        const double held = resolveBalanceAmount(account->value(QStringLiteral("balance")), base);
        if (held > 0.0)
            return {{QStringLiteral("symbol"), symbol},
                    {QStringLiteral("size"), held},
                    {QStringLiteral("side"), QStringLiteral("long")}};
    }
    return flatPosition();
}

struct Payload {
    QList<double> open, high, low, close, volume;
    QList<qint64> time;
};

Payload readCandles(const QList<KLineEntity> &candles)
{
    Payload payload;
    for (const KLineEntity &candle : candles) {
        if (!(candle.close > 0.0) || !std::isfinite(candle.close))
            continue;
        const auto orClose = [&](double value) { return std::isfinite(value) ? value : candle.close; };
        payload.open.append(orClose(candle.open));
        payload.high.append(orClose(candle.high));
        payload.low.append(orClose(candle.low));
        payload.close.append(candle.close);
        payload.volume.append(std::isfinite(candle.volume) ? candle.volume : 0.0);
        payload.time.append(candle.timestamp);
    }
    return payload;
}

template <typename T>
QList<T> tail(const QList<T> &column, int count)
{
    return count < 1 || count >= column.size() ? column : column.mid(column.size() - count);
}

QCborArray toArray(const QList<qint64> &values)
{
    QCborArray array;
    for (qint64 value : values)
        array.append(value);
    return array;
}

QCoro::Task<Payload> fetchPayload(BlueprintRuntimeMarketSource &source, const BlueprintRuntimeGatewayContext &context,
                                  const QString &symbol, const QString &interval, int count)
{
    try {
        co_return readCandles(co_await source.fetchCandles(context, symbol, interval, count));
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("[BlueprintGateway] fetchOhlcvSeries failed: ") + QString::fromUtf8(error.what()));
    }
    co_return Payload{};
}

} // namespace

BlueprintRuntimeGatewayContext resolveContext(const QCborMap &metadata, const QString &mode,
                                              BlueprintRuntimeState &state)
{
    const QCborValue executionValue = at(metadata, "execution");
    const QCborMap execution = executionValue.isMap() ? executionValue.toMap() : QCborMap();
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();

    BlueprintRuntimeGatewayContext context;
    context.runtimeMode = mode;
    context.interval = normalizeInterval(firstPresentText({at(metadata, "interval"), at(execution, "interval")}));

    const QString marketText = firstPresentText(
                                   {at(metadata, "marketType"), at(execution, "marketType"), at(metadata, "type")})
                                   .value_or(config ? config->marketMode() : QStringLiteral("Futures"))
                                   .trimmed()
                                   .toLower();
    const bool futures = marketText == u"futures" || marketText == u"future";
    context.marketType = futures ? OrderMarketType::futures : OrderMarketType::spot;

    context.accountKey = firstPresentText({at(metadata, "accountKey"), at(execution, "accountKey"),
                                           state.value(QStringLiteral("context.accountKey"))})
                             .value_or(QString());
    if (context.accountKey.isEmpty())
        context.accountKey = currentAccountKey();
    const QString platformHint =
        BlueprintRuntimeValues::textOr(state.value(QStringLiteral("context.platform"))).trimmed();
    if (const auto account = findAccountByKey(context.accountKey, platformHint))
        context.platform = account->value(QStringLiteral("platform")).toString().trimmed().toUpper();

    if (futures) {
        context.contractMode = firstPresentText(
                                   {at(metadata, "contractMode"), at(metadata, "mode"), at(execution, "mode")})
                                   .value_or(QString())
                                   .toUpper();
        double leverage = 0.0;
        for (const QCborValue &value :
             {state.value(QStringLiteral("context.leverage")), state.value(QStringLiteral("risk.leverage")),
              at(execution, "leverage"), at(metadata, "leverage")}) {
            leverage = toDouble(value, 0.0);
            if (leverage > 0.0)
                break;
        }
        context.leverage = leverage > 0.0 && std::isfinite(leverage) ? std::clamp(leverage, 1.0, 125.0) : 1.0;
    }
    context.mountId = firstPresentText({at(metadata, "mountId"), at(execution, "mountId"),
                                        state.value(QStringLiteral("context.mountId"))})
                          .value_or(QString());

    const auto writeIfSet = [&state](const char *key, const QString &value) {
        if (!value.isEmpty())
            state.insert(QLatin1String(key), value);
    };
    writeIfSet("context.accountKey", context.accountKey);
    writeIfSet("context.mountId", context.mountId);
    writeIfSet("context.platform", context.platform);
    state.insert(QStringLiteral("context.interval"), context.interval);
    state.insert(QStringLiteral("context.marketType"), futures ? QStringLiteral("futures") : QStringLiteral("spot"));
    state.insert(QStringLiteral("context.leverage"), context.leverage);
    writeIfSet("context.contractMode", context.contractMode);

    QString symbol = normalizeSymbol(state.value(QStringLiteral("context.symbol")));
    if (symbol.isEmpty())
        symbol = normalizeSymbol(at(metadata, "symbol"));
    if (symbol.isEmpty())
        symbol = normalizeSymbol(at(execution, "symbol"));
    writeIfSet("context.symbol", symbol);
    return context;
}

std::optional<QVariantMap> findAccountByKey(const QString &accountKey, const QString &platformHint)
{
    if (accountKey.trimmed().isEmpty())
        return std::nullopt;
    const AccountCache *cache = ServiceLocator::instance().find<AccountCache>();
    if (!cache)
        return std::nullopt;
    for (const QVariantMap &account : cache->apiAccounts()()) {
        if (AccountKeyUtils::matchesAccount(account, accountKey, platformHint))
            return account;
    }
    return std::nullopt;
}

double resolveBalanceAmount(const QVariant &value, const QString &preferredAsset)
{
    const QString preferred = preferredAsset.trimmed().toUpper();
    const auto mapAmount = [&](const QVariantMap &map) {
        QString asset;
        for (const char *key : {"asset", "symbol", "currency"}) {
            if (map.contains(QLatin1String(key)) && !map.value(QLatin1String(key)).isNull()) {
                asset = map.value(QLatin1String(key)).toString().trimmed().toUpper();
                break;
            }
        }
        double amount = 0.0;
        for (const char *key : {"amount", "balance", "total", "available", "equity"}) {
            amount = lenient(map.value(QLatin1String(key)));
            if (amount > 0.0)
                break;
        }
        return amount > 0.0 && (preferred.isEmpty() || preferred == asset) ? amount : 0.0;
    };
    if (!value.isValid() || value.isNull())
        return 0.0;
    if (value.typeId() == QMetaType::QVariantMap)
        return mapAmount(value.toMap());
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            if (const double amount = mapAmount(item.toMap()); amount > 0.0)
                return amount;
        }
        return 0.0;
    }
    return lenient(value);
}

QCborMap buildAccountSnapshot(const BlueprintRuntimeGatewayContext &context, const QStringList &symbols)
{
    if (context.accountKey.trimmed().isEmpty())
        return {{QStringLiteral("balance"), QCborMap{{QStringLiteral("usdt"), 0.0}}},
                {QStringLiteral("position"), flatPosition()}};
    const std::optional<QVariantMap> account = findAccountByKey(context.accountKey);
    double balance = 0.0;
    if (account) {
        for (const char *key : {"balance", "walletBalance", "totalWalletBalance", "equity", "available"}) {
            balance = quoteAmount(account->value(QLatin1String(key)));
            if (balance > 0.0)
                break;
        }
    }
    const QCborMap position = context.marketType == OrderMarketType::spot ? spotPosition(account, symbols)
                                                                          : futuresPosition(context, symbols);
    return {{QStringLiteral("balance"), QCborMap{{QStringLiteral("usdt"), balance}}},
            {QStringLiteral("position"), position}};
}

QCoro::Task<BlueprintRuntimeMarketSnapshot> buildMarketSnapshot(BlueprintRuntimeMarketSource &source,
                                                                BlueprintRuntimeGatewayContext context,
                                                                BlueprintRuntimeOhlcvRequests requests,
                                                                QStringList symbols)
{
    QStringList wanted;
    for (const QString &symbol : std::as_const(symbols)) {
        const QString normalized = normalizeSymbol(symbol);
        if (!normalized.isEmpty() && !wanted.contains(normalized))
            wanted.append(normalized);
    }
    BlueprintRuntimeMarketSnapshot snapshot;
    if (context.runtimeMode != u"backtest") {
        for (const QString &symbol : std::as_const(wanted)) {
            const std::optional<double> price = source.cachedPrice(context, symbol);
            if (price && *price > 0.0 && std::isfinite(*price))
                snapshot.lastPrices.insert(symbol, *price);
        }
        if (requests.isEmpty())
            requests.insert(context.interval, {200});
        for (const QString &symbol : std::as_const(wanted)) {
            QList<double> contextCloses;
            for (const auto &[requestedInterval, requestedCounts] : requests) {
                const QString interval = requestedInterval.trimmed().isEmpty() ? context.interval
                                                                               : requestedInterval.trimmed();
                QList<int> counts;
                for (int count : requestedCounts) {
                    const int clamped = std::clamp(count, kMinCandles, kMaxCandles);
                    if (!counts.contains(clamped))
                        counts.append(clamped);
                }
                if (counts.isEmpty())
                    counts.append(200);
                const Payload payload = co_await fetchPayload(source, context, symbol, interval,
                                                              *std::max_element(counts.cbegin(), counts.cend()));
                if (payload.close.isEmpty())
                    continue;
                if (interval == context.interval)
                    contextCloses = payload.close;
                for (int count : counts) {
                    const QString key = BlueprintRuntimeMarketSnapshot::ohlcvKey(interval, count, symbol);
                    snapshot.closes.insert(key, tail(payload.close, count));
                    snapshot.ohlcv.insert(key,
                                          QCborMap{{QStringLiteral("open"),
                                                    BlueprintRuntimeValues::toCborArray(tail(payload.open, count))},
                                                   {QStringLiteral("high"),
                                                    BlueprintRuntimeValues::toCborArray(tail(payload.high, count))},
                                                   {QStringLiteral("low"),
                                                    BlueprintRuntimeValues::toCborArray(tail(payload.low, count))},
                                                   {QStringLiteral("close"),
                                                    BlueprintRuntimeValues::toCborArray(tail(payload.close, count))},
                                                   {QStringLiteral("volume"),
                                                    BlueprintRuntimeValues::toCborArray(tail(payload.volume, count))},
                                                   {QStringLiteral("time"), toArray(tail(payload.time, count))}});
                }
            }
            if (snapshot.lastPrices.value(symbol, 0.0) > 0.0)
                continue;
            if (contextCloses.isEmpty())
                contextCloses = (co_await fetchPayload(source, context, symbol, context.interval, 1)).close;
            if (!contextCloses.isEmpty())
                snapshot.lastPrices.insert(symbol, contextCloses.last());
        }
    }
    snapshot.account = buildAccountSnapshot(context, wanted);
    co_return snapshot;
}

} // namespace BlueprintRuntimeGatewaySnapshots
