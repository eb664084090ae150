#include "exchanges/binance/orders/binance_futures_adapter.h"

#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/orders/binance_rest_order_post.h"
#include "exchanges/binance/orders/binance_ws_replies.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/random_source.h"

#include <QJsonDocument>

#include <cmath>

namespace {

const QString kFuturesBaseKey = QStringLiteral("futures_usdt_http");

bool isConditional(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::marketStopLoss || request.type() == OrderTypeKind::limitStopLoss;
}

QString typeText(OrderTypeKind type)
{
    switch (type) {
    case OrderTypeKind::market:
        return QStringLiteral("MARKET");
    case OrderTypeKind::limit:
        return QStringLiteral("LIMIT");
    case OrderTypeKind::marketStopLoss:
        return QStringLiteral("STOP_MARKET");
    case OrderTypeKind::limitStopLoss:
        return QStringLiteral("STOP");
    }
    return QStringLiteral("MARKET");
}

bool isBlank(const QVariant &value)
{
    return RowReaders::isMissing(value) || RowReaders::text(value).trimmed().isEmpty();
}

// A boolean, a non-zero number, or the text true or 1 (any case, trimmed).
bool isTrueFlag(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (const std::optional<double> number = RowReaders::number(value); number && value.typeId() != QMetaType::QString)
        return *number != 0;
    const QString text = RowReaders::text(value).trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

// Whole numbers travel as integers, so their text never turns into an exponent.
QVariant numberParam(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15)
        return QVariant(static_cast<qint64>(value));
    return QVariant(value);
}

// A client order id for an order that has none: the id under which an
// unanswered order is looked up. Binance takes [.A-Z:/a-z0-9_-]{1,36}.
OrderRequest withClientOrderId(const OrderRequest &request)
{
    if (!request.clientOrderId().value_or(QString()).trimmed().isEmpty())
        return request;
    const quint64 random = RandomSource::current().next64() & 0xFFFFFFFFULL;
    OrderRequest::Changes changes;
    changes.clientOrderId = QStringLiteral("ombrix-%1-%2")
                                .arg(QString::number(Clock::current().nowMs(), 36))
                                .arg(random, 8, 16, QLatin1Char('0'));
    return request.copyWith(changes);
}

} // namespace

QString BinanceFuturesAdapter::defaultWsUrl() const
{
    return QStringLiteral("wss://ws-fapi.binance.com/ws-fapi/v1");
}

QString BinanceFuturesAdapter::socketKeyOf(const OrderAccount &account) const
{
    return buildConnectionKey(account, OrderMarketType::futures);
}

QVariantMap BinanceFuturesAdapter::buildBaseParams(const OrderAccount &account,
                                                   const std::optional<BinanceSymbolMeta> &meta,
                                                   const OrderRequest &request, bool conditional) const
{
    const double quantity = BinancePrecision::quantizeQuantity(meta, request.type(), request.quantity());
    if (!(quantity > 0))
        throw AppError(i18n(QStringLiteral("order_quantity_below_min_precision")));

    QVariantMap params{
        {QStringLiteral("apiKey"), account.apiKey.reveal()},
        {QStringLiteral("symbol"), request.symbol()},
        {QStringLiteral("side"), request.side() == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("type"), typeText(request.type())},
        {QStringLiteral("quantity"), BinancePrecision::fmtNum(quantity)},
        {QStringLiteral("timestamp"), BinanceTimeSync::currentTimestampMsCached(kFuturesBaseKey)},
        {QStringLiteral("recvWindow"), 60000},
    };
    const bool limitPriced = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
    if (limitPriced) {
        params.insert(QStringLiteral("price"),
                      BinancePrecision::fmtNum(BinancePrecision::quantizePrice(meta, request.price())));
        const QString timeInForce = request.timeInForce().value_or(QString()).trimmed();
        params.insert(QStringLiteral("timeInForce"), timeInForce.isEmpty() ? QStringLiteral("GTC") : timeInForce);
    }
    if (conditional) {
        params.insert(QStringLiteral("stopPrice"),
                      BinancePrecision::fmtNum(BinancePrecision::quantizePrice(meta, request.triggerPrice())));
    }
    // Only true is sent: absent and false mean the same, and Binance refuses
    // the key in hedge mode.
    if (request.isReduceOnly())
        params.insert(QStringLiteral("reduceOnly"), true);
    const QString clientOrderId = request.clientOrderId().value_or(QString()).trimmed();
    if (!clientOrderId.isEmpty())
        params.insert(QStringLiteral("newClientOrderId"), clientOrderId);
    if (!request.extra().isEmpty())
        applySupportedExtraParams(params, request, conditional);

    if (!conditional) {
        const auto firstNumber = [&request](const char *first, const char *second) {
            const QVariant value = RowReaders::firstPresent(request.extra(),
                                                            {QLatin1String(first), QLatin1String(second)});
            return BinancePrecision::toDouble(value);
        };
        const double takeProfit = BinancePrecision::quantizePrice(meta,
                                                                  firstNumber("tp_trigger_price", "tpTriggerPrice"));
        const double stopLoss = BinancePrecision::quantizePrice(meta,
                                                                firstNumber("sl_trigger_price", "slTriggerPrice"));
        if (takeProfit > 0)
            params.insert(QStringLiteral("takeProfit"), BinancePrecision::fmtNum(takeProfit));
        if (stopLoss > 0)
            params.insert(QStringLiteral("stopLoss"), BinancePrecision::fmtNum(stopLoss));
    }
    if (params.contains(QStringLiteral("positionSide")) && isBlank(params.value(QStringLiteral("positionSide"))))
        params.remove(QStringLiteral("positionSide"));
    return params;
}

void BinanceFuturesAdapter::applySupportedExtraParams(QVariantMap &params, const OrderRequest &request,
                                                      bool conditional)
{
    const QVariantMap &extra = request.extra();
    const auto copyText = [&](const char *key) {
        const QString text = RowReaders::text(extra.value(QLatin1String(key))).trimmed();
        if (!text.isEmpty())
            params.insert(QLatin1String(key), text);
    };
    for (const char *key : {"positionSide", "workingType", "newOrderRespType", "priceMatch", "selfTradePreventionMode"})
        copyText(key);
    for (const char *key : {"priceProtect", "closePosition"}) {
        const QVariant value = extra.value(QLatin1String(key));
        if (value.typeId() == QMetaType::Bool)
            params.insert(QLatin1String(key), value.toBool());
    }
    for (const char *key : {"goodTillDate", "activationPrice", "callbackRate"}) {
        if (const std::optional<double> number = BinancePrecision::toDouble(extra.value(QLatin1String(key))))
            params.insert(QLatin1String(key), numberParam(*number));
    }
    if (conditional) {
        copyText("algoOrderType");
        copyText("clientAlgoId");
    }
}

void BinanceFuturesAdapter::convertToAlgoConditionalParams(QVariantMap &params, const OrderRequest &request)
{
    params.insert(QStringLiteral("algoType"), QStringLiteral("CONDITIONAL"));
    if (params.contains(QStringLiteral("stopPrice")))
        params.insert(QStringLiteral("triggerPrice"), params.take(QStringLiteral("stopPrice")));
    if (!isBlank(params.value(QStringLiteral("algoOrderType"))))
        params.insert(QStringLiteral("type"), RowReaders::trimmed(params.take(QStringLiteral("algoOrderType"))));
    if (!isBlank(params.value(QStringLiteral("newClientOrderId")))
        && isBlank(params.value(QStringLiteral("clientAlgoId"))))
        params.insert(QStringLiteral("clientAlgoId"),
                      RowReaders::trimmed(params.take(QStringLiteral("newClientOrderId"))));
    const QString priceType = RowReaders::text(request.extra().value(QStringLiteral("triggerPriceType"))).toLower();
    if (priceType == QLatin1String("mark"))
        params.insert(QStringLiteral("workingType"), QStringLiteral("MARK_PRICE"));
    else if (priceType == QLatin1String("latest"))
        params.insert(QStringLiteral("workingType"), QStringLiteral("CONTRACT_PRICE"));
    normalizeAlgoConditionalParamsByDocs(params);
    const QString type = RowReaders::upper(params.value(QStringLiteral("type")));
    const bool marketTrigger = type == QLatin1String("STOP_MARKET") || type == QLatin1String("TAKE_PROFIT_MARKET");
    if (marketTrigger && isTrueFlag(params.value(QStringLiteral("closePosition")))) {
        params.remove(QStringLiteral("quantity"));
        params.remove(QStringLiteral("reduceOnly"));
    }
}

void BinanceFuturesAdapter::normalizeAlgoConditionalParamsByDocs(QVariantMap &params)
{
    const QString type = RowReaders::upper(params.value(QStringLiteral("type")));
    if (type == QLatin1String("STOP_MARKET") || type == QLatin1String("TAKE_PROFIT_MARKET")) {
        params.remove(QStringLiteral("price"));
        params.remove(QStringLiteral("timeInForce"));
    } else if (type == QLatin1String("STOP") || type == QLatin1String("TAKE_PROFIT")) {
        if (!isBlank(params.value(QStringLiteral("priceMatch"))))
            params.remove(QStringLiteral("price"));
        if (isBlank(params.value(QStringLiteral("timeInForce"))))
            params.insert(QStringLiteral("timeInForce"), QStringLiteral("GTC"));
        params.remove(QStringLiteral("priceProtect"));
    }
}

QVariantMap BinanceFuturesAdapter::buildOrderPayload(const OrderAccount &account, const OrderRequest &request,
                                                     const QString &requestId)
{
    const bool conditional = isConditional(request);
    const std::optional<BinanceSymbolMeta> meta = m_precision.symbolMeta(request.symbol(), request.extra());
    QVariantMap params = buildBaseParams(account, meta, request, conditional);
    if (conditional)
        convertToAlgoConditionalParams(params, request);
    return {
        {QStringLiteral("id"), requestId},
        {QStringLiteral("method"), conditional ? QStringLiteral("algoOrder.place") : QStringLiteral("order.place")},
        {QStringLiteral("params"), BinanceSigning::signWsParams(std::move(params), account.apiSecret)},
    };
}

bool BinanceFuturesAdapter::isSuccess(const QVariant &reply) const
{
    return BinanceWsReplies::isSuccess(reply);
}

std::optional<QString> BinanceFuturesAdapter::extractResponseId(const QVariant &reply) const
{
    return BinanceWsReplies::responseId(reply);
}

QString BinanceFuturesAdapter::extractMessage(const QVariant &reply) const
{
    if (const std::optional<QString> paused = pauseRefusalOf(reply))
        return *paused;
    return BinanceWsReplies::message(reply).value_or(OrderWsAdapterBase::extractMessage(reply));
}

std::optional<OrderSocketPause> BinanceFuturesAdapter::pauseAskedBy(const QVariant &reply) const
{
    return BinanceWsReplies::pauseAsked(reply);
}

QCoro::Task<std::optional<QString>> BinanceFuturesAdapter::warmupConnection(OrderAccount account, OrderMarketType)
{
    const QString key = socketKeyOf(account);
    const QString url = resolveWsUrl(OrderMarketType::futures);
    if (url.trimmed().isEmpty())
        co_return key;
    try {
        auto connecting = WebSocketService::to().connect(key, url, orderSocketOptions());
        co_await std::move(connecting);
        debugPrint(QStringLiteral("[BinanceFuturesAdapter] trade WS 已连接: ") + key);
    } catch (...) {
        debugPrint(QStringLiteral("[BinanceFuturesAdapter] 预连接失败: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return key;
}

QCoro::Task<OrderResult> BinanceFuturesAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    using Outcome = OrderWsExchange::Outcome;
    if (!request.isFutures()) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_adapter_only_supports_futures_request"),
                                         {{QStringLiteral("platform"), platform()}}),
                                    platform(), buildRequestId());
    }
    if (const std::optional<QString> paused = RequestPause::refusal(platform()))
        co_return OrderResult::fail(*paused, platform(), buildRequestId());
    request = withClientOrderId(request);
    auto syncing = BinanceTimeSync::ensureSynchronized(kFuturesBaseKey);
    co_await std::move(syncing);

    const QString requestId = buildRequestId();
    auto submission = submitOverSocket(account, request, requestId);
    const OrderWsExchange exchange = co_await std::move(submission);

    // Only an order Binance provably never acted on may go over REST: the frame
    // never left, or the socket does not offer the operation (-1020). Any
    // other answer is final, whatever its words: the order is not sent again.
    const bool fallBack = exchange.outcome == Outcome::notConfigured || exchange.outcome == Outcome::notSent
                          || (exchange.outcome == Outcome::replied
                              && BinanceWsReplies::isUnsupportedOperation(exchange.reply));
    if (exchange.outcome == Outcome::replied && !isSuccess(exchange.reply)) {
        BinanceTimeSync::resyncIfTimestampRefused(kFuturesBaseKey, exchange.reply);
        // A 5xx says Binance does not know whether the order went through.
        const std::optional<double> status = RowReaders::number(exchange.replyMap().value(QStringLiteral("status")));
        if (status && *status >= 500) {
            auto reconciling = reconcileUnknownOutcome(account, request, requestId, QStringLiteral("server-error"));
            co_return co_await std::move(reconciling);
        }
    }
    if (fallBack) {
        debugPrint(QStringLiteral("[Binance][Futures][WS->REST] requestId=%1 clientOrderId=%2 reason=%3")
                       .arg(requestId, request.clientOrderId().value_or(QString()),
                            exchange.outcome == Outcome::replied ? extractMessage(exchange.reply) : exchange.error));
        auto rest = submitOrderByRest(account, request, requestId);
        co_return co_await std::move(rest);
    }
    OrderResult result = submitResult(exchange, request, requestId);
    if (exchange.answerMissing()) {
        auto reconciling = reconcileUnknownOutcome(account, request, requestId,
                                                   result.raw->value(QStringLiteral("reason")).toString());
        co_return co_await std::move(reconciling);
    }
    if (exchange.outcome == Outcome::replied && !result.success && !pauseRefusalOf(exchange.reply))
        result.message = BinanceWsReplies::refusalText(exchange.reply);
    co_return result;
}

QCoro::Task<OrderResult> BinanceFuturesAdapter::submitOrderByRest(OrderAccount account, OrderRequest request,
                                                                  QString requestId)
{
    const bool conditional = isConditional(request);
    QString url;
    QMap<QString, QString> params;
    try {
        url = TradePlatform::getPlatformValue(kFuturesBaseKey, platform())
              + (conditional ? QStringLiteral("/fapi/v1/algoOrder") : QStringLiteral("/fapi/v1/order"));
        QVariantMap built = buildBaseParams(account, m_precision.symbolMeta(request.symbol(), request.extra()), request,
                                            conditional);
        if (conditional)
            convertToAlgoConditionalParams(built, request);
        built.remove(QStringLiteral("apiKey"));
        params = BinanceRestOrderPost::restParams(built);
    } catch (...) {
        co_return OrderResult::fail(UnhandledErrors::describe(std::current_exception()), platform(), requestId);
    }
    auto posting = BinanceRestOrderPost::post(url, account, params);
    const BinanceRestOrderReply reply = co_await std::move(posting);
    switch (reply.kind) {
    case BinanceRestOrderReply::Kind::answered:
        if (reply.accepted())
            co_return OrderResult::ok(platform(), reply.reply, requestId);
        BinanceTimeSync::resyncIfTimestampRefused(kFuturesBaseKey, reply.reply);
        co_return OrderResult::fail(resolveRestSubmitError(reply.reply, reply.statusCode), platform(), requestId,
                                    reply.reply);
    case BinanceRestOrderReply::Kind::refused:
        co_return OrderResult::fail(reply.text, platform(), requestId);
    case BinanceRestOrderReply::Kind::unknown:
        break;
    }
    // The order may exist.
    if (!reply.text.isEmpty())
        debugPrint(QStringLiteral("[Binance][Futures][REST] submit order error: %1\n").arg(reply.text));
    auto reconciling = reconcileUnknownOutcome(account, request, requestId, reply.reason);
    co_return co_await std::move(reconciling);
}

QCoro::Task<OrderResult> BinanceFuturesAdapter::reconcileUnknownOutcome(OrderAccount account, OrderRequest request,
                                                                        QString requestId, QString reason)
{
    const QString clientId = request.clientOrderId().value_or(QString()).trimmed();
    const bool conditional = isConditional(request);
    debugPrint(QStringLiteral("[Binance][Futures][outcome-unknown] requestId=%1 clientOrderId=%2 reason=%3 "
                              "action=query-by-client-id")
                   .arg(requestId, clientId, reason));
    QVariantMap found;
    if (BinanceService *service = ServiceLocator::instance().find<BinanceService>()) {
        try {
            auto lookup = service->queryFuturesOrderByClientId(account.apiKey, account.apiSecret, request.symbol(),
                                                               clientId, conditional);
            found = co_await std::move(lookup);
        } catch (...) {
            found.clear();
        }
    }
    if (std::optional<OrderResult> placed =
            BinanceRestOrderPost::reconciledOrder(found, {QStringLiteral("orderId"), QStringLiteral("algoId")},
                                                  platform(), requestId, clientId)) {
        debugPrint(QStringLiteral("[Binance][Futures][outcome-unknown][found] requestId=%1 clientOrderId=%2")
                       .arg(requestId, clientId));
        co_return *placed;
    }
    OrderResult unknown = outcomeUnknownResult(requestId, request, reason);
    if (!found.isEmpty())
        unknown.raw->insert(QStringLiteral("lookup"), found);
    co_return unknown;
}

bool BinanceFuturesAdapter::isRestSubmitSuccess(const QVariantMap &reply)
{
    const QString code = RowReaders::trimmed(reply.value(QStringLiteral("code")));
    return code.isEmpty() || code == QLatin1String("0");
}

QString BinanceFuturesAdapter::resolveRestSubmitError(const QVariantMap &reply, int statusCode)
{
    const QString msg = RowReaders::trimmed(
        RowReaders::firstPresent(reply, {QStringLiteral("msg"), QStringLiteral("message")}));
    const QString code = RowReaders::trimmed(reply.value(QStringLiteral("code")));
    if (!msg.isEmpty() || !code.isEmpty())
        return exchangeErrorText(QStringLiteral("Binance"), code, msg);
    return i18n(QStringLiteral("binance_order_submit_failed_http"),
                {{QStringLiteral("statusCode"), QString::number(statusCode)}});
}
