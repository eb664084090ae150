#include "exchanges/binance/orders/binance_spot_adapter.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/orders/binance_futures_adapter.h"
#include "exchanges/binance/orders/binance_rest_order_post.h"
#include "exchanges/binance/orders/binance_ws_replies.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/random_source.h"

#include <QJsonDocument>

namespace {

const QString kSpotBaseKey = QStringLiteral("spot_http");
constexpr int kMaxRestAttempts = 12;
// Set on a result whose order went out as its base quantity after Binance
// refused the quote amount's precision.
const QString kSentQuantityKey = QStringLiteral("sentQuantity");

QString sideText(OrderSide side)
{
    return side == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL");
}

bool isTriggerType(const QString &type)
{
    return type == QLatin1String("STOP_LOSS") || type == QLatin1String("TAKE_PROFIT")
           || type == QLatin1String("STOP_LOSS_LIMIT") || type == QLatin1String("TAKE_PROFIT_LIMIT");
}

double numberOr0(const QVariant &value)
{
    return BinanceSpotRules::toDouble(value).value_or(0.0);
}

// Every order carries a client id: the key an unanswered order is found by.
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

QString errorCode(const QVariantMap &error)
{
    return RowReaders::trimmed(error.value(QStringLiteral("code")));
}

// -1111: a parameter has more decimals than the symbol allows.
bool isPrecisionError(const QVariantMap &error)
{
    return errorCode(error) == QLatin1String("-1111");
}

// -1013: one of the symbol's filters refused the order; which one Binance
// says only in words, so the order's own value against the symbol's minimum
// decides whether the minimum is named.
bool isFilterFailure(const QVariantMap &error)
{
    return errorCode(error) == QLatin1String("-1013");
}

} // namespace

QString BinanceSpotAdapter::defaultWsUrl() const
{
    return QStringLiteral("wss://ws-api.binance.com:443/ws-api/v3");
}

// ---- Order type and parameters ----

QString BinanceSpotAdapter::resolveSpotStopType(const OrderRequest &request)
{
    const QString algoType = RowReaders::upper(request.extra().value(QStringLiteral("algoOrderType")));
    if (algoType.contains(QLatin1String("TAKE_PROFIT")))
        return QStringLiteral("TAKE_PROFIT");
    if (algoType.contains(QLatin1String("STOP")))
        return QStringLiteral("STOP_LOSS");
    const double trigger = request.triggerPrice().value_or(0.0);
    double reference = numberOr0(request.extra().value(QStringLiteral("liveReferencePrice")));
    if (!RowReaders::number(request.extra().value(QStringLiteral("liveReferencePrice"))))
        reference = request.referencePrice().value_or(0.0);
    if (trigger > 0 && reference > 0) {
        const bool takeProfit = request.side() == OrderSide::buy ? trigger < reference : trigger > reference;
        return takeProfit ? QStringLiteral("TAKE_PROFIT") : QStringLiteral("STOP_LOSS");
    }
    return QStringLiteral("STOP_LOSS");
}

QString BinanceSpotAdapter::resolveSpotOrderType(const OrderRequest &request)
{
    switch (request.type()) {
    case OrderTypeKind::market:
        return QStringLiteral("MARKET");
    case OrderTypeKind::limit: {
        const bool limitTrigger = !request.isFutures()
                                  && (RowReaders::flag(request.extra(), QStringLiteral("spotLimitAsTrigger"))
                                      || request.triggerPrice().value_or(0.0) > 0);
        return limitTrigger ? resolveSpotStopType(request) + QStringLiteral("_LIMIT") : QStringLiteral("LIMIT");
    }
    case OrderTypeKind::marketStopLoss:
        return resolveSpotStopType(request);
    case OrderTypeKind::limitStopLoss:
        return resolveSpotStopType(request) + QStringLiteral("_LIMIT");
    }
    return QStringLiteral("MARKET");
}

bool BinanceSpotAdapter::shouldUseSpotMarketQuoteOrderQty(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::market && request.side() == OrderSide::buy
           && RowReaders::flag(request.extra(), QStringLiteral("normalizedFromQuote"));
}

double BinanceSpotAdapter::resolveSpotMarketQuoteOrderQty(const OrderRequest &request)
{
    if (!shouldUseSpotMarketQuoteOrderQty(request))
        return 0.0;
    const double entered = numberOr0(request.extra().value(QStringLiteral("normalizedOriginalQuantity")));
    if (entered > 0)
        return entered;
    const double price = request.referencePrice()
                             ? *request.referencePrice()
                             : numberOr0(request.extra().value(QStringLiteral("normalizedReferencePrice")));
    return request.quantity() > 0 && price > 0 ? request.quantity() * price : 0.0;
}

double BinanceSpotAdapter::quoteOrderQtyOf(const std::optional<BinanceSpotSymbolMeta> &meta,
                                           const OrderRequest &request)
{
    return BinanceSpotRules::quantizeQuoteOrderQty(meta, resolveSpotMarketQuoteOrderQty(request));
}

std::optional<SentAmount> BinanceSpotAdapter::amountSent(const OrderRequest &request, const OrderResult &result)
{
    if (!shouldUseSpotMarketQuoteOrderQty(request))
        return std::nullopt;
    if (result.raw && result.raw->contains(kSentQuantityKey))
        return SentAmount{numberOr0(result.raw->value(kSentQuantityKey)), OrderQuantityUnit::base};
    const double quoteAmount = quoteOrderQtyOf(m_rules.symbolMeta(request.symbol(), request.extra()), request);
    if (!(quoteAmount > 0))
        return std::nullopt;
    return SentAmount{quoteAmount, OrderQuantityUnit::quote};
}

bool BinanceSpotAdapter::shouldUseSpotOrderListRest(const OrderRequest &request)
{
    const QString listType = RowReaders::upper(request.extra().value(QStringLiteral("binanceSpotOrderListType")));
    return !request.isFutures() && request.type() == OrderTypeKind::limit
           && (listType == QLatin1String("OTO") || listType == QLatin1String("OTOCO"));
}

QVariantMap BinanceSpotAdapter::buildBaseParams(const OrderAccount &account,
                                                const std::optional<BinanceSpotSymbolMeta> &meta,
                                                const OrderRequest &request) const
{
    const qint64 timestamp = BinanceTimeSync::currentTimestampMsCached(kSpotBaseKey);
    const QString type = resolveSpotOrderType(request);
    const double quantity = BinanceSpotRules::quantizeQuantity(meta, request.type(), request.quantity());
    QVariantMap params{
        {QStringLiteral("apiKey"), account.apiKey.reveal()},
        {QStringLiteral("symbol"), request.symbol()},
        {QStringLiteral("side"), sideText(request.side())},
        {QStringLiteral("type"), type},
        {QStringLiteral("quantity"), BinanceSpotRules::fmtNum(quantity)},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("recvWindow"), 60000},
    };
    const double quoteAmount = quoteOrderQtyOf(meta, request);
    if (quoteAmount > 0) {
        params.remove(QStringLiteral("quantity"));
        params.insert(QStringLiteral("quoteOrderQty"), BinanceSpotRules::fmtNum(quoteAmount));
    }
    if (params.contains(QStringLiteral("quantity")) && !(numberOr0(params.value(QStringLiteral("quantity"))) > 0))
        throw AppError(i18n(QStringLiteral("order_quantity_below_min_precision")));
    if (type == QLatin1String("LIMIT") || type.endsWith(QLatin1String("_LIMIT"))) {
        params.insert(QStringLiteral("price"),
                      BinanceSpotRules::fmtNum(BinanceSpotRules::quantizePrice(meta, request.price())));
        const QString timeInForce = request.timeInForce().value_or(QString()).trimmed();
        params.insert(QStringLiteral("timeInForce"), timeInForce.isEmpty() ? QStringLiteral("GTC") : timeInForce);
    }
    if (isTriggerType(type)) {
        const std::optional<double> trigger = request.triggerPrice() ? request.triggerPrice() : request.price();
        params.insert(QStringLiteral("stopPrice"),
                      BinanceSpotRules::fmtNum(BinanceSpotRules::quantizePrice(meta, trigger)));
    }
    const QString clientOrderId = request.clientOrderId().value_or(QString()).trimmed();
    if (!clientOrderId.isEmpty())
        params.insert(QStringLiteral("newClientOrderId"), BinanceSpotRules::normalizeClientOrderId(clientOrderId));
    return params;
}

QVariantMap BinanceSpotAdapter::buildOrderPayload(const OrderAccount &account, const OrderRequest &request,
                                                  const QString &requestId)
{
    QVariantMap params = buildBaseParams(account, m_rules.symbolMeta(request.symbol(), request.extra()), request);
    return {
        {QStringLiteral("id"), requestId},
        {QStringLiteral("method"), QStringLiteral("order.place")},
        {QStringLiteral("params"), BinanceSigning::signWsParams(std::move(params), account.apiSecret)},
    };
}

bool BinanceSpotAdapter::isSuccess(const QVariant &reply) const
{
    return BinanceWsReplies::isSuccess(reply);
}

std::optional<QString> BinanceSpotAdapter::extractResponseId(const QVariant &reply) const
{
    return BinanceWsReplies::responseId(reply);
}

QString BinanceSpotAdapter::extractMessage(const QVariant &reply) const
{
    if (const std::optional<QString> paused = pauseRefusalOf(reply))
        return *paused;
    return BinanceWsReplies::message(reply).value_or(OrderWsAdapterBase::extractMessage(reply));
}

std::optional<OrderSocketPause> BinanceSpotAdapter::pauseAskedBy(const QVariant &reply) const
{
    return BinanceWsReplies::pauseAsked(reply);
}

// ---- Submit ----

QCoro::Task<OrderResult> BinanceSpotAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    using Outcome = OrderWsExchange::Outcome;
    if (request.isFutures()) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_adapter_only_supports_spot_request"),
                                         {{QStringLiteral("platform"), platform()}}),
                                    platform(), buildRequestId());
    }
    if (const std::optional<QString> paused = RequestPause::refusal(platform()))
        co_return OrderResult::fail(*paused, platform(), buildRequestId());
    request = withClientOrderId(request);
    auto syncing = BinanceTimeSync::ensureSynchronized(kSpotBaseKey);
    co_await std::move(syncing);

    if (shouldUseSpotOrderListRest(request)) {
        auto listing = submitSpotOrderListByRest(account, request);
        co_return co_await std::move(listing);
    }

    const QString requestId = buildRequestId();
    auto submission = submitOverSocket(account, request, requestId);
    const OrderWsExchange exchange = co_await std::move(submission);

    if (exchange.outcome == Outcome::replied && isSuccess(exchange.reply)) {
        registerOptimisticOpenOrder(account, request, exchange.reply);
        co_return submitResult(exchange, request, requestId);
    }

    bool fallBack = exchange.outcome == Outcome::notConfigured || exchange.outcome == Outcome::notSent;
    std::optional<QVariantMap> rejection;
    if (exchange.outcome == Outcome::replied) {
        BinanceTimeSync::resyncIfTimestampRefused(kSpotBaseKey, exchange.reply);
        const QVariantMap error = exchange.replyMap().value(QStringLiteral("error")).toMap();
        // The socket does not offer the operation (-1020): nothing was done,
        // REST carries it. Any other answer of Binance's is final, whatever
        // its words: the order is not sent again on another route.
        if (isPrecisionError(error) || isFilterFailure(error)) {
            // Rejected for sure: the repair starts from this answer instead of resending the same order.
            fallBack = true;
            rejection = error;
        } else if (BinanceWsReplies::isUnsupportedOperation(exchange.reply)) {
            fallBack = true;
        }
        const std::optional<double> status = RowReaders::number(exchange.replyMap().value(QStringLiteral("status")));
        if (!fallBack && status && *status >= 500) {
            auto reconciling = reconcileUnknownOutcome(account, request, requestId, QStringLiteral("server-error"));
            co_return co_await std::move(reconciling);
        }
    }
    if (fallBack) {
        debugPrint(QStringLiteral("[Binance][Spot][WS->REST] requestId=%1 clientOrderId=%2 reason=%3")
                       .arg(requestId, request.clientOrderId().value_or(QString()),
                            exchange.outcome == Outcome::replied ? extractMessage(exchange.reply) : exchange.error));
        auto rest = submitOrderByRest(account, request, requestId, rejection);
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

QCoro::Task<OrderResult> BinanceSpotAdapter::submitOrderByRest(OrderAccount account, OrderRequest request,
                                                               QString requestId,
                                                               std::optional<QVariantMap> firstRejection)
{
    const std::optional<BinanceSpotSymbolMeta> meta = m_rules.symbolMeta(request.symbol(), request.extra());
    RestSubmitState state;
    QString url;
    try {
        state.params = buildBaseParams(account, meta, request);
        url = TradePlatform::getPlatformValue(kSpotBaseKey, platform()) + QStringLiteral("/api/v3/order");
    } catch (...) {
        co_return OrderResult::fail(UnhandledErrors::describe(std::current_exception()), platform(), requestId);
    }

    auto posting = postUntilSettled(account, request, requestId, std::move(firstRejection), meta, url, state);
    OrderResult result = co_await std::move(posting);
    // After the turn to the base quantity the order went out as that, not
    // as the quote amount first planned; the result says so for amountSent.
    if (state.switchedToQuantity) {
        if (!result.raw)
            result.raw = QVariantMap();
        result.raw->insert(kSentQuantityKey, state.params.value(QStringLiteral("quantity")));
    }
    co_return result;
}

QCoro::Task<OrderResult> BinanceSpotAdapter::postUntilSettled(const OrderAccount &account, const OrderRequest &request,
                                                              const QString &requestId,
                                                              std::optional<QVariantMap> rejection,
                                                              const std::optional<BinanceSpotSymbolMeta> &meta,
                                                              const QString &url, RestSubmitState &state)
{
    int rejectionStatus = 400;
    for (int attempt = 0; attempt < kMaxRestAttempts; ++attempt) {
        if (rejection) {
            const RepairOutcome repair = repairAfterRejection(*rejection, state, request, meta);
            if (repair == RepairOutcome::refused)
                co_return OrderResult::fail(state.refusal, platform(), requestId, *rejection);
            if (repair == RepairOutcome::none) {
                co_return OrderResult::fail(BinanceFuturesAdapter::resolveRestSubmitError(*rejection, rejectionStatus),
                                            platform(), requestId, *rejection);
            }
            rejection.reset();
        }

        auto posting = BinanceRestOrderPost::post(url, account, BinanceRestOrderPost::restParams(state.params));
        const BinanceRestOrderReply reply = co_await std::move(posting);
        if (reply.kind == BinanceRestOrderReply::Kind::refused)
            co_return OrderResult::fail(reply.text, platform(), requestId);
        if (reply.kind == BinanceRestOrderReply::Kind::unknown) {
            if (!reply.text.isEmpty())
                debugPrint(QStringLiteral("[Binance][Spot][REST] submit order error: %1\n").arg(reply.text));
            auto reconciling = reconcileUnknownOutcome(account, request, requestId, reply.reason);
            co_return co_await std::move(reconciling);
        }
        if (reply.accepted()) {
            registerOptimisticOpenOrder(account, request, reply.reply.isEmpty() ? reply.data : QVariant(reply.reply));
            co_return OrderResult::ok(platform(), reply.reply, requestId);
        }
        if (BinanceTimeSync::resyncIfTimestampRefused(kSpotBaseKey, reply.reply))
            co_return OrderResult::fail(BinanceFuturesAdapter::resolveRestSubmitError(reply.reply, reply.statusCode),
                                        platform(), requestId, reply.reply);
        rejection = reply.reply;
        rejectionStatus = reply.statusCode;
    }
    co_return OrderResult::fail(i18n(QStringLiteral("platform_quote_order_qty_retries_exhausted"),
                                     {{QStringLiteral("platform"), platform()}}),
                                platform(), requestId);
}

BinanceSpotAdapter::RepairOutcome BinanceSpotAdapter::repairAfterRejection(
    const QVariantMap &reply, RestSubmitState &state, const OrderRequest &request,
    const std::optional<BinanceSpotSymbolMeta> &meta) const
{
    if (isPrecisionError(reply)) {
        if (tightenQuoteOrderQtyPrecision(state.params)) {
            debugPrint(QStringLiteral("[Binance][Spot] quoteOrderQty 精度过高，自动降精度重试: ")
                       + RowReaders::text(state.params.value(QStringLiteral("quoteOrderQty"))));
            return RepairOutcome::repaired;
        }
        if (!state.switchedToQuantity && switchToQuantityForSpotMarketBuy(state.params, request, meta)) {
            state.switchedToQuantity = true;
            debugPrint(QStringLiteral("[Binance][Spot] quoteOrderQty 精度校正失败，切换 quantity 市价买入重试: ")
                       + RowReaders::text(state.params.value(QStringLiteral("quantity"))));
            return RepairOutcome::repaired;
        }
    }
    if (isFilterFailure(reply))
        return refuseBelowMinimumNotional(state, request, meta);
    return RepairOutcome::none;
}

bool BinanceSpotAdapter::tightenQuoteOrderQtyPrecision(QVariantMap &params) const
{
    const QString current = RowReaders::trimmed(params.value(QStringLiteral("quoteOrderQty")));
    const qsizetype point = current.indexOf(QLatin1Char('.'));
    const double value = numberOr0(current);
    if (point < 0 || !(value > 0))
        return false;
    const int decimals = static_cast<int>(current.size() - point - 1);
    if (decimals < 1)
        return false;
    const QString next = BinanceSpotRules::fmtNum(BinanceSpotRules::truncateDecimals(decimals - 1, value));
    if (next.isEmpty() || next == current || !(numberOr0(next) > 0))
        return false;
    params.insert(QStringLiteral("quoteOrderQty"), next);
    return true;
}

bool BinanceSpotAdapter::switchToQuantityForSpotMarketBuy(QVariantMap &params, const OrderRequest &request,
                                                          const std::optional<BinanceSpotSymbolMeta> &meta) const
{
    if (!shouldUseSpotMarketQuoteOrderQty(request) || !params.contains(QStringLiteral("quoteOrderQty")))
        return false;
    const double quantity = BinanceSpotRules::quantizeQuantity(meta, request.type(), request.quantity());
    if (!(quantity > 0))
        return false;
    params.remove(QStringLiteral("quoteOrderQty"));
    params.insert(QStringLiteral("quantity"), BinanceSpotRules::fmtNum(quantity));
    return true;
}

// The order is never enlarged on the trader's behalf: the refusal names the
// symbol's minimum when its rules give one and the order's known value lies
// below it; otherwise Binance's own refusal stands.
BinanceSpotAdapter::RepairOutcome BinanceSpotAdapter::refuseBelowMinimumNotional(
    RestSubmitState &state, const OrderRequest &request, const std::optional<BinanceSpotSymbolMeta> &meta) const
{
    const QVariantMap &params = state.params;
    const double minimum = meta && meta->minNotional ? *meta->minNotional : 0.0;
    if (!(minimum > 0))
        return RepairOutcome::none;
    double value = numberOr0(params.value(QStringLiteral("quoteOrderQty")));
    if (!(value > 0)) {
        double price = 0.0;
        for (const std::optional<double> candidate :
             {BinanceSpotRules::toDouble(params.value(QStringLiteral("price"))),
              BinanceSpotRules::toDouble(params.value(QStringLiteral("stopPrice"))), request.price(),
              request.triggerPrice(), request.referencePrice(),
              BinanceSpotRules::toDouble(request.extra().value(QStringLiteral("normalizedReferencePrice")))}) {
            if (candidate && *candidate > 0) {
                price = *candidate;
                break;
            }
        }
        value = numberOr0(params.value(QStringLiteral("quantity"))) * price;
    }
    if (!(value > 0) || value >= minimum)
        return RepairOutcome::none;
    state.refusal = i18n(QStringLiteral("binance_spot_min_notional_not_met"),
                         {{QStringLiteral("symbol"), request.symbol()},
                          {QStringLiteral("value"), BinanceSpotRules::fmtNum(value)},
                          {QStringLiteral("minNotional"), BinanceSpotRules::fmtNum(minimum)}});
    return RepairOutcome::refused;
}

QCoro::Task<OrderResult> BinanceSpotAdapter::reconcileUnknownOutcome(OrderAccount account, OrderRequest request,
                                                                     QString requestId, QString reason)
{
    const QString clientId = BinanceSpotRules::normalizeClientOrderId(
        request.clientOrderId().value_or(QString()).trimmed());
    debugPrint(QStringLiteral("[Binance][Spot][outcome-unknown] requestId=%1 clientOrderId=%2 reason=%3 "
                              "action=query-by-client-id")
                   .arg(requestId, clientId, reason));
    QVariantMap found;
    if (BinanceService *service = ServiceLocator::instance().find<BinanceService>()) {
        try {
            auto lookup = service->signedGetMap(account.apiKey, account.apiSecret, kSpotBaseKey,
                                                QStringLiteral("/api/v3/order"),
                                                {{QStringLiteral("symbol"), request.symbol().trimmed().toUpper()},
                                                 {QStringLiteral("origClientOrderId"), clientId}});
            found = co_await std::move(lookup);
        } catch (...) {
            found.clear();
        }
    }
    if (std::optional<OrderResult> placed = BinanceRestOrderPost::reconciledOrder(found, {QStringLiteral("orderId")},
                                                                                  platform(), requestId, clientId)) {
        debugPrint(QStringLiteral("[Binance][Spot][outcome-unknown][found] requestId=%1 clientOrderId=%2 data=%3")
                       .arg(requestId, clientId, CompactJson::textOrPlain(found)));
        co_return *placed;
    }
    OrderResult unknown = outcomeUnknownResult(requestId, request, reason);
    unknown.raw->insert(QStringLiteral("clientOrderId"), clientId);
    if (!found.isEmpty())
        unknown.raw->insert(QStringLiteral("lookup"), found);
    co_return unknown;
}
