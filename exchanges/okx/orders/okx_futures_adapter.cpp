#include "exchanges/okx/orders/okx_futures_adapter.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service_error.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/okx_service.h"
#include "exchanges/okx/orders/okx_local_rows.h"
#include "exchanges/okx/orders/okx_order_format.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"
#include "framework/random_source.h"
#include "framework/service_sleeps.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <cmath>

using namespace OkxOrderFormat;

namespace {

// Keys are QStringLiteral: a lookup by them builds no text.
QString extraText(const OrderRequest &request, const QString &key)
{
    return RowReaders::trimmed(request.extra().value(key));
}

QString priceText(const OrderRequest &request, const QString &formattedKey, const std::optional<double> &value)
{
    const QString formatted = extraText(request, formattedKey);
    return formatted.isEmpty() ? CompactJson::numberText(value.value_or(0.0)) : formatted;
}

QString triggerPriceType(const OrderRequest &request)
{
    const QString type = RowReaders::text(request.extra().value(QStringLiteral("triggerPriceType"))).toLower();
    return type == QLatin1String("mark") || type == QLatin1String("index") ? type : QStringLiteral("last");
}

bool isTakeProfitAlgo(const OrderRequest &request)
{
    return RowReaders::upper(request.extra().value(QStringLiteral("algoOrderType")))
        .contains(QLatin1String("TAKE_PROFIT"));
}

using CompactJson::TextFields;

// The attached take-profit/stop-loss object's fields in OKX's order; none
// when the order carries neither.
TextFields attachedTpSl(const OrderRequest &request, const QString &requestId, const QString &priceType)
{
    static const QStringList takeProfitKeys{QStringLiteral("tp_trigger_price"), QStringLiteral("tpTriggerPx")};
    static const QStringList stopLossKeys{QStringLiteral("sl_trigger_price"), QStringLiteral("slTriggerPx")};
    const double takeProfit = RowReaders::toDouble(RowReaders::firstPresent(request.extra(), takeProfitKeys));
    const double stopLoss = RowReaders::toDouble(RowReaders::firstPresent(request.extra(), stopLossKeys));
    if (!(takeProfit > 0) && !(stopLoss > 0))
        return {};
    const double tick = RowReaders::toDouble(request.extra().value(QStringLiteral("okxTickSz")));
    TextFields attached;
    if (takeProfit > 0) {
        if (request.type() == OrderTypeKind::limit) {
            attached.append({QStringLiteral("tpOrdPx"), formatByStep(takeProfit, tick)});
            attached.append({QStringLiteral("tpOrdKind"), QStringLiteral("limit")});
        } else {
            attached.append({QStringLiteral("tpTriggerPx"), formatByStep(takeProfit, tick)});
            attached.append({QStringLiteral("tpOrdPx"), QStringLiteral("-1")});
            attached.append({QStringLiteral("tpTriggerPxType"), priceType});
        }
    }
    if (stopLoss > 0) {
        attached.append({QStringLiteral("slTriggerPx"), formatByStep(stopLoss, tick)});
        attached.append({QStringLiteral("slOrdPx"), QStringLiteral("-1")});
        attached.append({QStringLiteral("slTriggerPxType"), priceType});
    }
    const QString clientId = request.clientOrderId().has_value() ? *request.clientOrderId() : requestId;
    const QString attachedId = normalizeClientOrderId(clientId + QStringLiteral("att"));
    if (!attachedId.isEmpty())
        attached.append({QStringLiteral("attachAlgoClOrdId"), attachedId});
    return attached;
}

// "attachAlgoOrds": a list of the one attached object.
void writeAttached(CompactJsonWriter &json, const TextFields &attached)
{
    json.key(u"attachAlgoOrds").beginArray().beginObject();
    for (const auto &[name, value] : attached)
        json.key(name).text(value);
    json.endObject().endArray();
}

QVariantMap replyMapOf(const HttpServiceResponse<QJsonValue> &response)
{
    return response.data && response.data->isObject() ? response.data->toObject().toVariantMap() : QVariantMap();
}

} // namespace

OkxSymbolMeta OkxSymbolMeta::fromRow(const QVariantMap &row)
{
    const QVariantMap extra = ConfigService::parseSymbolExtra(row.value(QStringLiteral("extra")));
    const auto number = [&](std::initializer_list<const char *> extraKeys,
                            std::initializer_list<const char *> rowKeys) {
        for (const char *key : extraKeys)
            if (!RowReaders::isMissing(extra.value(QLatin1String(key))))
                return RowReaders::toDouble(extra.value(QLatin1String(key)));
        for (const char *key : rowKeys)
            if (!RowReaders::isMissing(row.value(QLatin1String(key))))
                return RowReaders::toDouble(row.value(QLatin1String(key)));
        return 0.0;
    };
    const auto text = [&](const char *key) {
        const QVariant value = RowReaders::isMissing(extra.value(QLatin1String(key))) ? row.value(QLatin1String(key))
                                                                                      : extra.value(QLatin1String(key));
        return RowReaders::trimmed(value);
    };
    OkxSymbolMeta meta;
    meta.tickSz = number({"tickSz", "tickSize"}, {"tickSz", "tickSize"});
    meta.lotSz = number({"lotSz", "qtyStep"}, {"lotSz", "qtyStep", "sizeMultiplier"});
    meta.minSz = number({"minSz", "minTradeNum"}, {"minSz", "minTradeNum", "min_trade"});
    meta.ctVal = number({"ctVal"}, {"ctVal", "contractVal", "contractValue"});
    meta.instIdCode = text("instIdCode");
    meta.ctValCcy = text("ctValCcy");
    meta.settleCcy = text("settleCcy");
    if (!(meta.tickSz > 0)) {
        const std::optional<double> places = RowReaders::number(row.value(QStringLiteral("price_place")));
        if (places && *places >= 0)
            meta.tickSz = std::pow(10.0, -std::trunc(*places));
    }
    return meta;
}

bool OkxFuturesAdapter::isStopOrder(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::marketStopLoss || request.type() == OrderTypeKind::limitStopLoss;
}

bool OkxFuturesAdapter::useConditionalTpSl(const OrderRequest &request)
{
    if (!isStopOrder(request))
        return false;
    const QString kind = RowReaders::upper(request.extra().value(QStringLiteral("okxOrderKind")));
    if (kind == QLatin1String("TRIGGER") || kind == QLatin1String("PLAN"))
        return false;
    if (kind == QLatin1String("TPSL") || kind == QLatin1String("CONDITIONAL"))
        return true;
    return request.isReduceOnly();
}

QString OkxFuturesAdapter::clientIdOf(const OrderRequest &request, const QString &requestId)
{
    if (isStopOrder(request)) {
        const QString algoId = extraText(request, QStringLiteral("clientAlgoId"));
        const QString given = request.clientOrderId().value_or(QString()).trimmed();
        // Every stop order carries a client id, the request id's when none is given.
        return normalizeClientOrderId(!algoId.isEmpty()  ? algoId
                                      : !given.isEmpty() ? given
                                                         : QStringLiteral("lm") + requestId);
    }
    const QString given = request.clientOrderId().value_or(QString()).trimmed();
    return normalizeClientOrderId(given.isEmpty() ? QStringLiteral("lm") + requestId : given);
}

QByteArray OkxFuturesAdapter::buildOrderArgs(const OrderRequest &request, const QString &requestId)
{
    const bool stop = isStopOrder(request);
    const bool conditional = useConditionalTpSl(request);
    const bool limitPriced = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
    const QString priceType = triggerPriceType(request);
    const QString tdMode = extraText(request, QStringLiteral("tdMode"));
    QString orderType = !stop         ? (limitPriced ? QStringLiteral("limit") : QStringLiteral("market"))
                        : conditional ? QStringLiteral("conditional")
                                      : QStringLiteral("trigger");
    if (!stop) {
        const QString timeInForce = request.timeInForce().value_or(QString()).trimmed().toLower();
        if (timeInForce == QLatin1String("ioc") || timeInForce == QLatin1String("fok"))
            orderType = timeInForce;
    }

    CompactJsonWriter json;
    json.beginObject()
        .key(u"instId")
        .text(request.symbol())
        .key(u"tdMode")
        .text(tdMode.isEmpty() ? QStringLiteral("cross") : tdMode)
        .key(u"side")
        .text(request.side() == OrderSide::buy ? QStringLiteral("buy") : QStringLiteral("sell"))
        .key(u"ordType")
        .text(orderType)
        .key(u"sz")
        .text(priceText(request, QStringLiteral("okxFormattedSz"), request.quantity()));
    if (const QString code = extraText(request, QStringLiteral("okxInstIdCode")); !code.isEmpty())
        json.key(u"instIdCode").text(code);
    QString limitPrice;
    if (limitPriced) {
        if (!(request.price().value_or(0.0) > 0))
            throw AppError(QStringLiteral("Exception: ") + i18n(QStringLiteral("limit_order_missing_valid_price")));
        limitPrice = priceText(request, QStringLiteral("okxFormattedPx"), request.price());
        json.key(u"px").text(limitPrice);
    }
    const TextFields attached = attachedTpSl(request, requestId, priceType);
    if (!stop && !attached.isEmpty())
        writeAttached(json, attached);
    if (stop) {
        if (!(request.triggerPrice().value_or(0.0) > 0))
            throw AppError(QStringLiteral("Exception: ")
                           + i18n(QStringLiteral("tp_sl_order_missing_valid_trigger_price")));
        const QString trigger = priceText(request, QStringLiteral("okxFormattedTriggerPx"), request.triggerPrice());
        const QString orderPrice = request.type() == OrderTypeKind::marketStopLoss ? QStringLiteral("-1") : limitPrice;
        const QString prefix = !conditional                ? QString()
                               : isTakeProfitAlgo(request) ? QStringLiteral("tp")
                                                           : QStringLiteral("sl");
        json.key(prefix.isEmpty() ? QStringLiteral("triggerPx") : prefix + QStringLiteral("TriggerPx"))
            .text(trigger)
            .key(prefix.isEmpty() ? QStringLiteral("orderPx") : prefix + QStringLiteral("OrdPx"))
            .text(orderPrice)
            .key(prefix.isEmpty() ? QStringLiteral("triggerPxType") : prefix + QStringLiteral("TriggerPxType"))
            .text(priceType);
        if (!conditional && !attached.isEmpty())
            writeAttached(json, attached);
    }
    if (request.reduceOnly().has_value())
        json.key(u"reduceOnly").boolean(*request.reduceOnly());
    const QString positionSide = RowReaders::text(request.extra().value(QStringLiteral("positionSide"))).toUpper();
    if (positionSide == QLatin1String("LONG") || positionSide == QLatin1String("SHORT"))
        json.key(u"posSide").text(positionSide.toLower());
    if (const QString clientId = clientIdOf(request, requestId); !clientId.isEmpty())
        json.key(stop ? QStringLiteral("algoClOrdId") : QStringLiteral("clOrdId")).text(clientId);
    return json.endObject().take();
}

OrderRequest OkxFuturesAdapter::applySymbolMeta(const OkxSymbolMeta &meta, const OrderRequest &request)
{
    QVariantMap extra = request.extra();
    double quantity = request.quantity();
    if (!RowReaders::isTruthy(extra.value(QStringLiteral("okxQuantityInContract"))) && meta.ctVal > 0) {
        const auto parts = splitSymbol(request.symbol().section(QLatin1Char('-'), 0, 1).remove(QLatin1Char('-')));
        const QString quote = parts ? parts->second : QString();
        const double price = request.price().value_or(
            request.referencePrice().value_or(request.triggerPrice().value_or(0.0)));
        const bool quoteContracts = !quote.isEmpty() && meta.ctValCcy.toUpper() == quote && price > 0;
        const double lot = meta.lotSz > 0 ? meta.lotSz : 1.0;
        // In exact decimal: 0.29 BTC at 0.01 a contract is 29 contracts.
        quantity = DecimalStep::floorQuotient(quoteContracts ? quantity * price : quantity, meta.ctVal, lot);
    }
    const double lot = meta.lotSz > 0 ? meta.lotSz : 1.0;
    quantity = floorToStep(quantity, lot);
    if (quantity < (meta.minSz > 0 ? meta.minSz : 1.0) - lot * 1e-9)
        quantity = 0;
    OrderRequest::Changes changes;
    changes.quantity = quantity;
    extra.insert(QStringLiteral("okxFormattedSz"), formatByStep(quantity, lot));
    if (meta.tickSz > 0) {
        for (const auto &[value, key] : {std::pair{request.price(), "okxFormattedPx"},
                                         std::pair{request.triggerPrice(), "okxFormattedTriggerPx"}}) {
            if (value.value_or(0.0) > 0)
                extra.insert(QLatin1String(key), formatByStep(*value, meta.tickSz));
        }
        if (request.price().value_or(0.0) > 0)
            changes.price = floorToStep(*request.price(), meta.tickSz);
        if (request.triggerPrice().value_or(0.0) > 0)
            changes.triggerPrice = floorToStep(*request.triggerPrice(), meta.tickSz);
        extra.insert(QStringLiteral("okxTickSz"), meta.tickSz);
    }
    if (!meta.instIdCode.isEmpty())
        extra.insert(QStringLiteral("okxInstIdCode"), meta.instIdCode);
    changes.extra = extra;
    return request.copyWith(changes);
}

QString OkxFuturesAdapter::minimumSizeMessage(const OkxSymbolMeta &meta)
{
    const double minimum = meta.minSz > 0 ? meta.minSz : 0.0;
    const double contract = meta.ctVal > 0 ? meta.ctVal : 0.0;
    const double approx = minimum > 0 && contract > 0 ? minimum * contract : 0.0;
    if (!(approx > 0))
        return i18n(QStringLiteral("okx_futures_quantity_below_min_contract_unit"));
    // Doubles as the default text prints them: whole numbers keep ".0".
    const auto shown = [](double value) {
        const QString text = CompactJson::numberText(value);
        return value == std::trunc(value) ? text + QStringLiteral(".0") : text;
    };
    return i18n(QStringLiteral("okx_futures_min_contract_quantity_hint"),
                {{QStringLiteral("minContract"), shown(minimum)},
                 {QStringLiteral("minBase"), shown(approx)},
                 {QStringLiteral("asset"), meta.ctValCcy.isEmpty() ? QStringLiteral("base") : meta.ctValCcy}});
}

std::optional<OkxSymbolMeta> OkxFuturesAdapter::symbolMeta(const QString &instId, const QVariantMap &requestExtra)
{
    const QString key = QStringLiteral("futures::") + instId;
    const QVariant row = requestExtra.value(QStringLiteral("symbolMeta"));
    if (row.typeId() == QMetaType::QVariantMap) {
        const OkxSymbolMeta meta = OkxSymbolMeta::fromRow(row.toMap());
        if (meta.usable()) {
            m_symbolMeta.insert(key, meta);
            return meta;
        }
    }
    if (const auto cached = m_symbolMeta.constFind(key); cached != m_symbolMeta.cend())
        return *cached;
    const std::optional<QVariantMap> found = catalogRow(instId);
    if (!found)
        return std::nullopt;
    const OkxSymbolMeta meta = OkxSymbolMeta::fromRow(*found);
    if (!meta.usable())
        return std::nullopt;
    m_symbolMeta.insert(key, meta);
    return meta;
}

QString OkxFuturesAdapter::positionModeKey(const OrderAccount &account)
{
    // The cache never holds the key or passphrase themselves.
    const QByteArray material = account.apiKey.reveal().toUtf8() + ':' + account.apiPassphrase.reveal().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(material, QCryptographicHash::Sha256).toHex());
}

void OkxFuturesAdapter::forgetPositionMode(const OrderAccount &account)
{
    m_positionModes.remove(positionModeKey(account));
}

struct OkxFuturesAdapter::PendingMode {
    CompletionEvent done;
    QString mode;
};

QCoro::Task<QString> OkxFuturesAdapter::positionMode(OrderAccount account)
{
    const QString key = positionModeKey(account);
    if (const QString cached = m_positionModes.value(key); !cached.isEmpty())
        co_return cached;
    // Concurrent orders of one account share one query.
    if (const std::shared_ptr<PendingMode> pending = m_positionModeInFlight.value(key)) {
        co_await pending->done;
        co_return pending->mode;
    }
    const auto pending = std::make_shared<PendingMode>();
    m_positionModeInFlight.insert(key, pending);
    if (OkxService *okx = ServiceLocator::instance().find<OkxService>()) {
        try {
            const auto response = co_await okx->signedGet(account.credentials(),
                                                          QStringLiteral("/api/v5/account/config"));
            if (OkxService::isOkEnvelope(response))
                pending->mode = RowReaders::trimmed(firstItem(replyMapOf(response)).value(QStringLiteral("posMode")));
        } catch (...) {
            debugPrint(QStringLiteral("[OKX] 获取持仓模式失败: %1\n")
                           .arg(UnhandledErrors::describe(std::current_exception())));
        }
    }
    if (!pending->mode.isEmpty())
        m_positionModes.insert(key, pending->mode);
    m_positionModeInFlight.remove(key);
    pending->done.complete();
    co_return pending->mode;
}

QCoro::Task<> OkxFuturesAdapter::preloadOrderContext(OrderAccount account, std::optional<double>,
                                                     OrderMarketType market, QString symbol)
{
    if (market != OrderMarketType::futures)
        co_return;
    symbolMeta(resolveInstId(symbol, true), {});
    co_await positionMode(account);
    co_await warmupConnection(account, market);
}

QCoro::Task<OrderResult> OkxFuturesAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = newRequestId();
    if (!request.isFutures()) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_adapter_only_supports_futures_request"),
                                         {{QStringLiteral("platform"), platform()}}),
                                    platform(), requestId);
    }
    try {
        OrderRequest::Changes changes;
        changes.symbol = resolveInstId(request.symbol(), true);
        request = request.copyWith(changes);
        buildOrderArgs(request, requestId); // the price checks before anything is asked

        QVariantMap extra = request.extra();
        const QString mode = co_await positionMode(account);
        const QString given = RowReaders::text(extra.value(QStringLiteral("positionSide"))).toUpper();
        const bool sideGiven = given == QLatin1String("LONG") || given == QLatin1String("SHORT");
        QString side;
        if (mode == QLatin1String("long_short_mode")) {
            const bool buy = request.side() == OrderSide::buy;
            side = sideGiven ? given
                             : (buy != request.isReduceOnly() ? QStringLiteral("LONG") : QStringLiteral("SHORT"));
        } else if (mode != QLatin1String("net_mode") && sideGiven) {
            side = given;
        }
        extra.insert(QStringLiteral("positionSide"), side);
        OrderRequest::Changes sided;
        sided.extra = extra;
        request = request.copyWith(sided);

        if (const std::optional<OkxSymbolMeta> meta = symbolMeta(request.symbol(), request.extra())) {
            request = applySymbolMeta(*meta, request);
            debugPrint(QStringLiteral("[OKX] 合约精度: instId=%1 ctVal=%2 lotSz=%3 minSz=%4 tickSz=%5 qty=%6")
                           .arg(request.symbol(), CompactJson::numberText(meta->ctVal),
                                CompactJson::numberText(meta->lotSz), CompactJson::numberText(meta->minSz),
                                CompactJson::numberText(meta->tickSz), CompactJson::numberText(request.quantity())));
            if (!(request.quantity() > 0))
                co_return OrderResult::fail(minimumSizeMessage(*meta), platform(), requestId);
        } else if (!RowReaders::isTruthy(request.extra().value(QStringLiteral("okxQuantityInContract")))) {
            // Without the contract value a base quantity cannot become contracts.
            co_return OrderResult::fail(i18n(QStringLiteral("okx_swap_order_missing_instrument_rules")), platform(),
                                        requestId);
        } else if (request.quantity() < 1 || request.quantity() != std::trunc(request.quantity())) {
            co_return OrderResult::fail(i18n(QStringLiteral("okx_futures_quantity_must_be_contracts")), platform(),
                                        requestId);
        }
    } catch (...) {
        const QString error = UnhandledErrors::describe(std::current_exception());
        debugPrint(QStringLiteral("[OKX][REST] 订单下单异常: %1\n").arg(error));
        co_return OrderResult::fail(error, platform(), requestId);
    }
    if (std::optional<OrderResult> placed = co_await placeOverSocket(account, request, requestId))
        co_return *placed;
    co_return co_await placeByRest(account, request, requestId, isStopOrder(request), clientIdOf(request, requestId),
                                   [request, requestId] { return buildOrderArgs(request, requestId); });
}

std::optional<QString> OkxFuturesAdapter::settlingPushState(const QVariantMap &frame, const QString &clientOrderId)
{
    if (clientOrderId.isEmpty())
        return std::nullopt;
    const QVariantMap arg = frame.value(QStringLiteral("arg")).toMap();
    if (RowReaders::trimmed(arg.value(QStringLiteral("channel"))) != QLatin1String("orders"))
        return std::nullopt;
    const QVariantMap item = firstItem(frame);
    if (RowReaders::trimmed(item.value(QStringLiteral("clOrdId"))) != clientOrderId)
        return std::nullopt;
    const QString state = RowReaders::trimmed(item.value(QStringLiteral("state"))).toLower();
    static const QStringList settling{QStringLiteral("live"), QStringLiteral("partially_filled"),
                                      QStringLiteral("filled"), QStringLiteral("canceled"),
                                      QStringLiteral("mmp_canceled")};
    return settling.contains(state) ? std::optional<QString>(state) : std::nullopt;
}

QCoro::Task<std::optional<QVariantMap>> OkxFuturesAdapter::waitForLocalOpenOrder(QString accountKey,
                                                                                 QString clientOrderId, QString symbol,
                                                                                 std::chrono::milliseconds timeout)
{
    accountKey = accountKey.trimmed();
    if (accountKey.isEmpty() || clientOrderId.isEmpty())
        co_return std::nullopt;
    const QString target = GeneralUtils::normalizeSymbolPair(symbol);
    const qint64 deadline = Clock::current().nowMs() + timeout.count();
    while (Clock::current().nowMs() < deadline) {
        const OrderService *orders = ServiceLocator::instance().find<OrderService>();
        for (const QVariantMap &row : orders ? orders->futuresOpenOrders.value() : QList<QVariantMap>()) {
            if (RowReaders::trimmed(row.value(QStringLiteral("accountKey"))) != accountKey)
                continue;
            const QString rowSymbol = GeneralUtils::normalizeSymbolPair(
                RowReaders::firstNonEmptyText(row, {QStringLiteral("symbol"), QStringLiteral("rawSymbol"),
                                                    QStringLiteral("instId")}));
            if (!rowSymbol.isEmpty() && !target.isEmpty() && rowSymbol != target)
                continue;
            for (const char *key : {"clientOrderId", "clOrdId", "orderId", "ordId"})
                if (RowReaders::trimmed(row.value(QLatin1String(key))) == clientOrderId)
                    co_return QVariantMap(row);
        }
        if (!co_await ServiceSleeps::sleep(std::chrono::milliseconds(120)))
            break;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<OrderResult>> OkxFuturesAdapter::placeOverSocket(OrderAccount account, OrderRequest request,
                                                                           QString requestId)
{
    using Outcome = OrderWsExchange::Outcome;
    // OKX's trade socket takes plain orders only ("order"); algo orders have
    // no socket operation and go to REST "/api/v5/trade/order-algo".
    if (isStopOrder(request))
        co_return std::nullopt;
    const std::shared_ptr<OkxTradeSocket> socket = m_tradeSocket;
    const QString key = socket->connectionKey(account, OrderMarketType::futures);
    if (!socket->isReady(key)) {
        debugPrint(QStringLiteral("[OKX][WS][order][rest-fallback] requestId=%1 reason=%2")
                       .arg(requestId, socket->notReadyMessage()));
        co_return std::nullopt;
    }
    const QString clientId = clientIdOf(request, requestId);
    QVariant args;
    try {
        args = WrittenJson{buildOrderArgs(request, requestId)}.toVariant();
    } catch (...) {
        co_return OrderResult::fail(UnhandledErrors::describe(std::current_exception()), platform(), requestId);
    }
    co_await socket->ensureOrdersSubscribed(OrderMarketType::futures, key);
    const auto pushSettles = [clientId](const QVariantMap &frame) {
        return settlingPushState(frame, clientId).has_value();
    };
    const OkxTradeOperation operation = co_await socket->send(key, QStringLiteral("order"), {args}, requestId,
                                                              pushSettles);
    const QString accountKey = account.accountKey.trimmed();
    switch (operation.exchange.outcome) {
    case Outcome::held:
        co_return OrderResult::fail(operation.exchange.error, platform(), requestId);
    case Outcome::notConfigured:
    case Outcome::notSent:
    case Outcome::buildFailed:
        // The frame never left: REST may carry the order with the same client ids.
        debugPrint(QStringLiteral("[OKX][WS][order][rest-fallback] requestId=%1 reason=%2")
                       .arg(requestId, operation.exchange.error));
        co_return std::nullopt;
    case Outcome::timedOut:
    case Outcome::lost: {
        const bool timedOut = operation.exchange.outcome == Outcome::timedOut;
        if (timedOut) {
            if (const auto row = co_await waitForLocalOpenOrder(accountKey, clientId, request.symbol(),
                                                                std::chrono::seconds(2)))
                co_return OrderResult::ok(platform(), *row, requestId);
        }
        co_return co_await reconcileByClientId(account, request, requestId, false, clientId,
                                               timedOut ? QStringLiteral("timeout")
                                                        : QStringLiteral("connection-lost"));
    }
    case Outcome::replied:
        break;
    }
    const QVariantMap reply = operation.exchange.replyMap();
    if (const std::optional<QString> state = settlingPushState(reply, clientId)) {
        if (!state->endsWith(QLatin1String("canceled")))
            co_return OrderResult::ok(platform(), reply, requestId);
        const QVariantMap item = firstItem(reply);
        const QString why = RowReaders::firstNonEmptyText(item,
                                                          {QStringLiteral("msg"), QStringLiteral("cancelSourceReason")})
                                .trimmed();
        co_return OrderResult::fail(why.isEmpty() ? i18n(QStringLiteral("okx_order_cancelled_by_exchange")) : why,
                                    platform(), requestId, reply);
    }
    if (operation.success())
        co_return OrderResult::ok(platform(), reply, requestId);
    // Refused for the request rate: OKX placed nothing, and its pause has begun.
    if (OkxTradeSocket::isRateLimited(reply))
        co_return OrderResult::fail(operation.result.value(QStringLiteral("message")).toString(), platform(), requestId,
                                    reply);
    // A refusal may race the account stream that already lists the order.
    if (const auto row = co_await waitForLocalOpenOrder(accountKey, clientId, request.symbol(),
                                                        std::chrono::milliseconds(1800)))
        co_return OrderResult::ok(platform(), *row, requestId);
    const QString message = operation.result.value(QStringLiteral("message")).toString();
    onRefused(account, message);
    co_return OrderResult::fail(message, platform(), requestId, reply);
}

void OkxFuturesAdapter::onRefused(const OrderAccount &account, const QString &failure)
{
    // A refusal for the position side means the cached mode is stale.
    if (failure.contains(QLatin1String("posSide"), Qt::CaseInsensitive))
        forgetPositionMode(account);
}

void OkxFuturesAdapter::onPlaced(const OrderAccount &account, const OrderRequest &request, const QVariantMap &reply,
                                 bool algo)
{
    const QString accountKey = account.accountKey.trimmed();
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!algo || !useConditionalTpSl(request) || !orders)
        return;
    const QString tradeMode = extraText(request, QStringLiteral("tdMode"));
    const QVariantMap row = buildOkxSwapTpSlRow(accountKey, request, reply, isTakeProfitAlgo(request),
                                                tradeMode.isEmpty() ? QStringLiteral("cross") : tradeMode);
    if (row.isEmpty())
        return;
    const QList<QVariantMap> decorated = orders->wsDecorateOrders({row}, accountKey,
                                                                  orders->wsResolveAccountLabel(accountKey),
                                                                  platform());
    orders->wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, decorated.value(0, row));
    orders->wsSyncPositionsTpSl(accountKey);
}
