#include "exchanges/okx/modify/okx_trade_line_modify_spot.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/modify/optimistic_open_order_tp_sl.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "exchanges/okx/modify/okx_trade_line_modify_connector.h"
#include "exchanges/okx/modify/okx_trade_line_modify_kind.h"
#include "exchanges/okx/modify/okx_trade_line_modify_rows.h"
#include "exchanges/okx/orders/okx_row_identity.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

using namespace OkxTradeLineRows;
using Kind = OkxSpotAlgoOrderKindResolver;

namespace {

QString platformOf(const QVariantMap &account)
{
    return RowReaders::trimmed(account.value(QStringLiteral("platform")));
}

QString withPlatform(const char *key, const QString &platform)
{
    return i18n(QLatin1String(key), {{QStringLiteral("platform"), platform}});
}

double number(const QVariantMap &row, const char *key)
{
    return RowReaders::toDouble(row.value(QLatin1String(key)));
}

QString normalizedSymbol(const QString &symbol)
{
    return RowReaders::normalizeSymbolPair(symbol);
}

bool isOkxRow(const QVariantMap &row)
{
    return OrderRowKeys::platformOf(row) == QLatin1String("OKX");
}

OrderSide sideOf(const QVariantMap &row)
{
    return RowReaders::upper(row.value(QStringLiteral("side"))) == QLatin1String("SELL") ? OrderSide::sell
                                                                                         : OrderSide::buy;
}

double tickOf(const QVariantMap &row)
{
    return RowReaders::firstPositive(row, {QStringLiteral("okxTickSz"), QStringLiteral("tickSz")});
}

// The cancel of an order about to be placed again: no snapshot refresh in
// between, and its chart lines are not taken for a cancelled order's.
QVariantMap cancelRow(QVariantMap row)
{
    row.insert(QStringLiteral("suppressSpotSnapshotRefresh"), true);
    row.insert(QStringLiteral("suppressTradeLineCancelOverride"), true);
    return row;
}

OrderResult failWith(const OrderResult &step, const QString &code, const QString &fallback, const QString &platform)
{
    const QString message = step.message.value_or(QString());
    return OrderResult::fail(message.isEmpty() ? fallback : message, platform, code, step.raw);
}

// A success result of `platform` whose raw reply carries the price the chart line keeps.
OrderResult withLocalNewPrice(const OrderResult &result, const QString &platform, double price)
{
    QVariantMap raw = result.raw.value_or(QVariantMap());
    if (price > 0)
        raw.insert(QStringLiteral("__localNewPrice"), price);
    return OrderResult::ok(platform, raw, result.requestId);
}

// The quantity of an algo order to place again, and its unit.
struct AlgoQuantity {
    double quantity = 0;
    OrderQuantityUnit unit = OrderQuantityUnit::base;
    bool quoteMarketBuy = false;
};

AlgoQuantity algoQuantity(const QVariantMap &row, OrderTypeKind stopKind, double effectivePrice)
{
    const bool quoteSized = RowReaders::trimmed(row.value(QStringLiteral("quantityUnit"))).toLower()
                                == QLatin1String("quote")
                            || RowReaders::trimmed(row.value(QStringLiteral("tgtCcy"))).toLower()
                                   == QLatin1String("quote_ccy");
    const double baseQty = number(row, "baseQty");
    const double inputQty = number(row, "inputQuantity");
    const double qty = number(row, "qty");
    const double quoteQty = number(row, "quoteQty");
    double base = 0;
    if (baseQty > 0)
        base = baseQty;
    else if (quoteSized && effectivePrice > 0)
        base = (inputQty > 0 ? inputQty : qty) / effectivePrice;
    else if (qty > 0)
        base = qty;
    else if (quoteQty > 0 && effectivePrice > 0)
        base = quoteQty / effectivePrice;
    AlgoQuantity out;
    out.quoteMarketBuy = stopKind == OrderTypeKind::marketStopLoss && sideOf(row) == OrderSide::buy
                         && effectivePrice > 0;
    if (!out.quoteMarketBuy) {
        out.quantity = base;
        return out;
    }
    out.unit = OrderQuantityUnit::quote;
    out.quantity = inputQty > 0 ? inputQty : quoteQty > 0 ? quoteQty : qty > 0 ? qty * effectivePrice : 0;
    debugPrint(QStringLiteral("[OKX][Spot][replace-algo][qty] type=%1 tgtCcy=%2 quantityUnit=%3 baseQty=%4 "
                              "inputQuantity=%5 qty=%6 quoteQty=%7 effectivePrice=%8 resolvedBase=%9 submitQty=%10 "
                              "submitUnit=quote")
                   .arg(RowReaders::text(row.value(QStringLiteral("type"))),
                        RowReaders::text(row.value(QStringLiteral("tgtCcy"))),
                        RowReaders::text(row.value(QStringLiteral("quantityUnit"))))
                   .arg(baseQty)
                   .arg(inputQty)
                   .arg(qty)
                   .arg(quoteQty)
                   .arg(effectivePrice)
                   .arg(base)
                   .arg(out.quantity));
    return out;
}

// The local row standing for a rebuilt algo order until OKX reports it.
QVariantMap rebuiltAlgoRow(QVariantMap row, const QString &accountKey, const QString &platform,
                           const QVariantMap &reply, const QString &groupKey, OrderTypeKind stopKind, double orderPrice,
                           double triggerPrice, const QString &kind, const QString &rawType, double takeProfit,
                           double stopLoss, qint64 now)
{
    const QVariantMap item = reply.value(QStringLiteral("data")).toList().value(0).toMap();
    const auto firstId = [&](std::initializer_list<std::pair<const QVariantMap *, const char *>> sources) {
        for (const auto &[map, key] : sources)
            if (const QString id = RowReaders::trimmed(map->value(QLatin1String(key))); !id.isEmpty())
                return id;
        return QString();
    };
    const QString algoId = firstId({{&item, "algoId"}, {&reply, "algoId"}});
    const QString clientAlgoId = firstId(
        {{&item, "algoClOrdId"}, {&reply, "algoClOrdId"}, {&item, "clOrdId"}, {&reply, "clOrdId"}});
    row.insert(QStringLiteral("accountKey"), accountKey);
    row.insert(QStringLiteral("platform"), platform);
    if (!groupKey.isEmpty())
        row.insert(QStringLiteral("groupKey"), groupKey);
    if (!algoId.isEmpty())
        for (const char *key : {"algoId", "orderId"})
            row.insert(QLatin1String(key), algoId);
    if (!clientAlgoId.isEmpty())
        for (const char *key : {"clientAlgoId", "algoClOrdId", "clientOrderId"})
            row.insert(QLatin1String(key), clientAlgoId);
    const double price = stopKind == OrderTypeKind::marketStopLoss ? 0.0 : orderPrice;
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        row.insert(QLatin1String(key), price);
    row.insert(QStringLiteral("stopPrice"), triggerPrice);
    row.insert(QStringLiteral("triggerPrice"), triggerPrice);
    row.insert(QStringLiteral("status"), QStringLiteral("LIVE"));
    row.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("waiting_trigger_label")));
    row.insert(QStringLiteral("isPlan"), true);
    row.insert(QStringLiteral("isAlgo"), true);
    for (const char *key : {"type", "ordType", "orderType"})
        row.insert(QLatin1String(key), rawType);
    row.insert(QStringLiteral("planType"), kind.toLower());
    for (const char *key : {"takeProfitPrice", "tp", "tpTriggerPx"})
        row.insert(QLatin1String(key), takeProfit > 0 ? takeProfit : 0.0);
    for (const char *key : {"stopLossPrice", "sl", "slTriggerPx"})
        row.insert(QLatin1String(key), stopLoss > 0 ? stopLoss : 0.0);
    row.insert(QStringLiteral("tpOrdPx"), takeProfit > 0 ? -1 : 0); // -1: at market once triggered
    row.insert(QStringLiteral("slOrdPx"), stopLoss > 0 ? -1 : 0);
    row.insert(QStringLiteral("tpOrdKind"), QStringLiteral("condition"));
    row.insert(QStringLiteral("tpTriggerPxType"), QStringLiteral("last"));
    row.insert(QStringLiteral("slTriggerPxType"), QStringLiteral("last"));
    row.insert(QStringLiteral("time"), now);
    row.insert(QStringLiteral("updateTime"), now);
    row.insert(QStringLiteral("__localOptimisticAmend"), true);
    return row;
}

} // namespace

QVariantMap OkxSpotOpenOrderTpSl::resolveLatest(const QString &accountKey, const QVariantMap &order,
                                                const QString &symbol)
{
    const QString wanted = normalizedSymbol(symbol);
    const QString groupKey = OrderRowKeys::groupKey(order);
    const QVariantMap *latest = nullptr;
    const QList<QVariantMap> &rows = OrderService::to().spotOpenOrders.value();
    for (const QVariantMap &row : rows) {
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) != accountKey || !isOkxRow(row))
            continue;
        if (!wanted.isEmpty() && normalizedSymbol(TradeLineModifyRules::symbol(row)) != wanted)
            continue;
        const bool sameGroup = !groupKey.isEmpty() && OrderRowKeys::groupKey(row) == groupKey;
        if (!sameGroup && !OkxRowIdentity::isSameOrder(row, order))
            continue;
        if (!latest || RowReaders::rowTimeMs(row) > RowReaders::rowTimeMs(*latest))
            latest = &row;
    }
    return latest ? *latest : order;
}

void OkxSpotOpenOrderTpSl::collapseGroupAfterAmend(const QString &accountKey, const QVariantMap &order)
{
    const QString groupKey = OrderRowKeys::groupKey(order);
    if (groupKey.isEmpty())
        return;
    OrderService &service = OrderService::to();
    QList<QVariantMap> rows = service.currentAccountOrders(OrderListKind::spotOpenOrders, accountKey);
    const auto inGroup = [&](const QVariantMap &row) {
        return isOkxRow(row) && OrderRowKeys::groupKey(row) == groupKey;
    };
    qsizetype newest = -1;
    int members = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!inGroup(rows[i]))
            continue;
        ++members;
        if (newest < 0 || RowReaders::rowTimeMs(rows[i]) > RowReaders::rowTimeMs(rows[newest]))
            newest = i;
    }
    if (members < 2)
        return;
    const QVariantMap kept = rows[newest];
    rows.removeIf(inGroup);
    rows.insert(std::min(newest, rows.size()), kept);
    service.replaceByAccount(OrderListKind::spotOpenOrders, accountKey, rows, false);
}

bool OkxSpotOpenOrderTpSl::isMarketTakeProfitStopLossOrder(const QVariantMap &row)
{
    const QString label = RowReaders::trimmed(row.value(QStringLiteral("typeLabel")));
    const QString marketTpSl = i18n(QStringLiteral("market_take_profit_stop_loss_label"));
    return isOkxRow(row) && RowReaders::isBlank(row.value(QStringLiteral("productType")))
           && RowReaders::isBlank(row.value(QStringLiteral("mode"))) && !label.isEmpty() && !marketTpSl.isEmpty()
           && label.contains(marketTpSl);
}

QCoro::Task<OrderResult> OkxSpotOpenOrderTpSl::update(QString accountKey, QVariantMap order, QString symbol,
                                                      std::optional<double> takeProfit, std::optional<double> stopLoss)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (const std::optional<OrderResult> refused = refuseBeforeAmend(account, takeProfit || stopLoss))
        co_return *refused;
    const QString platform = platformOf(*account);
    const QVariantMap row = resolveLatest(accountKey, order, symbol);
    const Identity ids = Identity::of(row);
    if (row != order) {
        const Identity old = Identity::of(order);
        debugPrint(QStringLiteral("[OKX][Spot][tp-sl][resolve-latest] oldOrderId=%1 newOrderId=%2 oldAlgoId=%3 "
                                  "newAlgoId=%4 oldGroupKey=%5 newGroupKey=%6")
                       .arg(old.orderId, ids.orderId, old.algoId, ids.algoId, OrderRowKeys::groupKey(order),
                            OrderRowKeys::groupKey(row)));
    }
    const double inlineTakeProfit = OrderRowPrices::inlineTakeProfitPrice(row);
    const double inlineStopLoss = OrderRowPrices::inlineStopLossPrice(row);
    const std::optional<double> sendTakeProfit = takeProfit ? takeProfit : positive(inlineTakeProfit);
    const std::optional<double> sendStopLoss = stopLoss ? stopLoss : positive(inlineStopLoss);
    const bool clearing = (takeProfit && !(*takeProfit > 0) && inlineTakeProfit > 0)
                          || (stopLoss && !(*stopLoss > 0) && inlineStopLoss > 0);
    const bool algoLike = RowReaders::flag(row, QStringLiteral("isAlgo"))
                          || RowReaders::flag(row, QStringLiteral("isPlan")) || ids.hasAlgo();
    if (algoLike && clearing && isMarketTakeProfitStopLossOrder(row))
        co_return OrderResult::fail(i18n(QStringLiteral("okx_spot_market_tpsl_clear_not_supported")), platform,
                                    QStringLiteral("okx-spot-market-open-order-tpsl-clear-not-allowed"), row);
    if (!ids.hasNormal() && !ids.hasAlgo())
        co_return OrderResult::fail(i18n(QStringLiteral("okx_spot_open_order_missing_identifiers_modify_tpsl")),
                                    platform, QStringLiteral("okx-spot-open-order-tpsl-missing-identity"), row);

    OkxTradeLineConnector &connector = OkxTradeLineConnector::registered();
    const OrderAccount credentials = service.toOrderAccount(accountKey, *account);
    QVariantMap reply;
    if (ids.hasNormal() && ids.attached) {
        reply = co_await connector.amendSpotAttachedTpSl(credentials, ids.clientOrderIdArg(), row, ids.orderIdArg(),
                                                         sendStopLoss, symbol, sendTakeProfit, std::nullopt);
    } else if (ids.hasNormal() && !ids.hasAlgo()) {
        co_return co_await replacePlainOrder(*account, accountKey, row, symbol, sendTakeProfit, sendStopLoss);
    } else {
        reply = co_await connector.amendSpotAlgoTpSl(credentials, ids.algoIdArg(), ids.clientAlgoIdArg(), row,
                                                     sendStopLoss, symbol, sendTakeProfit);
        const QVariant success = reply.value(QStringLiteral("success"));
        const bool refused = !reply.isEmpty() && success.typeId() == QMetaType::Bool && !success.toBool();
        const bool rebuild = refused && Kind::shouldFallbackToReplaceAfterAmendFailure(reply, row);
        debugPrint(QStringLiteral("[OKX][Spot][tp-sl][algo-amend] accountKey=%1 symbol=%2 algoId=%3 clientAlgoId=%4 "
                                  "success=%5 message=%6 fallbackToReplace=%7")
                       .arg(accountKey, symbol, ids.algoId, ids.clientAlgoId, RowReaders::text(success),
                            RowReaders::text(reply.value(QStringLiteral("message"))),
                            rebuild ? QStringLiteral("true") : QStringLiteral("false")));
        if (rebuild)
            co_return co_await replaceAlgoOrder(*account, accountKey, row, symbol, sendTakeProfit, sendStopLoss);
        if (!reply.isEmpty() && success.typeId() == QMetaType::Bool && success.toBool())
            collapseGroupAfterAmend(accountKey, row);
    }
    if (!replySucceeded(reply))
        co_return amendFailure(reply, QStringLiteral("okx-spot-open-order-tpsl-amend-failed"),
                               i18n(QStringLiteral("modify_take_profit_stop_loss_failed")), platform);
    if (takeProfit)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, true, row, *takeProfit);
    if (stopLoss)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, false, row, *stopLoss);
    OptimisticOpenOrderTpSl::updateSpot(service, accountKey, row, sendTakeProfit, sendStopLoss);
    service.stampOpenOrdersChangedLocally(accountKey);
    const QString requestId = replyText(reply, {"requestId", "orderId", "algoId"});
    co_return OrderResult::ok(platform, reply,
                              requestId.isEmpty() ? QStringLiteral("okx-spot-open-order-tpsl-amend") : requestId);
}

QCoro::Task<OrderResult> OkxSpotOpenOrderTpSl::modifyForTradeLine(TradeLineTpSlChange change)
{
    std::optional<double> takeProfit;
    std::optional<double> stopLoss;
    (change.takeProfit ? takeProfit : stopLoss) = change.newPrice;
    const OrderResult result = co_await update(change.accountKey, change.row, change.symbol, takeProfit, stopLoss);
    debugPrint(
        QStringLiteral("[TradeLine][modify-tpsl][okx-spot-open-order][submit] success=%1 message=%2 requestId=%3")
            .arg(result.success ? QStringLiteral("true") : QStringLiteral("false"), result.message.value_or(QString()),
                 result.requestId.value_or(QString())));
    if (!result.success)
        co_return result;
    co_return withLocalNewPrice(result, change.platform, OrderRowPrices::openOrderPriceForModify(change.row));
}

QCoro::Task<OrderResult> OkxSpotOpenOrderTpSl::replaceTriggerMainOrderPrice(QString accountKey, QVariantMap order,
                                                                            QString symbol, double triggerPrice)
{
    const std::optional<QVariantMap> account = OrderService::to().findAccount(accountKey);
    if (!account)
        co_return OrderResult::fail(i18n(QStringLiteral("account_not_found")), QString(),
                                    QStringLiteral("account-not-found"));
    const QString platform = RowReaders::text(account->value(QStringLiteral("platform")));
    if (!(triggerPrice > 0))
        co_return OrderResult::fail(i18n(QStringLiteral("invalid_trigger_price")), platform,
                                    QStringLiteral("okx-spot-trigger-main-invalid-price"));
    const QVariantMap latest = resolveLatest(accountKey, order, symbol);
    const OrderResult result = co_await replaceAlgoOrder(*account, accountKey, latest, symbol,
                                                         positive(OrderRowPrices::inlineTakeProfitPrice(latest)),
                                                         positive(OrderRowPrices::inlineStopLossPrice(latest)),
                                                         triggerPrice);
    if (!result.success)
        co_return result;
    co_return withLocalNewPrice(result, platform, triggerPrice);
}

QCoro::Task<OrderResult> OkxSpotOpenOrderTpSl::replacePlainOrder(QVariantMap account, QString accountKey,
                                                                 QVariantMap order, QString symbol,
                                                                 std::optional<double> takeProfit,
                                                                 std::optional<double> stopLoss)
{
    OrderService &service = OrderService::to();
    const QString platform = platformOf(account);
    const double price = OrderRowPrices::openOrderPriceForModify(order);
    double remaining = RowReaders::firstPositive(order, {QStringLiteral("leavesQty"), QStringLiteral("remainQty"),
                                                         QStringLiteral("remainingQty")});
    if (!(remaining > 0)) {
        const double quantity = RowReaders::firstPositive(order, {QStringLiteral("baseQty"), QStringLiteral("qty")});
        const double executed = RowReaders::firstPositive(order,
                                                          {QStringLiteral("executedQty"), QStringLiteral("filledQty")});
        // A fully filled order is never placed again.
        remaining = executed < quantity ? quantity - executed : 0.0;
    }
    if (!(price > 0) || !(remaining > 0))
        co_return OrderResult::fail(withPlatform("platform_spot_order_price_or_qty_invalid_cannot_modify_tpsl",
                                                 platform),
                                    platform, QStringLiteral("okx-spot-open-order-tpsl-replace-missing-context"),
                                    order);

    const OrderResult cancelled = co_await service.cancelSpotOrderByAccountKey(accountKey, cancelRow(order));
    if (!cancelled.success)
        co_return failWith(cancelled, QStringLiteral("okx-spot-open-order-tpsl-replace-cancel-failed"),
                           withPlatform("platform_cancel_failed", platform), platform);

    QVariantMap extra{{QStringLiteral("triggerPriceType"), QStringLiteral("last")}};
    if (const double tick = tickOf(order); tick > 0)
        extra.insert(QStringLiteral("okxTickSz"), tick);
    if (takeProfit && *takeProfit > 0)
        extra.insert(QStringLiteral("tp_trigger_price"), *takeProfit);
    if (stopLoss && *stopLoss > 0)
        extra.insert(QStringLiteral("sl_trigger_price"), *stopLoss);
    const QString timeInForce = RowReaders::upper(
        RowReaders::firstNonBlank(order,
                                  {QStringLiteral("timeInForce"), QStringLiteral("force"), QStringLiteral("tif")}));
    const auto limitRequest = [&](const QVariantMap &legs) {
        return OrderRequest({.platform = platform,
                             .symbol = symbol,
                             .marketType = OrderMarketType::spot,
                             .side = sideOf(order),
                             .type = OrderTypeKind::limit,
                             .quantity = remaining,
                             .price = price,
                             .timeInForce = timeInForce.isEmpty() ? std::nullopt : std::optional<QString>(timeInForce),
                             .extra = legs});
    };
    const OrderResult placed = co_await service.submitOrderByAccountKey(accountKey, limitRequest(extra));
    if (placed.success)
        co_return placed;
    if (placed.isOutcomeUnknown())
        co_return placed;
    if (!TradeLineRestore::isDefinitiveRefusal(placed))
        co_return failWith(placed, QStringLiteral("okx-spot-open-order-tpsl-replace-submit-failed"),
                           withPlatform("platform_normal_order_submit_failed", platform), platform);
    // The cancelled order goes back with the legs it had.
    QVariantMap originalLegs = extra;
    originalLegs.remove(QStringLiteral("tp_trigger_price"));
    originalLegs.remove(QStringLiteral("sl_trigger_price"));
    if (const double held = OrderRowPrices::inlineTakeProfitPrice(order); held > 0)
        originalLegs.insert(QStringLiteral("tp_trigger_price"), held);
    if (const double held = OrderRowPrices::inlineStopLossPrice(order); held > 0)
        originalLegs.insert(QStringLiteral("sl_trigger_price"), held);
    co_return co_await TradeLineRestore::placeOriginalAgain(service, accountKey, false, order, placed,
                                                            limitRequest(originalLegs), price);
}

QCoro::Task<OrderResult> OkxSpotOpenOrderTpSl::replaceAlgoOrder(QVariantMap account, QString accountKey,
                                                                QVariantMap order, QString symbol,
                                                                std::optional<double> takeProfit,
                                                                std::optional<double> stopLoss,
                                                                std::optional<double> overrideTriggerPrice)
{
    OrderService &service = OrderService::to();
    const QString platform = platformOf(account);
    const OrderTypeKind stopKind =
        OrderRowPrices::typeKindForModify(true, RowReaders::text(order.value(QStringLiteral("type"))), order);
    const double triggerPrice = overrideTriggerPrice && *overrideTriggerPrice > 0
                                    ? *overrideTriggerPrice
                                    : OrderRowPrices::openOrderTriggerPriceForModify(order);
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(order);
    const bool limitStop = stopKind == OrderTypeKind::limitStopLoss;
    const double effectivePrice = (limitStop && orderPrice > 0) || !(triggerPrice > 0) ? orderPrice : triggerPrice;
    const AlgoQuantity quantity = algoQuantity(order, stopKind, effectivePrice);
    if (!(quantity.quantity > 0) || !(triggerPrice > 0))
        co_return OrderResult::fail(withPlatform("platform_conditional_order_missing_trigger_price_cannot_modify_tpsl",
                                                 platform),
                                    platform, QStringLiteral("okx-spot-open-order-tpsl-rebuild-missing-context"),
                                    order);

    const double rebuildTakeProfit = takeProfit ? *takeProfit : OrderRowPrices::inlineTakeProfitPrice(order);
    const double rebuildStopLoss = stopLoss ? *stopLoss : OrderRowPrices::inlineStopLossPrice(order);
    const QString groupKey = Kind::logicalGroupKey(order);
    const QString kind = Kind::rebuildOrderKind(order, rebuildStopLoss, rebuildTakeProfit);
    const QString rawType = Kind::optimisticRawType(kind, order);

    const OrderResult cancelled = co_await service.cancelSpotOrderByAccountKey(accountKey, cancelRow(order));
    if (!cancelled.success)
        co_return failWith(cancelled, QStringLiteral("okx-spot-open-order-tpsl-rebuild-cancel-failed"),
                           withPlatform("platform_cancel_failed", platform), platform);

    const auto algoRequest = [&](const QString &orderKind, double trigger, double tp, double sl,
                                 const QString &clientAlgoId) {
        QVariantMap extra{{QStringLiteral("okxOrderKind"), orderKind},
                          {QStringLiteral("triggerPriceType"), QStringLiteral("last")}};
        if (!clientAlgoId.isEmpty())
            extra.insert(QStringLiteral("clientAlgoId"), clientAlgoId);
        if (tp > 0 && !(sl > 0))
            extra.insert(QStringLiteral("algoOrderType"), QStringLiteral("TAKE_PROFIT_MARKET"));
        else if (sl > 0 && !(tp > 0))
            extra.insert(QStringLiteral("algoOrderType"), QStringLiteral("STOP_MARKET"));
        if (const double tick = tickOf(order); tick > 0)
            extra.insert(QStringLiteral("okxTickSz"), tick);
        if (tp > 0)
            extra.insert(QStringLiteral("tp_trigger_price"), tp);
        if (sl > 0)
            extra.insert(QStringLiteral("sl_trigger_price"), sl);
        return OrderRequest(
            {.platform = platform,
             .symbol = symbol,
             .marketType = OrderMarketType::spot,
             .side = sideOf(order),
             .type = stopKind,
             .quantity = quantity.quantity,
             .quantityUnit = quantity.unit,
             .referencePrice = quantity.quoteMarketBuy ? std::optional<double>(effectivePrice) : std::nullopt,
             .price = limitStop && orderPrice > 0 ? std::optional<double>(orderPrice) : std::nullopt,
             .triggerPrice = trigger,
             .extra = extra});
    };
    const OrderResult placed = co_await service.submitOrderByAccountKey(accountKey,
                                                                        algoRequest(kind, triggerPrice,
                                                                                    rebuildTakeProfit, rebuildStopLoss,
                                                                                    groupKey));
    if (!placed.success && TradeLineRestore::isDefinitiveRefusal(placed)) {
        // The cancelled algo order goes back as it was, under a new client id
        // (the old one belongs to the cancelled order).
        const double heldTrigger = OrderRowPrices::openOrderTriggerPriceForModify(order);
        const double heldTakeProfit = OrderRowPrices::inlineTakeProfitPrice(order);
        const double heldStopLoss = OrderRowPrices::inlineStopLossPrice(order);
        co_return co_await TradeLineRestore::placeOriginalAgain(service, accountKey, false, order, placed,
                                                                algoRequest(Kind::rebuildOrderKind(order, heldStopLoss,
                                                                                                   heldTakeProfit),
                                                                            heldTrigger, heldTakeProfit, heldStopLoss,
                                                                            QString()),
                                                                heldTrigger > 0 ? heldTrigger : orderPrice);
    }
    // An unknown outcome keeps its code: the order may stand and is read back, never sent again.
    if (!placed.success && placed.isOutcomeUnknown())
        co_return placed;
    if (!placed.success)
        co_return failWith(placed, QStringLiteral("okx-spot-open-order-tpsl-rebuild-submit-failed"),
                           withPlatform("platform_algo_order_submit_failed", platform), platform);

    const qint64 now = Clock::current().nowMs();
    const QVariantMap replacement = rebuiltAlgoRow(order, accountKey, platform, placed.raw.value_or(QVariantMap()),
                                                   groupKey, stopKind, orderPrice, triggerPrice, kind, rawType,
                                                   rebuildTakeProfit, rebuildStopLoss, now);
    QList<QVariantMap> rows = service.currentAccountOrders(OrderListKind::spotOpenOrders, accountKey);
    rows.removeIf([&](const QVariantMap &row) {
        return isOkxRow(row)
               && (OkxRowIdentity::isSameOrder(row, order)
                   || (!groupKey.isEmpty() && OrderRowKeys::groupKey(row) == groupKey));
    });
    service.replaceByAccount(OrderListKind::spotOpenOrders, accountKey, rows, false);
    // Stamps the stream time, forgets earlier suppression of these ids, upserts.
    service.registerOptimisticSpotOpenOrderSubmit(accountKey, replacement);
    co_return placed;
}
