#include "exchanges/bybit/orders/bybit_futures_adapter.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/bybit/orders/bybit_order_message.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"
#include "framework/reactive.h"
#include "framework/service_sleeps.h"

#include <QJsonDocument>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace {

constexpr qint64 kLeverageCacheMs = 60'000;

QString triggerBy(const OrderRequest &request)
{
    return RowReaders::text(request.extra().value(QStringLiteral("triggerPriceType"))).toLower()
                   == QLatin1String("mark")
               ? QStringLiteral("MarkPrice")
               : QStringLiteral("LastPrice");
}

// A closed position shows within a second: positions are read again at 0,
// 120, 360 and 900 ms, an empty list allowed to replace the account's.
void schedulePositionRefreshes(const QString &accountKey)
{
    if (accountKey.isEmpty())
        return;
    runDetached([](QString key) -> QCoro::Task<> {
        qint64 waited = 0;
        // Named: a braced list's array would not outlive the co_await below (clang).
        const std::array refreshAtMs{0, 120, 360, 900};
        for (const qint64 at : refreshAtMs) {
            if (at > waited && !co_await ServiceSleeps::sleep(std::chrono::milliseconds(at - waited)))
                co_return;
            waited = at;
            if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
                orders->refresher().scheduleFuturesPositionFastRefresh(key, true);
        }
    }(accountKey));
}

QString metaCacheKey(const QString &category, const QString &symbol)
{
    return category.toLower() + QLatin1Char('|') + symbol.trimmed().toUpper();
}

// The contract family a symbol is catalogued under.
std::optional<QString> lookupModeOf(const QString &category, const QString &symbol)
{
    const QString lower = category.toLower();
    if (lower == QLatin1String("linear"))
        return symbol.toUpper().endsWith(QLatin1String("USDC")) ? QStringLiteral("USDC") : QStringLiteral("USDT");
    if (lower == QLatin1String("inverse"))
        return QStringLiteral("COIN");
    if (lower == QLatin1String("option"))
        return QStringLiteral("OPTION");
    return std::nullopt;
}

QString optionalNumber(const std::optional<double> &value)
{
    return value ? BybitSizing::fmtNum(*value) : QStringLiteral("null");
}

QString metaFields(const BybitSymbolMeta &meta)
{
    return QStringLiteral(" qtyStep=%1 minQty=%2 tickSize=%3 contractValue=%4")
        .arg(optionalNumber(meta.qtyStep), optionalNumber(meta.minQty), optionalNumber(meta.tickSize),
             optionalNumber(meta.contractValue));
}

} // namespace

BybitFuturesAdapter::BybitFuturesAdapter(std::shared_ptr<BybitTradeSocket> tradeSocket)
    : BybitAdapterBase(std::move(tradeSocket))
{
}

// ---- Meta ----

QCoro::Task<std::optional<BybitSymbolMeta>> BybitFuturesAdapter::symbolMeta(QString category, QString symbol,
                                                                            QVariantMap extra)
{
    if (const std::optional<BybitSymbolMeta> carried = BybitSizing::metaFromRequestExtra(extra);
        carried && carried->isUsableFor(category)) {
        debugPrint(QStringLiteral("[Bybit][Futures][meta][request-extra-hit] symbol=%1 category=%2%3")
                       .arg(symbol.toUpper(), category, metaFields(*carried)));
        co_return carried;
    }
    auto known = knownSymbolMeta(category, symbol);
    std::optional<BybitSymbolMeta> meta = co_await std::move(known);
    if (meta && meta->isUsableFor(category))
        co_return meta;
    // Last resort: Bybit's own description of the instrument. A weak meta
    // (a tick without a step) is kept when Bybit has nothing better.
    auto fetched = fetchSymbolMetaFromExchange(category, symbol);
    if (std::optional<BybitSymbolMeta> described = co_await std::move(fetched))
        meta = described;
    co_return meta;
}

QCoro::Task<std::optional<BybitSymbolMeta>> BybitFuturesAdapter::knownSymbolMeta(QString category, QString symbol)
{
    const QString cacheKey = metaCacheKey(category, symbol);
    const std::optional<BybitSymbolMeta> cached = m_metaCache.contains(cacheKey)
                                                      ? std::optional<BybitSymbolMeta>(m_metaCache.value(cacheKey))
                                                      : std::nullopt;
    if (cached && cached->isUsableFor(category))
        co_return cached;
    const bool isFutures = category.toLower() != QLatin1String("spot");
    const std::optional<QString> mode = lookupModeOf(category, symbol);
    ConfigService *config = ServiceLocator::instance().find<ConfigService>();

    std::optional<BybitSymbolMeta> fromCatalog;
    if (config) {
        for (const QString &candidate : ConfigService::buildSymbolLookupCandidates(symbol)) {
            if (const std::optional<QVariantMap> row = config->findSymbolCatalogItem(isFutures, platform(), candidate,
                                                                                     mode)) {
                fromCatalog = BybitSizing::metaFromRow(row);
                break;
            }
        }
    }
    if (fromCatalog && fromCatalog->isUsableFor(category)) {
        m_metaCache.insert(cacheKey, *fromCatalog);
        co_return fromCatalog;
    }

    std::optional<BybitSymbolMeta> fromDatabase;
    if (config && ServiceLocator::instance().find<DatabaseService>()) {
        auto lookup = config->findSymbolCatalogItemInDatabase(isFutures,
                                                              {QStringLiteral("ByBit"), QStringLiteral("Bybit"),
                                                               QStringLiteral("BYBIT")},
                                                              symbol, mode);
        fromDatabase = BybitSizing::metaFromRow(co_await std::move(lookup));
    }
    const QString modeText = mode.value_or(QString());
    if (fromDatabase && fromDatabase->isUsableFor(category)) {
        m_metaCache.insert(cacheKey, *fromDatabase);
        debugPrint(QStringLiteral("[Bybit][Futures][meta][db-hit] symbol=%1 mode=%2%3")
                       .arg(symbol.toUpper(), modeText, metaFields(*fromDatabase)));
        co_return fromDatabase;
    }

    const std::optional<BybitSymbolMeta> weak = fromDatabase ? fromDatabase : fromCatalog ? fromCatalog : cached;
    if (weak)
        debugPrint(QStringLiteral("[Bybit][Futures][meta][weak-hit] symbol=%1 mode=%2%3")
                       .arg(symbol.toUpper(), modeText, metaFields(*weak)));
    else
        debugPrint(QStringLiteral("[Bybit][Futures][meta][miss] symbol=%1 mode=%2 category=%3")
                       .arg(symbol.toUpper(), modeText, category));
    co_return weak;
}

QCoro::Task<std::optional<BybitSymbolMeta>> BybitFuturesAdapter::fetchSymbolMetaFromExchange(QString category,
                                                                                             QString symbol)
{
    try {
        ByBitService *bybit = ServiceLocator::instance().find<ByBitService>();
        if (!bybit)
            co_return std::nullopt;
        auto request = bybit->fetchInstrumentsInfo(category.toLower(), symbol);
        const std::optional<QList<QVariantMap>> instruments = co_await std::move(request);
        if (!instruments) {
            debugPrint(QStringLiteral("[Bybit][Futures][meta][exchange-info-miss] symbol=%1 category=%2 reason=no-list")
                           .arg(symbol.toUpper(), category));
            co_return std::nullopt;
        }
        const QStringList wanted = ConfigService::buildSymbolLookupCandidates(symbol);
        for (const QVariantMap &instrument : *instruments) {
            const QStringList names = ConfigService::buildSymbolLookupCandidates(
                RowReaders::text(instrument.value(QStringLiteral("symbol"))));
            if (std::none_of(names.cbegin(), names.cend(),
                             [&wanted](const QString &name) { return wanted.contains(name); }))
                continue;
            // The instrument is what a catalog row keeps as its "extra".
            const std::optional<BybitSymbolMeta> meta = BybitSizing::metaFromRow(QVariantMap{
                {QStringLiteral("symbol"), instrument.value(QStringLiteral("symbol"))},
                {QStringLiteral("price_place"), instrument.value(QStringLiteral("priceScale"))},
                {QStringLiteral("extra"), instrument},
            });
            if (!meta || !meta->isUsableFor(category))
                continue;
            m_metaCache.insert(metaCacheKey(category, symbol), *meta);
            debugPrint(
                QStringLiteral("[Bybit][Futures][meta][exchange-info-hit] symbol=%1 mode=%2%3")
                    .arg(symbol.toUpper(), lookupModeOf(category, symbol).value_or(QString()), metaFields(*meta)));
            co_return meta;
        }
        debugPrint(QStringLiteral("[Bybit][Futures][meta][exchange-info-miss] symbol=%1 category=%2 reason=no-match")
                       .arg(symbol.toUpper(), category));
    } catch (...) {
        debugPrint(QStringLiteral("[Bybit][Futures][meta][exchange-info-error] symbol=%1 category=%2 error=%3\n")
                       .arg(symbol.toUpper(), category, UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

// ---- Messages and replies ----

QByteArray BybitFuturesAdapter::buildOrderJson(const OrderRequest &sized)
{
    using Fields = BybitOrderMessage::Fields;
    const QVariantMap &extra = sized.extra();
    Fields fields{
        {QStringLiteral("category"), BybitSizing::categoryOf(sized)},
        {QStringLiteral("symbol"), sized.symbol()},
        {QStringLiteral("side"), sized.side() == OrderSide::buy ? QStringLiteral("Buy") : QStringLiteral("Sell")},
        {QStringLiteral("orderType"), isLimitPriced(sized.type()) ? QStringLiteral("Limit") : QStringLiteral("Market")},
        {QStringLiteral("qty"), BybitSizing::formatNumber(sized.quantity())},
    };
    fields.reserve(18);
    if (isLimitPriced(sized.type())) {
        if (!sized.price() || !(*sized.price() > 0))
            throw AppError(i18n(QStringLiteral("platform_limit_order_missing_price"),
                                {{QStringLiteral("platform"), QStringLiteral("Bybit")}}));
        fields.append({QStringLiteral("price"), BybitSizing::formatNumber(*sized.price())});
    }
    if (isStopType(sized.type())) {
        if (!sized.triggerPrice() || !(*sized.triggerPrice() > 0))
            throw AppError(i18n(QStringLiteral("platform_tpsl_order_missing_trigger"),
                                {{QStringLiteral("platform"), QStringLiteral("Bybit")}}));
        const double trigger = *sized.triggerPrice();
        int direction = sized.side() == OrderSide::buy ? 1 : 2;
        if (const std::optional<int> forced = directionOverride(extra.value(QStringLiteral("bybitTriggerDirection"))))
            direction = *forced;
        else if (sized.referencePrice() && *sized.referencePrice() > 0)
            direction = trigger >= *sized.referencePrice() ? 1 : 2;
        fields.append({QStringLiteral("triggerPrice"), BybitSizing::formatNumber(trigger)});
        fields.append({QStringLiteral("triggerDirection"), direction});
        fields.append({QStringLiteral("triggerBy"), triggerBy(sized)});
    }
    const double takeProfit = lenientNumber(extra.value(QStringLiteral("tp_trigger_price")));
    const double stopLoss = lenientNumber(extra.value(QStringLiteral("sl_trigger_price")));
    if (sized.isFutures() && (takeProfit > 0 || stopLoss > 0))
        fields.append({QStringLiteral("tpslMode"), QStringLiteral("Full")});
    if (takeProfit > 0) {
        fields.append({QStringLiteral("takeProfit"), BybitSizing::formatNumber(takeProfit)});
        fields.append({QStringLiteral("tpTriggerBy"), triggerBy(sized)});
    }
    if (stopLoss > 0) {
        fields.append({QStringLiteral("stopLoss"), BybitSizing::formatNumber(stopLoss)});
        fields.append({QStringLiteral("slTriggerBy"), triggerBy(sized)});
    }
    const QString timeInForce = sized.timeInForce().value_or(QString()).trimmed();
    if (!timeInForce.isEmpty())
        fields.append({QStringLiteral("timeInForce"), timeInForce});
    if (sized.isFutures() && sized.reduceOnly())
        fields.append({QStringLiteral("reduceOnly"), *sized.reduceOnly()});
    const QString positionSide = RowReaders::text(extra.value(QStringLiteral("positionSide"))).trimmed().toUpper();
    if (!positionSide.isEmpty()) {
        fields.append({QStringLiteral("positionIdx"), positionSide == QLatin1String("LONG")    ? 1
                                                      : positionSide == QLatin1String("SHORT") ? 2
                                                                                               : 0});
    }
    if (const QString linkId = orderLinkIdOf(sized); !linkId.isEmpty())
        fields.append({QStringLiteral("orderLinkId"), linkId});
    return BybitOrderMessage::objectText(fields);
}

QVariantMap BybitFuturesAdapter::buildOrderPayload(const OrderAccount &, const OrderRequest &request,
                                                   const QString &requestId)
{
    const QString text = BybitOrderMessage::socketRequest(requestId, QStringLiteral("order.create"),
                                                          buildOrderJson(request), ByBitService::serverNowMs());
    return QJsonDocument::fromJson(text.toUtf8()).toVariant().toMap();
}

bool BybitFuturesAdapter::isSuccess(const QVariant &reply) const
{
    return ByBitService::isBybitOkResponse(reply);
}

OrderRequest BybitFuturesAdapter::withDirection(const OrderRequest &request, int direction)
{
    QVariantMap extra = request.extra();
    extra.insert(QStringLiteral("bybitTriggerDirection"), direction);
    OrderRequest::Changes changes;
    changes.extra = extra;
    return request.copyWith(changes);
}

// ---- Connection ----

QCoro::Task<> BybitFuturesAdapter::preloadOrderContext(OrderAccount account, std::optional<double>,
                                                       OrderMarketType market, QString symbol)
{
    auto warming = warmupConnection(account, market);
    co_await std::move(warming);
    symbol = symbol.trimmed().toUpper();
    if (market != OrderMarketType::futures || symbol.isEmpty())
        co_return;
    const bool linear = symbol.endsWith(QLatin1String("USDT")) || symbol.endsWith(QLatin1String("USDC"));
    try {
        auto known = knownSymbolMeta(linear ? QStringLiteral("linear") : QStringLiteral("inverse"), symbol);
        co_await std::move(known);
    } catch (...) {
        debugPrint(QStringLiteral("[BybitFuturesAdapter] 预热交易对上下文失败: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
}

// ---- Placement ----

QCoro::Task<OrderResult> BybitFuturesAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = buildRequestId();
    if (!request.isFutures()) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_adapter_only_supports_futures_request"),
                                         {{QStringLiteral("platform"), QStringLiteral("Bybit")}}),
                                    platform(), requestId);
    }
    if (std::optional<OrderResult> refused = prepareRequest(request, requestId))
        co_return *refused;

    try {
        const QString category = BybitSizing::categoryOf(request);
        auto lookup = symbolMeta(category, request.symbol(), request.extra());
        const std::optional<BybitSymbolMeta> meta = co_await std::move(lookup);
        const OrderRequest sized = BybitSizing::applySymbolMeta(meta, request);
        debugPrint(QStringLiteral("[Bybit][Futures][submit][meta] symbol=%1 category=%2 inputQty=%3 normalizedQty=%4")
                       .arg(request.symbol(), category, BybitSizing::fmtNum(request.quantity()),
                            BybitSizing::fmtNum(sized.quantity())));
        if (!(sized.quantity() > 0))
            co_return OrderResult::fail(i18n(QStringLiteral("quantity_precision_invalid_adjust_quantity")), platform(),
                                        requestId);
        buildOrderJson(sized); // a missing price or trigger fails here, before anything is sent

        auto leverage = ensureLeverage(account, category, sized, requestId);
        if (std::optional<OrderResult> failed = co_await std::move(leverage))
            co_return *failed;
        auto placing = placeOverSocket(account, sized, requestId);
        co_return co_await std::move(placing);
    } catch (...) {
        const QString error = UnhandledErrors::describe(std::current_exception());
        debugPrint(QStringLiteral("[ByBit][submit] 订单下单异常: %1\n").arg(error));
        co_return OrderResult::fail(error, platform(), requestId);
    }
}

QCoro::Task<OrderResult> BybitFuturesAdapter::placeOverSocket(OrderAccount account, OrderRequest sized,
                                                              QString requestId)
{
    using Outcome = OrderWsExchange::Outcome;
    bool directionRetried = false;
    while (true) {
        debugPrint(QStringLiteral("[Bybit][Futures][WS][order.create][send] requestId=%1 symbol=%2 qty=%3")
                       .arg(requestId, sized.symbol(), BybitSizing::fmtNum(sized.quantity())));
        auto sending = sendOverSocket(account, OrderMarketType::futures, requestId, QStringLiteral("order.create"),
                                      buildOrderJson(sized));
        const OrderWsExchange exchange = co_await std::move(sending);
        switch (exchange.outcome) {
        case Outcome::notConfigured:
        case Outcome::notSent: {
            // The frame provably never left: REST with the same orderLinkId.
            debugPrint(QStringLiteral("[Bybit][Futures][WS][submit][fallback-rest] requestId=%1 symbol=%2 reason=%3")
                           .arg(requestId, sized.symbol(), exchange.error));
            auto rest = placeOverRest(account, sized, requestId, directionRetried);
            co_return co_await std::move(rest);
        }
        case Outcome::buildFailed:
        case Outcome::held:
            co_return OrderResult::fail(exchange.error, platform(), requestId);
        case Outcome::timedOut:
        case Outcome::lost: {
            auto reconciling = reconcileUnknownOutcome(account, sized, requestId,
                                                       exchange.outcome == Outcome::timedOut
                                                           ? QStringLiteral("timeout")
                                                           : QStringLiteral("connection-lost"),
                                                       BybitSizing::categoryOf(sized));
            co_return co_await std::move(reconciling);
        }
        case Outcome::replied:
            break;
        }
        debugPrint(QStringLiteral("[Bybit][Futures][WS][order.create][resp] requestId=%1 resp=%2")
                       .arg(requestId, CompactJson::text(exchange.reply)));
        if (isSuccess(exchange.reply)) {
            auto success = succeeded(account, sized, requestId, exchange.replyMap());
            co_return co_await std::move(success);
        }
        // A refusal is final, except once for the trigger direction Bybit names.
        const std::optional<int> expected = ByBitService::triggerDirectionAskedBy(exchange.reply);
        const std::optional<int> current = directionOverride(
            sized.extra().value(QStringLiteral("bybitTriggerDirection")));
        if (!directionRetried && isStopType(sized.type()) && expected && expected != current) {
            sized = withDirection(sized, *expected);
            directionRetried = true;
            continue;
        }
        co_return OrderResult::fail(extractMessage(exchange.reply), platform(), requestId, exchange.replyMap());
    }
}

QCoro::Task<OrderResult> BybitFuturesAdapter::placeOverRest(OrderAccount account, OrderRequest sized, QString requestId,
                                                            bool directionRetried)
{
    ByBitService *service = ServiceLocator::instance().find<ByBitService>();
    if (!service)
        co_return OrderResult::fail(i18n(QStringLiteral("platform_service_type_mismatch"),
                                         {{QStringLiteral("platform"), QStringLiteral("Bybit")}}),
                                    platform(), requestId);
    while (true) {
        std::exception_ptr failure;
        QVariantMap reply;
        int status = 0;
        try {
            auto posting = service->signedPostJson(account.apiKey, account.apiSecret, buildOrderJson(sized),
                                                   QStringLiteral("/v5/order/create"));
            const HttpServiceResponse<QJsonObject> response = co_await std::move(posting);
            status = response.statusCode;
            reply = response.data ? response.data->toVariantMap() : QVariantMap();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const HttpServiceError &error) {
                // A 4xx with a body is Bybit's refusal; anything else may have reached it.
                if (error.kind() == HttpServiceError::Kind::badResponse && error.statusCode() < 500) {
                    const QVariant body = GeneralUtils::decodeErrorBody(error.body());
                    co_return OrderResult::fail(body.typeId() == QMetaType::QVariantMap ? extractMessage(body)
                                                                                        : error.message(),
                                                platform(), requestId, body.toMap());
                }
            } catch (...) {
            }
            auto reconciling = reconcileUnknownOutcome(account, sized, requestId, QStringLiteral("rest-error"),
                                                       BybitSizing::categoryOf(sized));
            co_return co_await std::move(reconciling);
        }
        if (status == 0 || status >= 500) {
            auto reconciling = reconcileUnknownOutcome(account, sized, requestId, QStringLiteral("rest-network"),
                                                       BybitSizing::categoryOf(sized));
            co_return co_await std::move(reconciling);
        }
        if (status == 200 && isSuccess(reply)) {
            auto success = succeeded(account, sized, requestId, reply);
            co_return co_await std::move(success);
        }
        const std::optional<int> expected = ByBitService::triggerDirectionAskedBy(reply);
        const std::optional<int> current = directionOverride(
            sized.extra().value(QStringLiteral("bybitTriggerDirection")));
        if (!directionRetried && isStopType(sized.type()) && expected && expected != current) {
            sized = withDirection(sized, *expected);
            directionRetried = true;
            continue;
        }
        co_return OrderResult::fail(extractMessage(reply), platform(), requestId, reply);
    }
}

QCoro::Task<OrderResult> BybitFuturesAdapter::succeeded(OrderAccount account, OrderRequest sized, QString requestId,
                                                        QVariantMap reply)
{
    auto confirming = confirmClose(account, sized, requestId, reply);
    const std::optional<OrderResult> confirmed = co_await std::move(confirming);
    if (confirmed && !confirmed->success)
        co_return *confirmed;
    const QString accountKey = account.accountKey.trimmed();
    if (OrderService *orders = ServiceLocator::instance().find<OrderService>(); orders && !accountKey.isEmpty()) {
        OrderRefreshOptions options;
        options.skipPositions = true;
        options.includeHistory = false;
        runDetached(orders->refresher().refreshOrdersForAccount(account, true, options));
        if (sized.isReduceOnly() && sized.type() == OrderTypeKind::market)
            schedulePositionRefreshes(accountKey);
    }
    QVariantMap raw = confirmed && confirmed->raw ? *confirmed->raw : reply;
    raw.insert(QStringLiteral("normalizedQuantity"), sized.quantity());
    raw.insert(QStringLiteral("normalizedQuantityUnit"), enumName(sized.quantityUnit()));
    if (sized.extra().value(QStringLiteral("bybitPromotedToMinQty")).toBool()) {
        for (const char *key : {"bybitPromotedToMinQty", "bybitOriginalBaseQty", "bybitMinQty", "bybitAdjustedQty",
                                "bybitAdjustedNotional"})
            if (sized.extra().contains(QLatin1String(key)))
                raw.insert(QLatin1String(key), sized.extra().value(QLatin1String(key)));
    }
    co_return OrderResult::ok(platform(), raw, requestId);
}

// ---- Leverage ----

QString BybitFuturesAdapter::leverageKey(const OrderAccount &account, const QString &category,
                                         const QString &symbol) const
{
    const QString owner = account.accountKey.trimmed().isEmpty() ? account.apiKey.reveal().trimmed()
                                                                 : account.accountKey.trimmed();
    return owner + QLatin1Char('|') + category.toUpper() + QLatin1Char('|') + symbol.toUpper();
}

void BybitFuturesAdapter::notePositionLeverage(const OrderAccount &account, const QString &category,
                                               const QString &symbol, int leverage)
{
    const QString key = leverageKey(account, category, symbol);
    const auto known = m_leverage.constFind(key);
    if (known != m_leverage.constEnd() && known->leverage != leverage)
        m_leverage.remove(key);
}

QCoro::Task<std::optional<OrderResult>> BybitFuturesAdapter::ensureLeverage(OrderAccount account, QString category,
                                                                            OrderRequest sized, QString requestId)
{
    if (!sized.isFutures() || sized.isReduceOnly())
        co_return std::nullopt;
    const QVariant leverValue = sized.extra().value(QStringLiteral("lever"));
    const double lever = std::trunc(lenientNumber(leverValue));
    if (!(lever > 0) || !std::isfinite(lever))
        co_return std::nullopt;
    const QString key = leverageKey(account, category, sized.symbol());
    const qint64 now = Clock::current().nowMs();
    const auto known = m_leverage.constFind(key);
    if (known != m_leverage.constEnd() && known->leverage == static_cast<int>(lever)
        && now - known->setAtMs < kLeverageCacheMs)
        co_return std::nullopt;
    ByBitService *service = ServiceLocator::instance().find<ByBitService>();
    if (!service)
        co_return OrderResult::fail(i18n(QStringLiteral("platform_service_type_mismatch"),
                                         {{QStringLiteral("platform"), QStringLiteral("Bybit")}}),
                                    platform(), requestId);
    debugPrint(QStringLiteral("[Bybit][Futures][leverage][set] symbol=%1 category=%2 leverage=%3")
                   .arg(sized.symbol(), category)
                   .arg(lever));
    auto setting = service->setFuturesLeverage(account.apiKey, account.apiSecret, sized.symbol(), lever, category);
    const QVariantMap answer = co_await std::move(setting);
    if (!answer.value(QStringLiteral("success")).toBool()) {
        const QString message = RowReaders::text(answer.value(QStringLiteral("message"))).trimmed();
        co_return OrderResult::fail(message.isEmpty() ? i18n(QStringLiteral("platform_set_leverage_failed"),
                                                             {{QStringLiteral("platform"), QStringLiteral("Bybit")}})
                                                      : message,
                                    platform(), requestId, answer);
    }
    m_leverage.insert(key, ConfiguredLeverage{static_cast<int>(lever), now});
    co_return std::nullopt;
}

// ---- Close confirmation ----

std::optional<BybitFuturesAdapter::FinalState> BybitFuturesAdapter::resolveOrderFinalState(const QVariantMap &row)
{
    const QString status = RowReaders::text(row.value(QStringLiteral("orderStatus"))).toUpper();
    if (status.isEmpty())
        return std::nullopt;
    if (status == QLatin1String("FILLED"))
        return FinalState{true, QStringLiteral("OK"), row};
    if (status == QLatin1String("PARTIALLYFILLED") || status == QLatin1String("PARTIALLY_FILLED")) {
        double remaining = 0.0;
        if (!RowReaders::isMissing(row.value(QStringLiteral("leavesQty")))) {
            remaining = lenientNumber(row.value(QStringLiteral("leavesQty")));
        } else {
            const double qty = lenientNumber(row.value(QStringLiteral("qty")));
            const double executed = lenientNumber(row.value(QStringLiteral("cumExecQty")));
            remaining = qty > executed ? qty - executed : 0.0;
        }
        const QString message = remaining > 0
                                    ? i18n(QStringLiteral("close_partially_filled_remaining"),
                                           {{QStringLiteral("remaining"), BybitSizing::formatNumber(remaining)}})
                                    : i18n(QStringLiteral("close_partially_filled"));
        return FinalState{false, message, row};
    }
    if (status.contains(QLatin1String("REJECT")) || status.contains(QLatin1String("CANCEL"))
        || status.contains(QLatin1String("DEACTIV"))) {
        QString message;
        const QString reject = RowReaders::text(row.value(QStringLiteral("rejectReason"))).trimmed();
        const QString cancelType = RowReaders::text(row.value(QStringLiteral("cancelType"))).trimmed();
        const QString text = RowReaders::text(
                                 RowReaders::firstPresent(row, {QStringLiteral("retMsg"), QStringLiteral("msg"),
                                                                QStringLiteral("message")}))
                                 .trimmed();
        if (!reject.isEmpty() && reject.toUpper() != QLatin1String("EC_NOERROR"))
            message = reject;
        else if (!cancelType.isEmpty() && cancelType.toUpper() != QLatin1String("UNKNOWN"))
            message = cancelType;
        else if (!text.isEmpty())
            message = text;
        else
            message = i18n(QStringLiteral("platform_close_failed_with_status"),
                           {{QStringLiteral("platform"), QStringLiteral("Bybit")}, {QStringLiteral("status"), status}});
        return FinalState{false, message, row};
    }
    return std::nullopt;
}

bool BybitFuturesAdapter::isOrderTerminal(const QString &status)
{
    const QString upper = status.trimmed().toUpper();
    if (upper.isEmpty())
        return false;
    for (const char *working : {"NEW", "PARTIALLYFILLED", "PARTIALLY_FILLED", "UNTRIGGERED", "TRIGGERED", "ACTIVE"})
        if (upper == QLatin1String(working))
            return false;
    return true;
}

QCoro::Task<std::optional<BybitFuturesAdapter::FinalState>> BybitFuturesAdapter::awaitOrderFromUserWs(
    QString accountKey, QString orderId, QString orderLinkId, QString symbol, qint64 waitMs, bool terminalOnly)
{
    accountKey = accountKey.trimmed();
    const WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>();
    const std::shared_ptr<WsStream> stream = accountKey.isEmpty() || !sockets
                                                 ? nullptr
                                                 : sockets->stream(accountKey + QStringLiteral("_bybit_futures_user"));
    if (!stream)
        co_return std::nullopt;
    struct Wait {
        CompletionEvent done;
        std::optional<FinalState> state;
    };
    const auto wait = std::make_shared<Wait>();
    const QString upperSymbol = symbol.toUpper();
    const Subscription listening = stream->listen([=](const WsEvent &event) {
        if (wait->done.isComplete() || !event.isFrame())
            return;
        const QVariant decoded = decodeWsPayload(event);
        if (decoded.typeId() != QMetaType::QVariantMap)
            return;
        const QVariantMap message = decoded.toMap();
        if (!RowReaders::text(message.value(QStringLiteral("topic"))).toLower().startsWith(QLatin1String("order")))
            return;
        for (const QVariantMap &row : BybitRows::objectsOf(message.value(QStringLiteral("data")))) {
            if (RowReaders::text(row.value(QStringLiteral("symbol"))).toUpper() != upperSymbol)
                continue;
            const bool byId = !orderId.isEmpty()
                              && RowReaders::trimmed(row.value(QStringLiteral("orderId"))) == orderId;
            const bool byLink = !orderLinkId.isEmpty()
                                && RowReaders::trimmed(row.value(QStringLiteral("orderLinkId"))) == orderLinkId;
            if (!byId && !byLink && !(orderId.isEmpty() && orderLinkId.isEmpty()))
                continue;
            std::optional<FinalState> state = resolveOrderFinalState(row);
            if (terminalOnly && !state && isOrderTerminal(RowReaders::text(row.value(QStringLiteral("orderStatus")))))
                state = FinalState{true, QStringLiteral("OK"), row};
            if (state) {
                wait->state = std::move(state);
                wait->done.complete();
                return;
            }
        }
    });
    ClockDrivenTimer timeout;
    timeout.startSingleShot(std::chrono::milliseconds(waitMs), [wait]() { wait->done.complete(); });
    co_await wait->done;
    co_return wait->state;
}

QCoro::Task<std::optional<OrderResult>> BybitFuturesAdapter::confirmClose(OrderAccount account, OrderRequest sized,
                                                                          QString requestId, QVariantMap reply)
{
    if (!sized.isFutures() || sized.type() != OrderTypeKind::market || !sized.isReduceOnly())
        co_return std::nullopt;
    const QVariantMap data = reply.value(QStringLiteral("data")).toMap();
    const QVariantMap result = reply.value(QStringLiteral("result")).toMap();
    const QString orderId = RowReaders::trimmed(RowReaders::firstNonBlank(data, {QStringLiteral("orderId")}).isValid()
                                                    ? data.value(QStringLiteral("orderId"))
                                                    : result.value(QStringLiteral("orderId")));
    QString linkId = RowReaders::trimmed(RowReaders::firstNonBlank(data, {QStringLiteral("orderLinkId")}).isValid()
                                             ? data.value(QStringLiteral("orderLinkId"))
                                             : result.value(QStringLiteral("orderLinkId")));
    if (linkId.isEmpty())
        linkId = orderLinkIdOf(sized);
    if (orderId.isEmpty() && linkId.isEmpty())
        co_return OrderResult::ok(platform(), reply, requestId);

    auto waiting = awaitOrderFromUserWs(account.accountKey, orderId, linkId, sized.symbol(), kCloseConfirmWaitMs,
                                        false);
    std::optional<FinalState> state = co_await std::move(waiting);
    if (!state) {
        if (ByBitService *service = ServiceLocator::instance().find<ByBitService>()) {
            for (int attempt = 0; attempt < 2 && !state; ++attempt) {
                try {
                    auto lookup = service->lookupFuturesOrder(account.apiKey, account.apiSecret,
                                                              {sized.symbol(), orderId,
                                                               orderId.isEmpty() ? linkId : QString(),
                                                               BybitSizing::categoryOf(sized)});
                    if (const std::optional<QVariantMap> record = (co_await std::move(lookup)).record)
                        state = resolveOrderFinalState(*record);
                } catch (...) {
                    debugPrint(QStringLiteral("[BybitFuturesAdapter] 平仓结果 REST 查询异常: %1\n")
                                   .arg(UnhandledErrors::describe(std::current_exception())));
                }
                if (!state && !co_await ServiceSleeps::sleep(std::chrono::milliseconds(200)))
                    break; // the services went: the outcome stays unknown
            }
        }
    }
    if (!state) {
        // The close may still have gone through: an unknown outcome with a
        // position refresh, never a plain failure.
        schedulePositionRefreshes(account.accountKey.trimmed());
        QVariantMap raw = reply;
        raw.insert(QStringLiteral("requestId"), requestId);
        raw.insert(QStringLiteral("clientOrderId"), linkId);
        co_return OrderResult::fail(i18n(QStringLiteral("platform_close_no_final_report_refresh_confirm"),
                                         {{QStringLiteral("platform"), QStringLiteral("Bybit")}}),
                                    platform(), OrderResult::outcomeUnknownCode(), raw);
    }
    if (!state->success)
        co_return OrderResult::fail(state->message, platform(), requestId, state->order);
    co_return OrderResult::ok(platform(), state->order, requestId, QStringLiteral("OK"));
}
