#include "exchanges/bybit/modify/bybit_trade_line_modify.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/optimistic_open_order_tp_sl.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "exchanges/bybit/modify/bybit_trade_line_modify_connector.h"
#include "exchanges/bybit/modify/bybit_trade_line_modify_spot_group.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>

#include <cmath>

namespace {

using T = TradeLineTarget;

QString describe(const OrderResult &result)
{
    if (result.raw)
        return QString::fromUtf8(QJsonDocument::fromVariant(*result.raw).toJson(QJsonDocument::Compact));
    return result.message.value_or(QString());
}

} // namespace

QCoro::Task<OrderResult> BybitTradeLineModify::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    switch (target) {
    case T::futuresOpenOrder:
        co_return co_await modifyFuturesOpenOrderTpSl(std::move(change));
    case T::spotOpenOrder:
        co_return co_await BybitSpotGroupModify::modifyTpSl(change.account, change.accountKey, change.takeProfit,
                                                            change.row, change.symbol, change.newPrice);
    default:
        co_return TradeLineModifyRules::unsupported(target, change.platform);
    }
}

QCoro::Task<TradeLineFastPathResult> BybitTradeLineModify::tryFastModify(TradeLineLimitModifyContext context)
{
    // Futures orders go to the cancel-and-resubmit; a spot drag ends here,
    // success or failure.
    if (context.isFutures || context.platformUpper != QLatin1String("BYBIT"))
        co_return TradeLineFastPathResult::notHandled();
    const OrderResult result = co_await BybitSpotGroupModify::modifyPrice(context.accountKey, context.row,
                                                                          context.symbol, context.newPrice);
    debugPrint(QStringLiteral("[TradeLine][modify][bybit-spot-group-modify] resp=") + describe(result));
    co_return TradeLineFastPathResult::taken(result);
}

QCoro::Task<OrderResult> BybitTradeLineModify::updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row,
                                                                       QString symbol, double stopLoss,
                                                                       double takeProfit)
{
    co_return co_await BybitSpotGroupModify::updateTpSl(std::move(accountKey), std::move(row), std::move(symbol),
                                                        takeProfit, stopLoss);
}

QCoro::Task<OrderResult> BybitTradeLineModify::modifyFuturesOpenOrderTpSl(TradeLineTpSlChange change)
{
    OrderService &service = OrderService::to();
    BybitTradeLineConnector &connector = BybitTradeLineConnector::registered();
    const QVariantMap &row = change.row;
    const QString &platform = change.platform;
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(row);
    // The order's own trigger only: the shared reader would take a lone
    // attached take-profit or stop-loss for it and turn a plain limit order
    // into a conditional one at that level.
    const double triggerPrice = RowReaders::firstPositive(row, {QStringLiteral("stopPrice"),
                                                                QStringLiteral("triggerPrice")});
    const bool trigger = RowReaders::flag(row, QStringLiteral("isAlgo"))
                         || RowReaders::flag(row, QStringLiteral("isPlan")) || triggerPrice > 0;
    const OrderTypeKind kind = OrderRowPrices::typeKindForModify(trigger,
                                                                 RowReaders::trimmed(row.value(QStringLiteral("type"))),
                                                                 row);
    const bool stopOrder = kind == OrderTypeKind::marketStopLoss || kind == OrderTypeKind::limitStopLoss;
    const bool needsPrice = kind == OrderTypeKind::limit || kind == OrderTypeKind::limitStopLoss;
    double quantity = 0;
    for (const char *key : {"baseQty", "qty", "origQty"}) {
        quantity = RowReaders::toDouble(row.value(QLatin1String(key)));
        if (quantity > 0)
            break;
    }
    const double oldTakeProfit = OrderRowPrices::inlineTakeProfitPrice(row);
    const double oldStopLoss = OrderRowPrices::inlineStopLossPrice(row);
    const double takeProfit = change.takeProfit ? change.newPrice : oldTakeProfit;
    const double stopLoss = change.takeProfit ? oldStopLoss : change.newPrice;
    const double direction = RowReaders::toDouble(row.value(QStringLiteral("triggerDirection")));
    const int triggerDirection = std::isfinite(direction) ? static_cast<int>(std::trunc(direction)) : 0;

    // Every check comes before anything is sent.
    if (!(quantity > 0)) {
        co_return OrderResult::fail(i18n(QStringLiteral("order_quantity_invalid_cannot_modify_tp_sl")), platform,
                                    QStringLiteral("bybit-open-order-tpsl-qty-invalid"));
    }
    if (needsPrice && !(orderPrice > 0)) {
        co_return OrderResult::fail(i18n(QStringLiteral("original_order_price_invalid_cannot_modify_tp_sl")), platform,
                                    QStringLiteral("bybit-open-order-tpsl-price-missing"));
    }
    if (stopOrder && !(triggerPrice > 0)) {
        co_return OrderResult::fail(i18n(QStringLiteral(
                                        "original_conditional_order_missing_trigger_price_cannot_modify_tp_sl")),
                                    platform, QStringLiteral("bybit-open-order-tpsl-trigger-missing"));
    }

    const OrderSide side = RowReaders::upper(row.value(QStringLiteral("side"))) == QLatin1String("SELL")
                               ? OrderSide::sell
                               : OrderSide::buy;
    std::optional<QString> mode;
    const QString modeText = RowReaders::trimmed(
        RowReaders::firstPresent(row, {QStringLiteral("productType"), QStringLiteral("mode")}));
    if (!modeText.isEmpty())
        mode = modeText;
    QString timeInForce = RowReaders::upper(row.value(QStringLiteral("timeInForce"), QStringLiteral("GTC")));
    if (timeInForce.isEmpty())
        timeInForce = QStringLiteral("GTC");
    const bool reduceOnly = RowReaders::flag(row, QStringLiteral("reduceOnly"))
                            || RowReaders::flag(row, QStringLiteral("closePosition"));
    const double referencePrice = OrderRowPrices::referencePriceForModify(row,
                                                                          orderPrice > 0 ? orderPrice : triggerPrice,
                                                                          service.wsLastKlineClose(
                                                                              change.symbol.toUpper()));
    const QString positionSide = RowReaders::upper(row.value(QStringLiteral("positionSide")));

    const auto legsOf = [&](double tp, double sl) {
        QVariantMap legs;
        if (!positionSide.isEmpty())
            legs.insert(QStringLiteral("positionSide"), positionSide);
        if (tp > 0)
            legs.insert(QStringLiteral("tp_trigger_price"), tp);
        if (sl > 0)
            legs.insert(QStringLiteral("sl_trigger_price"), sl);
        if (stopOrder && (triggerDirection == 1 || triggerDirection == 2))
            legs.insert(QStringLiteral("bybitTriggerDirection"), triggerDirection);
        return legs;
    };
    debugPrint(
        QStringLiteral("[TradeLine][modify-tpsl][bybit-open-order][start] accountKey=%1 symbol=%2 isTakeProfit=%3 "
                       "newPrice=%4 orderType=%5 isStopOrder=%6 requiresPrice=%7 orderPrice=%8 triggerPrice=%9 "
                       "qty=%10 side=%11 positionSide=%12 tp=%13->%14 sl=%15->%16 triggerDirection=%17")
            .arg(change.accountKey, change.symbol, boolText(change.takeProfit))
            .arg(change.newPrice)
            .arg(enumName(kind), boolText(stopOrder), boolText(needsPrice))
            .arg(orderPrice)
            .arg(triggerPrice)
            .arg(quantity)
            .arg(enumName(side), positionSide)
            .arg(oldTakeProfit)
            .arg(takeProfit)
            .arg(oldStopLoss)
            .arg(stopLoss)
            .arg(triggerDirection));

    QVariantMap cancelRow = row;
    cancelRow.insert(QStringLiteral("platform"), platform);
    cancelRow.insert(QStringLiteral("symbol"), change.symbol);
    cancelRow.insert(QStringLiteral("strictCancelVerify"), true);
    cancelRow.insert(QStringLiteral("suppressTradeLineCancelOverride"), true);
    cancelRow.insert(QStringLiteral("disableGroupedCancel"), true);
    const OrderResult cancelled = co_await connector.cancelFuturesOrderByAccountKey(change.accountKey, cancelRow);
    if (!cancelled.success) {
        debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bybit-open-order][cancel] success=false message=")
                   + cancelled.message.value_or(QString()));
        co_return cancelled;
    }

    const auto requestWith = [&](double tp, double sl) {
        OrderRequest::Fields fields;
        fields.platform = platform;
        fields.symbol = change.symbol;
        fields.marketType = OrderMarketType::futures;
        fields.side = side;
        fields.type = kind;
        fields.quantity = quantity;
        fields.quantityUnit = OrderQuantityUnit::base;
        if (stopOrder && referencePrice > 0)
            fields.referencePrice = referencePrice;
        if (needsPrice) {
            fields.price = orderPrice;
            fields.timeInForce = timeInForce;
        }
        if (stopOrder)
            fields.triggerPrice = triggerPrice;
        fields.reduceOnly = reduceOnly;
        fields.mode = mode;
        fields.extra = legsOf(tp, sl);
        return OrderRequest(fields);
    };
    const OrderResult placed = co_await connector.submitOrderByAccountKey(change.accountKey,
                                                                          requestWith(takeProfit, stopLoss));
    debugPrint(
        QStringLiteral("[TradeLine][modify-tpsl][bybit-open-order][submit] success=%1 message=%2 requestId=%3")
            .arg(boolText(placed.success), placed.message.value_or(QString()), placed.requestId.value_or(QString())));
    if (!placed.success && TradeLineRestore::isDefinitiveRefusal(placed)) {
        // The old order is gone for certain and the new one refused: the
        // original goes back with the legs it had.
        co_return co_await TradeLineRestore::placeOriginalAgain(
            service, change.accountKey, true, row, placed, requestWith(oldTakeProfit, oldStopLoss),
            needsPrice ? orderPrice : triggerPrice, [&connector](QString key, OrderRequest request) {
                return connector.submitOrderByAccountKey(std::move(key), std::move(request));
            });
    }
    if (!placed.success) {
        // The old order is gone; the refresh shows what the exchange holds.
        connector.scheduleFuturesOpenOrdersRefresh(change.accountKey, true);
        co_return placed;
    }

    const QVariantMap local = optimisticOpenOrder(change.accountKey, platform, row, placed.raw, orderPrice, stopLoss,
                                                  takeProfit, triggerPrice);
    if (!RowReaders::trimmed(local.value(QStringLiteral("orderId"))).isEmpty()
        || !RowReaders::trimmed(local.value(QStringLiteral("clientOrderId"))).isEmpty()) {
        service.recentMarks().clearRecentSuppressedOpenOrder(change.accountKey, local);
        service.wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, change.accountKey, local);
    }
    service.cueBook().rememberPendingOrderTpSlCue(change.accountKey, change.takeProfit, local, change.newPrice);
    OptimisticOpenOrderTpSl::updateFutures(service, change.accountKey, local,
                                           change.takeProfit ? std::optional(change.newPrice) : std::nullopt,
                                           change.takeProfit ? std::nullopt : std::optional(change.newPrice));
    service.syncPositionsTpSl(change.accountKey, true);
    connector.scheduleFuturesOpenOrdersRefresh(change.accountKey, false);
    co_return placed;
}

QVariantMap BybitTradeLineModify::optimisticOpenOrder(const QString &accountKey, const QString &platform,
                                                      const QVariantMap &row, const std::optional<QVariantMap> &reply,
                                                      double orderPrice, double stopLoss, double takeProfit,
                                                      double triggerPrice)
{
    QString orderId;
    QString clientId;
    if (reply) {
        for (const QVariant &candidate :
             {QVariant(*reply), reply->value(QStringLiteral("data")), reply->value(QStringLiteral("result"))}) {
            if (candidate.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap map = candidate.toMap();
            if (orderId.isEmpty())
                orderId = RowReaders::trimmed(map.value(QStringLiteral("orderId")));
            if (clientId.isEmpty())
                clientId = RowReaders::firstNonEmptyText(map, {QStringLiteral("orderLinkId"),
                                                               QStringLiteral("clientOrderId")});
        }
    }
    QVariantMap local = row;
    local.insert(QStringLiteral("platform"), platform);
    local.insert(QStringLiteral("accountKey"), accountKey);
    local.insert(QStringLiteral("orderId"), orderId);
    local.insert(QStringLiteral("clientOrderId"), clientId);
    if (orderPrice > 0)
        local.insert(QStringLiteral("price"), orderPrice);
    if (triggerPrice > 0) {
        local.insert(QStringLiteral("triggerPrice"), triggerPrice);
        local.insert(QStringLiteral("stopPrice"), triggerPrice);
    }
    local.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    local.insert(QStringLiteral("tp"), takeProfit);
    local.insert(QStringLiteral("stopLossPrice"), stopLoss);
    local.insert(QStringLiteral("sl"), stopLoss);
    const qint64 now = Clock::current().nowMs();
    local.insert(QStringLiteral("time"), now);
    const qint64 openTime = static_cast<qint64>(RowReaders::toDouble(row.value(QStringLiteral("openTime"))));
    local.insert(QStringLiteral("openTime"), openTime > 0 ? openTime : now);
    return local;
}
