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

// The extra's keys and values, for the log.
QString describeExtra(const QVariantMap &extra)
{
    QStringList parts;
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        parts.append(it.key() + QLatin1Char('=') + RowReaders::text(it.value()));
    return parts.join(QLatin1Char(','));
}

// A drag outliving the service (the application closing) stops where it is.
bool isGone(const OrderService &service)
{
    return ServiceLocator::instance().find<OrderService>() != &service;
}

} // namespace

QCoro::Task<OrderResult> TradeLineResubmit::run(OrderService &service, TradeLineLimitModifyContext context,
                                                bool retryUnknownOrderOnce)
{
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
                              "trigger=%5 extra=%6")
                   .arg(context.platform, context.accountKey, context.symbol, enumName(context.typeKind),
                        QString::number(context.submitTriggerPrice, 'g', 17), describeExtra(extra)));
    const QString clientOrderId = modifier->resubmitClientOrderId(context);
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
    // The old order is gone; the exchange may drop what it kept of it.
    modifier->afterFailedResubmitPlacement(service, context);
    if (!TradeLineRestore::isDefinitiveRefusal(placed))
        co_return placed;

    // The old order is cancelled and the new one refused for certain: the
    // original goes back as it was (its adapter gives it a new client id),
    // so a refused move never leaves the trader without the order.
    TradeLineLimitModifyContext original = context;
    const bool priceIsTrigger = context.typeKind == OrderTypeKind::marketStopLoss || context.movesTriggerOnly;
    original.newPrice = priceIsTrigger ? context.originalTriggerPrice
                                       : OrderRowPrices::openOrderPriceForModify(context.row);
    original.submitTriggerPrice = context.originalTriggerPrice;
    if (!(original.newPrice > 0))
        co_return TradeLineRestore::afterRefusedPlacement(placed,
                                                          OrderResult::fail(i18n(key("order_price_invalid")),
                                                                            context.platform,
                                                                            key("restore-price-missing")),
                                                          original.newPrice, context.platform);
    const QString restoreClientId = modifier->resubmitClientOrderId(context);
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
    runDetached(service.refresher().refreshOrdersForAccount(service.toOrderAccount(context.accountKey, context.account),
                                                            context.isFutures, readBack));
    co_return TradeLineRestore::afterRefusedPlacement(placed, restored, original.newPrice, context.platform);
}

std::optional<TradeLineResubmit::LocalRow> TradeLineResubmit::successRow(const TradeLineLimitModifyContext &context,
                                                                         const QVariantMap &extra,
                                                                         const QString &clientOrderId,
                                                                         const OrderResult &placed, qint64 nowMs)
{
    return TradeLineModifiers::of(context.platformUpper)
        ->resubmitSuccessRow(context, extra, clientOrderId, placed, nowMs);
}

QVariantMap TradeLineResubmit::replacementRowBase(const TradeLineLimitModifyContext &context, qint64 nowMs)
{
    QVariantMap row = context.row;
    row.insert(key("accountKey"), context.accountKey);
    row.insert(key("platform"), context.platform);
    row.insert(key("timeInForce"), context.timeInForce);
    row.insert(key("takeProfitPrice"), OrderRowPrices::inlineTakeProfitPrice(context.row));
    row.insert(key("stopLossPrice"), OrderRowPrices::inlineStopLossPrice(context.row));
    row.insert(key("time"), nowMs);
    row.insert(key("updateTime"), nowMs);
    return row;
}

QVariantMap TradeLineResubmit::spotTriggerReplacementRow(const TradeLineLimitModifyContext &context, qint64 nowMs,
                                                         bool explicitTriggerToo)
{
    QVariantMap row = replacementRowBase(context, nowMs);
    const bool market = context.typeKind == OrderTypeKind::marketStopLoss;
    const double trigger = context.submitTriggerPrice > 0 ? context.submitTriggerPrice : context.originalTriggerPrice;
    TradeLineLimitModify::writeOrderPrice(row, market ? 0.0 : OrderRowPrices::openOrderPriceForModify(context.row));
    TradeLineLimitModify::writeTriggerPrice(row, trigger, explicitTriggerToo);
    row.insert(key("statusLabel"), i18n(key("waiting_trigger_label")));
    row.insert(key("isPlan"), true);
    row.insert(key("isAlgo"), true);
    row.insert(key("__localOptimisticAmend"), true);
    return row;
}

QString TradeLineResubmit::firstId(std::initializer_list<QVariant> values)
{
    for (const QVariant &value : values) {
        const QString id = RowReaders::trimmed(value);
        if (!id.isEmpty())
            return id;
    }
    return {};
}

void TradeLineResubmit::insertId(QVariantMap &row, const char *name, const QString &id)
{
    if (!id.isEmpty())
        row.insert(key(name), id);
}

void TradeLineResubmit::handleSuccess(OrderService &service, const TradeLineLimitModifyContext &context,
                                      const QVariantMap &extra, const QString &clientOrderId, const OrderResult &placed)
{
    const qint64 now = Clock::current().nowMs();
    const std::optional<LocalRow> local = successRow(context, extra, clientOrderId, placed, now);
    if (!local)
        return;
    if (local->list == OrderListKind::spotOpenOrders)
        service.cueBook().rememberRecentAmendedOpenOrderPrice(context.accountKey, context.row, local->amendedPrice);
    service.stampOpenOrdersChangedLocally(context.accountKey);
    // The replacement may share ids (its client id) with the cancelled order,
    // whose recent-cancel marks would keep it out.
    service.recentMarks().clearRecentSuppressedOpenOrder(context.accountKey, local->row);
    service.upsertOrderByAccount(local->list, context.accountKey, local->row);
    TradeLineModifiers::of(context.platformUpper)->afterResubmitRow(service, context, local->row);
}
