#include "exchanges/bybit/orders/bybit_spot_adapter.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/orders/bybit_order_message.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>
#include <QSet>

#include <cmath>

namespace {

QString stopOrderFilter(const OrderRequest &request)
{
    return RowReaders::text(request.extra().value(QStringLiteral("bybitSpotOrderFilter"))).trimmed().toLower()
                   == QLatin1String("tpslorder")
               ? QStringLiteral("tpslOrder")
               : QStringLiteral("StopOrder");
}

std::optional<qint64> retCodeOf(const QVariantMap &reply)
{
    const QVariant code = RowReaders::firstPresent(reply, {QStringLiteral("retCode"), QStringLiteral("code")});
    if (code.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 parsed = code.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    if (const std::optional<double> number = RowReaders::number(code); number && std::isfinite(*number))
        return static_cast<qint64>(std::trunc(*number));
    return std::nullopt;
}

} // namespace

BybitSpotAdapter::BybitSpotAdapter(std::shared_ptr<BybitTradeSocket> tradeSocket)
    : BybitAdapterBase(std::move(tradeSocket))
{
}

std::optional<BybitSymbolMeta> BybitSpotAdapter::symbolMeta(const QString &symbol)
{
    const QString key = symbol.toUpper();
    const auto cached = m_metaCache.constFind(key);
    if (cached != m_metaCache.constEnd())
        return *cached;
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    const std::optional<QVariantMap> row = config ? config->findSymbolCatalogItem(false, platform(), symbol)
                                                  : std::nullopt;
    const std::optional<BybitSymbolMeta> meta = BybitSizing::metaFromRow(row);
    if (meta)
        m_metaCache.insert(key, *meta);
    return meta;
}

OrderRequest BybitSpotAdapter::applySymbolMeta(const std::optional<BybitSymbolMeta> &meta, const OrderRequest &request)
{
    OrderRequest::Fields fields = request.fields();
    const double step = meta ? meta->qtyStep.value_or(0.0) : 0.0;
    if (fields.quantity > 0 && step > 0) {
        // A quantity smaller than one step is sent as given: Bybit names the minimum.
        if (const double floored = BybitSizing::floorToStep(fields.quantity, step); floored > 0)
            fields.quantity = floored;
    }
    const double tick = meta ? meta->tickSize.value_or(0.0) : 0.0;
    for (std::optional<double> *price : {&fields.price, &fields.triggerPrice}) {
        if (!*price || !(**price > 0))
            continue;
        if (tick > 0)
            *price = BybitSizing::floorToStep(**price, tick);
        else if (std::isfinite(**price))
            *price = BybitSizing::floorToStep(**price, 0.0001); // exact: 1234567.89 keeps its last step
    }
    return OrderRequest(std::move(fields));
}

double BybitSpotAdapter::quoteAmountOfMarketBuy(const OrderRequest &request)
{
    const QVariant converted = request.extra().value(QStringLiteral("normalizedFromQuote"));
    if (request.type() != OrderTypeKind::market || request.side() != OrderSide::buy
        || converted.typeId() != QMetaType::Bool || !converted.toBool())
        return 0.0;
    const QVariant amount = RowReaders::firstPresent(request.extra(), {QStringLiteral("normalizedOriginalQuantity"),
                                                                       QStringLiteral("inputQuantity")});
    const double quote = lenientNumber(amount);
    return quote > 0 && std::isfinite(quote) ? quote : 0.0;
}

QByteArray BybitSpotAdapter::buildOrderJson(const OrderRequest &sized)
{
    const QVariantMap &extra = sized.extra();
    const double quote = quoteAmountOfMarketBuy(sized);
    const bool limit = isLimitPriced(sized.type());
    BybitOrderMessage::Fields fields{
        {QStringLiteral("category"), QStringLiteral("spot")},
        {QStringLiteral("symbol"), sized.symbol()},
        {QStringLiteral("side"), sized.side() == OrderSide::buy ? QStringLiteral("Buy") : QStringLiteral("Sell")},
        {QStringLiteral("orderType"), limit ? QStringLiteral("Limit") : QStringLiteral("Market")},
        {QStringLiteral("qty"), BybitSizing::formatNumber(quote > 0 ? quote : sized.quantity())},
    };
    if (limit) {
        if (!sized.price() || !(*sized.price() > 0))
            throw AppError(i18n(QStringLiteral("platform_spot_limit_order_missing_price"),
                                {{QStringLiteral("platform"), QStringLiteral("Bybit")}}));
        fields.append({QStringLiteral("price"), BybitSizing::formatNumber(*sized.price())});
    } else {
        fields.append(
            {QStringLiteral("marketUnit"), quote > 0 ? QStringLiteral("quoteCoin") : QStringLiteral("baseCoin")});
    }
    if (!isStopType(sized.type())) {
        for (const auto &[priceKey, typeKey, field, typeField] :
             {std::tuple{"tp_trigger_price", "tp_order_type", "takeProfit", "tpOrderType"},
              std::tuple{"sl_trigger_price", "sl_order_type", "stopLoss", "slOrderType"}}) {
            const double price = lenientNumber(extra.value(QLatin1String(priceKey)));
            if (!(price > 0))
                continue;
            const QString type = RowReaders::text(extra.value(QLatin1String(typeKey))).trimmed();
            fields.append({QLatin1String(field), BybitSizing::formatNumber(price)});
            fields.append({QLatin1String(typeField), type.isEmpty() ? QStringLiteral("Market") : type});
        }
    } else {
        if (!sized.triggerPrice() || !(*sized.triggerPrice() > 0))
            throw AppError(i18n(QStringLiteral("platform_spot_tpsl_order_missing_trigger"),
                                {{QStringLiteral("platform"), QStringLiteral("Bybit")}}));
        fields.append({QStringLiteral("orderFilter"), stopOrderFilter(sized)});
        fields.append({QStringLiteral("triggerPrice"), BybitSizing::formatNumber(*sized.triggerPrice())});
        if (const std::optional<int> direction = directionOverride(
                extra.value(QStringLiteral("bybitTriggerDirection"))))
            fields.append({QStringLiteral("triggerDirection"), *direction});
    }
    const QString timeInForce = sized.timeInForce().value_or(QString()).trimmed();
    if (limit && !timeInForce.isEmpty())
        fields.append({QStringLiteral("timeInForce"), timeInForce});
    if (const QString linkId = orderLinkIdOf(sized); !linkId.isEmpty())
        fields.append({QStringLiteral("orderLinkId"), linkId});
    return BybitOrderMessage::objectText(fields);
}

QVariantMap BybitSpotAdapter::buildOrderPayload(const OrderAccount &, const OrderRequest &request,
                                                const QString &requestId)
{
    return QJsonDocument::fromJson(BybitOrderMessage::socketRequest(requestId, QStringLiteral("order.create"),
                                                                    buildOrderJson(request),
                                                                    ByBitService::serverNowMs())
                                       .toUtf8())
        .toVariant()
        .toMap();
}

bool BybitSpotAdapter::isSuccess(const QVariant &reply) const
{
    return reply.typeId() == QMetaType::QVariantMap && retCodeOf(reply.toMap()) == 0;
}

QCoro::Task<> BybitSpotAdapter::preloadOrderContext(OrderAccount account, std::optional<double>, OrderMarketType market,
                                                    QString symbol)
{
    auto warming = warmupConnection(account, market);
    co_await std::move(warming);
    symbol = symbol.trimmed().toUpper();
    if (market == OrderMarketType::spot && !symbol.isEmpty())
        symbolMeta(symbol);
}

QCoro::Task<OrderResult> BybitSpotAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = buildRequestId();
    if (request.isFutures()) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_adapter_only_supports_spot_request"),
                                         {{QStringLiteral("platform"), QStringLiteral("Bybit")}}),
                                    platform(), requestId);
    }
    if (std::optional<OrderResult> refused = prepareRequest(request, requestId))
        co_return *refused;
    try {
        const std::optional<BybitSymbolMeta> meta = symbolMeta(request.symbol());
        const OrderRequest sized = applySymbolMeta(meta, request);
        const double minimum = meta ? meta->minNotional.value_or(0.0) : 0.0;
        const double quote = quoteAmountOfMarketBuy(sized);
        if (quote > 0 && minimum > 0 && quote < minimum) {
            co_return OrderResult::fail(i18n(QStringLiteral("notional_below_min_current_value"),
                                             {{QStringLiteral("current"), BybitSizing::formatNumber(quote)},
                                              {QStringLiteral("min"), BybitSizing::formatNumber(minimum)}}),
                                        platform(), requestId);
        }
        if (minimum > 0 && quote <= 0 && sized.quantity() > 0) {
            double price = 0.0;
            for (const std::optional<double> &candidate : {sized.price(), sized.triggerPrice(), sized.referencePrice()})
                if (candidate && *candidate > 0 && price <= 0)
                    price = *candidate;
            const double value = sized.quantity() * price;
            if (value > 0 && value < minimum) {
                co_return OrderResult::fail(i18n(QStringLiteral("order_value_below_min_order_value"),
                                                 {{QStringLiteral("minimum"), BybitSizing::formatNumber(minimum)},
                                                  {QStringLiteral("value"), BybitSizing::formatNumber(value)}}),
                                            platform(), requestId);
            }
        }
        if (!(sized.quantity() > 0))
            co_return OrderResult::fail(i18n(QStringLiteral("quantity_precision_invalid_adjust_quantity")), platform(),
                                        requestId);
        buildOrderJson(sized); // a missing price or trigger fails here, before anything is sent
        auto placing = placeOverSocket(account, sized, requestId);
        co_return co_await std::move(placing);
    } catch (...) {
        const QString error = UnhandledErrors::describe(std::current_exception());
        debugPrint(QStringLiteral("[Bybit][Spot][WS] 下单异常: %1\n").arg(error));
        co_return OrderResult::fail(error, platform(), requestId);
    }
}

QCoro::Task<OrderResult> BybitSpotAdapter::placeOverSocket(OrderAccount account, OrderRequest sized, QString requestId)
{
    using Outcome = OrderWsExchange::Outcome;
    QList<OrderRequest> retries;
    QString attemptId = requestId;
    for (int attempt = 0;; ++attempt) {
        auto sending = sendOverSocket(account, OrderMarketType::spot, attemptId, QStringLiteral("order.create"),
                                      buildOrderJson(sized));
        const OrderWsExchange exchange = co_await std::move(sending);
        switch (exchange.outcome) {
        case Outcome::notConfigured:
            co_return OrderResult::fail(i18n(QStringLiteral("platform_order_ws_url_not_configured"),
                                             {{QStringLiteral("platform"), QStringLiteral("Bybit")}}),
                                        platform(), requestId);
        case Outcome::notSent:
        case Outcome::buildFailed:
        case Outcome::held:
            co_return OrderResult::fail(exchange.error, platform(), requestId);
        case Outcome::timedOut:
        case Outcome::lost: {
            auto reconciling = reconcileUnknownOutcome(account, sized, requestId,
                                                       exchange.outcome == Outcome::timedOut
                                                           ? QStringLiteral("timeout")
                                                           : QStringLiteral("connection-lost"),
                                                       QStringLiteral("spot"));
            co_return co_await std::move(reconciling);
        }
        case Outcome::replied:
            break;
        }
        if (isSuccess(exchange.reply))
            co_return OrderResult::ok(platform(), exchange.replyMap(), requestId);
        const QString message = extractMessage(exchange.reply);
        // Stop orders refused for a parameter try the other filter and direction;
        // each retry follows a definite refusal and stops at one that is final.
        if (attempt == 0 && isStopType(sized.type()))
            retries = stopRetryCandidates(sized, exchange.replyMap(), message);
        else if (!isRetriableStopFailure(exchange.replyMap(), message))
            retries.clear();
        if (retries.isEmpty())
            co_return OrderResult::fail(message, platform(), requestId, exchange.replyMap());
        sized = retries.takeFirst();
        attemptId = requestId + QStringLiteral("_retry") + QString::number(attempt + 1);
    }
}

bool BybitSpotAdapter::isRetriableStopFailure(const QVariantMap &reply, const QString &message)
{
    const std::optional<qint64> code = retCodeOf(reply);
    if (!code || *code == 0)
        return false;
    if (ByBitService::triggerDirectionAskedBy(reply))
        return true;
    const QString lower = message.toLower();
    for (const char *word :
         {"insufficient", "balance", "lower limit", "minimum", "not enough", "risk", "too large", "too small"})
        if (lower.contains(QLatin1String(word)))
            return false;
    for (const char *word : {"param", "invalid", "unsupported", "trigger", "orderfilter", "marketunit", "timeinforce"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return *code == 10001 || *code == 10002;
}

QList<OrderRequest> BybitSpotAdapter::stopRetryCandidates(const OrderRequest &sent, const QVariantMap &refusal,
                                                          const QString &message)
{
    if (!isRetriableStopFailure(refusal, message))
        return {};
    const QString baseFilter = stopOrderFilter(sent);
    const std::optional<int> baseDirection = directionOverride(
        sent.extra().value(QStringLiteral("bybitTriggerDirection")));
    // The direction Bybit names by its code, else the one the trigger's
    // side of the reference price gives.
    std::optional<int> direction = ByBitService::triggerDirectionAskedBy(refusal);
    const double trigger = sent.triggerPrice().value_or(0.0);
    if (!direction && trigger > 0) {
        double reference = lenientNumber(sent.extra().value(QStringLiteral("liveReferencePrice")));
        if (!(reference > 0))
            reference = sent.referencePrice().value_or(0.0);
        direction = reference > 0 ? (trigger >= reference ? 1 : 2) : (sent.side() == OrderSide::buy ? 1 : 2);
    }

    QList<OrderRequest> candidates;
    QSet<QString> seen;
    const auto add = [&](std::optional<QString> filter, std::optional<int> forced) {
        const QString chosenFilter = filter.value_or(baseFilter).trimmed();
        const std::optional<int> chosenDirection = forced ? forced : baseDirection;
        const QString text = chosenFilter + QLatin1Char('|')
                             + (chosenDirection ? QString::number(*chosenDirection) : QString());
        if (seen.contains(text))
            return;
        seen.insert(text);
        if (chosenFilter == baseFilter && chosenDirection == baseDirection)
            return;
        QVariantMap extra = sent.extra();
        extra.insert(QStringLiteral("bybitSpotOrderFilter"), chosenFilter);
        if (chosenDirection)
            extra.insert(QStringLiteral("bybitTriggerDirection"), *chosenDirection);
        else
            extra.remove(QStringLiteral("bybitTriggerDirection"));
        OrderRequest::Changes changes;
        changes.extra = extra;
        candidates.append(sent.copyWith(changes));
    };
    add(baseFilter == QLatin1String("tpslOrder") ? QStringLiteral("StopOrder") : QStringLiteral("tpslOrder"),
        std::nullopt);
    if (direction) {
        add(std::nullopt, direction);
        add(QStringLiteral("StopOrder"), direction);
        add(QStringLiteral("tpslOrder"), direction);
    }
    return candidates;
}

// ---- Cancel ----

QCoro::Task<QVariantMap> BybitSpotAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                TradePlatformService &service)
{
    const auto failure = [](const QString &message, const QVariant &raw = {}) {
        QVariantMap map{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
        if (raw.isValid())
            map.insert(QStringLiteral("raw"), raw);
        return map;
    };
    auto *bybit = dynamic_cast<ByBitService *>(&service);
    if (!bybit)
        co_return failure(i18n(QStringLiteral("platform_service_type_mismatch"),
                               {{QStringLiteral("platform"), QStringLiteral("Bybit")}}));
    const QString symbol = RowReaders::text(row.value(QStringLiteral("symbol"))).trimmed().toUpper();
    const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    const QString linkId = RowReaders::trimmed(row.value(QStringLiteral("clientOrderId")));
    if (symbol.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_trading_pair")));
    if (orderId.isEmpty() && linkId.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_order_identifier")));

    BybitOrderMessage::Fields fields{{QStringLiteral("category"), QStringLiteral("spot")},
                                     {QStringLiteral("symbol"), symbol}};
    if (!orderId.isEmpty())
        fields.append({QStringLiteral("orderId"), orderId});
    else
        fields.append({QStringLiteral("orderLinkId"), linkId});
    const bool conditional = (row.value(QStringLiteral("isAlgo")).typeId() == QMetaType::Bool
                              && row.value(QStringLiteral("isAlgo")).toBool())
                             || (row.value(QStringLiteral("isPlan")).typeId() == QMetaType::Bool
                                 && row.value(QStringLiteral("isPlan")).toBool())
                             || !RowReaders::trimmed(row.value(QStringLiteral("planType"))).isEmpty();
    if (conditional) {
        QString filter = RowReaders::trimmed(row.value(QStringLiteral("orderFilter")));
        const QString planType = RowReaders::upper(row.value(QStringLiteral("planType")));
        const QString label = RowReaders::text(row.value(QStringLiteral("typeLabel")));
        if (filter.isEmpty()) {
            filter = planType.contains(QLatin1String("TAKE_PROFIT")) || planType.contains(QLatin1String("STOP_LOSS"))
                             || label.contains(QStringLiteral("止盈")) || label.contains(QStringLiteral("止损"))
                         ? QStringLiteral("tpslOrder")
                         : QStringLiteral("StopOrder");
        }
        fields.append({QStringLiteral("orderFilter"), filter});
    }
    const QByteArray argument = BybitOrderMessage::objectText(fields);
    const QString requestId = buildRequestId();
    debugPrint(QStringLiteral("[Bybit][Spot][WS][order.cancel][send] requestId=%1 args=%2")
                   .arg(requestId, QString::fromUtf8(argument)));
    auto sending = sendOverSocket(account, OrderMarketType::spot, requestId, QStringLiteral("order.cancel"), argument);
    const OrderWsExchange exchange = co_await std::move(sending);
    if (exchange.answerMissing()) {
        auto settling = settleUnknownCancel(*bybit, account, symbol, orderId, linkId, QStringLiteral("spot"), requestId,
                                            exchange.error);
        co_return co_await std::move(settling);
    }
    if (exchange.outcome != OrderWsExchange::Outcome::replied) {
        // The frame never left: REST carries the cancel instead.
        debugPrint(
            QStringLiteral("[Bybit][Spot][WS][cancel][fallback-rest] reason=%1 symbol=%2").arg(exchange.error, symbol));
        auto rest = bybit->cancelFuturesOrder(account.apiKey, account.apiSecret, symbol, orderId,
                                              orderId.isEmpty() ? linkId : QString(), QStringLiteral("spot"), false);
        co_return co_await std::move(rest);
    }
    if (!isSuccess(exchange.reply))
        co_return failure(extractMessage(exchange.reply), exchange.reply);
    const QVariantMap data = exchange.replyMap().value(QStringLiteral("data")).toMap();
    co_return QVariantMap{
        {QStringLiteral("success"), true},
        {QStringLiteral("raw"), exchange.reply},
        {QStringLiteral("orderId"), data.contains(QStringLiteral("orderId"))
                                        ? RowReaders::trimmed(data.value(QStringLiteral("orderId")))
                                        : orderId},
        {QStringLiteral("orderLinkId"), data.contains(QStringLiteral("orderLinkId"))
                                            ? RowReaders::trimmed(data.value(QStringLiteral("orderLinkId")))
                                            : linkId},
    };
}
