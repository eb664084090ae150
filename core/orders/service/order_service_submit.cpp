#include "core/orders/service/order_service.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/symbol_order_rules.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

#include <cmath>
#include <exception>

namespace {

const QStringList kQuoteSuffixes{QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("USD")};

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &appError) {
        return appError.message();
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return i18n(QStringLiteral("unknown_error"));
    }
}

// The first quote suffix the pair ends with; "" when none.
QString quoteSuffixOf(const QString &pair)
{
    for (const QString &suffix : kQuoteSuffixes)
        if (pair.endsWith(suffix))
            return suffix;
    return {};
}

QString firstUpperText(const QVariantMap &map, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QString value = RowReaders::upper(map.value(key));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString resolveOrderBaseAsset(const QVariantMap &meta, const QString &symbol)
{
    const QString fromMeta = firstUpperText(meta, {QStringLiteral("base_asset"), QStringLiteral("baseAsset"),
                                                   QStringLiteral("base"), QStringLiteral("prefix")});
    if (!fromMeta.isEmpty())
        return fromMeta;
    const QString pair = RowReaders::normalizeSymbolPair(symbol);
    const QString suffix = quoteSuffixOf(pair);
    if (!suffix.isEmpty() && pair.size() > suffix.size())
        return pair.left(pair.size() - suffix.size());
    return {};
}

QString resolveOrderQuoteAsset(const QVariantMap &meta, const QString &symbol)
{
    const QString fromMeta = firstUpperText(meta, {QStringLiteral("quote_asset"), QStringLiteral("quoteAsset"),
                                                   QStringLiteral("quote"), QStringLiteral("suffix")});
    if (!fromMeta.isEmpty())
        return fromMeta;
    const QVariant extra = meta.value(QStringLiteral("extra"));
    if (extra.typeId() == QMetaType::QVariantMap) {
        const QString fromExtra = firstUpperText(extra.toMap(),
                                                 {QStringLiteral("settleCcy"), QStringLiteral("marginCoin")});
        if (!fromExtra.isEmpty())
            return fromExtra;
    }
    return quoteSuffixOf(RowReaders::normalizeSymbolPair(symbol));
}

// NaN is left to the unit conversion (it marks a failed conversion and has
// its own message); infinities and NaN prices fail here.
std::optional<OrderResult> checkFiniteNumbers(const OrderRequest &request)
{
    if (std::isinf(request.quantity()))
        return OrderResult::fail(i18n(QStringLiteral("order_quantity_invalid")), request.platform(),
                                 QStringLiteral("quantity-not-finite"));
    for (const std::optional<double> &price : {request.price(), request.referencePrice(), request.triggerPrice()}) {
        if (price && !std::isfinite(*price))
            return OrderResult::fail(i18n(QStringLiteral("order_price_invalid")), request.platform(),
                                     QStringLiteral("price-not-finite"));
    }
    return std::nullopt;
}

// Above 2^53 a 64-bit float no longer holds every whole unit, so no amount
// there can be written to the exchange as the trader meant it; below the
// normal range (5e-324 and the like) it holds no significant digits at all.
constexpr double kLargestExactAmount = 9007199254740992.0;

bool isSendableAmount(double value)
{
    return std::isnormal(value) && value > 0 && value <= kLargestExactAmount;
}

OrderResult amountRefusal(const OrderRequest &request, const QString &fieldKey, const QString &code)
{
    return OrderResult::fail(i18n(QStringLiteral("order_number_not_sendable"),
                                  {{QStringLiteral("field"), i18n(fieldKey)}}),
                             request.platform(), code);
}

bool usesLimitPrice(OrderTypeKind type)
{
    return type == OrderTypeKind::limit || type == OrderTypeKind::limitStopLoss;
}

bool usesTriggerPrice(OrderTypeKind type)
{
    return type == OrderTypeKind::marketStopLoss || type == OrderTypeKind::limitStopLoss;
}

// A price the order type needs must be above 0; any price given must be one
// an exchange can be sent. An unused price of 0 stands for none.
std::optional<OrderResult> checkPrices(const OrderRequest &request)
{
    struct PriceField {
        std::optional<double> value;
        bool needed;
        QString fieldKey;
    };
    const PriceField fields[] = {
        {request.price(), usesLimitPrice(request.type()), QStringLiteral("order_price")},
        {request.triggerPrice(), usesTriggerPrice(request.type()), QStringLiteral("trigger_price")},
        {request.referencePrice(), false, QStringLiteral("current_price")},
    };
    for (const PriceField &field : fields) {
        if (!field.value || (*field.value == 0 && !field.needed))
            continue;
        if (!(*field.value > 0))
            return OrderResult::fail(i18n(QStringLiteral("typed_number_not_positive"),
                                          {{QStringLiteral("field"), i18n(field.fieldKey)}}),
                                     request.platform(), QStringLiteral("price-not-positive"));
        if (!isSendableAmount(*field.value))
            return amountRefusal(request, field.fieldKey, QStringLiteral("price-out-of-range"));
    }
    return std::nullopt;
}

// The price an order's value is reckoned at: its limit price, else the
// current price, else its trigger.
double notionalPrice(const OrderRequest &request)
{
    if (usesLimitPrice(request.type()) && request.price())
        return *request.price();
    return request.referencePrice().value_or(request.triggerPrice().value_or(0.0));
}

bool isQuantityError(const OrderRequest &request, const QString &message)
{
    return request.isFutures() && looksLikeFuturesQuantityInvalidMessage(message);
}

// The modes a futures symbol-catalog entry of the request is looked up under,
// in order; the last one is none.
QList<std::optional<QString>> resolveFuturesOrderModeCandidates(const OrderRequest &request)
{
    QList<std::optional<QString>> candidates;
    const auto add = [&candidates](const QString &mode) {
        if (!mode.isEmpty() && !candidates.contains(std::optional<QString>(mode)))
            candidates.append(mode);
    };
    const auto addWithUpper = [&add](const QString &mode) {
        add(mode);
        add(mode.toUpper());
    };
    addWithUpper(request.mode().value_or(QString()).trimmed());
    for (const char *key : {"mode", "productType", "marginCoin"})
        addWithUpper(RowReaders::trimmed(request.extra().value(QLatin1String(key))));
    const QString pair = RowReaders::normalizeSymbolPair(request.symbol());
    for (const QString &suffix : kQuoteSuffixes)
        if (pair.endsWith(suffix))
            add(suffix);
    candidates.append(std::nullopt);
    return candidates;
}

// The quantity an order goes out with: a quote amount converted to the base
// asset is floored to the symbol's step by the exchange, as the order window
// shows it before the trader confirms. Below one step it stays unfloored.
double quantitySent(const OrderRequest &request, const QVariantMap &meta)
{
    if (!RowReaders::flag(request.extra(), QStringLiteral("normalizedFromQuote")) || meta.isEmpty())
        return request.quantity();
    const std::optional<double> step = SymbolOrderRules::fromCatalogRow(meta, !usesLimitPrice(request.type())).stepSize;
    const double floored = step ? DecimalStep::floor(request.quantity(), *step) : request.quantity();
    return floored > 0 ? floored : request.quantity();
}

} // namespace

QCoro::Task<OrderResult> OrderService::submitOrderByAccountKey(QString accountKey, OrderRequest request)
{
    const std::optional<QVariantMap> account = findAccount(accountKey);
    if (!account) {
        co_return reportPlacement(request, OrderResult::fail(i18n(QStringLiteral("account_not_found"))
                                                                 + QStringLiteral(": ") + accountKey,
                                                             request.platform(), QStringLiteral("account-not-found")));
    }
    auto submission = submitOrder(toOrderAccount(accountKey, *account), std::move(request));
    co_return co_await std::move(submission);
}

QCoro::Task<OrderResult> OrderService::submitOrder(OrderAccount account, OrderRequest request)
{
    // Nothing of the submit path reaches the caller as an exception.
    const OrderRequest original = request;
    std::optional<OrderResult> result;
    try {
        result = prepareForAdapter(account, request);
        if (!result) {
            auto submission = submitThroughAdapter(std::move(account), request);
            result = co_await std::move(submission);
        }
    } catch (...) {
        const QString message = errorText(std::current_exception());
        debugPrint(QStringLiteral("[OrderService] 下单异常: ") + message + QLatin1Char('\n'));
        if (isQuantityError(original, message)) {
            result = OrderResult::fail(i18n(QStringLiteral("quantity_precision_invalid_adjust_quantity")),
                                       original.platform(), QStringLiteral("futures-quantity-invalid"));
        } else {
            result = OrderResult::fail(message, original.platform(), QStringLiteral("order-exception"));
        }
    }
    // The request as far as it was prepared: its quantity is the one sent
    // (a quote amount converted to the base asset, unless the adapter sends
    // the quote amount itself), not the one typed.
    co_return reportPlacement(request, *result);
}

OrderResult OrderService::reportPlacement(const OrderRequest &request, OrderResult result) const
{
    OrderActivity activity;
    activity.kind = OrderActivity::Kind::placement;
    activity.success = result.success;
    activity.platform = request.platform();
    activity.symbol = request.symbol();
    activity.side = request.side() == OrderSide::buy ? QStringLiteral("buy") : QStringLiteral("sell");
    const QVariantMap meta = request.extra().value(QStringLiteral("symbolMeta")).toMap();
    // What the adapter put on the wire when that is not the prepared
    // quantity (a market buy sent as its quote amount).
    const std::shared_ptr<OrderPlatformAdapter> adapter = adapterOf(request.platform(), request.marketType());
    const std::optional<SentAmount> sent = adapter ? adapter->amountSent(request, result) : std::nullopt;
    activity.quantity = sent ? sent->value : quantitySent(request, meta);
    const OrderQuantityUnit unit = sent ? sent->unit : request.quantityUnit();
    activity.quantityAsset = unit == OrderQuantityUnit::base ? resolveOrderBaseAsset(meta, request.symbol())
                                                             : resolveOrderQuoteAsset(meta, request.symbol());
    if (!result.success)
        activity.reason = result.message.value_or(result.code());
    m_activity.publish(activity);
    return result;
}

QCoro::Task<OrderResult> OrderService::cancelFuturesOrderByAccountKey(QString accountKey, QVariantMap row)
{
    auto cancelling = m_canceller.cancelFuturesOrderByAccountKey(std::move(accountKey), row);
    co_return reportCancel(row, co_await std::move(cancelling));
}

QCoro::Task<OrderResult> OrderService::cancelSpotOrderByAccountKey(QString accountKey, QVariantMap row)
{
    auto cancelling = m_canceller.cancelSpotOrderByAccountKey(std::move(accountKey), row);
    co_return reportCancel(row, co_await std::move(cancelling));
}

OrderResult OrderService::reportCancel(const QVariantMap &row, OrderResult result) const
{
    OrderActivity activity;
    activity.kind = OrderActivity::Kind::cancel;
    activity.success = result.success;
    activity.platform = result.platform;
    activity.symbol = RowReaders::text(row.value(QStringLiteral("symbol")));
    if (!result.success)
        activity.reason = result.message.value_or(result.code());
    m_activity.publish(activity);
    return result;
}

OrderResult OrderService::reportAmend(const QVariantMap &row, double price, OrderResult result) const
{
    OrderActivity activity;
    activity.kind = OrderActivity::Kind::amend;
    activity.success = result.success;
    activity.platform = result.platform;
    activity.symbol = RowReaders::text(row.value(QStringLiteral("symbol")));
    activity.price = price;
    if (!result.success)
        activity.reason = result.message.value_or(result.code());
    m_activity.publish(activity);
    return result;
}

std::optional<OrderResult> OrderService::prepareForAdapter(const OrderAccount &account, OrderRequest &request) const
{
    if (std::optional<OrderResult> mismatch = checkRequestPlatform(account, request))
        return mismatch;
    if (std::optional<OrderResult> invalid = checkFiniteNumbers(request))
        return invalid;
    if (request.isFutures()) {
        request = prepareFuturesOrderRequest(request);
        if (std::optional<OrderResult> invalid = validateFuturesOrderRequest(request))
            return invalid;
    }
    request = normalizeQuantityUnit(request);
    // A quote amount over a tiny price can overflow to infinity.
    if (!std::isfinite(request.quantity()) || !(request.quantity() > 0)) {
        return OrderResult::fail(i18n(QStringLiteral("quantity_normalize_failed_check_price_and_unit")),
                                 request.platform(), QStringLiteral("quantity-normalize-failed"));
    }
    return checkOrderAmounts(request);
}

QCoro::Task<OrderResult> OrderService::submitThroughAdapter(OrderAccount account, OrderRequest request)
{
    const std::shared_ptr<OrderPlatformAdapter> adapter = adapterOf(request.platform(), request.marketType());
    if (!adapter) {
        const QString key = request.isFutures() ? QStringLiteral("platform_futures_adapter_unavailable")
                                                : QStringLiteral("platform_spot_adapter_unavailable");
        co_return OrderResult::fail(i18n(key, {{QStringLiteral("platform"), request.platform()}}), request.platform(),
                                    QStringLiteral("adapter-missing"));
    }

    m_attribution.remember(request);
    auto submission = adapter->submitOrder(account, request);
    OrderResult result = co_await std::move(submission);
    m_attribution.remember(request, result);

    if (result.followsUnknownOutcome()) {
        // The order may exist although no reply said so: fetch the lists so
        // its row appears if it does.
        m_refresher.startAfterActionRefresh(account, request.marketType());
    }
    if (!result.success) {
        if (isQuantityError(request, result.message.value_or(QString()))) {
            result.message = i18n(QStringLiteral("quantity_precision_invalid_adjust_quantity"));
        }
        co_return result;
    }
    m_marks.clearRecentFuturesPositionCloseAfterOpeningOrderIfNeeded(account.accountKey, request);
    applyImmediateRefreshRule(account, request);
    co_return result;
}

std::optional<OrderResult> OrderService::checkRequestPlatform(const OrderAccount &account, OrderRequest &request) const
{
    const QString accountPlatform = account.platform.trimmed();
    const QString requestPlatform = request.platform().trimmed();
    if (accountPlatform.isEmpty() || accountPlatform == requestPlatform)
        return std::nullopt;
    if (!requestPlatform.isEmpty() && accountPlatform.toUpper() != requestPlatform.toUpper()) {
        // An order meant for one exchange is never sent to another one's account.
        debugPrint(QStringLiteral("[OrderService][platform-mismatch] requestPlatform=%1 accountPlatform=%2")
                       .arg(requestPlatform, accountPlatform));
        const QString message = i18n(QStringLiteral("platform_service_type_mismatch"),
                                     {{QStringLiteral("platform"), requestPlatform}})
                                + QStringLiteral(": ") + accountPlatform;
        return OrderResult::fail(message, request.platform(), QStringLiteral("platform-mismatch"));
    }
    // Same exchange in another spelling (or none given): the account's form of the name wins.
    OrderRequest::Changes changes;
    changes.platform = accountPlatform;
    request = request.copyWith(changes);
    return std::nullopt;
}

OrderRequest OrderService::prepareFuturesOrderRequest(const OrderRequest &request) const
{
    if (request.extra().value(QStringLiteral("symbolMeta")).typeId() == QMetaType::QVariantMap)
        return request;
    const std::optional<QVariantMap> meta = resolveFuturesSymbolMetaForOrder(request);
    if (!meta || meta->isEmpty())
        return request;
    OrderRequest::Changes changes;
    changes.extra = request.extra();
    changes.extra->insert(QStringLiteral("symbolMeta"), *meta);
    return request.copyWith(changes);
}

std::optional<QVariantMap> OrderService::resolveFuturesSymbolMetaForOrder(const OrderRequest &request) const
{
    const QVariant given = request.extra().value(QStringLiteral("symbolMeta"));
    if (given.typeId() == QMetaType::QVariantMap)
        return given.toMap();
    const QString platform = request.platform().trimmed();
    if (!m_symbolCatalogLookup || platform.isEmpty())
        return std::nullopt;
    for (const std::optional<QString> &mode : resolveFuturesOrderModeCandidates(request)) {
        if (std::optional<QVariantMap> entry = m_symbolCatalogLookup(platform, request.symbol(), mode))
            return entry;
    }
    return std::nullopt;
}

std::optional<OrderResult> OrderService::checkOrderAmounts(const OrderRequest &request) const
{
    if (!isSendableAmount(request.quantity()))
        return amountRefusal(request, QStringLiteral("quantity"), QStringLiteral("quantity-out-of-range"));
    if (std::optional<OrderResult> refused = checkPrices(request))
        return refused;

    // The catalog's bounds are in the base asset; a reduce-only order only
    // closes what the exchange already took; a caller that asked to skip the
    // futures quantity check skips these too.
    const QVariant skip = request.extra().value(QStringLiteral("skipFuturesQuantityValidation"));
    const bool skipped = request.isFutures() && skip.typeId() == QMetaType::Bool && skip.toBool();
    if (request.quantityUnit() != OrderQuantityUnit::base || request.isReduceOnly() || skipped)
        return std::nullopt;
    // The catalog row the caller attached ("symbolMeta"), else the catalog's.
    std::optional<QVariantMap> row;
    const QVariant attached = request.extra().value(QStringLiteral("symbolMeta"));
    if (request.isFutures())
        row = resolveFuturesSymbolMetaForOrder(request);
    else if (attached.typeId() == QMetaType::QVariantMap)
        row = attached.toMap();
    else if (m_spotSymbolCatalogLookup && !request.platform().trimmed().isEmpty())
        row = m_spotSymbolCatalogLookup(request.platform().trimmed(), request.symbol());
    if (!row || row->isEmpty())
        return std::nullopt;
    const bool market = !usesLimitPrice(request.type());
    const std::optional<SymbolOrderRules::Refusal> refused =
        SymbolOrderRules::fromCatalogRow(*row, market)
            .boundsRefusal(request.quantity(), notionalPrice(request), resolveOrderBaseAsset(*row, request.symbol()),
                           resolveOrderQuoteAsset(*row, request.symbol()), request.symbol());
    if (!refused)
        return std::nullopt;
    return OrderResult::fail(refused->message, request.platform(), refused->code);
}

std::optional<OrderResult> OrderService::validateFuturesOrderRequest(const OrderRequest &request) const
{
    const QVariant skip = request.extra().value(QStringLiteral("skipFuturesQuantityValidation"));
    const bool skipped = skip.typeId() == QMetaType::Bool && skip.toBool();
    if (!request.isFutures() || request.isReduceOnly() || skipped || !m_quantityValidator)
        return std::nullopt;
    const std::optional<QVariantMap> meta = resolveFuturesSymbolMetaForOrder(request);
    if (!meta || meta->isEmpty())
        return std::nullopt;

    FuturesQuantityCheckInput input;
    input.orderType = request.type();
    input.platform = request.platform();
    input.baseAsset = resolveOrderBaseAsset(*meta, request.symbol());
    input.quantityUnit = request.quantityUnit();
    input.quoteAsset = resolveOrderQuoteAsset(*meta, request.symbol());
    input.symbolMeta = *meta;
    input.quantity = request.quantity();
    input.referencePrice = request.referencePrice().value_or(
        request.price().value_or(request.triggerPrice().value_or(0.0)));
    const FuturesQuantityValidationResult validation = m_quantityValidator(input);
    if (!validation.errorKind)
        return std::nullopt;

    const QVariantMap raw{
        {QStringLiteral("platform"), request.platform()},
        {QStringLiteral("symbol"), request.symbol()},
        {QStringLiteral("quantity"), request.quantity()},
        {QStringLiteral("quantityUnit"), enumName(request.quantityUnit())},
        {QStringLiteral("referencePrice"), input.referencePrice},
        {QStringLiteral("validationKind"), enumName(*validation.errorKind)},
        {QStringLiteral("source"), request.extra().value(QStringLiteral("source"))},
        {QStringLiteral("skipFuturesQuantityValidation"),
         request.extra().value(QStringLiteral("skipFuturesQuantityValidation"))},
    };
    return OrderResult::fail(futuresQuantityValidationMessage(validation, input.baseAsset), request.platform(),
                             QStringLiteral("futures-quantity-validation"), raw);
}

QString OrderService::futuresQuantityValidationMessage(const FuturesQuantityValidationResult &result,
                                                       const QString &baseAsset)
{
    if (!result.errorKind)
        return i18n(QStringLiteral("order_quantity_invalid"));
    const auto format = [](std::optional<double> value) { return RowReaders::formatOrderValue(value); };
    switch (*result.errorKind) {
    case FuturesQuantityValidationErrorKind::quantityPrecisionInvalid:
        return i18n(QStringLiteral("quantity_precision_invalid_adjust_quantity"));
    case FuturesQuantityValidationErrorKind::quantityBelowMinBase:
        return i18n(QStringLiteral("quantity_below_min_order"),
                    {{QStringLiteral("value"), format(result.minBaseQuantity)}, {QStringLiteral("prefix"), baseAsset}});
    case FuturesQuantityValidationErrorKind::contractSizeUnavailable:
        return i18n(QStringLiteral("contract_face_value_fetch_failed"));
    case FuturesQuantityValidationErrorKind::cannotFormValidContracts:
        return i18n(QStringLiteral("order_quantity_too_small_cannot_form_valid_contracts"));
    case FuturesQuantityValidationErrorKind::lessThanOneContractApprox:
        return i18n(QStringLiteral("order_quantity_too_small_approx_less_than_one_contract"),
                    {{QStringLiteral("raw"), format(result.approxContracts)}});
    case FuturesQuantityValidationErrorKind::okxMinContract:
        return i18n(QStringLiteral("okx_futures_min_contract_quantity_hint"),
                    {{QStringLiteral("minContract"), format(result.minContracts)},
                     {QStringLiteral("minBase"), format(result.minContractBase)},
                     {QStringLiteral("asset"), result.asset.trimmed().isEmpty() ? baseAsset : result.asset}});
    }
    return i18n(QStringLiteral("order_quantity_invalid"));
}

OrderRequest OrderService::normalizeQuantityUnit(const OrderRequest &request) const
{
    if (request.isFutures() && request.mode().value_or(QString()).toUpper().contains(QLatin1String("COIN"))
        && request.quantityUnit() == OrderQuantityUnit::quote
        && OrderPolicies::of(request.platformKey())->sendsCoinMarginedQuoteAsIs()) {
        // Such coin-margined contracts take the quote amount as it is.
        OrderRequest::Changes changes;
        changes.extra = request.extra();
        changes.extra->insert(QStringLiteral("skipQuoteQuantityNormalization"), true);
        return request.copyWith(changes);
    }
    if (request.quantityUnit() == OrderQuantityUnit::base)
        return request;
    if (!std::isnan(request.quantity()) && !(request.quantity() > 0))
        return request;

    const bool limitPriced = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
    const double price = request.referencePrice().value_or(limitPriced ? request.price().value_or(0.0) : 0.0);
    OrderRequest::Changes changes;
    if (price > 0 || std::isnan(price)) {
        changes.quantity = request.quantity() / price;
        changes.quantityUnit = OrderQuantityUnit::base;
        changes.extra = request.extra();
        changes.extra->insert(QStringLiteral("normalizedFromQuote"), true);
        changes.extra->insert(QStringLiteral("normalizedReferencePrice"), price);
        changes.extra->insert(QStringLiteral("normalizedOriginalQuantity"), request.quantity());
        return request.copyWith(changes);
    }
    debugPrint(QStringLiteral("[OrderService] quote 数量换算失败：缺少 referencePrice/price"));
    changes.quantity = std::nan("");
    return request.copyWith(changes);
}

void OrderService::applyImmediateRefreshRule(const OrderAccount &account, const OrderRequest &request)
{
    const QString platform = request.platformKey();
    if (OrderPolicies::of(platform)->streamsNewOrders(request.isFutures())) {
        // The exchange's user-data stream reports the new order itself.
        debugPrint(QStringLiteral("[OrderService][submit][skip-immediate-refresh] platform=%1 marketType=%2 symbol=%3 "
                                  "type=%4")
                       .arg(platform, enumName(request.marketType()), request.symbol(), enumName(request.type())));
        return;
    }
    m_refresher.startAfterActionRefresh(account, request.marketType());
}

QCoro::Task<OrderResult> OrderService::closeFuturesPositionByAccountKey(FuturesPositionClose close)
{
    const std::optional<QVariantMap> account = findAccount(close.accountKey);
    const QString platform = account ? RowReaders::trimmed(account->value(QStringLiteral("platform"))) : QString();
    const std::shared_ptr<OrderPolicy> policy = OrderPolicies::of(platform);

    QVariantMap extra = close.extra;
    extra.insert(QStringLiteral("closeAll"), close.closeAll);
    if (!close.positionSide.trimmed().isEmpty())
        extra.insert(QStringLiteral("positionSide"), close.positionSide);
    policy->addClosePositionExtras(extra, close.quantityInContracts, close.closeAll);

    OrderRequest::Fields fields;
    fields.platform = platform;
    fields.symbol = close.symbol;
    fields.marketType = OrderMarketType::futures;
    fields.side = close.side.toUpper() == QLatin1String("BUY") ? OrderSide::sell : OrderSide::buy;
    fields.type = OrderTypeKind::market;
    fields.quantity = close.quantity;
    fields.quantityUnit = OrderQuantityUnit::base;
    fields.reduceOnly = true;
    fields.clientOrderId = close.clientOrderId;
    fields.mode = close.mode;
    fields.extra = extra;
    OrderRequest request(fields);

    auto submission = submitOrderByAccountKey(close.accountKey, request);
    OrderResult result = co_await std::move(submission);
    if (result.success && policy->hidesPositionsClosedHere())
        markRecentFuturesPositionClose(close.accountKey, close.positionSide, close.side, close.symbol);
    co_return result;
}
