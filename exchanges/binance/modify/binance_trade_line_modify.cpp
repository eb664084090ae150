#include "exchanges/binance/modify/binance_trade_line_modify.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/modify/binance_trade_line_modify_connector.h"
#include "exchanges/binance/modify/binance_trade_line_modify_futures_tp_sl.h"
#include "exchanges/binance/modify/binance_trade_line_modify_spot_list.h"
#include "exchanges/binance/orders/binance_ws_replies.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>

namespace {

using T = TradeLineTarget;

QString describe(const OrderResult &result)
{
    if (result.raw)
        return QString::fromUtf8(QJsonDocument::fromVariant(*result.raw).toJson(QJsonDocument::Compact));
    return result.message.value_or(QString());
}

QCoro::Task<OrderResult> amendBySocket(const TradeLineLimitModifyContext &context)
{
    OrderService &service = OrderService::to();
    BinanceTradeLineConnector &connector = BinanceTradeLineConnector::registered();
    const OrderAccount account = service.toOrderAccount(context.accountKey, context.account);
    const QVariantMap &row = context.row;
    const QString orderId = RowReaders::trimmed(
        RowReaders::firstPresent(row, {QStringLiteral("orderId"), QStringLiteral("ordId")}));
    const QString clientId = RowReaders::trimmed(
        RowReaders::firstPresent(row, {QStringLiteral("clientOrderId"), QStringLiteral("clOrdId")}));
    OrderResult result;
    if (context.isFutures) {
        BinanceFuturesAdapter::LimitChange change;
        change.clientOrderId = clientId;
        change.orderId = orderId;
        change.positionSide = context.positionSide;
        change.price = context.newPrice;
        change.quantity = context.quantity;
        change.side = context.side;
        change.symbol = context.symbol;
        result = co_await connector.modifyFuturesLimitOrderByWs(account, change);
    } else {
        BinanceSpotAdapter::LimitMove move;
        move.clientOrderId = clientId;
        move.orderId = orderId;
        move.side = context.side;
        move.symbol = context.symbol;
        move.price = context.newPrice;
        move.quantity = context.quantity;
        move.timeInForce = context.timeInForce;
        result = co_await connector.cancelReplaceSpotLimitOrderByWs(account, move);
    }
    if (!result.success)
        co_return result;

    service.cueBook().rememberRecentAmendedOpenOrderPrice(context.accountKey, row, context.newPrice);
    const QVariantMap replyRow = BinanceTradeLineModify::amendReplyRow(result.raw, context.isFutures);
    const QVariantMap amended = BinanceTradeLineModify::amendedRow(row, replyRow, context.isFutures, context.newPrice,
                                                                   context.quantity, context.timeInForce);
    const OrderListKind list = context.isFutures ? OrderListKind::futuresOpenOrders : OrderListKind::spotOpenOrders;
    const bool newOrder = !context.isFutures
                          && (!RowReaders::trimmed(replyRow.value(QStringLiteral("orderId"))).isEmpty()
                              || !RowReaders::trimmed(replyRow.value(QStringLiteral("clientOrderId"))).isEmpty());
    if (newOrder) {
        // The exchange replaced the order: the old row goes, the new one takes its place.
        service.recentMarks().rememberRecentLocalOpenOrderCancel(context.accountKey, row);
        service.removeOrderByAccount(list, context.accountKey, row);
    }
    if (!context.isFutures)
        service.recentMarks().clearRecentSuppressedOpenOrder(context.accountKey, amended);
    // Through the stream entry: the account's open orders count as freshly
    // streamed, so a lagging snapshot does not undo the move.
    service.wsUpsertOrderByAccount(list, context.accountKey, amended);
    co_return result;
}

} // namespace

QCoro::Task<OrderResult> BinanceTradeLineModify::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    switch (target) {
    case T::futuresOpenOrder:
        co_return co_await BinanceFuturesTpSlModify::modifyOpenOrderTpSl(std::move(change));
    case T::futuresPosition:
        co_return co_await BinanceFuturesTpSlModify::modifyPositionTpSl(std::move(change));
    case T::spotOpenOrder:
        co_return co_await BinanceSpotOrderListModify::modifyTpSl(change.account, change.accountKey, change.takeProfit,
                                                                  change.row, change.symbol, change.newPrice);
    default:
        co_return TradeLineModifyRules::unsupported(target, change.platform);
    }
}

QCoro::Task<OrderResult> BinanceTradeLineModify::updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row,
                                                                         QString symbol, double stopLoss,
                                                                         double takeProfit)
{
    co_return co_await BinanceSpotOrderListModify::updateTpSl(std::move(accountKey), std::move(row), std::move(symbol),
                                                              stopLoss, takeProfit);
}

QCoro::Task<TradeLineFastPathResult> BinanceTradeLineModify::tryFastModify(TradeLineLimitModifyContext context)
{
    if (context.platformUpper != QLatin1String("BINANCE"))
        co_return TradeLineFastPathResult::notHandled();
    if (!context.isFutures && context.isTriggerMain)
        co_return TradeLineFastPathResult::notHandled();
    if (!context.isFutures && BinanceSpotOrderListModify::isOrderListMember(context.row)) {
        const OrderResult listed = co_await BinanceSpotOrderListModify::modifyPrice(context.accountKey, context.row,
                                                                                    context.symbol, context.newPrice);
        debugPrint(QStringLiteral("[TradeLine][modify][binance-spot-order-list] resp=") + describe(listed));
        co_return TradeLineFastPathResult::taken(listed);
    }
    const OrderResult amended = co_await amendBySocket(context);
    debugPrint(QStringLiteral("[TradeLine][modify][binance-ws] resp=") + describe(amended));
    if (amended.success)
        co_return TradeLineFastPathResult::taken(amended);
    if (shouldFallbackToGenericModify(amended)) {
        debugPrint(QStringLiteral("[Binance][WS][modify-limit][fallback] resp=") + describe(amended));
        co_return TradeLineFastPathResult::notHandled();
    }
    // Refused or unanswered: shown as it is, and the lists catch up with
    // whatever the exchange did meanwhile.
    BinanceTradeLineConnector::registered().refreshOpenOrders(context.accountKey, context.account, context.isFutures);
    co_return TradeLineFastPathResult::taken(amended);
}

bool BinanceTradeLineModify::shouldFallbackToGenericModify(const OrderResult &result)
{
    // Only an amend Binance provably never acted on goes to the cancel and new
    // order: the socket had no address or no stream (told by its result code),
    // or it does not offer the operation (-1020). Any other answer of
    // Binance's is final, whatever its words, and so is a change that may
    // have been applied or was settled by a read.
    if (result.success)
        return false;
    return result.isSocketNotReady() || (result.raw && BinanceWsReplies::isUnsupportedOperation(*result.raw));
}

QVariantMap BinanceTradeLineModify::amendReplyRow(const std::optional<QVariantMap> &raw, bool futures)
{
    if (!raw)
        return {};
    const QVariant result = raw->value(QStringLiteral("result"));
    if (result.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = result.toMap();
    if (!futures) {
        const QVariant response = map.value(QStringLiteral("newOrderResponse"));
        if (response.typeId() == QMetaType::QVariantMap)
            return response.toMap();
    }
    return map;
}

QVariantMap BinanceTradeLineModify::amendedRow(const QVariantMap &row, const QVariantMap &replyRow, bool futures,
                                               double newPrice, double quantity, const QString &timeInForce)
{
    QVariantMap amended = row;
    for (auto it = replyRow.cbegin(); it != replyRow.cend(); ++it)
        amended.insert(it.key(), it.value());
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        amended.insert(QLatin1String(key), newPrice);
    amended.insert(QStringLiteral("timeInForce"), timeInForce);
    QVariant status = replyRow.value(QStringLiteral("status"));
    if (RowReaders::isMissing(status))
        status = row.value(QStringLiteral("status"));
    amended.insert(QStringLiteral("status"), RowReaders::isMissing(status) ? QVariant(QStringLiteral("NEW")) : status);
    QVariant time = RowReaders::firstPresent(replyRow, {QStringLiteral("updateTime"), QStringLiteral("transactTime")});
    if (RowReaders::isMissing(time))
        time = Clock::current().nowMs();
    amended.insert(QStringLiteral("updateTime"), time);
    amended.insert(QStringLiteral("time"), time);
    if (futures) {
        double baseQuantity = RowReaders::toDouble(replyRow.value(QStringLiteral("origQty")));
        if (!(baseQuantity > 0))
            baseQuantity = RowReaders::toDouble(row.value(QStringLiteral("baseQty")));
        if (!(baseQuantity > 0))
            baseQuantity = quantity;
        amended.insert(QStringLiteral("baseQty"), baseQuantity);
        amended.insert(QStringLiteral("qty"), baseQuantity * newPrice); // a futures row's "qty" is its quote value
    } else {
        const QVariant origQty = replyRow.value(QStringLiteral("origQty"));
        amended.insert(QStringLiteral("qty"),
                       RowReaders::isMissing(origQty) ? row.value(QStringLiteral("qty")) : origQty);
    }
    return amended;
}
