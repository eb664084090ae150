#include "exchanges/binance/orders/binance_futures_adapter.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/change_settlement.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/orders/binance_spot_cancels.h"
#include "exchanges/binance/orders/binance_ws_replies.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <QJsonDocument>

namespace {

const QString kFuturesBaseKey = QStringLiteral("futures_usdt_http");

QString serviceMismatch(const QString &platform)
{
    return i18n(QStringLiteral("platform_service_type_mismatch"), {{QStringLiteral("platform"), platform}});
}

std::optional<QString> presentId(const QString &id)
{
    return id.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(id.trimmed());
}

} // namespace

QCoro::Task<OrderWsExchange> BinanceFuturesAdapter::sendSignedSocketCall(OrderAccount account, SignedSocketCall call)
{
    const QString key = socketKeyOf(account);
    const QString url = resolveWsUrl(OrderMarketType::futures);
    for (int attempt = 0;; ++attempt) {
        try {
            auto syncing = BinanceTimeSync::ensureSynchronized(kFuturesBaseKey, attempt > 0);
            co_await std::move(syncing);
        } catch (...) {
            co_return OrderWsExchange{OrderWsExchange::Outcome::buildFailed,
                                      {},
                                      UnhandledErrors::describe(std::current_exception())};
        }
        auto build = [&account, &call]() {
            QVariantMap params = call.params;
            params.insert(QStringLiteral("apiKey"), account.apiKey.reveal());
            params.insert(QStringLiteral("timestamp"), BinanceTimeSync::currentTimestampMsCached(kFuturesBaseKey));
            params.insert(QStringLiteral("recvWindow"), 60000);
            return QVariantMap{{QStringLiteral("id"), call.requestId},
                               {QStringLiteral("method"), call.method},
                               {QStringLiteral("params"), BinanceSigning::signWsParams(params, account.apiSecret)}};
        };
        auto exchanging = exchangeOverSocket(key, url, call.requestId, build);
        const OrderWsExchange exchange = co_await std::move(exchanging);
        const bool rejectedForTime = exchange.outcome == OrderWsExchange::Outcome::replied && !isSuccess(exchange.reply)
                                     && BinanceTimeSync::isTimestampError(exchange.reply);
        if (attempt > 0 || !rejectedForTime)
            co_return exchange;
        BinanceTimeSync::recordTimestampError(kFuturesBaseKey, exchange.reply);
        debugPrint(QStringLiteral("[Binance][Futures][WS][%1][retry-sync-time] requestId=%2%3%4")
                       .arg(call.logTag, call.requestId, call.logSubject, CompactJson::textOrPlain(exchange.reply)));
    }
}

QCoro::Task<OrderResult> BinanceFuturesAdapter::cancelFuturesOrder(OrderAccount account, CancelTarget target)
{
    using Outcome = OrderWsExchange::Outcome;
    const QString requestId = buildRequestId();
    const QString symbol = target.symbol.trimmed().toUpper();
    const QString orderId = target.orderId.value_or(QString()).trimmed();
    const QString clientOrderId = target.clientOrderId.value_or(QString()).trimmed();
    const QString algoId = target.algoId.value_or(QString()).trimmed();
    const QString clientAlgoId = target.clientAlgoId.value_or(QString()).trimmed();
    const bool algo = !algoId.isEmpty() || !clientAlgoId.isEmpty();

    if (!algo && symbol.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("cancel_missing_symbol")), platform(), requestId);
    if (!algo && orderId.isEmpty() && clientOrderId.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("cancel_missing_order_id")), platform(), requestId);
    if (resolveWsUrl(OrderMarketType::futures).trimmed().isEmpty())
        co_return socketNotReadyResult(true, OrderMarketType::futures);

    QVariantMap params;
    if (algo) {
        if (!algoId.isEmpty())
            params.insert(QStringLiteral("algoId"), algoId);
        if (!clientAlgoId.isEmpty())
            params.insert(QStringLiteral("clientAlgoId"), clientAlgoId);
    } else {
        params.insert(QStringLiteral("symbol"), symbol);
        if (!orderId.isEmpty())
            params.insert(QStringLiteral("orderId"), orderId);
        else
            params.insert(QStringLiteral("origClientOrderId"), clientOrderId);
    }
    SignedSocketCall call{algo ? QStringLiteral("algoOrder.cancel") : QStringLiteral("order.cancel"), params, requestId,
                          QStringLiteral("cancel"),
                          QStringLiteral(" symbol=%1 isAlgo=%2 response=").arg(symbol, boolText(algo))};
    auto sending = sendSignedSocketCall(account, call);
    const OrderWsExchange exchange = co_await std::move(sending);

    if (exchange.outcome == Outcome::timedOut)
        debugPrint(QStringLiteral("[Binance] WS 撤单响应超时: ") + exchange.error);
    else if (exchange.outcome == Outcome::lost)
        debugPrint(QStringLiteral("[Binance] WS 撤单异常: %1\n").arg(exchange.error));
    // The frame left and Binance may have cancelled: a dropped socket, no
    // answer in time, or a 5xx (Binance itself does not know).
    const std::optional<double> status = RowReaders::number(exchange.replyMap().value(QStringLiteral("status")));
    const bool serverError = exchange.outcome == Outcome::replied && !isSuccess(exchange.reply) && status
                             && *status >= 500;
    if (exchange.answerMissing() || serverError) {
        const QString reason = serverError                         ? QStringLiteral("server-error")
                               : exchange.outcome == Outcome::lost ? QStringLiteral("connection-lost")
                                                                   : QStringLiteral("timeout");
        co_return OrderResult::fail(i18n(QStringLiteral("cancel_sent_confirming")), platform(),
                                    OrderResult::outcomeUnknownCode(),
                                    QVariantMap{{QStringLiteral("requestId"), requestId},
                                                {QStringLiteral("reason"), reason}});
    }
    co_return signedCallResult(exchange, requestId);
}

QCoro::Task<QVariantMap> BinanceFuturesAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                     TradePlatformService &service)
{
    BinanceService *binance = dynamic_cast<BinanceService *>(&service);
    if (!binance) {
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), serviceMismatch(platform())}};
    }
    const QString symbol = RowReaders::text(row.value(QStringLiteral("symbol")));
    const QString orderId = RowReaders::text(row.value(QStringLiteral("orderId")));
    const QString clientOrderId = RowReaders::text(row.value(QStringLiteral("clientOrderId")));
    const QString algoId = RowReaders::text(row.value(QStringLiteral("algoId")));
    const QString clientAlgoId = RowReaders::text(row.value(QStringLiteral("clientAlgoId")));
    const bool algo = RowReaders::flag(row, QStringLiteral("isAlgo")) || !algoId.trimmed().isEmpty()
                      || !clientAlgoId.trimmed().isEmpty();

    CancelTarget target;
    target.symbol = symbol;
    target.orderId = presentId(orderId);
    if (!target.orderId)
        target.clientOrderId = presentId(clientOrderId);
    if (algo) {
        target.algoId = presentId(algoId);
        if (!target.algoId)
            target.clientAlgoId = presentId(clientAlgoId);
    }
    auto cancelling = cancelFuturesOrder(account, target);
    const OrderResult result = co_await std::move(cancelling);
    if (result.isOutcomeUnknown()) {
        auto settling = settleUnknownCancel(account, target, algo, *binance, result);
        co_return co_await std::move(settling);
    }
    const bool fallBack = shouldFallbackBinanceFuturesCancel(result);
    debugPrint(
        QStringLiteral("[Binance][Futures][WS][cancel][%1] orderId=%2 clientOrderId=%3 algoId=%4 clientAlgoId=%5 "
                       "isAlgo=%6 requestId=%7 success=%8 fallbackToRest=%9 message=%10")
            .arg(symbol, orderId, clientOrderId, algoId, clientAlgoId, boolText(algo),
                 result.requestId.value_or(QString()), boolText(result.success), boolText(fallBack))
            .arg(result.message.value_or(QString())));
    if (!fallBack)
        co_return convertOrderResultToCancelMap(result);

    CancelTarget context{presentId(algoId), presentId(clientAlgoId), presentId(clientOrderId), presentId(orderId),
                         symbol};
    auto rest = cancelByRest(account, context, algo, *binance);
    co_return co_await std::move(rest);
}

QCoro::Task<QVariantMap> BinanceFuturesAdapter::cancelByRest(OrderAccount account, CancelTarget target, bool algo,
                                                             BinanceService &service)
{
    QVariantMap reply;
    if (algo) {
        auto cancelling = service.cancelFuturesAlgoOrder(target.algoId, account.apiKey, account.apiSecret,
                                                         target.clientAlgoId, target.symbol);
        reply = co_await std::move(cancelling);
    } else {
        auto cancelling = service.cancelFuturesOrder(account.apiKey, account.apiSecret, target.symbol, target.orderId,
                                                     target.orderId ? std::nullopt : target.clientOrderId);
        reply = co_await std::move(cancelling);
    }
    if (RowReaders::flag(reply, QStringLiteral("outcomeUnknown"))) {
        // The REST cancel left and may have acted: read, never sent again.
        const OrderResult unknown = OrderResult::fail(i18n(QStringLiteral("cancel_sent_confirming")), platform(),
                                                      OrderResult::outcomeUnknownCode(),
                                                      QVariantMap{{QStringLiteral("requestId"), QString()},
                                                                  {QStringLiteral("reason"),
                                                                   reply.value(QStringLiteral("reason"))}});
        auto settling = settleUnknownCancel(account, target, algo, service, unknown);
        co_return co_await std::move(settling);
    }
    co_return BinanceSpotCancels::cancelResult(std::move(reply));
}

QCoro::Task<QVariantMap> BinanceFuturesAdapter::settleUnknownCancel(OrderAccount account, CancelTarget target,
                                                                    bool conditional, BinanceService &service,
                                                                    OrderResult unknown)
{
    QVariantMap order;
    try {
        auto reading = conditional ? service.queryFuturesOrder(account.apiKey, account.apiSecret, target.symbol,
                                                               target.algoId, target.clientAlgoId, true)
                                   : service.queryFuturesOrder(account.apiKey, account.apiSecret, target.symbol,
                                                               target.orderId, target.clientOrderId, false);
        order = co_await std::move(reading);
    } catch (...) {
        order.clear();
    }
    const QString state = RowReaders::trimmed(
                              RowReaders::firstPresent(order, {QStringLiteral("algoStatus"), QStringLiteral("status")}))
                              .toUpper();
    debugPrint(QStringLiteral("[Binance][Futures][cancel][outcome-unknown] requestId=%1 reason=%2 state=%3")
                   .arg(unknown.raw->value(QStringLiteral("requestId")).toString(),
                        unknown.raw->value(QStringLiteral("reason")).toString(),
                        state.isEmpty() ? QStringLiteral("?") : state));
    CancelSettlement::Read read;
    if (RowReaders::number(order.value(QStringLiteral("code"))).value_or(0) >= 0)
        read.order = order;
    read.state = state;
    read.cancelled = BinanceSpotCancels::isCancelledStatus(state);
    co_return CancelSettlement::fromRead(read, unknown.raw->value(QStringLiteral("requestId")).toString(),
                                         unknown.raw->value(QStringLiteral("reason")).toString());
}

bool BinanceFuturesAdapter::shouldFallbackBinanceFuturesCancel(const OrderResult &result)
{
    // Only a cancel Binance provably never acted on may go over REST: the
    // socket had no address or no stream (told by its result code, not its
    // words), or it does not offer the operation (-1020). Any other answer of
    // Binance's is final.
    if (result.success)
        return false;
    return result.isSocketNotReady() || (result.raw && BinanceWsReplies::isUnsupportedOperation(*result.raw));
}

QVariantMap BinanceFuturesAdapter::convertOrderResultToCancelMap(const OrderResult &result)
{
    QVariantMap map{{QStringLiteral("success"), result.success},
                    {QStringLiteral("message"), result.message.value_or(QString())},
                    {QStringLiteral("requestId"), result.requestId.value_or(QString())}};
    if (result.raw)
        map.insert(*result.raw);
    return map;
}

QCoro::Task<OrderResult> BinanceFuturesAdapter::modifyFuturesLimitOrderByWs(OrderAccount account, LimitChange change)
{
    using Outcome = OrderWsExchange::Outcome;
    const QString requestId = buildRequestId();
    const QString symbol = change.symbol.trimmed().toUpper();
    const QString positionSide = change.positionSide.trimmed().toUpper();
    const QString orderId = change.orderId.trimmed();
    const QString clientOrderId = change.clientOrderId.trimmed();

    if (symbol.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("amend_missing_symbol")), platform(), requestId);
    if (orderId.isEmpty() && clientOrderId.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("amend_missing_order_id")), platform(), requestId);
    if (resolveWsUrl(OrderMarketType::futures).trimmed().isEmpty())
        co_return socketNotReadyResult(true, OrderMarketType::futures);

    const std::optional<BinanceSymbolMeta> meta = m_precision.symbolMeta(symbol);
    const double quantity = BinancePrecision::quantizeQuantity(meta, OrderTypeKind::limit, change.quantity);
    const double price = BinancePrecision::quantizePrice(meta, change.price);
    if (!(quantity > 0) || !(price > 0))
        co_return OrderResult::fail(i18n(QStringLiteral("platform_amend_invalid_params"),
                                         {{QStringLiteral("platform"), platform()}}),
                                    platform(), requestId);

    QVariantMap params{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("side"), change.side == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("origType"), QStringLiteral("LIMIT")},
        {QStringLiteral("price"), BinancePrecision::fmtNum(price)},
        {QStringLiteral("quantity"), BinancePrecision::fmtNum(quantity)},
    };
    if (!orderId.isEmpty())
        params.insert(QStringLiteral("orderId"), orderId);
    else
        params.insert(QStringLiteral("origClientOrderId"), clientOrderId);
    if (!positionSide.isEmpty())
        params.insert(QStringLiteral("positionSide"), positionSide);

    const QString key = socketKeyOf(account);
    debugPrint(QStringLiteral("[Binance][Futures][WS][order.modify][send][%1] requestId=%2 params=%3")
                   .arg(key, requestId, CompactJson::textOrPlain(params)));
    SignedSocketCall call{QStringLiteral("order.modify"), params, requestId, QStringLiteral("order.modify"),
                          QStringLiteral(" symbol=%1 resp=").arg(symbol)};
    auto sending = sendSignedSocketCall(account, call);
    const OrderWsExchange exchange = co_await std::move(sending);

    if (exchange.outcome == Outcome::replied) {
        debugPrint(QStringLiteral("[Binance][Futures][WS][order.modify][resp][%1] requestId=%2 resp=%3")
                       .arg(key, requestId, CompactJson::textOrPlain(exchange.reply)));
    } else if (exchange.outcome == Outcome::timedOut) {
        debugPrint(QStringLiteral("[Binance][Futures][WS][order.modify][timeout] ") + exchange.error);
    } else if (exchange.outcome == Outcome::lost) {
        debugPrint(QStringLiteral("[Binance][Futures][WS][order.modify][error] %1\n").arg(exchange.error));
    }
    // The frame left and the order may have moved: it is read, never modified again.
    const std::optional<double> status = RowReaders::number(exchange.replyMap().value(QStringLiteral("status")));
    const bool serverError = exchange.outcome == Outcome::replied && !isSuccess(exchange.reply) && status
                             && *status >= 500;
    if (exchange.answerMissing() || serverError) {
        const QString reason = serverError                         ? QStringLiteral("server-error")
                               : exchange.outcome == Outcome::lost ? QStringLiteral("connection-lost")
                                                                   : QStringLiteral("timeout");
        auto settling = settleUnknownChange(account, {symbol, orderId, clientOrderId, price, requestId, reason});
        co_return co_await std::move(settling);
    }
    co_return signedCallResult(exchange, requestId);
}

QCoro::Task<OrderResult> BinanceFuturesAdapter::settleUnknownChange(OrderAccount account, UnknownChange change)
{
    QVariantMap order;
    if (BinanceService *service = ServiceLocator::instance().find<BinanceService>()) {
        try {
            auto reading = service->queryFuturesOrder(account.apiKey, account.apiSecret, change.symbol,
                                                      presentId(change.orderId), presentId(change.clientOrderId),
                                                      false);
            order = co_await std::move(reading);
        } catch (...) {
            order.clear();
        }
    }
    const QString state = RowReaders::trimmed(order.value(QStringLiteral("status"))).toUpper();
    debugPrint(QStringLiteral("[Binance][Futures][order.modify][outcome-unknown] requestId=%1 reason=%2 state=%3")
                   .arg(change.requestId, change.reason, state.isEmpty() ? QStringLiteral("?") : state));
    ChangeSettlement::Read read;
    if (RowReaders::number(order.value(QStringLiteral("code"))).value_or(0) >= 0)
        read.order = order;
    read.state = state;
    read.open = state == QLatin1String("NEW") || state == QLatin1String("PARTIALLY_FILLED");
    read.price = RowReaders::number(order.value(QStringLiteral("price")));
    co_return ChangeSettlement::fromRead(platform(), read, change.price, change.requestId, change.reason);
}

OrderResult BinanceFuturesAdapter::signedCallResult(const OrderWsExchange &exchange, const QString &requestId) const
{
    using Outcome = OrderWsExchange::Outcome;
    switch (exchange.outcome) {
    case Outcome::replied:
        if (isSuccess(exchange.reply))
            return OrderResult::ok(platform(), exchange.replyMap(), requestId);
        return OrderResult::fail(extractMessage(exchange.reply), platform(), requestId, exchange.replyMap());
    case Outcome::timedOut:
    case Outcome::lost:
        return OrderResult::fail(i18n(QStringLiteral("order_response_timeout_seconds"),
                                      {{QStringLiteral("seconds"), QStringLiteral("8")}}),
                                 platform(), OrderResult::outcomeUnknownCode(),
                                 QVariantMap{{QStringLiteral("requestId"), requestId}});
    case Outcome::notConfigured:
        return socketNotReadyResult(true, OrderMarketType::futures);
    case Outcome::notSent:
        return socketNotReadyResult(false, OrderMarketType::futures);
    case Outcome::buildFailed:
    case Outcome::held:
        break;
    }
    return OrderResult::fail(exchange.error, platform(), requestId);
}
