// Spot orders of HtxService: the open, finished and filled orders over REST,
// and the order pushes of the "orders#" channels and fills of the
// "trade.clearing#" channels of the v2 socket.
#include "exchanges/htx/htx_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/htx/orders/htx_fields.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

#include <cmath>
#include <functional>

using namespace HtxFields;

namespace {

qint64 timeOf(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    const QVariant value = first(map, keys);
    if (value.typeId() == QMetaType::Double)
        return RowReaders::timeMs(value); // 0 for a number no qint64 holds
    bool ok = false;
    const qint64 time = RowReaders::trimmed(value).toLongLong(&ok);
    return ok ? time : 0;
}

// The side as pushed, "BUY" or "SELL", else from the type field alone; the
// side reader never asks the type reader back.
QString sideOf(const QVariantMap &item)
{
    const QString raw = RowReaders::upper(first(item, {"side", "orderSide"}));
    if (raw == QLatin1String("BUY") || raw == QLatin1String("SELL"))
        return raw;
    return RowReaders::upper(first(item, {"orderType", "type", "order-type"})).startsWith(QLatin1String("SELL"))
               ? QStringLiteral("SELL")
               : QStringLiteral("BUY");
}

QString typeOf(const QVariantMap &item)
{
    const QString given = RowReaders::upper(first(item, {"orderType", "type", "order-type"}));
    if (!given.isEmpty())
        return given;
    const bool priced = numberOf(item, {"price", "orderPrice"}) > 0;
    return sideOf(item) + (priced ? QStringLiteral("_LIMIT") : QStringLiteral("_MARKET"));
}

QString typeLabel(const QString &type, double triggerPrice)
{
    const bool limit = type.toUpper().contains(QLatin1String("LIMIT"));
    if (triggerPrice > 0 || type.contains(QLatin1String("STOP")) || type.contains(QLatin1String("TRIGGER")))
        return i18n(limit ? QStringLiteral("conditional_limit_order_label")
                          : QStringLiteral("conditional_market_order_label"));
    return i18n(limit ? QStringLiteral("limit_label") : QStringLiteral("market_label"));
}

QString statusLabel(const QString &status)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("NEW"), QStringLiteral("unfilled_label")},
        {QStringLiteral("SUBMITTED"), QStringLiteral("unfilled_label")},
        {QStringLiteral("CREATED"), QStringLiteral("unfilled_label")},
        {QStringLiteral("PARTIAL_FILLED"), QStringLiteral("partially_filled_label")},
        {QStringLiteral("PARTIALLY_FILLED"), QStringLiteral("partially_filled_label")},
        {QStringLiteral("FILLED"), QStringLiteral("filled_label")},
        {QStringLiteral("CANCELED"), QStringLiteral("canceled_label")},
        {QStringLiteral("CANCELLED"), QStringLiteral("canceled_label")},
        {QStringLiteral("REJECTED"), QStringLiteral("rejected_label")},
        {QStringLiteral("UNTRIGGERED"), QStringLiteral("waiting_trigger_label")},
        {QStringLiteral("TRIGGERED"), QStringLiteral("triggered_label")},
    };
    const auto key = keys.constFind(status.toUpper());
    return key == keys.constEnd() ? status : i18n(*key);
}

QVariantList pushedItems(const QVariantMap &message)
{
    const QVariant data = first(message, {"data", "tick", "detail"});
    QVariantList items;
    if (data.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : data.toList())
            if (entry.typeId() == QMetaType::QVariantMap)
                items << entry;
        return items;
    }
    if (data.typeId() == QMetaType::QVariantMap && !data.toMap().isEmpty()) {
        const QVariant inner = first(data.toMap(), {"list", "orders", "data"});
        if (inner.typeId() == QMetaType::QVariantList)
            return pushedItems({{QStringLiteral("data"), inner}});
        return {data};
    }
    if (!RowReaders::isMissing(first(message, {"orderId", "order-id"})))
        return {message};
    return {};
}

} // namespace

QString HtxService::resolveHtxSpotOrderStatus(const QVariantMap &item)
{
    return RowReaders::upper(first(item, {"orderStatus", "status", "state", "order-state"}))
        .replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool HtxService::isActiveHtxSpotStatus(const QString &status)
{
    static const QSet<QString> active{QStringLiteral("NEW"),
                                      QStringLiteral("SUBMITTED"),
                                      QStringLiteral("CREATED"),
                                      QStringLiteral("PARTIAL_FILLED"),
                                      QStringLiteral("PARTIALLY_FILLED"),
                                      QStringLiteral("OPEN"),
                                      QStringLiteral("UNTRIGGERED"),
                                      QStringLiteral("TRIGGERED")};
    return active.contains(status.toUpper());
}

QVariantMap HtxService::mapSpotOrderFromWs(const QVariantMap &item)
{
    const QString type = typeOf(item);
    const QString status = resolveHtxSpotOrderStatus(item);
    const double trigger = numberOf(item, {"triggerPrice", "stopPrice", "trigger-price"});
    const double filled = numberOf(item, {"filledAmount", "filledSize", "filled-amount", "field-amount", "execAmt"});
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(item, {"symbol", "symbolCode", "contract_code"}));
    row.insert(QStringLiteral("side"), sideOf(item));
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), typeLabel(type, trigger));
    row.insert(QStringLiteral("price"), numberOf(item, {"price", "orderPrice", "order-price"}));
    row.insert(QStringLiteral("qty"), numberOf(item, {"amount", "orderSize", "order-size"}));
    row.insert(QStringLiteral("executedQty"), filled);
    row.insert(QStringLiteral("filledQty"), filled);
    row.insert(QStringLiteral("quoteQty"), numberOf(item, {"orderValue", "field-cash-amount"}));
    row.insert(QStringLiteral("quoteExecutedQty"), numberOf(item, {"field-cash-amount"}));
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), statusLabel(status));
    row.insert(QStringLiteral("time"), timeOf(item, {"orderCreateTime", "created-at", "createdAt", "ts"}));
    row.insert(QStringLiteral("orderId"), first(item, {"orderId", "order-id"}));
    row.insert(QStringLiteral("clientOrderId"), first(item, {"clientOrderId", "client-order-id"}));
    row.insert(QStringLiteral("isPlan"),
               trigger > 0 || type.contains(QLatin1String("STOP")) || type.contains(QLatin1String("TRIGGER")));
    row.insert(QStringLiteral("planType"), type);
    return row;
}

QVariantMap HtxService::mapSpotTradeFromWs(const QVariantMap &item)
{
    const double qty = numberOf(item, {"tradeVolume", "filledAmount", "field-amount"});
    const double price = numberOf(item, {"tradePrice", "price", "field-price"});
    const double turnover = numberOf(item, {"tradeTurnover", "field-cash-amount"});
    const QString type = typeOf(item);
    const QVariant feeAsset = first(item, {"fee-currency", "feeCurrency", "symbolQuote"});
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(item, {"symbol", "symbolCode", "contract_code"}));
    row.insert(QStringLiteral("side"), sideOf(item));
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), typeLabel(type, 0));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("quoteQty"), turnover > 0 ? turnover : (qty > 0 && price > 0 ? qty * price : 0.0));
    row.insert(QStringLiteral("fee"),
               numberOf(item, {"filled-fees", "filledFees", "fee", "trade-fee", "tradeFee", "transactFee"}));
    row.insert(QStringLiteral("feeAsset"), RowReaders::isMissing(feeAsset) ? QVariant(QString()) : feeAsset);
    row.insert(QStringLiteral("time"), timeOf(item, {"tradeTime", "trade-time", "ts"}));
    row.insert(QStringLiteral("orderId"), first(item, {"orderId", "order-id"}));
    row.insert(QStringLiteral("tradeId"), first(item, {"tradeId", "trade-id", "match-id"}));
    return row;
}

void HtxService::handleSpotUserWsEvent(OrderService &orders, const QString &accountKey, const QVariantMap &message)
{
    const QString channel = RowReaders::trimmed(first(message, {"ch", "topic"})).toLower();
    if (channel.isEmpty() || !(channel.contains(QLatin1String("order")) || channel.contains(QLatin1String("trade"))))
        return;
    const bool tradeChannel = channel.contains(QLatin1String("trade"));
    const QString label = orders.wsResolveAccountLabel(accountKey);
    for (const QVariant &entry : pushedItems(message)) {
        const QVariantMap item = entry.toMap();
        if (!tradeChannel) {
            const QVariantMap row =
                orders.wsDecorateOrders({mapSpotOrderFromWs(item)}, accountKey, label, platformName()).first();
            if (isActiveHtxSpotStatus(RowReaders::upper(row.value(QStringLiteral("status"))))) {
                orders.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
            } else {
                orders.wsRemoveOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
                orders.wsUpsertOrderByAccount(OrderListKind::spotOrderHistory, accountKey, row);
            }
        }
        const QVariantMap trade = mapSpotTradeFromWs(item);
        if (RowReaders::toDouble(trade.value(QStringLiteral("qty"))) <= 0)
            continue;
        orders.wsUpsertOrderByAccount(OrderListKind::spotTradeHistory, accountKey,
                                      orders.wsDecorateOrders({trade}, accountKey, label, platformName()).first());
    }
}

// ---- Spot lists over REST -------------------------------------------------------------

namespace {

const QString kSpotHistoryStates = QStringLiteral("filled,partial-canceled,canceled");
const char *const kAlgoHistoryStatuses[] = {"canceled", "rejected", "triggered"};

QString firstNonEmptyText(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString text = RowReaders::trimmed(row.value(QLatin1String(key)));
        if (!text.isEmpty() && text.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
            return text;
    }
    return {};
}

std::optional<qint64> toNullableInt(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) // no qint64 holds it
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    default:
        break;
    }
    bool ok = false;
    const qint64 parsed = RowReaders::trimmed(value).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

qint64 timeOrZero(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return toNullableInt(first(row, keys)).value_or(0);
}

// "BUY-LIMIT" and its kin: the type field, else from "side" and the price.
QString historyTypeOf(const QVariantMap &raw)
{
    const QString given = RowReaders::upper(first(raw, {"orderType", "order-type", "type"}));
    if (!given.isEmpty())
        return given;
    const QString side = RowReaders::upper(raw.value(QStringLiteral("side")));
    if (side != QLatin1String("BUY") && side != QLatin1String("SELL"))
        return {};
    return side
           + (numberOf(raw, {"price", "orderPrice", "order-price"}) > 0 ? QStringLiteral("-LIMIT")
                                                                        : QStringLiteral("-MARKET"));
}

QString historySideOf(const QVariantMap &raw, const QString &type)
{
    const QString side = RowReaders::upper(first(raw, {"side", "direction", "orderSide"}));
    if (side == QLatin1String("BUY") || side == QLatin1String("SELL"))
        return side;
    const QString lower = type.toLower();
    if (lower.startsWith(QLatin1String("buy")))
        return QStringLiteral("BUY");
    if (lower.startsWith(QLatin1String("sell")))
        return QStringLiteral("SELL");
    return side;
}

QString historyStatusOf(const QVariantMap &raw)
{
    QString status = RowReaders::upper(first(raw, {"state", "status", "order-state", "orderStatus", "order-status"}));
    status.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
    return status.isEmpty() ? QStringLiteral("NEW") : status;
}

QString historyStatusLabel(const QString &status)
{
    const QString upper = status.toUpper();
    const char *key = upper.contains(QLatin1String("PARTIAL")) && upper.contains(QLatin1String("FILL"))
                          ? "partially_filled_label"
                      : upper.contains(QLatin1String("FILLED"))  ? "fully_filled_label"
                      : upper.contains(QLatin1String("CANCEL"))  ? "canceled_label"
                      : upper.contains(QLatin1String("REJECT"))  ? "rejected_label"
                      : upper.contains(QLatin1String("FAIL"))    ? "failed_status_label"
                      : upper.contains(QLatin1String("TRIGGER")) ? "triggered_label"
                                                                 : "new_label";
    return i18n(QLatin1String(key));
}

QString historyTypeLabel(bool conditional, const QString &type, double stopLoss, double takeProfit, double trigger)
{
    const QString upper = type.toUpper();
    const bool limit = upper.contains(QLatin1String("LIMIT"));
    if (takeProfit > 0 || stopLoss > 0)
        return i18n(limit ? QStringLiteral("limit_take_profit_stop_loss_label")
                          : QStringLiteral("market_take_profit_stop_loss_label"));
    if (conditional || trigger > 0 || upper.contains(QLatin1String("TRIGGER")))
        return i18n(limit ? QStringLiteral("conditional_limit_order_label")
                          : QStringLiteral("conditional_market_order_label"));
    if (upper.contains(QLatin1String("STOP")))
        return i18n(limit ? QStringLiteral("stop_loss_limit_label") : QStringLiteral("stop_loss_market_label"));
    return i18n(limit ? QStringLiteral("limit_label") : QStringLiteral("market_label"));
}

int historyTypeTab(const QVariantMap &raw)
{
    const QString type = historyTypeOf(raw);
    const QString kind = RowReaders::upper(first(raw, {"algoType", "planType", "orderType"}));
    for (const char *word : {"TAKE_PROFIT", "STOP_LOSS", "TPSL"})
        if (type.contains(QLatin1String(word)) || kind.contains(QLatin1String(word)))
            return 1;
    return kind.contains(QLatin1String("PROFIT")) || kind.contains(QLatin1String("LOSS")) ? 1 : 2;
}

// One row per key, the later (or equally late) copy winning at the first
// copy's place.
QList<QVariantMap> dedupeByKey(const QList<QVariantMap> &rows, const std::function<QString(const QVariantMap &)> &keyOf,
                               bool laterTimeOnly)
{
    QStringList order;
    QHash<QString, QVariantMap> kept;
    for (const QVariantMap &row : rows) {
        const QString key = keyOf(row);
        if (key.isEmpty())
            continue;
        if (!kept.contains(key)) {
            order << key;
            kept.insert(key, row);
        } else if (!laterTimeOnly || timeOrZero(row, {"time"}) >= timeOrZero(kept.value(key), {"time"})) {
            kept.insert(key, row);
        }
    }
    QList<QVariantMap> result;
    for (const QString &key : order)
        result << kept.value(key);
    return result;
}

QString orderDedupKey(const QVariantMap &row)
{
    if (const QString id = RowReaders::trimmed(row.value(QStringLiteral("orderId"))); !id.isEmpty())
        return QStringLiteral("ord:") + id;
    if (const QString id = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId"))); !id.isEmpty())
        return QStringLiteral("cl:") + id;
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    const QString side = RowReaders::upper(row.value(QStringLiteral("side")));
    const qint64 time = timeOrZero(row, {"time"});
    if (symbol.isEmpty() && side.isEmpty() && time <= 0)
        return {};
    return QStringLiteral("fallback:%1|%2|%3").arg(symbol, side).arg(time);
}

QString tradeDedupKey(const QVariantMap &row)
{
    if (const QString id = RowReaders::trimmed(row.value(QStringLiteral("tradeId"))); !id.isEmpty())
        return QStringLiteral("trade:") + id;
    return QStringLiteral("ord:%1|%2|%3")
        .arg(RowReaders::trimmed(row.value(QStringLiteral("orderId"))),
             RowReaders::upper(row.value(QStringLiteral("symbol"))))
        .arg(timeOrZero(row, {"time"}));
}

QVariantList spotRowsOfPayload(const QVariantMap &reply)
{
    const QVariant data = reply.value(QStringLiteral("data"));
    const auto mapsIn = [](const QVariant &list) {
        QVariantList maps;
        for (const QVariant &entry : list.toList())
            if (entry.typeId() == QMetaType::QVariantMap)
                maps << entry;
        return maps;
    };
    if (data.typeId() == QMetaType::QVariantList)
        return mapsIn(data);
    if (data.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = data.toMap();
    for (const char *key : {"orders", "order", "list", "rows", "data", "result"})
        if (map.value(QLatin1String(key)).typeId() == QMetaType::QVariantList)
            if (QVariantList rows = mapsIn(map.value(QLatin1String(key))); !rows.isEmpty())
                return rows;
    for (const char *key : {"order-id", "orderId", "id", "symbol"})
        if (map.contains(QLatin1String(key)))
            return {map};
    return {};
}

bool containsKeyword(const QString &error, const QStringList &keywords)
{
    const QString lower = error.trimmed().toLower();
    if (lower.isEmpty())
        return false;
    for (const QString &keyword : keywords)
        if (const QString word = keyword.trimmed().toLower(); !word.isEmpty() && lower.contains(word))
            return true;
    return false;
}

std::optional<int> httpStatusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &httpError) {
        if (httpError.kind() == HttpServiceError::Kind::badResponse)
            return httpError.statusCode();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// One signed GET of a spot list and the failures it may meet quietly.
struct HtxService::SpotRowsRequest {
    QString label;
    QMap<QString, QString> params;
    QString path;
    QSet<int> silentHttpStatuses;
    QStringList silentErrorKeywords;
};

QCoro::Task<QVariantList> HtxService::fetchHtxSpotRows(ApiCredentials credentials, SpotRowsRequest request)
{
    std::exception_ptr failure;
    try {
        const HttpServiceResponse<QJsonValue> response = co_await signedGet(credentials.apiKey, credentials.apiSecret,
                                                                            request.params, request.path,
                                                                            credentials.statusProbe);
        const QVariantMap reply = response.data && response.data->isObject() ? response.data->toVariant().toMap()
                                                                             : QVariantMap();
        if (response.statusCode == 200 && isHtxOkResponse(reply))
            co_return spotRowsOfPayload(reply);
        const QString error = response.statusCode == 200 ? resolveApiError(reply)
                                                         : QStringLiteral("HTTP status %1").arg(response.statusCode);
        // HTX refuses some account-wide queries without a symbol: expected.
        if (containsKeyword(error, request.silentErrorKeywords))
            co_return QVariantList();
        debugPrint(QStringLiteral("HTX %1 api error: %2").arg(request.label, error));
        throw AppError(error);
    } catch (const HttpServiceError &) {
        failure = std::current_exception();
    }
    // Only the HTTP layer's failures reach here.
    if (const std::optional<int> status = httpStatusOf(failure); status && request.silentHttpStatuses.contains(*status))
        co_return QVariantList();
    debugPrint(QStringLiteral("HTX %1 error: %2\n").arg(request.label, UnhandledErrors::describe(failure)));
    std::rethrow_exception(failure);
}

QCoro::Task<QString> HtxService::requireSpotAccountId(ApiCredentials credentials)
{
    const QString key = credentials.apiKey.reveal().trimmed();
    if (const QString cached = m_spotAccountIdCache.value(key); !cached.isEmpty())
        co_return cached;
    const std::weak_ptr<const bool> alive = m_alive;
    const std::optional<QString> id = co_await fetchSpotAccountId(credentials.apiKey, credentials.apiSecret,
                                                                  credentials.statusProbe);
    if (!id || id->trimmed().isEmpty())
        throw AppError(QStringLiteral("HTX spot account id unavailable"));
    if (!alive.expired())
        m_spotAccountIdCache.insert(key, id->trimmed());
    co_return id->trimmed();
}

QCoro::Task<std::optional<QString>> HtxService::spotOrderAccountId(SecretText apiKey, SecretText apiSecret)
{
    try {
        auto fetching = requireSpotAccountId(ApiCredentials{apiKey, apiSecret, {}, nullptr, {}});
        co_return co_await std::move(fetching);
    } catch (...) {
        debugPrint(QStringLiteral("HTX spot account id error: ") + UnhandledErrors::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

QStringList HtxService::resolveHtxSpotSymbolsForHistory(int limit)
{
    ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    QStringList symbols;
    if (!config)
        return symbols;
    for (const QString &chartSymbol : config->chartSymbols.value()) {
        if (symbols.size() >= limit)
            break;
        if (chartSymbol.trimmed().isEmpty())
            continue;
        std::optional<QVariantMap> row;
        for (const QString &candidate : ConfigService::buildSymbolLookupCandidates(chartSymbol))
            if ((row = config->findSymbolCatalogItem(false, platformName(), candidate)))
                break;
        const QString normalized = normalizeSpotWsSymbol(chartSymbol);
        if (!row)
            for (const char *quote : {"USDT", "USDC", "BTC", "ETH", "HT"})
                if (normalized.endsWith(QLatin1String(quote)) && normalized.size() > qsizetype(qstrlen(quote)))
                    if ((row = config->findSymbolCatalogItem(false, platformName(), normalized, QLatin1String(quote))))
                        break;
        QString symbol = row ? normalizeSpotWsSymbol(RowReaders::text(row->value(QStringLiteral("symbol"))))
                             : QString();
        if (symbol.isEmpty())
            symbol = normalized;
        if (!symbol.isEmpty() && !symbols.contains(symbol))
            symbols << symbol;
    }
    return symbols;
}

bool HtxService::isHtxSpotActiveStatusForHistory(const QString &status)
{
    // "PARTIAL_CANCELED" is over: the order belongs to the history.
    static const QSet<QString> active{QStringLiteral("SUBMITTED"),
                                      QStringLiteral("PRE_SUBMITTED"),
                                      QStringLiteral("CREATED"),
                                      QStringLiteral("NEW"),
                                      QStringLiteral("PARTIAL_FILLED"),
                                      QStringLiteral("PARTIAL_FILLED_PARTIAL_CANCELED"),
                                      QStringLiteral("PARTIAL_FILLED_CANCELED"),
                                      QStringLiteral("PARTIAL_FILLED_CANCELED_FILLED"),
                                      QStringLiteral("EFFECTIVE"),
                                      QStringLiteral("ORDERING")};
    return active.contains(status.toUpper());
}

QVariantMap HtxService::mapHtxSpotOrder(const QVariantMap &raw, int tab, bool conditional, bool history)
{
    const QString type = historyTypeOf(raw);
    const double price = numberOf(raw, {"price", "orderPrice", "order-price"});
    const double qty = numberOf(raw, {"amount", "orderSize", "order-size", "orderAmt", "order-amount"});
    const double executed = numberOf(raw, {"filledAmount", "filled-amount", "field-amount", "filledQty"});
    const double quote = numberOf(raw, {"orderValue", "order-value", "cashAmount"});
    const double quoteExecuted = numberOf(raw, {"field-cash-amount", "filled-cash-amount", "filledCashAmount"});
    const double trigger = numberOf(raw, {"triggerPrice", "trigger-price", "stopPrice", "stop-price"});
    const double takeProfit = numberOf(raw, {"tpTriggerPrice", "tp-price", "take-profit-price"});
    const double stopLoss = numberOf(raw, {"slTriggerPrice", "sl-price", "stop-loss-price"});
    const QString status = historyStatusOf(raw);
    const QString orderId = firstNonEmptyText(raw, {"order-id", "orderId", "algoId", "algo-order-id", "id"});
    const QString clientId = firstNonEmptyText(raw, {"client-order-id", "clientOrderId", "client-algo-id",
                                                     "clientAlgoId", "clientOid", "client-oid"});
    const QVariant planType = first(raw, {"algoType", "orderType"});

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(raw, {"symbol", "symbolCode", "contract_code"}));
    row.insert(QStringLiteral("side"), historySideOf(raw, type));
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("typeLabel"), historyTypeLabel(conditional, type, stopLoss, takeProfit, trigger));
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("executedQty"), executed);
    row.insert(QStringLiteral("filledQty"), executed);
    row.insert(QStringLiteral("quoteQty"), quote > 0 ? quote : (qty > 0 && price > 0 ? qty * price : 0.0));
    row.insert(QStringLiteral("quoteExecutedQty"),
               quoteExecuted > 0 ? quoteExecuted : (executed > 0 && price > 0 ? executed * price : 0.0));
    row.insert(QStringLiteral("triggerPrice"), trigger);
    row.insert(QStringLiteral("stopPrice"), trigger);
    row.insert(QStringLiteral("operator"),
               RowReaders::trimmed(first(raw, {"operator", "triggerCondition", "trigger-condition"})).toLower());
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), historyStatusLabel(status));
    row.insert(QStringLiteral("time"), history ? timeOrZero(raw, {"created-at", "createdAt", "orderCreateTime", "ts"})
                                               : timeOrZero(raw, {"ts", "updated-at", "updatedAt", "created-at"}));
    row.insert(QStringLiteral("orderId"), orderId);
    row.insert(QStringLiteral("algoId"), orderId);
    row.insert(QStringLiteral("clientOrderId"), clientId);
    row.insert(QStringLiteral("clientAlgoId"), clientId);
    row.insert(QStringLiteral("planType"),
               RowReaders::isMissing(planType) ? QVariant(type) : QVariant(RowReaders::text(planType)));
    row.insert(QStringLiteral("isPlan"), conditional || trigger > 0 || type.contains(QLatin1String("STOP"))
                                             || type.contains(QLatin1String("TRIGGER")));
    row.insert(QStringLiteral("isAlgo"), conditional);
    row.insert(QStringLiteral("htxHistoryTypeTab"), tab);
    if (tab == 1) {
        row.insert(QStringLiteral("isTpSl"), true);
        row.insert(QStringLiteral("algoSubType"), QStringLiteral("TPSL"));
    } else if (tab == 2) {
        row.insert(QStringLiteral("algoSubType"), QStringLiteral("TRIGGER"));
    }
    return row;
}

QVariantMap HtxService::mapHtxSpotTrade(const QVariantMap &raw)
{
    const QString type = historyTypeOf(raw);
    const double price = numberOf(raw, {"tradePrice", "price", "field-price", "match-price"});
    const double qty = numberOf(raw, {"tradeVolume", "filledAmount", "filled-amount", "field-amount", "match-amount"});
    const double turnover = numberOf(raw,
                                     {"tradeTurnover", "field-cash-amount", "filled-cash-amount", "match-cash-amount"});
    const QVariant feeAsset = first(raw, {"fee-currency", "feeCurrency", "symbolQuote"});
    QVariantMap row;
    row.insert(QStringLiteral("symbol"), first(raw, {"symbol", "symbolCode", "contract_code"}));
    row.insert(QStringLiteral("side"), historySideOf(raw, type));
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("price"), price);
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("quoteQty"), turnover > 0 ? turnover : (qty > 0 && price > 0 ? qty * price : 0.0));
    row.insert(QStringLiteral("fee"), numberOf(raw, {"filled-fees", "filledFees", "fee", "trade-fee", "tradeFee"}));
    row.insert(QStringLiteral("feeAsset"), RowReaders::isMissing(feeAsset) ? QVariant(QString()) : feeAsset);
    row.insert(QStringLiteral("time"), timeOrZero(raw, {"tradeTime", "trade-time", "created-at", "ts"}));
    row.insert(QStringLiteral("orderId"), first(raw, {"order-id", "orderId", "id"}));
    row.insert(QStringLiteral("tradeId"), first(raw, {"trade-id", "tradeId", "match-id", "id"}));
    return row;
}

QCoro::Task<QVariantList> HtxService::fetchSpotAlgoOpeningRows(ApiCredentials credentials, QString accountId)
{
    const QVariantList rows =
        co_await fetchHtxSpotRows(credentials, {QStringLiteral("fetch spot algo openOrders"),
                                                {{QStringLiteral("accountId"), accountId},
                                                 {QStringLiteral("size"), QStringLiteral("100")}},
                                                QStringLiteral("/v2/algo-orders/opening"),
                                                {404, 405},
                                                {QStringLiteral("require-symbol"), QStringLiteral("required symbol"),
                                                 QStringLiteral("invalid constraints required symbol")}});
    if (!rows.isEmpty())
        co_return rows;
    QVariantList bySymbol;
    for (const QString &symbol : resolveHtxSpotSymbolsForHistory())
        bySymbol << co_await fetchHtxSpotRows(credentials,
                                              {QStringLiteral("fetch spot algo openOrders by symbol(%1)").arg(symbol),
                                               {{QStringLiteral("accountId"), accountId},
                                                {QStringLiteral("symbol"), symbol.toLower()},
                                                {QStringLiteral("size"), QStringLiteral("50")}},
                                               QStringLiteral("/v2/algo-orders/opening"),
                                               {404, 405},
                                               {}});
    co_return bySymbol;
}

QCoro::Task<QVariantList> HtxService::fetchSpotAlgoHistoryRows(ApiCredentials credentials, QString accountId)
{
    const QStringList symbols = resolveHtxSpotSymbolsForHistory();
    const QStringList statusKeywords{QStringLiteral("invalid constraints required orderstatus"),
                                     QStringLiteral("required orderstatus"),
                                     QStringLiteral("base argument unsupported: orderstatus")};
    QVariantList rows;
    if (!symbols.isEmpty()) {
        for (const QString &symbol : symbols)
            for (const char *status : kAlgoHistoryStatuses)
                rows << co_await fetchHtxSpotRows(credentials,
                                                  {QStringLiteral(
                                                       "fetch spot algo history by symbol(%1), orderStatus(%2)")
                                                       .arg(symbol, QLatin1String(status)),
                                                   {{QStringLiteral("accountId"), accountId},
                                                    {QStringLiteral("symbol"), symbol.toLower()},
                                                    {QStringLiteral("orderStatus"), QLatin1String(status)},
                                                    {QStringLiteral("size"), QStringLiteral("50")}},
                                                   QStringLiteral("/v2/algo-orders/history"),
                                                   {},
                                                   statusKeywords});
        co_return rows;
    }
    QStringList keywords{QStringLiteral("require-symbol"), QStringLiteral("required symbol"),
                         QStringLiteral("invalid constraints required symbol")};
    keywords << statusKeywords;
    for (const char *status : kAlgoHistoryStatuses)
        rows << co_await fetchHtxSpotRows(credentials, {QStringLiteral("fetch spot algo history by orderStatus(%1)")
                                                            .arg(QLatin1String(status)),
                                                        {{QStringLiteral("accountId"), accountId},
                                                         {QStringLiteral("orderStatus"), QLatin1String(status)},
                                                         {QStringLiteral("size"), QStringLiteral("100")}},
                                                        QStringLiteral("/v2/algo-orders/history"),
                                                        {},
                                                        keywords});
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchSpotOpenOrders(ApiCredentials credentials)
{
    const QString accountId = co_await requireSpotAccountId(credentials);
    QList<QVariantMap> rows;
    const QVariantList plain = co_await fetchHtxSpotRows(credentials,
                                                         {QStringLiteral("fetch spot openOrders"),
                                                          {{QStringLiteral("account-id"), accountId},
                                                           {QStringLiteral("size"), QStringLiteral("100")}},
                                                          QStringLiteral("/v1/order/openOrders"),
                                                          {},
                                                          {}});
    for (const QVariant &raw : plain)
        rows << mapHtxSpotOrder(raw.toMap(), 0, false, false);
    for (const QVariant &raw : co_await fetchSpotAlgoOpeningRows(credentials, accountId))
        rows << mapHtxSpotOrder(raw.toMap(), historyTypeTab(raw.toMap()), true, false);
    QList<QVariantMap> open;
    for (const QVariantMap &row : dedupeByKey(rows, orderDedupKey, true))
        if (isHtxSpotActiveStatusForHistory(RowReaders::text(row.value(QStringLiteral("status")))))
            open << row;
    co_return open;
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchSpotOrderHistory(ApiCredentials credentials)
{
    const QString accountId = co_await requireSpotAccountId(credentials);
    const QStringList symbols = resolveHtxSpotSymbolsForHistory();
    QVariantList plain;
    if (symbols.isEmpty()) {
        plain = co_await fetchHtxSpotRows(credentials, {QStringLiteral("fetch spot history orders"),
                                                        {{QStringLiteral("account-id"), accountId},
                                                         {QStringLiteral("states"), kSpotHistoryStates},
                                                         {QStringLiteral("size"), QStringLiteral("100")}},
                                                        QStringLiteral("/v1/order/orders"),
                                                        {},
                                                        {QStringLiteral("require-symbol")}});
    }
    for (const QString &symbol : symbols)
        plain << co_await fetchHtxSpotRows(credentials,
                                           {QStringLiteral("fetch spot history orders by symbol(%1)").arg(symbol),
                                            {{QStringLiteral("account-id"), accountId},
                                             {QStringLiteral("symbol"), symbol.toLower()},
                                             {QStringLiteral("states"), kSpotHistoryStates},
                                             {QStringLiteral("size"), QStringLiteral("50")}},
                                            QStringLiteral("/v1/order/orders"),
                                            {},
                                            {}});
    QList<QVariantMap> rows;
    for (const QVariant &raw : plain)
        rows << mapHtxSpotOrder(raw.toMap(), 0, false, true);
    for (const QVariant &raw : co_await fetchSpotAlgoHistoryRows(credentials, accountId))
        rows << mapHtxSpotOrder(raw.toMap(), historyTypeTab(raw.toMap()), true, true);
    QList<QVariantMap> finished;
    for (const QVariantMap &row : dedupeByKey(rows, orderDedupKey, true))
        if (!isHtxSpotActiveStatusForHistory(RowReaders::text(row.value(QStringLiteral("status")))))
            finished << row;
    co_return finished;
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchSpotTradeHistory(ApiCredentials credentials)
{
    const QString accountId = co_await requireSpotAccountId(credentials);
    QVariantList raw = co_await fetchHtxSpotRows(credentials, {QStringLiteral("fetch spot matchresults"),
                                                               {{QStringLiteral("account-id"), accountId},
                                                                {QStringLiteral("size"), QStringLiteral("100")}},
                                                               QStringLiteral("/v1/order/matchresults"),
                                                               {},
                                                               {}});
    if (raw.isEmpty())
        for (const QString &symbol : resolveHtxSpotSymbolsForHistory())
            raw << co_await fetchHtxSpotRows(credentials,
                                             {QStringLiteral("fetch spot matchresults by symbol(%1)").arg(symbol),
                                              {{QStringLiteral("account-id"), accountId},
                                               {QStringLiteral("symbol"), symbol.toLower()},
                                               {QStringLiteral("size"), QStringLiteral("50")}},
                                              QStringLiteral("/v1/order/matchresults"),
                                              {},
                                              {}});
    QList<QVariantMap> rows;
    for (const QVariant &fill : raw)
        rows << mapHtxSpotTrade(fill.toMap());
    co_return dedupeByKey(rows, tradeDedupKey, false);
}
