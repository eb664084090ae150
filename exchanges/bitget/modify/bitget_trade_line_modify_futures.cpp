#include "exchanges/bitget/modify/bitget_trade_line_modify_futures.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/optimistic_open_order_tp_sl.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_connector.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_support.h"
#include "framework/debug_printer.h"

#include <algorithm>
#include <cmath>

using namespace BitgetModifySupport;

namespace {

QString text(const QVariantMap &row, const char *key)
{
    return RowReaders::trimmed(row.value(QLatin1String(key)));
}

QString firstText(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::trimmed(RowReaders::firstPresent(row, keys));
}

QString productTypeOf(const QVariantMap &row)
{
    return firstText(row, {QStringLiteral("productType"), QStringLiteral("mode")});
}

QString triggerPriceTypeOf(const QVariantMap &row)
{
    const QString type = firstText(row, {QStringLiteral("triggerType"), QStringLiteral("triggerPriceType"),
                                         QStringLiteral("planTriggerType")});
    return type.isEmpty() ? QStringLiteral("fill_price") : type;
}

double quantityOf(const QVariantMap &row)
{
    const double base = RowReaders::toDouble(row.value(QStringLiteral("baseQty")));
    return base > 0 ? base : RowReaders::toDouble(row.value(QStringLiteral("qty")));
}

// The first value that is present among keys of several rows.
QVariant firstPresentOf(std::initializer_list<std::pair<const QVariantMap *, const char *>> sources)
{
    for (const auto &[map, key] : sources) {
        const QVariant value = map->value(QLatin1String(key));
        if (!RowReaders::isMissing(value))
            return value;
    }
    return {};
}

bool isTriggerRow(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"))
           || OrderRowPrices::openOrderTriggerPriceForModify(row) > 0;
}

BitgetModifyConnector::OrderRef refOf(const QVariantMap &row, const QString &symbol, const QString &productType)
{
    return {symbol, productType, text(row, "marginCoin"), text(row, "orderId"), text(row, "clientOrderId")};
}

// The moved level as a take-profit/stop-loss pair: the other one is left out.
struct Split {
    std::optional<double> takeProfit;
    std::optional<double> stopLoss;
};

Split split(bool takeProfit, double price)
{
    return takeProfit ? Split{price, std::nullopt} : Split{std::nullopt, price};
}

QString algoOrderType(bool takeProfit)
{
    return takeProfit ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET");
}

// A reduce-only TP/SL order; the exchange takes it as a take-profit or a
// stop-loss by its "algoOrderType".
OrderRequest::Fields protectiveRequest(const TradeLineTpSlChange &change, OrderSide side, OrderTypeKind kind,
                                       double quantity, double referencePrice, const QString &mode,
                                       const QString &positionSide)
{
    OrderRequest::Fields fields;
    fields.platform = change.platform;
    fields.symbol = change.symbol;
    fields.marketType = OrderMarketType::futures;
    fields.side = side;
    fields.type = kind;
    fields.quantity = quantity;
    fields.referencePrice = positive(referencePrice);
    fields.triggerPrice = change.newPrice;
    fields.reduceOnly = true;
    if (!mode.isEmpty())
        fields.mode = mode;
    fields.extra.insert(QStringLiteral("algoOrderType"), algoOrderType(change.takeProfit));
    if (!positionSide.isEmpty())
        fields.extra.insert(QStringLiteral("positionSide"), positionSide);
    return fields;
}

double lastClose(OrderService &service, const QString &symbol, const QVariantMap &row, double fallback)
{
    return OrderRowPrices::referencePriceForModify(row, fallback, service.wsLastKlineClose(symbol));
}

struct Cues {
    std::optional<QVariantMap> order;
    std::optional<QVariantMap> position;
};

// The local bookkeeping after an accepted protective replacement or amend.
void applyProtectiveChange(OrderService &service, const QString &accountKey, bool takeProfit, double price,
                           const QVariantMap &orderTarget, const Cues &cues)
{
    const Split levels = split(takeProfit, price);
    if (cues.order)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, takeProfit, *cues.order, price);
    OptimisticOpenOrderTpSl::updateFutures(service, accountKey, orderTarget, levels.takeProfit, levels.stopLoss);
    if (cues.position) {
        service.cueBook().rememberPendingPositionTpSlCue(accountKey, takeProfit, *cues.position, price);
        service.optimisticallyUpdateFuturesPositionTpSl(accountKey, *cues.position, levels.stopLoss, levels.takeProfit);
    }
    service.syncPositionsTpSl(accountKey, true);
}

bool hasIds(const QVariantMap &row)
{
    return !text(row, "orderId").isEmpty() || !text(row, "clientOrderId").isEmpty();
}

// A protective order placed again, or amended in place when the exchange takes it.
QCoro::Task<OrderResult> replaceProtectiveOrder(TradeLineTpSlChange change, QString scope, QVariantMap row, Cues cues)
{
    OrderService &service = OrderService::to();
    const QString &accountKey = change.accountKey;
    const QString &symbol = change.symbol;
    const double newPrice = change.newPrice;
    const QVariantMap cueOrder = cues.order.value_or(QVariantMap());
    const QVariantMap cuePosition = cues.position.value_or(QVariantMap());

    QString sideText = text(row, "side");
    if (sideText.isEmpty())
        sideText = RowReaders::upper(cuePosition.value(QStringLiteral("side"))) == QLatin1String("BUY")
                       ? QStringLiteral("SELL")
                       : QStringLiteral("BUY");
    const OrderSide side = sideText.toUpper() == QLatin1String("SELL") ? OrderSide::sell : OrderSide::buy;
    double quantity = quantityOf(row);
    if (!(quantity > 0)) // a short position's size counts like a long's
        quantity = std::abs(RowReaders::toDouble(cuePosition.value(QStringLiteral("qty"))));

    const QString positionSide = RowReaders::upper(
        firstPresentOf({{&row, "positionSide"}, {&cuePosition, "positionSide"}, {&cueOrder, "positionSide"}}));
    const QString mode = RowReaders::trimmed(firstPresentOf({{&cuePosition, "productType"},
                                                             {&cuePosition, "mode"},
                                                             {&cueOrder, "productType"},
                                                             {&cueOrder, "mode"},
                                                             {&row, "productType"},
                                                             {&row, "mode"}}));
    const OrderTypeKind kind = OrderRowPrices::typeKindForModify(true, text(row, "type"), row);
    const bool limitStop = kind == OrderTypeKind::limitStopLoss;
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(row);

    double referencePrice = RowReaders::toDouble(
        firstPresentOf({{&cuePosition, "currentPrice"}, {&cueOrder, "currentPrice"}}));
    if (!(referencePrice > 0))
        referencePrice = RowReaders::toDouble(cuePosition.value(QStringLiteral("openAvgPrice")));
    if (!(referencePrice > 0))
        referencePrice = lastClose(service, symbol, cues.order ? cueOrder : row,
                                   orderPrice > 0 ? orderPrice : newPrice);

    if (!(quantity > 0))
        co_return fail(QStringLiteral("bitget-tpsl-qty-invalid"),
                       QStringLiteral("platform_tpsl_qty_invalid_cannot_modify"), change.platform);
    if (limitStop && !(orderPrice > 0))
        co_return fail(QStringLiteral("bitget-tpsl-order-price-missing"),
                       QStringLiteral("platform_limit_tpsl_missing_order_price_cannot_modify"), change.platform);

    BitgetModifyConnector &connector = BitgetModifyConnector::registered();
    if (connector.hasFuturesAdapter()) {
        const QString productType = mode.isEmpty() ? productTypeOf(row) : mode;
        auto amending = connector.modifyFuturesTpslOrder(service.toOrderAccount(accountKey, change.account),
                                                         refOf(row, symbol, productType), newPrice,
                                                         limitStop ? orderPrice : 0, decimalText(quantity),
                                                         triggerPriceTypeOf(row));
        const OrderResult amended = co_await std::move(amending);
        if (amended.success) {
            QVariantMap target = row;
            target.insert(QStringLiteral("accountKey"), accountKey);
            target.insert(QStringLiteral("platform"), platform());
            target.insert(QStringLiteral("__localOptimisticAmend"), true);
            target.insert(QStringLiteral("time"), nowMs());
            target.insert(QStringLiteral("updateTime"), nowMs());
            service.stampOpenOrdersChangedLocally(accountKey);
            service.recentMarks().clearRecentSuppressedOpenOrder(accountKey, target);
            applyProtectiveChange(service, accountKey, change.takeProfit, newPrice, target, cues);
            service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
            co_return amended;
        }
        debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-%1][fast-modify-fallback] message=%2")
                       .arg(scope, amended.message.value_or(QString())));
    }

    QVariantMap cancelCopy = row;
    cancelCopy.insert(QStringLiteral("platform"), change.platform);
    cancelCopy.insert(QStringLiteral("symbol"), symbol);
    cancelCopy.insert(QStringLiteral("suppressTradeLineCancelOverride"), true);
    auto cancelling = service.cancelFuturesOrderByAccountKey(accountKey, cancelCopy);
    const OrderResult cancelled = co_await std::move(cancelling);
    if (!cancelled.success)
        co_return cancelled;

    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-%1][submit] accountKey=%2 symbol=%3 isTakeProfit=%4 "
                              "newPrice=%5 qty=%6 side=%7 orderType=%8 orderPrice=%9 positionSide=%10 mode=%11")
                   .arg(scope, accountKey, symbol, change.takeProfit ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(newPrice)
                   .arg(quantity)
                   .arg(enumName(side), enumName(kind))
                   .arg(orderPrice)
                   .arg(positionSide, mode));
    OrderRequest::Fields fields = protectiveRequest(change, side, kind, quantity, referencePrice, mode, positionSide);
    if (limitStop)
        fields.price = orderPrice;
    auto placing = service.submitOrderByAccountKey(accountKey, OrderRequest(fields));
    const OrderResult placed = co_await std::move(placing);
    if (const double heldTrigger = OrderRowPrices::openOrderTriggerPriceForModify(row);
        !placed.success && TradeLineRestore::isDefinitiveRefusal(placed) && heldTrigger > 0) {
        // The protective order was cancelled for certain: it goes back at its
        // own trigger, so the position is never left without it.
        OrderRequest::Fields original = fields;
        original.triggerPrice = heldTrigger;
        co_return co_await TradeLineRestore::placeOriginalAgain(service, accountKey, true, row, placed,
                                                                OrderRequest(original), heldTrigger);
    }
    if (placed.success) {
        const QVariantMap replacement =
            BitgetFuturesTradeLineModify::buildOptimisticOpenOrder(accountKey, change.platform, row, placed,
                                                                   limitStop ? orderPrice : 0,
                                                                   change.takeProfit ? 0 : newPrice,
                                                                   change.takeProfit ? newPrice : 0, newPrice);
        if (hasIds(replacement))
            putOpenOrder(service, true, accountKey, replacement);
        applyProtectiveChange(service, accountKey, change.takeProfit, newPrice, replacement,
                              {replacement, cues.position});
    }
    service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
    co_return placed;
}

// A limit, trigger or stop order that carries the TP/SL itself.
QCoro::Task<OrderResult> replacePrimaryOrder(TradeLineTpSlChange change)
{
    OrderService &service = OrderService::to();
    const QVariantMap &row = change.row;
    const QString &accountKey = change.accountKey;
    const bool trigger = isTriggerRow(row);
    const OrderTypeKind kind = OrderRowPrices::typeKindForModify(trigger, text(row, "type"), row);
    const bool stopOrder = kind == OrderTypeKind::marketStopLoss || kind == OrderTypeKind::limitStopLoss;
    const bool requiresPrice = kind == OrderTypeKind::limit || kind == OrderTypeKind::limitStopLoss;
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(row);
    const double triggerPrice = OrderRowPrices::openOrderTriggerPriceForModify(row);
    const double quantity = quantityOf(row);

    if (!(quantity > 0))
        co_return fail(QStringLiteral("bitget-open-order-tpsl-qty-invalid"),
                       QStringLiteral("platform_current_order_qty_invalid_cannot_modify_tpsl"), change.platform);
    if (requiresPrice && !(orderPrice > 0))
        co_return fail(QStringLiteral("bitget-open-order-tpsl-price-missing"),
                       QStringLiteral("platform_original_order_price_invalid_cannot_modify_tpsl"), change.platform);
    if (stopOrder && !(triggerPrice > 0))
        co_return fail(QStringLiteral("bitget-open-order-tpsl-trigger-missing"),
                       QStringLiteral("platform_conditional_order_missing_trigger_price_cannot_modify_tpsl"),
                       change.platform);

    const double currentTakeProfit = OrderRowPrices::inlineTakeProfitPrice(row);
    const double currentStopLoss = OrderRowPrices::inlineStopLossPrice(row);
    const double takeProfit = change.takeProfit ? change.newPrice : currentTakeProfit;
    const double stopLoss = change.takeProfit ? currentStopLoss : change.newPrice;
    const double referencePrice = lastClose(service, change.symbol, row, orderPrice > 0 ? orderPrice : triggerPrice);
    const QString positionSide = RowReaders::upper(row.value(QStringLiteral("positionSide")));
    const QString tradeSide = text(row, "tradeSide").toLower();

    QVariantMap extra;
    if (!positionSide.isEmpty())
        extra.insert(QStringLiteral("positionSide"), positionSide);
    if (takeProfit > 0)
        extra.insert(QStringLiteral("tp_trigger_price"), takeProfit);
    if (stopLoss > 0)
        extra.insert(QStringLiteral("sl_trigger_price"), stopLoss);
    if (tradeSide == QLatin1String("open") || tradeSide == QLatin1String("close"))
        extra.insert(QStringLiteral("tradeSide"), tradeSide);
    if (stopOrder && !text(row, "algoOrderType").isEmpty())
        extra.insert(QStringLiteral("algoOrderType"), text(row, "algoOrderType"));

    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-open-order-main][start] accountKey=%1 symbol=%2 "
                              "isTakeProfit=%3 newPrice=%4 orderType=%5 isStopOrder=%6 requiresPrice=%7 "
                              "orderPrice=%8 triggerPrice=%9 qty=%10 side=%11 positionSide=%12 tradeSide=%13 "
                              "tp=%14->%15 sl=%16->%17")
                   .arg(accountKey, change.symbol, change.takeProfit ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(change.newPrice)
                   .arg(enumName(kind), stopOrder ? QStringLiteral("true") : QStringLiteral("false"),
                        requiresPrice ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(orderPrice)
                   .arg(triggerPrice)
                   .arg(quantity)
                   .arg(text(row, "side"), positionSide, tradeSide)
                   .arg(currentTakeProfit)
                   .arg(takeProfit)
                   .arg(currentStopLoss)
                   .arg(stopLoss));

    const bool plainLimit = !trigger && !stopOrder && kind == OrderTypeKind::limit;
    if (plainLimit || (BitgetTradeLineModify::isTriggerMainOrder(row) && (trigger || stopOrder))) {
        auto amending = BitgetFuturesTradeLineModify::updateOpenOrderTpSl(accountKey, row, change.symbol, stopLoss,
                                                                          takeProfit);
        const OrderResult amended = co_await std::move(amending);
        debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-open-order-main][%1] %2")
                       .arg(plainLimit ? QStringLiteral("fast-modify") : QStringLiteral("fast-modify-plan"),
                            resultFields(amended)));
        co_return amended;
    }

    QVariantMap cancelCopy = row;
    cancelCopy.insert(QStringLiteral("platform"), change.platform);
    cancelCopy.insert(QStringLiteral("symbol"), change.symbol);
    cancelCopy.insert(QStringLiteral("suppressTradeLineCancelOverride"), true);
    auto cancelling = service.cancelFuturesOrderByAccountKey(accountKey, cancelCopy);
    const OrderResult cancelled = co_await std::move(cancelling);
    if (!cancelled.success)
        co_return cancelled;

    OrderRequest::Fields fields;
    fields.platform = change.platform;
    fields.symbol = change.symbol;
    fields.marketType = OrderMarketType::futures;
    fields.side = RowReaders::upper(row.value(QStringLiteral("side"))) == QLatin1String("SELL") ? OrderSide::sell
                                                                                                : OrderSide::buy;
    fields.type = kind;
    fields.quantity = quantity;
    if (stopOrder)
        fields.referencePrice = positive(referencePrice);
    if (requiresPrice) {
        fields.price = orderPrice;
        const QString timeInForce = RowReaders::upper(row.value(QStringLiteral("timeInForce")));
        fields.timeInForce = timeInForce.isEmpty() ? QStringLiteral("GTC") : timeInForce;
    }
    if (stopOrder)
        fields.triggerPrice = triggerPrice;
    fields.reduceOnly = RowReaders::flag(row, QStringLiteral("reduceOnly"))
                        || RowReaders::flag(row, QStringLiteral("closePosition"));
    if (const QString mode = productTypeOf(row); !mode.isEmpty())
        fields.mode = mode;
    fields.extra = extra;
    auto placing = service.submitOrderByAccountKey(accountKey, OrderRequest(fields));
    const OrderResult placed = co_await std::move(placing);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-open-order-main][submit] %1").arg(resultFields(placed)));
    if (!placed.success && TradeLineRestore::isDefinitiveRefusal(placed)) {
        // The order was cancelled for certain: it goes back with the legs it had.
        OrderRequest::Fields original = fields;
        original.extra.remove(QStringLiteral("tp_trigger_price"));
        original.extra.remove(QStringLiteral("sl_trigger_price"));
        if (currentTakeProfit > 0)
            original.extra.insert(QStringLiteral("tp_trigger_price"), currentTakeProfit);
        if (currentStopLoss > 0)
            original.extra.insert(QStringLiteral("sl_trigger_price"), currentStopLoss);
        co_return co_await TradeLineRestore::placeOriginalAgain(service, accountKey, true, row, placed,
                                                                OrderRequest(original),
                                                                stopOrder ? triggerPrice : orderPrice);
    }
    if (placed.success) {
        const QVariantMap replacement =
            BitgetFuturesTradeLineModify::buildOptimisticOpenOrder(accountKey, change.platform, row, placed,
                                                                   requiresPrice ? orderPrice : 0, stopLoss, takeProfit,
                                                                   stopOrder ? triggerPrice : 0);
        if (hasIds(replacement))
            putOpenOrder(service, true, accountKey, replacement);
        applyProtectiveChange(service, accountKey, change.takeProfit, change.newPrice, replacement, {replacement, {}});
    }
    service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
    co_return placed;
}

} // namespace

QCoro::Task<OrderResult> BitgetFuturesTradeLineModify::updateOpenOrderTpSl(QString accountKey, QVariantMap row,
                                                                           QString symbol, double stopLoss,
                                                                           double takeProfit)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (!account)
        co_return accountNotFound();
    BitgetModifyConnector &connector = BitgetModifyConnector::registered();
    if (!connector.hasFuturesAdapter())
        co_return fail(QStringLiteral("bitget-futures-adapter-missing"),
                       QStringLiteral("platform_futures_adapter_unavailable"), platform());
    const QString productType = productTypeOf(row);
    if (productType.isEmpty())
        co_return fail(QStringLiteral("bitget-product-type-missing"),
                       QStringLiteral("platform_product_type_missing_cannot_modify_tpsl"), platform());

    const double takeProfitSent = takeProfit > 0 ? takeProfit : 0;
    const double stopLossSent = stopLoss > 0 ? stopLoss : 0;
    const OrderAccount credentials = service.toOrderAccount(accountKey, *account);
    const BitgetModifyConnector::OrderRef ref = refOf(row, symbol, productType);
    const bool limitStop = OrderRowPrices::typeKindForModify(true, text(row, "type"), row)
                           == OrderTypeKind::limitStopLoss;
    const double quantity = quantityOf(row);
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(row);
    std::optional<QCoro::Task<OrderResult>> amending;
    if (BitgetTradeLineModify::isProtectiveTpSlOrder(row)) {
        amending = connector.modifyFuturesTpslOrder(credentials, ref,
                                                    takeProfitSent > 0 ? takeProfitSent : stopLossSent,
                                                    limitStop ? orderPrice : 0, decimalText(quantity),
                                                    triggerPriceTypeOf(row));
    } else if (BitgetTradeLineModify::isTriggerMainOrder(row)) {
        // Trigger, price and size are sent again unchanged; only the TP/SL move.
        BitgetModifyConnector::PlanChange plan;
        plan.planType = text(row, "planType");
        plan.triggerPriceType = triggerPriceTypeOf(row);
        plan.limit = limitStop;
        plan.newPrice = limitStop ? positive(orderPrice) : std::nullopt;
        plan.newSize = positive(quantity);
        plan.newTriggerPrice = positive(OrderRowPrices::openOrderTriggerPriceForModify(row));
        plan.takeProfitTrigger = takeProfitSent;
        plan.stopLossTrigger = stopLossSent;
        amending = connector.modifyFuturesPlanOrder(credentials, ref, plan);
    } else {
        amending = connector.modifyFuturesOpenOrderPresetTpSl(credentials, ref, takeProfitSent, stopLossSent);
    }
    const OrderResult result = co_await std::move(*amending);
    if (!result.success)
        co_return result;

    if (takeProfitSent > 0)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, true, row, takeProfitSent);
    if (stopLossSent > 0)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, false, row, stopLossSent);
    // Carries the ids, the marker and the times to the list row the update patches; never listed itself.
    QVariantMap target = row;
    target.insert(QStringLiteral("accountKey"), accountKey);
    target.insert(QStringLiteral("platform"), platform());
    target.insert(QStringLiteral("__localOptimisticAmend"), true);
    target.insert(QStringLiteral("orderId"), text(row, "orderId"));
    target.insert(QStringLiteral("clientOrderId"), text(row, "clientOrderId"));
    for (const char *key : {"takeProfitPrice", "tp"})
        target.insert(QLatin1String(key), takeProfitSent);
    for (const char *key : {"stopLossPrice", "sl"})
        target.insert(QLatin1String(key), stopLossSent);
    target.insert(QStringLiteral("time"), nowMs());
    target.insert(QStringLiteral("updateTime"), nowMs());
    service.stampOpenOrdersChangedLocally(accountKey);
    service.recentMarks().clearRecentSuppressedOpenOrder(accountKey, target);
    OptimisticOpenOrderTpSl::updateFutures(service, accountKey, target, takeProfitSent, stopLossSent);
    service.syncPositionsTpSl(accountKey, true);
    service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
    co_return result;
}

QCoro::Task<OrderResult> BitgetFuturesTradeLineModify::modifyOpenOrderTpSl(TradeLineTpSlChange change)
{
    if (BitgetTradeLineModify::isProtectiveTpSlOrder(change.row)) {
        QVariantMap row = change.row;
        auto replacing = replaceProtectiveOrder(std::move(change), QStringLiteral("open-order"), row,
                                                {row, std::nullopt});
        co_return co_await std::move(replacing);
    }
    auto replacing = replacePrimaryOrder(std::move(change));
    co_return co_await std::move(replacing);
}

std::optional<QVariantMap> BitgetFuturesTradeLineModify::findTpSlOrderForPosition(const QString &accountKey,
                                                                                  bool takeProfit,
                                                                                  const QVariantMap &position,
                                                                                  const QString &symbol)
{
    const QString symbolKey = symbol.trimmed().toUpper();
    const QString sideKey = OrderRowPrices::positionKeySide(RowReaders::text(
                                                                position.value(QStringLiteral("positionSide"))),
                                                            RowReaders::text(position.value(QStringLiteral("side"))));
    if (symbolKey.isEmpty() || sideKey.isEmpty())
        return std::nullopt;
    for (const QVariantMap &row : OrderService::to().futuresOpenOrders.value()) {
        if (text(row, "accountKey") != accountKey
            || RowReaders::upper(row.value(QStringLiteral("platform"))) != QLatin1String("BITGET")
            || RowReaders::upper(row.value(QStringLiteral("symbol"))) != symbolKey
            || !BitgetTradeLineModify::isProtectiveTpSlOrder(row))
            continue;
        if (OrderRowPrices::positionKeySide(RowReaders::text(row.value(QStringLiteral("positionSide"))),
                                            RowReaders::text(row.value(QStringLiteral("side"))))
            != sideKey)
            continue;
        if (takeProfit ? OrderRowPrices::isTpProtectiveOrder(row) : OrderRowPrices::isSlProtectiveOrder(row))
            return row;
    }
    return std::nullopt;
}

QCoro::Task<OrderResult> BitgetFuturesTradeLineModify::modifyPositionTpSl(TradeLineTpSlChange change)
{
    const QVariantMap position = change.row;
    if (std::optional<QVariantMap> found = findTpSlOrderForPosition(change.accountKey, change.takeProfit, position,
                                                                    change.symbol)) {
        auto replacing = replaceProtectiveOrder(std::move(change), QStringLiteral("position"), *found,
                                                {std::nullopt, position});
        co_return co_await std::move(replacing);
    }

    // No protective order of this kind yet: a new one is placed.
    OrderService &service = OrderService::to();
    const double quantity = std::abs(RowReaders::toDouble(position.value(QStringLiteral("qty"))));
    if (!(quantity > 0))
        co_return fail(QStringLiteral("bitget-position-tpsl-qty-invalid"),
                       QStringLiteral("platform_current_position_qty_invalid_cannot_modify_tpsl"), change.platform);
    const QString positionSide = RowReaders::upper(position.value(QStringLiteral("positionSide")));
    const QString mode = productTypeOf(position);
    double referencePrice = RowReaders::toDouble(position.value(QStringLiteral("currentPrice")));
    if (!(referencePrice > 0))
        referencePrice = RowReaders::toDouble(position.value(QStringLiteral("openAvgPrice")));

    const OrderSide side = RowReaders::upper(position.value(QStringLiteral("side"))) == QLatin1String("BUY")
                               ? OrderSide::sell
                               : OrderSide::buy;
    const OrderRequest::Fields fields = protectiveRequest(change, side, OrderTypeKind::marketStopLoss, quantity,
                                                          referencePrice, mode, positionSide);
    auto placing = service.submitOrderByAccountKey(change.accountKey, OrderRequest(fields));
    const OrderResult placed = co_await std::move(placing);
    if (placed.success) {
        const Split levels = split(change.takeProfit, change.newPrice);
        service.cueBook().rememberPendingPositionTpSlCue(change.accountKey, change.takeProfit, position,
                                                         change.newPrice);
        service.optimisticallyUpdateFuturesPositionTpSl(change.accountKey, position, levels.stopLoss,
                                                        levels.takeProfit);
        service.syncPositionsTpSl(change.accountKey, true);
        service.refresher().scheduleFuturesOpenOrdersRefresh(change.accountKey);
    }
    co_return placed;
}

QVariantMap BitgetFuturesTradeLineModify::buildOptimisticOpenOrder(const QString &accountKey, const QString &platform,
                                                                   const QVariantMap &source, const OrderResult &result,
                                                                   double price, double stopLoss, double takeProfit,
                                                                   double trigger)
{
    const QVariantMap reply = replyOf(result);
    const QVariantMap data = replyDataOf(result);
    const QString orderId = RowReaders::trimmed(firstPresentOf({{&data, "orderId"}, {&reply, "orderId"}}));
    const QString clientOrderId = RowReaders::trimmed(firstPresentOf({{&data, "clientOid"},
                                                                      {&data, "clientOrderId"},
                                                                      {&reply, "clientOid"},
                                                                      {&reply, "clientOrderId"},
                                                                      {&source, "clientOrderId"}}));
    QVariantMap row = source;
    row.insert(QStringLiteral("accountKey"), accountKey);
    row.insert(QStringLiteral("platform"), platform);
    if (!orderId.isEmpty())
        row.insert(QStringLiteral("orderId"), orderId);
    if (!clientOrderId.isEmpty())
        row.insert(QStringLiteral("clientOrderId"), clientOrderId);
    if (price > 0)
        for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
            row.insert(QLatin1String(key), price);
    if (trigger > 0)
        for (const char *key : {"stopPrice", "triggerPrice"})
            row.insert(QLatin1String(key), trigger);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit > 0 ? takeProfit : 0.0);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss > 0 ? stopLoss : 0.0);
    row.insert(QStringLiteral("status"), QStringLiteral("SUBMITTED"));
    if (!source.contains(QStringLiteral("statusLabel")) || source.value(QStringLiteral("statusLabel")).isNull())
        row.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("waiting_execution_label")));
    row.insert(QStringLiteral("time"), nowMs());
    row.insert(QStringLiteral("updateTime"), nowMs());
    return row;
}

// ---- Dragged price lines ----

namespace {

struct AmendStart {
    std::optional<QVariantMap> account;
    std::optional<OrderResult> refusal;
    QString productType;
};

// The account, the adapter and the product type, checked in that order.
AmendStart checkAmend(OrderService &service, const QString &accountKey, const QVariantMap &row,
                      const char *productTypeMessage)
{
    AmendStart start;
    start.account = service.findAccount(accountKey);
    if (!start.account) {
        start.refusal = accountNotFound();
    } else if (!BitgetModifyConnector::registered().hasFuturesAdapter()) {
        start.refusal = fail(QStringLiteral("bitget-futures-adapter-missing"),
                             QStringLiteral("platform_futures_adapter_unavailable"), platform());
    } else {
        start.productType = productTypeOf(row);
        if (start.productType.isEmpty())
            start.refusal = fail(QStringLiteral("bitget-product-type-missing"), QLatin1String(productTypeMessage),
                                 platform());
    }
    return start;
}

void markLocalAmend(QVariantMap &row, const QString &accountKey)
{
    row.insert(QStringLiteral("__localOptimisticAmend"), true);
    row.insert(QStringLiteral("accountKey"), accountKey);
    row.insert(QStringLiteral("platform"), platform());
    row.insert(QStringLiteral("time"), nowMs());
    row.insert(QStringLiteral("updateTime"), nowMs());
}

void setPrices(QVariantMap &row, double price)
{
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        row.insert(QLatin1String(key), price);
}

void setTpSl(QVariantMap &row, double takeProfit, double stopLoss)
{
    for (const char *key : {"takeProfitPrice", "tp"})
        row.insert(QLatin1String(key), takeProfit);
    for (const char *key : {"stopLossPrice", "sl"})
        row.insert(QLatin1String(key), stopLoss);
}

} // namespace

QCoro::Task<OrderResult> BitgetFuturesTradeLineModify::modifyLimitOrderPrice(QString accountKey, QVariantMap row,
                                                                             QString symbol, double newPrice,
                                                                             double quantity)
{
    OrderService &service = OrderService::to();
    const AmendStart start = checkAmend(service, accountKey, row, "platform_product_type_missing_cannot_modify_price");
    if (start.refusal)
        co_return *start.refusal;
    const double takeProfit = OrderRowPrices::inlineTakeProfitPrice(row);
    const double stopLoss = OrderRowPrices::inlineStopLossPrice(row);
    auto amending =
        BitgetModifyConnector::registered().modifyFuturesLimitOrder(service.toOrderAccount(accountKey, *start.account),
                                                                    refOf(row, symbol, start.productType), newPrice,
                                                                    quantity, positive(takeProfit), positive(stopLoss));
    const OrderResult result = co_await std::move(amending);
    if (!result.success)
        co_return result;

    const QVariantMap reply = replyOf(result);
    const QString newClientOid = RowReaders::trimmed(reply.value(QStringLiteral("__localNewClientOid")));
    const double reportedPrice = RowReaders::toDouble(reply.value(QStringLiteral("__localNewPrice")));
    const double reportedSize = RowReaders::toDouble(reply.value(QStringLiteral("__localNewSize")));
    const double price = reportedPrice > 0 ? reportedPrice : newPrice;
    const double size = reportedSize > 0 ? reportedSize : quantity;
    // The amend re-issues the order under a new client id: the old row goes
    // and stale copies of it stay hidden.
    service.recentMarks().rememberRecentLocalOpenOrderCancel(accountKey, row);
    service.removeOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
    QVariantMap amended = row;
    amended.insert(QStringLiteral("orderId"), QString()); // the exchange's new id arrives later
    if (!newClientOid.isEmpty())
        amended.insert(QStringLiteral("clientOrderId"), newClientOid);
    setPrices(amended, price);
    amended.insert(QStringLiteral("qty"), size);
    amended.insert(QStringLiteral("baseQty"), size);
    if (price > 0 && size > 0)
        amended.insert(QStringLiteral("quoteQty"), price * size);
    setTpSl(amended, takeProfit, stopLoss);
    amended.insert(QStringLiteral("status"), QStringLiteral("SUBMITTED"));
    amended.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("waiting_execution_label")));
    markLocalAmend(amended, accountKey);
    putOpenOrder(service, true, accountKey, amended);
    service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
    co_return result;
}

QCoro::Task<OrderResult> BitgetFuturesTradeLineModify::modifyTriggerOrderPrice(QString accountKey, QVariantMap row,
                                                                               OrderTypeKind typeKind, QString symbol,
                                                                               double newTriggerPrice, double quantity)
{
    OrderService &service = OrderService::to();
    const AmendStart start = checkAmend(service, accountKey, row,
                                        "platform_product_type_missing_cannot_modify_conditional_order");
    if (start.refusal)
        co_return *start.refusal;
    const bool limitStop = typeKind == OrderTypeKind::limitStopLoss;
    const double orderPrice = limitStop ? OrderRowPrices::openOrderPriceForModify(row) : 0;
    const double takeProfit = std::max(OrderRowPrices::inlineTakeProfitPrice(row), 0.0);
    const double stopLoss = std::max(OrderRowPrices::inlineStopLossPrice(row), 0.0);
    BitgetModifyConnector::PlanChange plan;
    plan.planType = text(row, "planType");
    plan.triggerPriceType = triggerPriceTypeOf(row);
    plan.limit = typeKind != OrderTypeKind::marketStopLoss;
    plan.newPrice = positive(orderPrice);
    plan.newSize = quantity;
    plan.newTriggerPrice = newTriggerPrice;
    plan.takeProfitTrigger = takeProfit;
    plan.stopLossTrigger = stopLoss;
    auto amending = BitgetModifyConnector::registered().modifyFuturesPlanOrder(service.toOrderAccount(accountKey,
                                                                                                      *start.account),
                                                                               refOf(row, symbol, start.productType),
                                                                               plan);
    const OrderResult result = co_await std::move(amending);
    if (!result.success)
        co_return result;

    service.cueBook().rememberRecentAmendedOpenOrderPrice(accountKey, row, newTriggerPrice);
    QVariantMap amended = row; // the plan order keeps its ids
    markLocalAmend(amended, accountKey);
    if (orderPrice > 0)
        setPrices(amended, orderPrice);
    amended.insert(QStringLiteral("stopPrice"), newTriggerPrice);
    amended.insert(QStringLiteral("triggerPrice"), newTriggerPrice);
    amended.insert(QStringLiteral("qty"), quantity);
    amended.insert(QStringLiteral("baseQty"), quantity);
    setTpSl(amended, takeProfit, stopLoss);
    putOpenOrder(service, true, accountKey, amended);
    service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
    co_return result;
}
