#include "core/orders/modify/trade_line_resubmit.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_limit_modify.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QVariantMap mapOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// The first non-blank of the values, trimmed; "" when none.
QString firstId(std::initializer_list<QVariant> values)
{
    for (const QVariant &value : values) {
        const QString id = RowReaders::trimmed(value);
        if (!id.isEmpty())
            return id;
    }
    return {};
}

void insertId(QVariantMap &row, const char *name, const QString &id)
{
    if (!id.isEmpty())
        row.insert(key(name), id);
}

// HTX spot answers the new order id as "data": the bare id, or a map.
QString htxSpotOrderId(const QVariantMap &reply)
{
    const QVariant data = reply.value(key("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return RowReaders::trimmed(data);
    const QVariantMap map = data.toMap();
    return firstId({map.value(key("order-id")), map.value(key("order_id")), map.value(key("id"))});
}

// A drag outliving the service (the application closing) stops where it is.
bool isGone(const OrderService &service)
{
    return ServiceLocator::instance().find<OrderService>() != &service;
}

bool isBinanceSpotTrigger(const TradeLineLimitModifyContext &context)
{
    return !context.isFutures && context.isBinanceSpotTriggerMain;
}

} // namespace

QCoro::Task<OrderResult> TradeLineResubmit::run(OrderService &service, TradeLineLimitModifyContext context,
                                                bool retryUnknownOrderOnce)
{
    const bool binanceSpotTrigger = isBinanceSpotTrigger(context);
    QVariantMap cancelRow = context.row;
    // The cancel is part of a move: no cancelled-line memory, and for
    // futures only this order, never its linked legs.
    cancelRow.insert(key("suppressTradeLineCancelOverride"), true);
    if (context.isFutures)
        cancelRow.insert(key("disableGroupedCancel"), true);
    const std::shared_ptr<TradeLineModifier> modifier = TradeLineModifiers::of(context.platformUpper);
    modifier->beforeResubmitCancel(service, context, cancelRow);

    OrderResult cancel;
    if (context.isFutures)
        cancel = co_await service.cancelFuturesOrderByAccountKey(context.accountKey, cancelRow);
    else
        cancel = co_await service.cancelSpotOrderByAccountKey(context.accountKey, cancelRow);
    if (isGone(service))
        co_return cancel.success
            ? OrderResult::fail(i18n(key("please_retry_later")), context.platform, key("modify-interrupted"))
            : cancel;
    if (!cancel.success) {
        const std::optional<OrderResult> instead = co_await modifier->afterRefusedResubmitCancel(service, context,
                                                                                                 cancel,
                                                                                                 retryUnknownOrderOnce);
        if (instead)
            co_return *instead;
        debugPrint(QStringLiteral("[TradeLine][modify][cancel-failed] platform=%1 accountKey=%2 symbol=%3 message=%4")
                       .arg(context.platform, context.accountKey, context.symbol, cancel.message.value_or(QString())));
        co_return cancel;
    }

    const QVariantMap extra = TradeLineLimitModify::resubmitExtra(context);
    debugPrint(QStringLiteral("[TradeLine][modify][resubmit-extra] platform=%1 accountKey=%2 symbol=%3 type=%4 "
                              "trigger=%5 triggerType=%6 tp=%7 sl=%8 positionSide=%9")
                   .arg(context.platform, context.accountKey, context.symbol, enumName(context.typeKind),
                        QString::number(context.submitTriggerPrice, 'g', 17),
                        RowReaders::text(RowReaders::firstPresent(extra, {key("trigger_type"), key("htxOperator")})),
                        RowReaders::text(extra.value(key("tp_trigger_price"))),
                        RowReaders::text(extra.value(key("sl_trigger_price"))),
                        RowReaders::text(extra.value(key("positionSide")))));
    // HTX spot trigger orders need an all-digit client id; every other
    // replacement leaves the id to its adapter.
    const QString clientOrderId = (!context.isFutures && context.isHtxSpotTriggerMain)
                                      ? TradeLineLimitModify::htxSpotTriggerClientOrderId(Clock::current().nowMicros())
                                      : QString();
    const OrderRequest request = TradeLineLimitModify::resubmitRequest(context, extra, clientOrderId);
    const OrderResult placed = co_await service.submitOrderByAccountKey(context.accountKey, request);
    if (isGone(service))
        co_return placed;
    debugPrint(QStringLiteral("[TradeLine][modify][resubmit-result] platform=%1 accountKey=%2 symbol=%3 success=%4 "
                              "message=%5 requestId=%6")
                   .arg(context.platform, context.accountKey, context.symbol, boolText(placed.success),
                        placed.message.value_or(QString()), placed.requestId.value_or(QString())));
    if (placed.success) {
        handleSuccess(service, context, extra, clientOrderId, placed);
        co_return placed;
    }
    if (binanceSpotTrigger) {
        // The old order is gone: its preserved row goes too. When the
        // placement's outcome is unknown, the lists refresh that follows
        // shows the replacement if it exists; it is never placed again.
        QVariantMap removal = context.row;
        removal.insert(key("forceRemovePreservedTradeLineResubmit"), true);
        service.removeOrderByAccount(OrderListKind::spotOpenOrders, context.accountKey, removal);
    }
    if (!TradeLineRestore::isDefinitiveRefusal(placed))
        co_return placed;

    // The old order is cancelled and the new one refused for certain: the
    // original goes back as it was (its adapter gives it a new client id),
    // so a refused move never leaves the trader without the order.
    TradeLineLimitModifyContext original = context;
    const bool priceIsTrigger = context.typeKind == OrderTypeKind::marketStopLoss || context.movesBinanceSpotTrigger
                                || context.movesBitgetSpotTrigger || context.movesHtxSpotTrigger
                                || context.movesOkxSpotTrigger;
    original.newPrice = priceIsTrigger ? context.originalTriggerPrice
                                       : OrderRowPrices::openOrderPriceForModify(context.row);
    original.submitTriggerPrice = context.originalTriggerPrice;
    if (!(original.newPrice > 0))
        co_return TradeLineRestore::afterRefusedPlacement(placed,
                                                          OrderResult::fail(i18n(key("order_price_invalid")),
                                                                            context.platform,
                                                                            key("restore-price-missing")),
                                                          original.newPrice, context.platform);
    const QString restoreClientId = (!context.isFutures && context.isHtxSpotTriggerMain)
                                        ? TradeLineLimitModify::htxSpotTriggerClientOrderId(
                                            Clock::current().nowMicros())
                                        : QString();
    const OrderResult restored = co_await service.submitOrderByAccountKey(
        context.accountKey, TradeLineLimitModify::resubmitRequest(original, extra, restoreClientId));
    debugPrint(QStringLiteral("[TradeLine][modify][restore-result] platform=%1 accountKey=%2 symbol=%3 success=%4 "
                              "message=%5")
                   .arg(context.platform, context.accountKey, context.symbol, boolText(restored.success),
                        restored.message.value_or(QString())));
    if (isGone(service))
        co_return TradeLineRestore::afterRefusedPlacement(placed, restored, original.newPrice, context.platform);
    if (restored.success)
        handleSuccess(service, original, extra, restoreClientId, restored);
    // The original is live again: the marks of its cancel must not hide it.
    if (restored.success)
        service.recentMarks().clearRecentSuppressedOpenOrder(context.accountKey, context.row);
    // Whatever came of it, the lists are read back so they show what the exchange holds.
    OrderRefreshOptions readBack;
    readBack.allowEmptyOpenOrders = true;
    readBack.includeHistory = false;
    runDetached(service.refreshOrdersForAccount(service.toOrderAccount(context.accountKey, context.account),
                                                context.isFutures, readBack));
    co_return TradeLineRestore::afterRefusedPlacement(placed, restored, original.newPrice, context.platform);
}

std::optional<TradeLineResubmit::LocalRow> TradeLineResubmit::successRow(const TradeLineLimitModifyContext &context,
                                                                         const QVariantMap &extra,
                                                                         const QString &clientOrderId,
                                                                         const OrderResult &placed, qint64 nowMs)
{
    const bool htxFutures = context.isFutures && context.platformUpper == QLatin1String("HTX");
    const bool htxSpot = !context.isFutures && context.isHtxSpotTriggerMain;
    const bool binanceSpot = isBinanceSpotTrigger(context);
    if (!htxFutures && !htxSpot && !binanceSpot)
        return std::nullopt;

    const QVariantMap reply = placed.raw.value_or(QVariantMap());
    const QVariantMap &old = context.row;
    const bool market = context.typeKind == OrderTypeKind::marketStopLoss;
    const double takeProfit = OrderRowPrices::inlineTakeProfitPrice(old);
    const double stopLoss = OrderRowPrices::inlineStopLossPrice(old);

    QVariantMap row = old;
    row.insert(key("accountKey"), context.accountKey);
    row.insert(key("platform"), context.platform);
    row.insert(key("timeInForce"), context.timeInForce);
    row.insert(key("takeProfitPrice"), takeProfit);
    row.insert(key("stopLossPrice"), stopLoss);
    row.insert(key("time"), nowMs);
    row.insert(key("updateTime"), nowMs);

    if (htxFutures) {
        const QVariantMap data = mapOf(reply.value(key("data")));
        insertId(row, "orderId",
                 firstId({data.value(key("order_id")), data.value(key("order_id_str")), reply.value(key("orderId"))}));
        insertId(row, "clientOrderId",
                 firstId({data.value(key("client_order_id")), reply.value(key("clientOrderId")),
                          old.value(key("clientOrderId"))}));
        TradeLineLimitModify::writeOrderPrice(row, market ? 0.0 : context.newPrice);
        TradeLineLimitModify::writeTriggerPrice(row, market ? context.newPrice : context.submitTriggerPrice, false);
        const bool hasTpSl = takeProfit > 0 || stopLoss > 0;
        row.insert(key("htxHasTpSl"), hasTpSl);
        row.insert(key("is_tpsl"), hasTpSl ? 1 : 0);
        row.insert(key("status"), QStringLiteral("SUBMITTED"));
        row.insert(key("statusLabel"), i18n(key("waiting_execution_label")));
        return LocalRow{OrderListKind::futuresOpenOrders, row};
    }

    const double trigger = context.submitTriggerPrice > 0 ? context.submitTriggerPrice : context.originalTriggerPrice;
    TradeLineLimitModify::writeOrderPrice(row, market ? 0.0 : OrderRowPrices::openOrderPriceForModify(old));
    TradeLineLimitModify::writeTriggerPrice(row, trigger, binanceSpot);
    row.insert(key("statusLabel"), i18n(key("waiting_trigger_label")));
    row.insert(key("isPlan"), true);
    row.insert(key("isAlgo"), true);
    row.insert(key("__localOptimisticAmend"), true);
    if (htxSpot) {
        insertId(row, "orderId", htxSpotOrderId(reply));
        insertId(row, "clientOrderId", firstId({clientOrderId, old.value(key("clientOrderId"))}));
        row.insert(key("status"), QStringLiteral("UNTRIGGERED"));
        const QString planType = RowReaders::text(old.value(key("planType")));
        row.insert(key("planType"), planType.isEmpty() ? QStringLiteral("TRIGGER") : planType);
        insertId(row, "operator", RowReaders::trimmed(extra.value(key("htxOperator"))));
        return LocalRow{OrderListKind::spotOpenOrders, row};
    }

    const QVariant nested = reply.value(key("result"));
    const QVariantMap result = nested.typeId() == QMetaType::QVariantMap ? nested.toMap() : reply;
    insertId(row, "orderId", firstId({result.value(key("orderId")), reply.value(key("orderId"))}));
    insertId(row, "clientOrderId",
             firstId({result.value(key("clientOrderId")), reply.value(key("clientOrderId")),
                      result.value(key("clientOrderID")), reply.value(key("clientOrderID"))}));
    insertId(row, "groupKey", firstId({extra.value(key("preserveTradeLineGroupKey")), old.value(key("groupKey"))}));
    row.insert(key("tp"), takeProfit);
    row.insert(key("sl"), stopLoss);
    row.insert(key("status"), QStringLiteral("NEW"));
    row.insert(key("__preserveDuringTradeLineResubmit"), false);
    return LocalRow{OrderListKind::spotOpenOrders, row};
}

void TradeLineResubmit::handleSuccess(OrderService &service, const TradeLineLimitModifyContext &context,
                                      const QVariantMap &extra, const QString &clientOrderId, const OrderResult &placed)
{
    const qint64 now = Clock::current().nowMs();
    const std::optional<LocalRow> local = successRow(context, extra, clientOrderId, placed, now);
    if (!local)
        return;
    if (local->list == OrderListKind::spotOpenOrders) {
        const double amended = context.isHtxSpotTriggerMain
                                   ? (context.submitTriggerPrice > 0 ? context.submitTriggerPrice : context.newPrice)
                                   : RowReaders::toDouble(local->row.value(key("triggerPrice")));
        service.cueBook().rememberRecentAmendedOpenOrderPrice(context.accountKey, context.row, amended);
    }
    service.stampOpenOrdersChangedLocally(context.accountKey);
    // The replacement may share ids (its client id) with the cancelled order,
    // whose recent-cancel marks would keep it out.
    service.recentMarks().clearRecentSuppressedOpenOrder(context.accountKey, local->row);
    service.upsertOrderByAccount(local->list, context.accountKey, local->row);
    TradeLineModifiers::of(context.platformUpper)->afterResubmitRow(service, context, local->row);
}
