#include "exchanges/okx/modify/okx_trade_line_modify.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/optimistic_open_order_tp_sl.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "exchanges/okx/modify/okx_trade_line_modify_connector.h"
#include "exchanges/okx/modify/okx_trade_line_modify_rows.h"
#include "exchanges/okx/modify/okx_trade_line_modify_spot.h"
#include "exchanges/okx/orders/okx_trade_socket.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>

#include <variant>

using namespace OkxTradeLineRows;

namespace {

const QString kOkx = QStringLiteral("OKX");

QString number(std::optional<double> value)
{
    return value ? QString::number(*value, 'g', 17) : QStringLiteral("null");
}

QString platformOf(const QVariantMap &account)
{
    return RowReaders::trimmed(account.value(QStringLiteral("platform")));
}

QString tpSlFailedText()
{
    return i18n(QStringLiteral("platform_modify_take_profit_stop_loss_failed"), {{QStringLiteral("platform"), kOkx}});
}

// The account map handed to the connector, carrying the key its sockets are filed under.
QVariantMap connectorAccount(QVariantMap account, const QString &accountKey)
{
    account.insert(QStringLiteral("accountKey"), accountKey);
    return account;
}

// The leg the drag moved as (take profit, stop loss).
std::pair<std::optional<double>, std::optional<double>> split(const TradeLineTpSlChange &change)
{
    return change.takeProfit ? std::pair{std::optional<double>(change.newPrice), std::optional<double>()}
                             : std::pair{std::optional<double>(), std::optional<double>(change.newPrice)};
}

void scheduleRefreshIfUnknown(OrderService &service, const QString &accountKey, const OrderResult &result)
{
    if (result.isOutcomeUnknown())
        service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
}

// ---- Fast price amend ----

bool isAmendAccepted(const QVariantMap &reply)
{
    const QVariant success = reply.value(QStringLiteral("success"));
    return success.typeId() == QMetaType::Bool && success.toBool();
}

const char *const kPriceKeys[] = {"price", "orderPrice", "orderPx", "ordPx", "px"};

TradeLineFastPathResult finishFastAmend(OrderService &service, const TradeLineLimitModifyContext &context,
                                        const QVariantMap &reply)
{
    const bool futures = context.isFutures;
    const QString scope = futures ? QStringLiteral("okx-ws") : QStringLiteral("okx-spot-ws");
    if (isAmendAccepted(reply)) {
        service.cueBook().rememberRecentAmendedOpenOrderPrice(context.accountKey, context.row, context.newPrice);
        QVariantMap local = context.row;
        for (const char *key : kPriceKeys)
            local.insert(QLatin1String(key), context.newPrice);
        // Stamps the account's open-order stream time, then merges the row in.
        service.wsUpsertOrderByAccount(futures ? OrderListKind::futuresOpenOrders : OrderListKind::spotOpenOrders,
                                       context.accountKey, local);
        const Identity ids = Identity::of(context.row);
        debugPrint(QStringLiteral("[TradeLine][modify][%1-success] accountKey=%2 symbol=%3 localPrice=%4 orderId=%5 "
                                  "clientOrderId=%6")
                       .arg(scope, context.accountKey, context.symbol, number(context.newPrice), ids.orderId,
                            ids.clientOrderId));
        QString requestId = replyText(reply, {"requestId", "id"});
        if (requestId.isEmpty())
            requestId = futures ? QStringLiteral("okx-amend-order") : QStringLiteral("okx-spot-amend-order");
        return TradeLineFastPathResult::taken(OrderResult::ok(context.platform, reply, requestId));
    }
    if (OkxTradeLineModify::shouldFallbackAfterFastAmendFailure(reply)) {
        debugPrint((futures ? QStringLiteral("[OKX][WS][amend-limit][fallback] resp=")
                            : QStringLiteral("[OKX][Spot][WS][amend-limit][fallback] resp="))
                   + CompactJson::text(reply));
        return TradeLineFastPathResult::notHandled();
    }
    // OKX refused the price, or the amend may have been applied: the order
    // stays as the exchange has it and the lists are brought back in line.
    if (futures) {
        service.refresher().scheduleFuturesOpenOrdersRefresh(context.accountKey);
    } else {
        OrderService::RefreshOptions options;
        options.includeHistory = false;
        options.bypassGlobalLimiter = true;
        runDetached(
            service.refresher().refreshOrdersForAccount(service.toOrderAccount(context.accountKey, context.account),
                                                        false, options));
    }
    return TradeLineFastPathResult::taken(
        amendFailure(reply,
                     futures ? QStringLiteral("okx-amend-order-failed") : QStringLiteral("okx-spot-amend-order-failed"),
                     i18n(QStringLiteral("modify_order_failed")), context.platform));
}

} // namespace

bool OkxTradeLineModify::shouldFallbackAfterFastAmendFailure(const QVariantMap &reply)
{
    // Decided by codes, never words: only an amend OKX never acted on goes on
    // to the cancel-and-resubmit (the frame never left, or OKX did not
    // understand the operation). A refusal, and an amend whose answer never
    // came, is final.
    if (isAmendAccepted(reply))
        return false;
    if (RowReaders::text(reply.value(QStringLiteral("code"))) == OrderResult::socketNotReadyCode())
        return true;
    return OkxTradeSocket::isNotUnderstood(reply.value(QStringLiteral("raw")));
}

QCoro::Task<TradeLineFastPathResult> OkxTradeLineModify::tryFastModify(TradeLineLimitModifyContext context)
{
    if (context.platformUpper != kOkx)
        co_return TradeLineFastPathResult::notHandled();
    OrderService &service = OrderService::to();
    OkxTradeLineConnector &connector = OkxTradeLineConnector::registered();
    const Identity ids = Identity::of(context.row);
    if (context.isFutures) {
        const QVariantMap reply = co_await connector.amendFuturesLimit(context.accountKey, ids.clientOrderId,
                                                                       ids.orderId, context.symbol, context.newPrice);
        debugPrint(QStringLiteral("[TradeLine][modify][okx-ws] resp=") + CompactJson::text(reply));
        co_return finishFastAmend(service, context, reply);
    }
    if (context.isTriggerMain) {
        const OrderResult result =
            co_await OkxSpotOpenOrderTpSl::replaceTriggerMainOrderPrice(context.accountKey, context.row, context.symbol,
                                                                        context.submitTriggerPrice);
        debugPrint(QStringLiteral("[TradeLine][modify][okx-spot-trigger-main] resp=")
                   + (result.raw ? CompactJson::text(*result.raw) : result.message.value_or(QString())));
        co_return TradeLineFastPathResult::taken(result);
    }
    if (!context.isLimitLike)
        co_return TradeLineFastPathResult::notHandled();
    const OrderAccount account = service.toOrderAccount(context.accountKey, context.account);
    QVariantMap reply;
    if (ids.attached) {
        // The legs go again at their present prices, so they stay.
        reply = co_await connector.amendSpotAttachedTpSl(account, ids.clientOrderId, context.row, ids.orderId,
                                                         positive(OrderRowPrices::inlineStopLossPrice(context.row)),
                                                         context.symbol,
                                                         positive(OrderRowPrices::inlineTakeProfitPrice(context.row)),
                                                         context.newPrice);
    } else {
        reply = co_await connector.amendSpotLimit(account, ids.clientOrderId, ids.orderId, context.newPrice,
                                                  context.symbol);
    }
    debugPrint(QStringLiteral("[TradeLine][modify][okx-spot-ws] resp=") + CompactJson::text(reply));
    co_return finishFastAmend(service, context, reply);
}

// ---- Take-profit/stop-loss ----

QCoro::Task<OrderResult> OkxTradeLineModify::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    switch (target) {
    case TradeLineTarget::futuresOpenOrder:
        co_return co_await modifyOpenOrderTpSl(std::move(change));
    case TradeLineTarget::futuresPosition:
        co_return co_await modifyPositionTpSl(std::move(change));
    case TradeLineTarget::spotOpenOrder:
        co_return co_await OkxSpotOpenOrderTpSl::modifyForTradeLine(std::move(change));
    default:
        co_return TradeLineModifyRules::unsupported(target, change.platform);
    }
}

QCoro::Task<OrderResult> OkxTradeLineModify::updateOpenOrderTpSl(QString accountKey, QVariantMap row,
                                                                 std::optional<double> stopLoss, QString symbol,
                                                                 std::optional<double> takeProfit)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (const std::optional<OrderResult> refused = refuseBeforeAmend(account, takeProfit || stopLoss))
        co_return *refused;
    const QString platform = platformOf(*account);
    const Identity ids = Identity::of(row);
    if (!ids.hasNormal() && !ids.hasAlgo())
        co_return OrderResult::fail(i18n(QStringLiteral("missing_order_identifier")), platform,
                                    QStringLiteral("okx-open-order-tpsl-missing-identity"), row);
    if (ids.hasNormal() && !ids.attached && !ids.hasAlgo())
        co_return OrderResult::fail(i18n(QStringLiteral("okx_spot_missing_attach_algo_context")), platform,
                                    QStringLiteral("okx-open-order-tpsl-missing-attach-context"), row);

    OkxTradeLineConnector &connector = OkxTradeLineConnector::registered();
    QVariantMap reply;
    if (ids.hasNormal() && ids.attached) {
        // Both legs go: the one left alone at its present price.
        const std::optional<double> sendTakeProfit = takeProfit ? takeProfit
                                                                : positive(OrderRowPrices::inlineTakeProfitPrice(row));
        const std::optional<double> sendStopLoss = stopLoss ? stopLoss
                                                            : positive(OrderRowPrices::inlineStopLossPrice(row));
        reply = co_await connector.amendSpotAttachedTpSl(service.toOrderAccount(accountKey, *account),
                                                         ids.clientOrderIdArg(), row, ids.orderIdArg(), sendStopLoss,
                                                         symbol, sendTakeProfit, std::nullopt);
    } else {
        reply = co_await connector.amendFuturesAlgoOrder(connectorAccount(*account, accountKey), ids.algoIdArg(),
                                                         ids.clientAlgoIdArg(), stopLoss, symbol, takeProfit);
    }
    if (!replySucceeded(reply)) {
        const OrderResult failure = amendFailure(reply, QStringLiteral("okx-open-order-tpsl-amend-failed"),
                                                 tpSlFailedText(), platform);
        scheduleRefreshIfUnknown(service, accountKey, failure);
        co_return failure;
    }
    applyFuturesOpenOrderTpSl(service, accountKey, row, takeProfit, stopLoss);
    service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
    QString requestId = replyText(reply, {"requestId", "orderId", "algoId"});
    co_return OrderResult::ok(platform, reply,
                              requestId.isEmpty() ? QStringLiteral("okx-open-order-tpsl-amend") : requestId);
}

QCoro::Task<OrderResult> OkxTradeLineModify::amendFuturesAlgoOrder(QString accountKey, std::optional<QString> algoId,
                                                                   std::optional<QString> clientAlgoId,
                                                                   std::optional<double> stopLoss, QString symbol,
                                                                   std::optional<double> takeProfit)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (const std::optional<OrderResult> refused = refuseBeforeAmend(account, takeProfit || stopLoss))
        co_return *refused;
    const QString platform = platformOf(*account);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][okx-amend-algo][request] accountKey=%1 symbol=%2 algoId=%3 "
                              "clientAlgoId=%4 takeProfitPrice=%5 stopLossPrice=%6 triggerPriceType=last")
                   .arg(accountKey, symbol, algoId.value_or(QString()), clientAlgoId.value_or(QString()),
                        number(takeProfit), number(stopLoss)));
    const QVariantMap reply =
        co_await OkxTradeLineConnector::registered().amendFuturesAlgoOrder(connectorAccount(*account, accountKey),
                                                                           algoId, clientAlgoId, stopLoss, symbol,
                                                                           takeProfit);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][okx-amend-algo][response] accountKey=%1 symbol=%2 resp=%3")
                   .arg(accountKey, symbol, CompactJson::text(reply)));
    if (!replySucceeded(reply)) {
        const OrderResult failure = amendFailure(reply, QStringLiteral("amend-failed"), tpSlFailedText(), platform);
        scheduleRefreshIfUnknown(service, accountKey, failure);
        co_return failure;
    }
    runDetached(service.refresher().refreshRecordsAfterAction(service.toOrderAccount(accountKey, *account),
                                                              OrderMarketType::futures));
    service.refresher().scheduleFuturesOpenOrdersRefresh(accountKey);
    co_return OrderResult::ok(platform, reply, replyText(reply, {"algoId", "algoClOrdId"}));
}

QCoro::Task<OrderResult> OkxTradeLineModify::updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row,
                                                                     QString symbol, std::optional<double> takeProfit,
                                                                     std::optional<double> stopLoss)
{
    co_return co_await OkxSpotOpenOrderTpSl::update(std::move(accountKey), std::move(row), std::move(symbol),
                                                    takeProfit, stopLoss);
}

QCoro::Task<OrderResult> OkxTradeLineModify::modifyOpenOrderTpSl(TradeLineTpSlChange change)
{
    OrderService &service = OrderService::to();
    const QVariantMap &row = change.row;
    const Identity ids = Identity::of(row);
    const auto [takeProfit, stopLoss] = split(change);
    const QString context = QStringLiteral("accountKey=%1 symbol=%2").arg(change.accountKey, change.symbol);
    const QString leg =
        QStringLiteral("isTakeProfit=%1 newPrice=%2").arg(boolText(change.takeProfit), number(change.newPrice));
    const auto text = [&](const char *key) { return RowReaders::text(row.value(QLatin1String(key))); };
    const auto firstText = [&](const char *a, const char *b) {
        return RowReaders::text(RowReaders::firstPresent(row, {QLatin1String(a), QLatin1String(b)}));
    };
    debugPrint(
        QStringLiteral("[TradeLine][modify-tpsl][okx-open-order][branch] %1 %2 typeLabel=%3 planType=%4 orderId=%5 "
                       "clientOrderId=%6 algoId=%7 clientAlgoId=%8 hasNormalIdentity=%9 hasAlgoIdentity=%10 "
                       "hasAttachAlgoOrds=%11 tp=%12 sl=%13 tpTriggerPx=%14 tpOrdPx=%15 slTriggerPx=%16 slOrdPx=%17")
            .arg(context, leg, text("typeLabel"), text("planType"), ids.orderId, ids.clientOrderId, ids.algoId,
                 ids.clientAlgoId, boolText(ids.hasNormal()))
            .arg(boolText(ids.hasAlgo()), boolText(ids.attached), firstText("takeProfitPrice", "tp"),
                 firstText("stopLossPrice", "sl"), text("tpTriggerPx"), text("tpOrdPx"), text("slTriggerPx"),
                 text("slOrdPx")));

    if (ids.hasNormal() && ids.attached) {
        debugPrint(
            QStringLiteral("[TradeLine][modify-tpsl][okx-open-order][branch-attach] %1 orderId=%2 clientOrderId=%3 %4")
                .arg(context, ids.orderId, ids.clientOrderId, leg));
        const QVariantMap reply = co_await OkxTradeLineConnector::registered()
                                      .amendFuturesAttachedTpSl(connectorAccount(change.account, change.accountKey),
                                                                ids.clientOrderIdArg(), row, ids.orderIdArg(), stopLoss,
                                                                change.symbol, takeProfit);
        debugPrint(QStringLiteral("[TradeLine][modify-tpsl][okx-attach] resp=") + CompactJson::text(reply));
        if (!replySucceeded(reply)) {
            const OrderResult failure = amendFailure(reply, QStringLiteral("okx-amend-attach-failed"),
                                                     i18n(QStringLiteral("take_profit_loss_setting_failed")),
                                                     change.platform);
            scheduleRefreshIfUnknown(service, change.accountKey, failure);
            co_return failure;
        }
        applyFuturesOpenOrderTpSl(service, change.accountKey, row, takeProfit, stopLoss);
        const QString requestId = replyText(reply, {"requestId", "orderId"});
        co_return OrderResult::ok(change.platform, reply,
                                  requestId.isEmpty() ? QStringLiteral("okx-amend-attach-order") : requestId);
    }

    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][okx-open-order][branch-algo] %1 algoId=%2 clientAlgoId=%3 %4")
                   .arg(context, ids.algoId, ids.clientAlgoId, leg));
    const OrderResult result = co_await amendFuturesAlgoOrder(change.accountKey, ids.algoIdArg(), ids.clientAlgoIdArg(),
                                                              stopLoss, change.symbol, takeProfit);
    if (result.success)
        applyFuturesOpenOrderTpSl(service, change.accountKey, row, takeProfit, stopLoss);
    co_return result;
}

namespace {

bool isProtectiveOrConditional(const QVariantMap &row)
{
    for (const char *key : {"reduceOnly", "closePosition", "isAlgo", "isPlan"})
        if (RowReaders::flag(row, QLatin1String(key)))
            return true;
    return false;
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

// The account's OKX protective or conditional orders of the symbol that
// carry the leg, on the position's side when any does.
std::variant<QVariantMap, OrderResult> findPositionAlgoOrder(OrderService &service, const TradeLineTpSlChange &change)
{
    const QString symbolKey = change.symbol.trimmed().toUpper();
    QList<QVariantMap> candidates;
    for (const QVariantMap &row : service.futuresOpenOrders.value()) {
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) == change.accountKey
            && RowReaders::text(row.value(QStringLiteral("platform"))).toUpper() == kOkx
            && RowReaders::text(row.value(QStringLiteral("symbol"))).toUpper() == symbolKey
            && isProtectiveOrConditional(row))
            candidates << row;
    }
    const auto fail = [&](const char *key, const char *code) {
        return OrderResult::fail(i18n(QLatin1String(key)), change.platform, QLatin1String(code));
    };
    if (candidates.isEmpty())
        return fail("not_found_modifiable_tp_sl_order", "okx-position-tpsl-target-missing");
    const QString positionSide = sideKey(change.row);
    QList<QVariantMap> narrowed;
    for (const QVariantMap &row : candidates)
        if ((positionSide.isEmpty() || sideKey(row) == positionSide) && legPrice(row, change.takeProfit) > 0)
            narrowed << row;
    if (narrowed.isEmpty())
        for (const QVariantMap &row : candidates)
            if (legPrice(row, change.takeProfit) > 0)
                narrowed << row;
    if (narrowed.isEmpty())
        return fail("not_found_modifiable_tp_sl_order", "okx-position-tpsl-algo-missing");
    for (const QVariantMap &row : narrowed) {
        const QString algoId = RowReaders::trimmed(row.value(QStringLiteral("algoId")));
        const QString clientAlgoId = RowReaders::trimmed(
            RowReaders::firstPresent(row, {QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")}));
        if (!algoId.isEmpty() || !clientAlgoId.isEmpty())
            return row;
    }
    return fail("missing_order_identifier", "okx-position-tpsl-identity-missing");
}

} // namespace

QCoro::Task<OrderResult> OkxTradeLineModify::modifyPositionTpSl(TradeLineTpSlChange change)
{
    OrderService &service = OrderService::to();
    const QVariantMap &position = change.row;
    const auto [takeProfit, stopLoss] = split(change);
    const QString prefix = change.takeProfit ? QStringLiteral("tp") : QStringLiteral("sl");
    const QString ownAlgoId = RowReaders::trimmed(position.value(prefix + QStringLiteral("AlgoId")));
    const QString ownClientAlgoId = RowReaders::trimmed(position.value(prefix + QStringLiteral("ClientAlgoId")));

    QVariantMap target;
    if (!ownAlgoId.isEmpty() || !ownClientAlgoId.isEmpty()) {
        target = {{QStringLiteral("algoId"), ownAlgoId},
                  {QStringLiteral("clientAlgoId"), ownClientAlgoId},
                  {QStringLiteral("symbol"), change.symbol}};
    } else {
        const auto found = findPositionAlgoOrder(service, change);
        if (const OrderResult *failure = std::get_if<OrderResult>(&found))
            co_return *failure;
        target = std::get<QVariantMap>(found);
    }
    const Identity ids = Identity::of(target);
    const OrderResult result = co_await amendFuturesAlgoOrder(change.accountKey, ids.algoIdArg(), ids.clientAlgoIdArg(),
                                                              stopLoss, change.symbol, takeProfit);
    if (result.success) {
        service.cueBook().rememberPendingPositionTpSlCue(change.accountKey, change.takeProfit, position,
                                                         change.newPrice);
        service.optimisticallyUpdateFuturesPositionTpSl(change.accountKey, position, stopLoss, takeProfit);
        OptimisticOpenOrderTpSl::updateFutures(service, change.accountKey, target, takeProfit, stopLoss);
    }
    co_return result;
}
