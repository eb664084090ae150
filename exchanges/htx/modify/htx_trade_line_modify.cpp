#include "exchanges/htx/modify/htx_trade_line_modify.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/modify/optimistic_open_order_tp_sl.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <cmath>

namespace {

const QString kHtx = QStringLiteral("HTX");

QString text(const QVariantMap &row, const char *key)
{
    return RowReaders::trimmed(row.value(QLatin1String(key)));
}

double number(const QVariantMap &row, const char *key)
{
    return RowReaders::toDouble(row.value(QLatin1String(key)));
}

// Only the boolean true counts.
bool isTrue(const QVariantMap &row, const char *key)
{
    const QVariant value = row.value(QLatin1String(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

QString sideKey(const QVariantMap &row)
{
    return OrderRowPrices::positionKeySide(RowReaders::text(row.value(QStringLiteral("positionSide"))),
                                           RowReaders::text(row.value(QStringLiteral("side"))));
}

double legPrice(const QVariantMap &row, bool takeProfit)
{
    return takeProfit ? OrderRowPrices::inlineTakeProfitPrice(row) : OrderRowPrices::inlineStopLossPrice(row);
}

OrderResult failure(const char *key, const QString &platform, const char *code)
{
    return OrderResult::fail(i18n(QLatin1String(key), {{QStringLiteral("platform"), kHtx}}), platform,
                             QLatin1String(code));
}

// The leg the drag moved as (take profit, stop loss).
std::pair<std::optional<double>, std::optional<double>> split(const TradeLineTpSlChange &change)
{
    return change.takeProfit ? std::pair{std::optional<double>(change.newPrice), std::optional<double>()}
                             : std::pair{std::optional<double>(), std::optional<double>(change.newPrice)};
}

// The first of the rows that holds the key (not null), trimmed; "" when none does.
QString firstPresentText(std::initializer_list<std::pair<const QVariantMap *, const char *>> sources)
{
    for (const auto &[row, key] : sources)
        if (row && !RowReaders::isMissing(row->value(QLatin1String(key))))
            return text(*row, key);
    return {};
}

// The copy of a row handed to the cancel that precedes a replacement.
QVariantMap cancelRow(QVariantMap row, const TradeLineTpSlChange &change, bool onlyThisOrder)
{
    row.insert(QStringLiteral("platform"), change.platform);
    row.insert(QStringLiteral("symbol"), change.symbol);
    row.insert(QStringLiteral("suppressTradeLineCancelOverride"), true);
    if (onlyThisOrder)
        row.insert(QStringLiteral("disableGroupedCancel"), true);
    return row;
}

// The replacement of a primary open order as the list shows it until HTX reports it.
QVariantMap optimisticOpenOrder(const QString &accountKey, const QString &platform, QVariantMap row,
                                const OrderResult &placed, double orderPrice, double stopLoss, double takeProfit,
                                double triggerPrice)
{
    const QVariantMap reply = placed.raw.value_or(QVariantMap());
    const QVariant dataValue = reply.value(QStringLiteral("data"));
    const QVariantMap data = dataValue.typeId() == QMetaType::QVariantMap ? dataValue.toMap() : QVariantMap();
    const auto firstId = [](std::initializer_list<std::pair<const QVariantMap *, const char *>> sources) {
        for (const auto &[map, key] : sources)
            if (const QString id = text(*map, key); !id.isEmpty())
                return id;
        return QString();
    };
    // The text form first: a 19-digit "order_id" read as a number can lose digits.
    const QString orderId = firstId({{&data, "order_id_str"}, {&data, "order_id"}, {&reply, "orderId"}});
    const QString clientOrderId = firstId(
        {{&data, "client_order_id"}, {&reply, "clientOrderId"}, {&row, "clientOrderId"}});
    row.insert(QStringLiteral("accountKey"), accountKey);
    row.insert(QStringLiteral("platform"), platform);
    if (!orderId.isEmpty())
        row.insert(QStringLiteral("orderId"), orderId);
    if (!clientOrderId.isEmpty())
        row.insert(QStringLiteral("clientOrderId"), clientOrderId);
    if (orderPrice > 0) {
        row.insert(QStringLiteral("price"), orderPrice);
        row.insert(QStringLiteral("orderPrice"), orderPrice);
    }
    if (triggerPrice > 0)
        row.insert(QStringLiteral("stopPrice"), triggerPrice);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit > 0 ? takeProfit : 0.0);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss > 0 ? stopLoss : 0.0);
    const bool hasTpSl = takeProfit > 0 || stopLoss > 0;
    row.insert(QStringLiteral("htxHasTpSl"), hasTpSl);
    row.insert(QStringLiteral("is_tpsl"), hasTpSl ? 1 : 0);
    row.insert(QStringLiteral("status"), QStringLiteral("SUBMITTED"));
    if (!row.contains(QStringLiteral("statusLabel")))
        row.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("waiting_execution_label")));
    const qint64 now = Clock::current().nowMs();
    row.insert(QStringLiteral("time"), now);
    row.insert(QStringLiteral("updateTime"), now);
    return row;
}

struct Cues {
    std::optional<QVariantMap> order;    // the dragged open order
    std::optional<QVariantMap> position; // the dragged position
};

// Cancels the TP/SL order and places a new reduce-only one at the new trigger.
QCoro::Task<OrderResult> replaceProtectiveOrder(TradeLineTpSlChange change, QString scope, QVariantMap tpSl, Cues cues)
{
    OrderService &service = OrderService::to();
    const QVariantMap *position = cues.position ? &*cues.position : nullptr;
    const QVariantMap *order = cues.order ? &*cues.order : nullptr;
    QString sideText = text(tpSl, "side");
    if (sideText.isEmpty())
        sideText = position && text(*position, "side").toUpper() == QLatin1String("BUY") ? QStringLiteral("SELL")
                                                                                         : QStringLiteral("BUY");
    const OrderSide side = sideText.toUpper() == QLatin1String("SELL") ? OrderSide::sell : OrderSide::buy;
    const QString positionSide = firstPresentText(
        {{&tpSl, "positionSide"}, {position, "positionSide"}, {order, "positionSide"}});
    const QString mode = firstPresentText({{position, "productType"},
                                           {position, "mode"},
                                           {order, "productType"},
                                           {order, "mode"},
                                           {&tpSl, "productType"},
                                           {&tpSl, "mode"}});
    const OrderTypeKind kind = OrderRowPrices::typeKindForModify(true,
                                                                 RowReaders::text(tpSl.value(QStringLiteral("type"))),
                                                                 tpSl);
    const bool limitStop = kind == OrderTypeKind::limitStopLoss;
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(tpSl);
    double quantity = number(tpSl, "baseQty");
    if (!(quantity > 0))
        quantity = number(tpSl, "qty");
    if (!(quantity > 0))
        quantity = position ? std::abs(number(*position, "qty")) : 0.0; // a short position counts like a long

    if (!(quantity > 0))
        co_return failure("platform_tpsl_qty_invalid_cannot_modify", change.platform, "htx-tpsl-qty-invalid");
    if (limitStop && !(orderPrice > 0))
        co_return failure("platform_limit_tpsl_missing_order_price_cannot_modify", change.platform,
                          "htx-tpsl-order-price-missing");

    const OrderResult cancelled = co_await service.cancelFuturesOrderByAccountKey(change.accountKey,
                                                                                  cancelRow(tpSl, change, true));
    if (!cancelled.success)
        co_return cancelled;

    double reference = 0;
    const QVariant current = position && !RowReaders::isMissing(position->value(QStringLiteral("currentPrice")))
                                 ? position->value(QStringLiteral("currentPrice"))
                             : order ? order->value(QStringLiteral("currentPrice"))
                                     : QVariant();
    if (RowReaders::toDouble(current) > 0)
        reference = RowReaders::toDouble(current);
    else if (position && number(*position, "openAvgPrice") > 0)
        reference = number(*position, "openAvgPrice");
    else
        reference = OrderRowPrices::referencePriceForModify(order ? *order : tpSl,
                                                            orderPrice > 0 ? orderPrice : change.newPrice,
                                                            service.wsLastKlineClose(change.symbol));
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][htx-%1][submit] accountKey=%2 symbol=%3 isTakeProfit=%4 "
                              "newPrice=%5 qty=%6 side=%7 orderType=%8 orderPrice=%9 positionSide=%10 mode=%11")
                   .arg(scope, change.accountKey, change.symbol, boolText(change.takeProfit))
                   .arg(change.newPrice)
                   .arg(quantity)
                   .arg(sideText, enumName(kind))
                   .arg(orderPrice)
                   .arg(positionSide, mode));

    QVariantMap extra{{QStringLiteral("algoOrderType"),
                       change.takeProfit ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET")},
                      {QStringLiteral("htxOrderKind"), QStringLiteral("TPSL")},
                      {QStringLiteral("htxQuantityInContract"), true},
                      {QStringLiteral("tpsl_order_type"),
                       change.takeProfit ? QStringLiteral("tp") : QStringLiteral("sl")}};
    if (!positionSide.isEmpty())
        extra.insert(QStringLiteral("positionSide"), positionSide);
    OrderRequest request({.platform = change.platform,
                          .symbol = change.symbol,
                          .marketType = OrderMarketType::futures,
                          .side = side,
                          .type = kind,
                          .quantity = quantity,
                          .referencePrice = reference > 0 ? std::optional<double>(reference) : std::nullopt,
                          .price = limitStop ? std::optional<double>(orderPrice) : std::nullopt,
                          .triggerPrice = change.newPrice,
                          .reduceOnly = true,
                          .mode = mode.isEmpty() ? std::nullopt : std::optional<QString>(mode),
                          .extra = extra});
    const OrderResult placed = co_await service.submitOrderByAccountKey(change.accountKey, request);
    if (!placed.success && TradeLineRestore::isDefinitiveRefusal(placed)) {
        // The protective order was cancelled for certain: it goes back at its
        // own trigger, so the position is never left without it.
        const double heldTrigger = OrderRowPrices::openOrderTriggerPriceForModify(tpSl);
        if (heldTrigger > 0) {
            OrderRequest::Fields original = request.fields();
            original.triggerPrice = heldTrigger;
            original.clientOrderId.reset();
            co_return co_await TradeLineRestore::placeOriginalAgain(service, change.accountKey, true, tpSl, placed,
                                                                    OrderRequest(original), heldTrigger);
        }
    }
    if (placed.success) {
        const auto [takeProfit, stopLoss] = split(change);
        if (order) {
            service.cueBook().rememberPendingOrderTpSlCue(change.accountKey, change.takeProfit, *order,
                                                          change.newPrice);
            OptimisticOpenOrderTpSl::updateFutures(service, change.accountKey, *order, takeProfit, stopLoss);
        }
        if (position) {
            service.cueBook().rememberPendingPositionTpSlCue(change.accountKey, change.takeProfit, *position,
                                                             change.newPrice);
            service.optimisticallyUpdateFuturesPositionTpSl(change.accountKey, *position, stopLoss, takeProfit);
        }
        service.syncPositionsTpSl(change.accountKey, true);
    }
    service.refresher().scheduleFuturesOpenOrdersRefresh(change.accountKey);
    co_return placed;
}

// Cancels an open order without a TP/SL order of its own and places it again
// with the new TP/SL attached. A conditional order keeps its trigger and goes
// the trigger path again; it never comes back as a working limit order.
QCoro::Task<OrderResult> replacePrimaryOpenOrder(TradeLineTpSlChange change)
{
    OrderService &service = OrderService::to();
    const QVariantMap &row = change.row;
    const double triggerPrice = OrderRowPrices::openOrderTriggerPriceForModify(row);
    const bool stopOrder = triggerPrice > 0;
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(row);
    const double quantity = number(row, "baseQty") > 0 ? number(row, "baseQty") : number(row, "qty");
    const OrderTypeKind kind =
        stopOrder ? OrderRowPrices::typeKindForModify(true, RowReaders::text(row.value(QStringLiteral("type"))), row)
                  : OrderTypeKind::limit;
    const bool needsPrice = kind != OrderTypeKind::marketStopLoss;
    if (!(quantity > 0))
        co_return failure("platform_current_order_qty_invalid_cannot_modify_tpsl", change.platform,
                          "htx-open-order-tpsl-qty-invalid");
    if (needsPrice && !(orderPrice > 0))
        co_return failure("platform_original_order_price_invalid_cannot_modify_tpsl", change.platform,
                          "htx-open-order-tpsl-price-missing");

    const double currentTakeProfit = OrderRowPrices::inlineTakeProfitPrice(row);
    const double currentStopLoss = OrderRowPrices::inlineStopLossPrice(row);
    const double takeProfit = change.takeProfit ? change.newPrice : currentTakeProfit;
    const double stopLoss = change.takeProfit ? currentStopLoss : change.newPrice;
    const QString sideText = text(row, "side").toUpper();
    const OrderSide side = sideText == QLatin1String("SELL") ? OrderSide::sell : OrderSide::buy;
    const QString positionSide = text(row, "positionSide").toUpper();
    const QString mode = RowReaders::trimmed(
        RowReaders::firstPresent(row, {QStringLiteral("productType"), QStringLiteral("mode")}));
    QString timeInForce = RowReaders::isMissing(row.value(QStringLiteral("timeInForce")))
                              ? QStringLiteral("GTC")
                              : text(row, "timeInForce").toUpper();
    if (timeInForce.isEmpty())
        timeInForce = QStringLiteral("GTC");
    const bool reduceOnly = isTrue(row, "reduceOnly") || isTrue(row, "closePosition");
    const double reference = stopOrder
                                 ? OrderRowPrices::referencePriceForModify(row,
                                                                           orderPrice > 0 ? orderPrice : triggerPrice,
                                                                           service.wsLastKlineClose(change.symbol))
                                 : 0.0;

    QVariantMap extra{{QStringLiteral("htxQuantityInContract"), true}};
    if (!positionSide.isEmpty())
        extra.insert(QStringLiteral("positionSide"), positionSide);
    QVariantMap heldLegs = extra;
    if (currentTakeProfit > 0)
        heldLegs.insert(QStringLiteral("tp_trigger_price"), currentTakeProfit);
    if (currentStopLoss > 0)
        heldLegs.insert(QStringLiteral("sl_trigger_price"), currentStopLoss);
    if (takeProfit > 0)
        extra.insert(QStringLiteral("tp_trigger_price"), takeProfit);
    if (stopLoss > 0)
        extra.insert(QStringLiteral("sl_trigger_price"), stopLoss);
    if (stopOrder) {
        // A reduce-only stop would otherwise be taken for a TP/SL order.
        for (QVariantMap *legs : {&extra, &heldLegs}) {
            legs->insert(QStringLiteral("htxOrderKind"), QStringLiteral("TRIGGER"));
            if (const QString algoType = text(row, "algoOrderType"); !algoType.isEmpty())
                legs->insert(QStringLiteral("algoOrderType"), algoType);
        }
    }
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][htx-open-order-main][start] accountKey=%1 symbol=%2 "
                              "isTakeProfit=%3 newPrice=%4 orderType=%5 isStopOrder=%6 requiresPrice=%7 orderPrice=%8 "
                              "triggerPrice=%9 qty=%10 side=%11 positionSide=%12 tp=%13->%14 sl=%15->%16")
                   .arg(change.accountKey, change.symbol, boolText(change.takeProfit))
                   .arg(change.newPrice)
                   .arg(enumName(kind), boolText(stopOrder), boolText(needsPrice))
                   .arg(orderPrice)
                   .arg(triggerPrice)
                   .arg(quantity)
                   .arg(sideText, positionSide)
                   .arg(currentTakeProfit)
                   .arg(takeProfit)
                   .arg(currentStopLoss)
                   .arg(stopLoss));

    const OrderResult cancelled = co_await service.cancelFuturesOrderByAccountKey(change.accountKey,
                                                                                  cancelRow(row, change, false));
    if (!cancelled.success)
        co_return cancelled;

    OrderRequest request({.platform = change.platform,
                          .symbol = change.symbol,
                          .marketType = OrderMarketType::futures,
                          .side = side,
                          .type = kind,
                          .quantity = quantity,
                          .referencePrice = reference > 0 ? std::optional<double>(reference) : std::nullopt,
                          .price = orderPrice > 0 ? std::optional<double>(orderPrice) : std::nullopt,
                          .triggerPrice = stopOrder ? std::optional<double>(triggerPrice) : std::nullopt,
                          .timeInForce = timeInForce,
                          .reduceOnly = reduceOnly,
                          .mode = mode.isEmpty() ? std::nullopt : std::optional<QString>(mode),
                          .extra = extra});
    const OrderResult placed = co_await service.submitOrderByAccountKey(change.accountKey, request);
    debugPrint(
        QStringLiteral("[TradeLine][modify-tpsl][htx-open-order-main][submit] success=%1 message=%2 requestId=%3")
            .arg(boolText(placed.success), placed.message.value_or(QString()), placed.requestId.value_or(QString())));
    if (!placed.success && TradeLineRestore::isDefinitiveRefusal(placed)) {
        // The order was cancelled for certain: it goes back with the legs it had.
        OrderRequest::Fields original = request.fields();
        original.extra = heldLegs;
        co_return co_await TradeLineRestore::placeOriginalAgain(service, change.accountKey, true, row, placed,
                                                                OrderRequest(original),
                                                                stopOrder ? triggerPrice : orderPrice);
    }
    if (placed.success) {
        const QVariantMap replacement = optimisticOpenOrder(change.accountKey, change.platform, row, placed, orderPrice,
                                                            stopLoss, takeProfit, triggerPrice);
        if (!text(replacement, "orderId").isEmpty() || !text(replacement, "clientOrderId").isEmpty()) {
            service.recentMarks().clearRecentSuppressedOpenOrder(change.accountKey, replacement);
            // Stamps the account's open-order stream time, then merges the row in.
            service.wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, change.accountKey, replacement);
        }
        const auto [movedTakeProfit, movedStopLoss] = split(change);
        service.cueBook().rememberPendingOrderTpSlCue(change.accountKey, change.takeProfit, replacement,
                                                      change.newPrice);
        OptimisticOpenOrderTpSl::updateFutures(service, change.accountKey, replacement, movedTakeProfit, movedStopLoss);
        service.syncPositionsTpSl(change.accountKey, true);
    }
    service.refresher().scheduleFuturesOpenOrdersRefresh(change.accountKey);
    co_return placed;
}

} // namespace

bool HtxTradeLineModify::isTpSlOrderRow(const QVariantMap &row)
{
    if (isTrue(row, "isTpSl") || text(row, "algoSubType").toUpper() == QLatin1String("TPSL"))
        return true;
    const bool takeProfit = number(row, "takeProfitPrice") > 0;
    const bool stopLoss = number(row, "stopLossPrice") > 0;
    return takeProfit != stopLoss && (isTrue(row, "reduceOnly") || isTrue(row, "isAlgo"));
}

QList<QVariantMap> HtxTradeLineModify::collectCandidates(const QString &accountKey, bool takeProfit,
                                                         const QString &side, const QString &symbol)
{
    const QString symbolKey = symbol.trimmed().toUpper();
    QList<QVariantMap> candidates;
    for (const QVariantMap &row : OrderService::to().futuresOpenOrders.value()) {
        if (text(row, "accountKey") != accountKey || text(row, "platform").toUpper() != kHtx
            || text(row, "symbol").toUpper() != symbolKey || !isTpSlOrderRow(row))
            continue;
        if (!side.isEmpty() && sideKey(row) != side)
            continue;
        if (takeProfit ? OrderRowPrices::isGenericTakeProfitOrder(row) : OrderRowPrices::isGenericStopLossOrder(row))
            candidates << row;
    }
    return candidates;
}

std::optional<QVariantMap> HtxTradeLineModify::pickBestCandidate(const QList<QVariantMap> &candidates, double reference)
{
    if (candidates.size() == 1)
        return candidates.first();
    if (candidates.isEmpty() || !(reference > 0))
        return std::nullopt;
    const double tolerance = std::max(std::abs(reference) * 1e-6, 1e-8);
    std::optional<QVariantMap> match;
    for (const QVariantMap &candidate : candidates) {
        const double trigger = OrderRowPrices::openOrderTriggerPriceForModify(candidate);
        if (!(trigger > 0) || std::abs(trigger - reference) > tolerance)
            continue;
        if (match)
            return std::nullopt; // never resolved by list order
        match = candidate;
    }
    return match;
}

std::optional<QVariantMap> HtxTradeLineModify::findTpSlOrderForOpenOrder(const QString &accountKey, bool takeProfit,
                                                                         const QVariantMap &row, const QString &symbol)
{
    if (isTpSlOrderRow(row))
        return row;
    const QString orderId = text(row, "orderId");
    const QString clientOrderId = text(row, "clientOrderId");
    const QList<QVariantMap> candidates = collectCandidates(accountKey, takeProfit, sideKey(row), symbol);
    QList<QVariantMap> linked;
    for (const QVariantMap &candidate : candidates)
        if ((!orderId.isEmpty() && text(candidate, "relatedOrderId") == orderId)
            || (!clientOrderId.isEmpty() && text(candidate, "relatedClientOrderId") == clientOrderId))
            linked << candidate;
    return pickBestCandidate(linked.isEmpty() ? candidates : linked, legPrice(row, takeProfit));
}

std::optional<QVariantMap> HtxTradeLineModify::findTpSlOrderForPosition(const QString &accountKey, bool takeProfit,
                                                                        const QVariantMap &position,
                                                                        const QString &symbol)
{
    return pickBestCandidate(collectCandidates(accountKey, takeProfit, sideKey(position), symbol),
                             legPrice(position, takeProfit));
}

QCoro::Task<OrderResult> HtxTradeLineModify::modifyOpenOrderTpSl(TradeLineTpSlChange change)
{
    const std::optional<QVariantMap> tpSl = findTpSlOrderForOpenOrder(change.accountKey, change.takeProfit, change.row,
                                                                      change.symbol);
    if (!tpSl)
        co_return co_await replacePrimaryOpenOrder(std::move(change));
    QVariantMap order = change.row;
    co_return co_await replaceProtectiveOrder(std::move(change), QStringLiteral("open-order"), *tpSl,
                                              {order, std::nullopt});
}

QCoro::Task<OrderResult> HtxTradeLineModify::modifyPositionTpSl(TradeLineTpSlChange change)
{
    const std::optional<QVariantMap> tpSl = findTpSlOrderForPosition(change.accountKey, change.takeProfit, change.row,
                                                                     change.symbol);
    if (!tpSl)
        co_return OrderResult::fail(i18n(QStringLiteral("not_found_modifiable_tp_sl_order")), change.platform,
                                    QStringLiteral("htx-position-tpsl-target-missing"));
    QVariantMap position = change.row;
    co_return co_await replaceProtectiveOrder(std::move(change), QStringLiteral("position"), *tpSl,
                                              {std::nullopt, position});
}

QCoro::Task<OrderResult> HtxTradeLineModify::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    switch (target) {
    case TradeLineTarget::futuresOpenOrder:
        co_return co_await modifyOpenOrderTpSl(std::move(change));
    case TradeLineTarget::futuresPosition:
        co_return co_await modifyPositionTpSl(std::move(change));
    default:
        co_return TradeLineModifyRules::unsupported(target, change.platform);
    }
}
