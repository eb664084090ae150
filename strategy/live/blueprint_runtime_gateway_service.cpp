#include "strategy/live/blueprint_runtime_gateway_service.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/service/order_service.h"
#include "core/orders/service/symbol_order_rules.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "core/trading/trading_row_policy.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "strategy/live/blueprint_runtime_futures_symbol_meta.h"
#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

using Result = BlueprintRuntimeLiveOrderResult;

Result refuse(const char *key)
{
    return Result::rejected(i18n(QLatin1String(key)));
}

// The reply as the runtime reads it: the exchange's own message, else the
// operation's text for the outcome.
Result resultOf(const OrderResult &reply, const QString &acceptedStatus, const char *acceptedKey,
                const char *rejectedKey)
{
    const QString message = reply.message.value_or(QString()).trimmed();
    Result result;
    result.ok = reply.success;
    result.status = reply.success ? acceptedStatus : QStringLiteral("LIVE_REJECTED");
    result.reason = !message.isEmpty() ? message : i18n(QLatin1String(reply.success ? acceptedKey : rejectedKey));
    result.requestId = reply.requestId.value_or(QString());
    if (reply.raw)
        result.raw = QCborMap::fromVariantMap(*reply.raw);
    return result;
}

// Off, or no configuration to ask: nothing is sent.
bool autoTradingAllowed()
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    return config && config->autoTradingEnabled();
}

QString rawJson(const std::optional<QVariantMap> &raw)
{
    if (!raw)
        return {};
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*raw)).toJson(QJsonDocument::Compact));
}

// The first non-blank text under one of `keys` (lower case) in a reply:
// the map's own entries first, then its nested maps and lists, six levels deep.
QString findTextByKeys(const QVariant &value, const QStringList &keys, int depth = 0)
{
    if (depth > 6)
        return {};
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString text = it.value().toString().trimmed();
            if (keys.contains(it.key().trimmed().toLower()) && !text.isEmpty())
                return text;
        }
        for (const QVariant &nested : map) {
            if (const QString text = findTextByKeys(nested, keys, depth + 1); !text.isEmpty())
                return text;
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList()) {
            if (const QString text = findTextByKeys(item, keys, depth + 1); !text.isEmpty())
                return text;
        }
    }
    return {};
}

// A bare "id" is the last resort: a socket reply's own "id" is the request's,
// not the order's.
QString exchangeOrderId(const std::optional<QVariantMap> &raw)
{
    if (!raw)
        return {};
    const QString id = findTextByKeys(*raw, {QStringLiteral("orderid"), QStringLiteral("ordid"),
                                             QStringLiteral("algoid"), QStringLiteral("order_id")});
    return !id.isEmpty() ? id : findTextByKeys(*raw, {QStringLiteral("id")});
}

struct LiveOrderRecord {
    QString clientOrderId;
    QString intentId;
    QString orderType;
    QString side;
    QString symbol;
    double price = 0.0;
    double quantity = 0.0;
};

// One write of the mount's order record; the store keeps what a later write
// leaves empty. Nothing is written without a client id or a database. With a
// reply, `reason` is the outcome's reason as the runtime reports it.
QCoro::Task<> persistRecord(const BlueprintRuntimeGatewayContext &context, const LiveOrderRecord &record,
                            const QString &status, const std::optional<OrderResult> &reply = std::nullopt,
                            const QString &reason = {})
{
    DatabaseService *database = ServiceLocator::instance().find<DatabaseService>();
    if (!database || record.clientOrderId.trimmed().isEmpty())
        co_return;
    BlueprintLiveOrderWrite write;
    write.accountKey = context.accountKey;
    write.clientOrderId = record.clientOrderId;
    write.marketType = context.marketType == OrderMarketType::spot ? QStringLiteral("spot") : QStringLiteral("futures");
    write.mountId = context.mountId;
    write.price = record.price;
    write.quantity = record.quantity;
    write.orderType = record.orderType;
    write.platform = context.platform;
    write.side = record.side;
    write.status = status;
    write.symbol = record.symbol;
    write.runtimeMode = context.runtimeMode;
    write.intentId = record.intentId;
    if (reply) {
        write.exchangeOrderId = exchangeOrderId(reply->raw);
        write.rawJson = rawJson(reply->raw);
        write.reason = reason;
        write.requestId = reply->requestId.value_or(QString());
    }
    try {
        co_await database->upsertBlueprintLiveOrder(write);
    } catch (const std::exception &) {
        // A lost record never stops the order: the exchange events still find
        // the mount by the client order id.
    }
}

bool isPositionOf(const QVariantMap &row, const QString &accountKey, const QString &symbol)
{
    return AccountKeyUtils::keysReferToSameAccount(RowReaders::trimmed(row.value(QStringLiteral("accountKey"))),
                                                   accountKey,
                                                   RowReaders::trimmed(row.value(QStringLiteral("platform"))))
           && BlueprintRuntimeValues::normalizeSymbol(row.value(QStringLiteral("symbol")).toString()) == symbol;
}

// The account's listed futures position of the symbol; a row left at zero
// (closed, not yet dropped from the list) is none.
std::optional<QVariantMap> findFuturesPosition(const OrderService &orders, const QString &accountKey,
                                               const QString &symbol)
{
    for (const QVariantMap &row : orders.futuresPositions()) {
        if (isPositionOf(row, accountKey, symbol) && RowReaders::toDouble(row.value(QStringLiteral("qty"))) != 0.0)
            return row;
    }
    return std::nullopt;
}

// "LONG" or "SHORT" for a position row (hedge side first, else its side),
// any other text as it is.
QString positionSideKey(const QVariantMap &row)
{
    const QString side =
        RowReaders::firstNonEmptyText(row, {QStringLiteral("positionSide"), QStringLiteral("side")}).toUpper();
    if (side == u"LONG" || side == u"BUY")
        return QStringLiteral("LONG");
    if (side == u"SHORT" || side == u"SELL")
        return QStringLiteral("SHORT");
    return side;
}

// A refused close that says there was nothing left to close: the exchanges'
// own texts, or their error code 1048 (as a whole number: 10480 is another).
bool isNoOpenPositionCloseRejection(const OrderResult &reply, const QString &reason)
{
    static const QRegularExpression code(QStringLiteral("code\"?\\s*[:=]\\s*\"?1048(?!\\d)"));
    const QString text = reason.trimmed().toLower();
    for (const QString &fragment : {QStringLiteral("insufficient open positions"), QStringLiteral("no open position"),
                                    QStringLiteral("当前无持仓可平"), QStringLiteral("无可平")}) {
        if (text.contains(fragment))
            return true;
    }
    const QString raw = rawJson(reply.raw).toLower();
    return code.match(text).hasMatch() || raw.contains(u"insufficient open positions") || code.match(raw).hasMatch();
}

// Drops the closed position from the order service's list at once, so the
// next tick's snapshot and the views do not show it while the exchange's
// update is on its way; the recent-close mark keeps a stale snapshot from
// bringing it back. The next real update replaces the list anyway.
void clearClosedFuturesPosition(OrderService &orders, const QString &accountKey, const QVariantMap &closed,
                                const QString &symbol)
{
    const QString sideKey = positionSideKey(closed);
    orders.markRecentFuturesPositionClose(accountKey, sideKey,
                                          RowReaders::trimmed(closed.value(QStringLiteral("side"))), symbol);
    QList<QVariantMap> kept;
    bool removed = false;
    for (const QVariantMap &row : orders.futuresPositions()) {
        const QString rowSide = positionSideKey(row);
        const bool samePosition = !sideKey.isEmpty() && !rowSide.isEmpty() ? rowSide == sideKey : row == closed;
        if (isPositionOf(row, accountKey, symbol) && samePosition)
            removed = true;
        else
            kept.append(row);
    }
    if (removed)
        orders.futuresPositions.set(kept);
}

// True when the mount's own order record names the order (by client or
// exchange order id): orders whose ids carry no mount prefix stay the
// mount's after a restart.
QCoro::Task<bool> recordedForMount(const QString &mountId, const QString &clientOrderId, const QString &orderId)
{
    DatabaseService *database = ServiceLocator::instance().find<DatabaseService>();
    if (!database || mountId.trimmed().isEmpty() || (clientOrderId.trimmed().isEmpty() && orderId.trimmed().isEmpty()))
        co_return false;
    std::optional<QVariantMap> identity;
    try {
        identity = co_await database->findBlueprintLiveOrderIdentity(clientOrderId, orderId, QString());
    } catch (const std::exception &) {
        co_return false;
    }
    co_return identity && identity->value(QStringLiteral("mountId")).toString().trimmed() == mountId.trimmed();
}

// What a futures order is sized with, for the debug log: an exchange that
// counts contracts sends a wrong size with a wrong contract value.
QString prepareLine(const BlueprintRuntimeGatewayContext &context, const QString &platform, const QString &symbol,
                    const BlueprintRuntimeLiveOrderSubmission &order, const QString &unit, const QVariantMap &meta)
{
    const QVariantMap extra = ConfigService::parseSymbolExtra(meta.value(QStringLiteral("extra")));
    const auto metaText = [&](const char *key) {
        const QString text = RowReaders::trimmed(extra.value(QLatin1String(key)));
        return text.isEmpty() ? RowReaders::trimmed(meta.value(QLatin1String(key))) : text;
    };
    return QStringLiteral(
               "[BlueprintGateway][live-order][prepare] contextPlatform=%1 accountPlatform=%2 symbol=%3 qty=%4 "
               "unit=%5 ctVal=%6 ctValCcy=%7 lotSz=%8 minSz=%9 tickSz=%10")
        .arg(context.platform, platform, symbol, RowReaders::text(order.quantity), unit, metaText("ctVal"),
             metaText("ctValCcy"), metaText("lotSz"), metaText("minSz"))
        .arg(metaText("tickSz"));
}

// Why a strategy's order breaks its symbol's rules: quantity and price
// finite, within the maximum quantity and notional (a quote amount is judged
// by the base quantity it buys at the order's price).
std::optional<QString> boundsRefusal(const BlueprintRuntimeLiveOrderSubmission &order, bool quote, bool limit,
                                     const QString &symbol, const std::optional<QVariantMap> &meta)
{
    if (!std::isfinite(order.price) || (limit && !(order.price > 0.0)))
        return i18n(QStringLiteral("typed_number_not_positive"),
                    {{QStringLiteral("field"), i18n(QStringLiteral("order_price"))}});
    SymbolOrderRules rules = meta ? SymbolOrderRules::fromCatalogRow(*meta, !limit) : SymbolOrderRules();
    const QString base = meta ? RowReaders::trimmed(meta->value(QStringLiteral("base_asset"))) : QString();
    const QString quoteAsset = meta ? RowReaders::trimmed(meta->value(QStringLiteral("quote_asset"))) : QString();
    // Steps are the adapters' to floor; only the bounds are judged here.
    rules.stepSize.reset();
    rules.tickSize.reset();
    if (quote) {
        if (rules.maxNotional && order.quantity > *rules.maxNotional)
            return i18n(QStringLiteral("notional_above_max_order"),
                        {{QStringLiteral("value"), RowReaders::text(*rules.maxNotional)},
                         {QStringLiteral("suffix"), quoteAsset}});
        if (!(order.price > 0.0))
            return std::nullopt;
        return rules.refusal(order.quantity / order.price, order.price, false, base, quoteAsset, symbol);
    }
    rules.minQuantity.reset();
    rules.minNotional.reset();
    return rules.refusal(order.quantity, order.price, false, base, quoteAsset, symbol);
}

Result noPosition()
{
    return {false,
            QStringLiteral("LIVE_SKIPPED"),
            QStringLiteral("No open position to close."),
            {},
            QCborValue(QCborValue::Null)};
}

} // namespace

QCoro::Task<BlueprintRuntimeLiveOrderResult> BlueprintRuntimeGatewayService::submitLiveOrder(
    BlueprintRuntimeGatewayContext context, BlueprintRuntimeLiveOrderSubmission order)
{
    if (!autoTradingAllowed())
        co_return refuse("runtime_gateway_auto_trading_disabled");
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return refuse("runtime_gateway_order_service_unavailable_submit_live_order");
    if (context.accountKey.trimmed().isEmpty())
        co_return refuse("runtime_gateway_no_available_account_submit_live_order");
    if (!(order.quantity > 0.0) || !std::isfinite(order.quantity))
        co_return refuse("runtime_gateway_order_quantity_must_be_greater_than_zero");

    const QString symbol = BlueprintRuntimeValues::normalizeSymbol(order.symbol);
    const bool limit = order.action.trimmed().toLower() == u"place_limit";
    const bool quote = order.quantityUnit.trimmed().toLower() == u"quote";
    const bool futures = context.marketType == OrderMarketType::futures;
    // A futures reduce-only order needs the position it reduces, and names
    // its side (hedge mode) when the position row does.
    QString positionSide;
    if (futures && order.reduceOnly) {
        const std::optional<QVariantMap> position = findFuturesPosition(*orders, context.accountKey, symbol);
        if (!position || !(std::abs(position->value(QStringLiteral("qty")).toDouble()) > 0.0))
            co_return noPosition();
        positionSide = position->value(QStringLiteral("positionSide")).toString().trimmed();
    }
    const QString unitText = quote ? QStringLiteral("quote") : QStringLiteral("base");
    const std::optional<QString> clientOrderId =
        BlueprintRuntimeLiveOrderIds::buildClientOrderId(order.intentId, context.mountId, Clock::current().nowMicros());

    QString platform;
    if (const auto account = BlueprintRuntimeGatewaySnapshots::findAccountByKey(context.accountKey, context.platform))
        platform = account->value(QStringLiteral("platform")).toString().trimmed();
    if (platform.isEmpty())
        platform = context.platform.trimmed();

    // Quote amounts stay subject to the order service's futures quantity
    // check after their conversion to base units.
    QVariantMap extra = order.extra.toVariantMap();
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    extra.insert(QStringLiteral("dataSource"), config ? config->defaultDataSource() : context.platform);
    extra.insert(QStringLiteral("source"), QStringLiteral("blueprint"));
    extra.insert(QStringLiteral("intentId"), order.intentId);
    if (!context.platform.trimmed().isEmpty())
        extra.insert(QStringLiteral("contextPlatform"), context.platform.trimmed());
    if (!platform.isEmpty())
        extra.insert(QStringLiteral("accountPlatform"), platform);
    extra.insert(QStringLiteral("inputQuantity"), order.quantity);
    extra.insert(QStringLiteral("inputQuantityUnit"), unitText);
    extra.insert(QStringLiteral("quantityUnit"), unitText);
    if (!context.mountId.trimmed().isEmpty())
        extra.insert(QStringLiteral("mountId"), context.mountId);
    extra.insert(QStringLiteral("runtimeMode"), context.runtimeMode);
    if (futures) {
        extra.insert(QStringLiteral("lever"), static_cast<qint64>(std::round(context.leverage)));
        extra.insert(QStringLiteral("leverage"), context.leverage);
    }
    if (!positionSide.isEmpty())
        extra.insert(QStringLiteral("positionSide"), positionSide);
    std::optional<QVariantMap> symbolMeta;
    if (futures) {
        symbolMeta = co_await BlueprintRuntimeFuturesSymbolMeta::resolveForLiveOrder(context, platform, symbol);
        if (symbolMeta && !symbolMeta->isEmpty())
            extra.insert(QStringLiteral("symbolMeta"), *symbolMeta);
        debugPrint(prepareLine(context, platform, symbol, order, unitText, symbolMeta.value_or(QVariantMap())));
    } else if (config) {
        symbolMeta = config->findSymbolCatalogItem(false, platform, symbol);
    }
    // An order beyond what the symbol allows (or a value that is no finite
    // number) never reaches an adapter: it is refused with its reason on record.
    if (const std::optional<QString> refusal = boundsRefusal(order, quote, limit, symbol, symbolMeta)) {
        const LiveOrderRecord refused{clientOrderId.value_or(QString()),
                                      order.intentId,
                                      limit ? QStringLiteral("limit") : QStringLiteral("market"),
                                      order.side.toUpper() == u"SELL" ? QStringLiteral("sell") : QStringLiteral("buy"),
                                      symbol,
                                      std::isfinite(order.price) ? order.price : 0.0,
                                      std::isfinite(order.quantity) ? order.quantity : 0.0};
        const OrderResult reply = OrderResult::fail(*refusal, platform,
                                                    QStringLiteral("blueprint-order-out-of-bounds"));
        co_await persistRecord(context, refused, QStringLiteral("LIVE_REJECTED"), reply, *refusal);
        co_return Result::rejected(*refusal);
    }

    OrderRequest::Fields fields;
    fields.platform = platform;
    fields.symbol = symbol;
    fields.marketType = context.marketType;
    fields.side = order.side.toUpper() == u"SELL" ? OrderSide::sell : OrderSide::buy;
    fields.type = limit ? OrderTypeKind::limit : OrderTypeKind::market;
    fields.quantity = order.quantity;
    fields.quantityUnit = quote ? OrderQuantityUnit::quote : OrderQuantityUnit::base;
    if (order.price > 0.0)
        fields.referencePrice = order.price;
    if (limit)
        fields.price = order.price;
    if (order.reduceOnly)
        fields.reduceOnly = true;
    fields.clientOrderId = clientOrderId;
    if (!context.contractMode.isEmpty())
        fields.mode = context.contractMode;
    fields.extra = extra;

    const LiveOrderRecord record{clientOrderId.value_or(QString()),
                                 order.intentId,
                                 limit ? QStringLiteral("limit") : QStringLiteral("market"),
                                 fields.side == OrderSide::sell ? QStringLiteral("sell") : QStringLiteral("buy"),
                                 symbol,
                                 order.price,
                                 order.quantity};
    co_await persistRecord(context, record, QStringLiteral("LIVE_PENDING"));

    OrderResult reply;
    try {
        reply = co_await orders->submitOrderByAccountKey(context.accountKey, OrderRequest(fields));
    } catch (const std::exception &error) {
        reply = OrderResult::fail(i18n(QStringLiteral("runtime_gateway_submit_exception"),
                                       {{QStringLiteral("error"), QString::fromUtf8(error.what())}}),
                                  platform, QStringLiteral("blueprint-submit-exception"));
    }
    // An order whose answer never came may be on the exchange: its record
    // stays pending for reconciliation by client order id, and it is not
    // reported as accepted.
    const Result result = resultOf(reply, QStringLiteral("LIVE_ACCEPTED"), "runtime_gateway_accepted",
                                   "runtime_gateway_rejected");
    if (!reply.isOutcomeUnknown())
        co_await persistRecord(context, record,
                               reply.success ? QStringLiteral("LIVE_ACCEPTED") : QStringLiteral("LIVE_REJECTED"), reply,
                               result.reason);
    co_return result;
}

QCoro::Task<BlueprintRuntimeLiveOrderResult> BlueprintRuntimeGatewayService::closeLivePosition(
    BlueprintRuntimeGatewayContext context, QString intentId, QString symbol, double price)
{
    if (!autoTradingAllowed())
        co_return refuse("runtime_gateway_auto_trading_disabled");
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return refuse("runtime_gateway_order_service_unavailable_close_position");
    if (context.accountKey.trimmed().isEmpty())
        co_return refuse("runtime_gateway_no_available_account_close_position");
    if (context.marketType == OrderMarketType::spot)
        co_return Result{false,
                         QStringLiteral("LIVE_SKIPPED"),
                         i18n(QStringLiteral("runtime_gateway_close_position_only_supports_futures")),
                         {},
                         QCborValue(QCborValue::Null)};
    const QString normalized = BlueprintRuntimeValues::normalizeSymbol(symbol);
    const std::optional<QVariantMap> position = findFuturesPosition(*orders, context.accountKey, normalized);
    const double quantity = position ? std::abs(position->value(QStringLiteral("qty")).toDouble()) : 0.0;
    if (!(quantity > 0.0))
        co_return noPosition();

    QString sideText = position->value(QStringLiteral("side")).toString().trimmed().toUpper();
    if (sideText.isEmpty())
        sideText = QStringLiteral("BUY");
    QString platform = context.platform;
    if (const auto account = BlueprintRuntimeGatewaySnapshots::findAccountByKey(context.accountKey, context.platform))
        platform = account->value(QStringLiteral("platform")).toString();
    platform = platform.trimmed().toUpper();
    const bool inContracts = TradingRowPolicies::of(platform)->sizesRowCloseInContracts(*position, quantity);

    const std::optional<QString> clientOrderId =
        BlueprintRuntimeLiveOrderIds::buildClientOrderId(intentId, context.mountId, Clock::current().nowMicros());
    const LiveOrderRecord record{clientOrderId.value_or(QString()),
                                 intentId,
                                 QStringLiteral("close_position"),
                                 sideText,
                                 normalized,
                                 price,
                                 quantity};
    co_await persistRecord(context, record, QStringLiteral("LIVE_PENDING"));

    OrderService::FuturesPositionClose close;
    close.accountKey = context.accountKey;
    close.closeAll = true;
    if (!context.contractMode.isEmpty())
        close.mode = context.contractMode;
    close.positionSide = position->value(QStringLiteral("positionSide")).toString().trimmed();
    close.quantityInContracts = inContracts;
    close.quantity = quantity;
    close.side = sideText;
    close.symbol = normalized;
    close.clientOrderId = clientOrderId;
    close.extra = {{QStringLiteral("source"), QStringLiteral("blueprint")},
                   {QStringLiteral("intentId"), intentId},
                   {QStringLiteral("runtimeMode"), context.runtimeMode},
                   {QStringLiteral("closeAll"), true}};
    if (!context.mountId.trimmed().isEmpty())
        close.extra.insert(QStringLiteral("mountId"), context.mountId);
    // The order service adds the exchange's own marks of a close in contracts.
    if (inContracts)
        close.extra.insert(QStringLiteral("quantityInContract"), true);

    OrderResult reply;
    try {
        reply = co_await orders->closeFuturesPositionByAccountKey(close);
    } catch (const std::exception &error) {
        reply = OrderResult::fail(i18n(QStringLiteral("runtime_gateway_close_exception"),
                                       {{QStringLiteral("error"), QString::fromUtf8(error.what())}}),
                                  platform, QStringLiteral("blueprint-close-exception"));
    }
    const Result result = resultOf(reply, QStringLiteral("LIVE_ACCEPTED"), "runtime_gateway_close_request_accepted",
                                   "runtime_gateway_close_request_rejected");
    if (!reply.isOutcomeUnknown())
        co_await persistRecord(context, record,
                               reply.success ? QStringLiteral("LIVE_ACCEPTED") : QStringLiteral("LIVE_REJECTED"), reply,
                               result.reason);
    // The order service may be gone after the awaits (shutdown).
    if (OrderService *current = ServiceLocator::instance().find<OrderService>();
        current && (reply.success || isNoOpenPositionCloseRejection(reply, result.reason)))
        clearClosedFuturesPosition(*current, context.accountKey, *position, normalized);
    co_return result;
}

QCoro::Task<BlueprintRuntimeLiveOrderResult> BlueprintRuntimeGatewayService::cancelLiveOrder(
    BlueprintRuntimeGatewayContext context, BlueprintRuntimeLiveCancelTarget target, QString intentId, QString symbol)
{
    if (!autoTradingAllowed())
        co_return refuse("runtime_gateway_auto_trading_disabled");
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return refuse("runtime_gateway_order_service_unavailable_cancel_order");
    if (context.accountKey.trimmed().isEmpty())
        co_return refuse("runtime_gateway_no_available_account_cancel_order");
    const QString orderId = target.orderId.trimmed();
    const QString clientOrderId = target.clientOrderId.trimmed();
    const QString algoId = target.algoId.trimmed();
    const QString clientAlgoId = target.clientAlgoId.trimmed();
    if (orderId.isEmpty() && clientOrderId.isEmpty() && algoId.isEmpty() && clientAlgoId.isEmpty())
        co_return refuse("runtime_gateway_missing_cancel_order_identifier");

    // A mount cancels only its own orders: the listed order must name it or
    // carry its client id prefix, or the given client id must carry it.
    const bool spot = context.marketType == OrderMarketType::spot;
    const auto matches = [&](const QVariantMap &row) {
        const auto same = [&row](const char *key, const QString &id) {
            return !id.isEmpty() && row.value(QLatin1String(key)).toString().trimmed() == id;
        };
        return same("orderId", orderId) || same("ordId", orderId) || same("clientOrderId", clientOrderId)
               || same("clOrdId", clientOrderId) || same("algoId", algoId) || same("clientAlgoId", clientAlgoId);
    };
    bool owned = BlueprintRuntimeLiveOrderIds::isMountClientOrderId(context.mountId, clientOrderId)
                 || BlueprintRuntimeLiveOrderIds::isMountClientOrderId(context.mountId, clientAlgoId);
    for (const QVariantMap &row : spot ? orders->spotOpenOrders() : orders->futuresOpenOrders()) {
        if (!owned && matches(row))
            owned = BlueprintRuntimeLiveOrderIds::orderBelongsToMount(context.mountId, row);
    }
    if (!owned)
        owned = co_await recordedForMount(context.mountId, clientOrderId.isEmpty() ? clientAlgoId : clientOrderId,
                                          orderId.isEmpty() ? algoId : orderId);
    if (!owned)
        co_return refuse("runtime_gateway_no_cancelable_order");

    const QString normalized = BlueprintRuntimeValues::normalizeSymbol(symbol);
    QVariantMap row{{QStringLiteral("platform"), context.platform},
                    {QStringLiteral("accountKey"), context.accountKey},
                    {QStringLiteral("symbol"), normalized},
                    {QStringLiteral("rawSymbol"), normalized},
                    {QStringLiteral("disableGroupedCancel"), true}};
    for (const auto &[key, id] : {std::pair{"orderId", orderId}, std::pair{"clientOrderId", clientOrderId},
                                  std::pair{"algoId", algoId}, std::pair{"clientAlgoId", clientAlgoId}}) {
        if (!id.isEmpty())
            row.insert(QLatin1String(key), id);
    }
    QVariantMap extra{{QStringLiteral("source"), QStringLiteral("blueprint")},
                      {QStringLiteral("intentId"), intentId},
                      {QStringLiteral("runtimeMode"), context.runtimeMode}};
    if (!context.mountId.trimmed().isEmpty()) {
        row.insert(QStringLiteral("mountId"), context.mountId);
        extra.insert(QStringLiteral("mountId"), context.mountId);
    }
    row.insert(QStringLiteral("extra"), extra);

    const LiveOrderRecord record{clientOrderId, intentId, QStringLiteral("cancel_order"), {}, normalized, 0.0, 0.0};
    OrderResult reply;
    try {
        reply = spot ? co_await orders->cancelSpotOrderByAccountKey(context.accountKey, row)
                     : co_await orders->cancelFuturesOrderByAccountKey(context.accountKey, row);
    } catch (const std::exception &error) {
        reply = OrderResult::fail(i18n(QStringLiteral("runtime_gateway_cancel_exception"),
                                       {{QStringLiteral("error"), QString::fromUtf8(error.what())}}),
                                  context.platform, QStringLiteral("blueprint-cancel-exception"));
    }
    const Result result = resultOf(reply, QStringLiteral("LIVE_CANCELLED"), "runtime_gateway_cancel_request_accepted",
                                   "runtime_gateway_cancel_request_rejected");
    co_await persistRecord(context, record,
                           reply.success ? QStringLiteral("LIVE_CANCELLED") : QStringLiteral("LIVE_REJECTED"), reply,
                           result.reason);
    co_return result;
}

QCoro::Task<BlueprintRuntimeLiveOrderResult> BlueprintRuntimeGatewayService::cancelAllLiveOrders(
    BlueprintRuntimeGatewayContext context, QString intentId, QString symbol)
{
    if (!autoTradingAllowed())
        co_return refuse("runtime_gateway_auto_trading_disabled");
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return refuse("runtime_gateway_order_service_unavailable_cancel_order");
    if (context.accountKey.trimmed().isEmpty())
        co_return refuse("runtime_gateway_no_available_account_cancel_order");

    const QString normalized = BlueprintRuntimeValues::normalizeSymbol(symbol);
    const bool spot = context.marketType == OrderMarketType::spot;
    const QList<QVariantMap> rows = spot ? orders->spotOpenOrders() : orders->futuresOpenOrders();
    QList<QVariantMap> selected;
    for (const QVariantMap &row : rows) {
        const QString rowSymbol =
            row.value(QStringLiteral("rawSymbol"), row.value(QStringLiteral("symbol"))).toString();
        // Only the mount's own orders: a run without a mount cancels nothing.
        if (row.value(QStringLiteral("accountKey")).toString().trimmed() != context.accountKey
            || BlueprintRuntimeValues::normalizeSymbol(rowSymbol) != normalized)
            continue;
        if (BlueprintRuntimeLiveOrderIds::orderBelongsToMount(context.mountId, row)
            || co_await recordedForMount(context.mountId,
                                         RowReaders::firstNonBlank(row, {QStringLiteral("clientOrderId"),
                                                                         QStringLiteral("clOrdId"),
                                                                         QStringLiteral("clientAlgoId")})
                                             .toString(),
                                         RowReaders::firstNonBlank(row,
                                                                   {QStringLiteral("orderId"), QStringLiteral("ordId"),
                                                                    QStringLiteral("algoId")})
                                             .toString()))
            selected.append(row);
    }
    if (selected.isEmpty())
        co_return Result{true,
                         QStringLiteral("LIVE_SKIPPED"),
                         i18n(QStringLiteral("runtime_gateway_no_cancelable_order")),
                         {},
                         QCborValue(QCborValue::Null)};

    int cancelled = 0;
    QString requestId;
    QStringList errors;
    for (QVariantMap row : std::as_const(selected)) {
        QVariantMap extra = row.value(QStringLiteral("extra")).toMap();
        extra.insert(QStringLiteral("source"), QStringLiteral("blueprint"));
        extra.insert(QStringLiteral("intentId"), intentId);
        extra.insert(QStringLiteral("mountId"), context.mountId);
        extra.insert(QStringLiteral("runtimeMode"), context.runtimeMode);
        if (!row.contains(QStringLiteral("rawSymbol")))
            row.insert(QStringLiteral("rawSymbol"), row.value(QStringLiteral("symbol"), normalized));
        row.insert(QStringLiteral("platform"), context.platform);
        row.insert(QStringLiteral("accountKey"), context.accountKey);
        row.insert(QStringLiteral("symbol"), normalized);
        row.insert(QStringLiteral("mountId"), context.mountId);
        row.insert(QStringLiteral("disableGroupedCancel"), true);
        row.insert(QStringLiteral("extra"), extra);
        OrderResult reply;
        try {
            reply = spot ? co_await orders->cancelSpotOrderByAccountKey(context.accountKey, row)
                         : co_await orders->cancelFuturesOrderByAccountKey(context.accountKey, row);
        } catch (const std::exception &error) {
            co_return Result{false, QStringLiteral("LIVE_REJECTED"),
                             i18n(QStringLiteral("runtime_gateway_cancel_exception"),
                                  {{QStringLiteral("error"), QString::fromUtf8(error.what())}}),
                             requestId, QCborValue(QCborValue::Null)};
        }
        if (requestId.isEmpty())
            requestId = reply.requestId.value_or(QString()).trimmed();
        const QString reason = resultOf(reply, QStringLiteral("LIVE_CANCELLED"),
                                        "runtime_gateway_cancel_request_accepted",
                                        "runtime_gateway_cancel_request_rejected")
                                   .reason;
        if (reply.success)
            ++cancelled;
        else
            errors.append(reason);
        const QString clientId =
            RowReaders::firstNonEmptyText(row, {QStringLiteral("clientOrderId"), QStringLiteral("clOrdId"),
                                                QStringLiteral("clientOid"), QStringLiteral("orderLinkId"),
                                                QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")});
        const LiveOrderRecord record{clientId, intentId, QStringLiteral("cancel_all_orders"), {}, normalized, 0.0, 0.0};
        co_await persistRecord(context, record,
                               reply.success ? QStringLiteral("LIVE_CANCELLED") : QStringLiteral("LIVE_REJECTED"),
                               reply, reason);
    }

    QCborMap summary{{QStringLiteral("total"), selected.size()}, {QStringLiteral("success"), cancelled}};
    if (errors.isEmpty())
        co_return Result{true, QStringLiteral("LIVE_CANCELLED"),
                         i18n(QStringLiteral("runtime_gateway_cancel_all_request_accepted"),
                              {{QStringLiteral("count"), QString::number(cancelled)}}),
                         requestId, summary};
    summary.insert(QStringLiteral("errors"), QCborArray::fromStringList(errors));
    co_return Result{false, QStringLiteral("LIVE_REJECTED"),
                     i18n(QStringLiteral("runtime_gateway_cancel_all_request_partial_failed"),
                          {{QStringLiteral("success"), QString::number(cancelled)},
                           {QStringLiteral("total"), QString::number(selected.size())},
                           {QStringLiteral("message"), errors.first()}}),
                     requestId, summary};
}

QCoro::Task<BlueprintRuntimeLiveOrderResult> BlueprintRuntimeGatewayService::updateLivePositionTpSl(
    BlueprintRuntimeGatewayContext context, QString positionSide, std::optional<double> stopLossPrice, QString symbol,
    std::optional<double> takeProfitPrice)
{
    if (!autoTradingAllowed())
        co_return refuse("runtime_gateway_auto_trading_disabled");
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return refuse("runtime_gateway_order_service_unavailable_tpsl");
    if (context.accountKey.trimmed().isEmpty())
        co_return refuse("runtime_gateway_no_available_account_tpsl");
    if (context.marketType == OrderMarketType::spot)
        co_return Result{false,
                         QStringLiteral("LIVE_SKIPPED"),
                         i18n(QStringLiteral("runtime_gateway_tpsl_only_supports_futures")),
                         {},
                         QCborValue(QCborValue::Null)};
    const auto positive = [](std::optional<double> price) {
        return price && *price > 0.0 && std::isfinite(*price) ? price : std::nullopt;
    };
    const std::optional<double> takeProfit = positive(takeProfitPrice);
    const std::optional<double> stopLoss = positive(stopLossPrice);
    if (!takeProfit && !stopLoss)
        co_return refuse("runtime_gateway_missing_tpsl_price");

    const QString normalized = BlueprintRuntimeValues::normalizeSymbol(symbol);
    const std::optional<QVariantMap> position = findFuturesPosition(*orders, context.accountKey, normalized);
    if (!position)
        co_return noPosition();
    QString side = positionSide.trimmed();
    for (const char *key : {"positionSide", "posSide"}) {
        if (side.isEmpty())
            side = position->value(QLatin1String(key)).toString().trimmed();
    }

    OrderResult reply;
    try {
        reply = co_await orders->updateFuturesPositionTpSlByAccountKey(context.accountKey, *position, side, stopLoss,
                                                                       normalized, takeProfit);
    } catch (const std::exception &error) {
        co_return Result::rejected(i18n(QStringLiteral("runtime_gateway_tpsl_exception"),
                                        {{QStringLiteral("error"), QString::fromUtf8(error.what())}}));
    }
    co_return resultOf(reply, QStringLiteral("LIVE_TPSL_UPDATED"), "runtime_gateway_tpsl_request_accepted",
                       "runtime_gateway_tpsl_request_rejected");
}
