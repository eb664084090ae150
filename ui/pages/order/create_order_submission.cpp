#include "ui/pages/order/create_order_controller.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/service/order_entry_plan.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

bool isLimitKind(OrderTypeKind kind)
{
    return kind == OrderTypeKind::limit || kind == OrderTypeKind::limitStopLoss;
}

bool isTriggerKind(OrderTypeKind kind)
{
    return kind == OrderTypeKind::marketStopLoss || kind == OrderTypeKind::limitStopLoss;
}

bool given(std::optional<double> value)
{
    return value && std::isfinite(*value) && *value > 0;
}

QString dataSource()
{
    auto *config = ServiceLocator::instance().find<ConfigService>();
    return config ? config->defaultDataSource() : ConfigService::builtInDataSource();
}

// Whether the window sends some of the plan's legs itself.
bool sendsLegs(const OrderEntryPlan &plan)
{
    return std::any_of(plan.legs.begin(), plan.legs.end(), [](const OrderEntryLeg &leg) { return !leg.withEntry; });
}

// Sends the legs that go on their own once the entry is placed: every one,
// even after a failure, since the entry must not be offered again. The
// failures as "<leg>: <reason>", `reason` wording a refusal's message.
QCoro::Task<QStringList> sendLegs(QString accountKey, QList<OrderEntryLeg> legs,
                                  std::function<QString(const QString &message)> reason)
{
    QStringList failures;
    for (const OrderEntryLeg &leg : legs) {
        if (leg.withEntry)
            continue;
        const OrderResult result = co_await OrderService::to().submitOrderByAccountKey(accountKey,
                                                                                       OrderRequest(leg.order));
        if (!result.success)
            failures.append(i18n(leg.takeProfit ? QStringLiteral("take_profit") : QStringLiteral("stop_loss"))
                            + QStringLiteral(": ") + reason(result.message.value_or(QString()).trimmed()));
    }
    co_return failures;
}

// Clears the submitting flag however the submission ends.
struct SubmittingGuard {
    bool &flag;
    ~SubmittingGuard() { flag = false; }
};

} // namespace

void CreateOrderController::warn(const QString &text) const
{
    if (feedback.warning)
        feedback.warning(text);
}

void CreateOrderController::finishWithError(const QString &title, const QString &text) const
{
    if (feedback.hideProgress)
        feedback.hideProgress();
    if (feedback.sound)
        feedback.sound(false);
    if (feedback.error)
        feedback.error(title, text);
}

// The exchange may have placed the entry: it is never sent again and no legs
// follow; the lists refresh through the order service and the window closes.
void CreateOrderController::finishAfterUnknownOutcome(const QString &message)
{
    if (feedback.hideProgress)
        feedback.hideProgress();
    warn(message);
    closeOrderWindow();
}

void CreateOrderController::finishWithSuccess()
{
    if (feedback.hideProgress)
        feedback.hideProgress();
    if (feedback.sound)
        feedback.sound(true);
    closeOrderWindow();
}

// The entry is placed, so the window closes as after a success: the form must
// not offer to send the entry again. The alert names the legs that failed.
void CreateOrderController::finishAfterFailedLegs(const QStringList &failures)
{
    finishWithError(i18n(QStringLiteral("take_profit_loss_setting_failed")),
                    i18n(QStringLiteral("main_order_submitted_tp_sl_not_applied"),
                         {{QStringLiteral("message"), failures.join(QStringLiteral("; "))}}));
    closeOrderWindow();
}

void CreateOrderController::closeOrderWindow()
{
    if (closeWindowCallback)
        closeWindowCallback();
}

void CreateOrderController::submitCurrentOrderByKeyboard()
{
    if (isSpotOrder())
        runDetached(submitSpotOrder(spotSideIndex() == 1));
    else
        runDetached(submitFuturesOrder(lastFuturesSubmitDirection == 1));
}

void CreateOrderController::releaseWhenIdle(std::function<void()> release)
{
    if (!m_submitting) {
        release();
        return;
    }
    m_releaseWhenIdle = std::move(release);
}

void CreateOrderController::releaseIfAsked()
{
    // After this submission's frames are done: the release deletes the controller.
    if (m_releaseWhenIdle)
        QTimer::singleShot(0, std::exchange(m_releaseWhenIdle, nullptr));
}

void CreateOrderController::rememberFuturesSubmitDirection(int direction)
{
    if (direction == 0 || direction == 1)
        lastFuturesSubmitDirection = direction;
}

int CreateOrderController::resolveTempLeverForSubmit() const
{
    bool ok = false;
    const qlonglong typed = leverInputText().trimmed().toLongLong(&ok);
    return static_cast<int>(std::clamp<qlonglong>(ok ? typed : tempLever(), 1, 125));
}

QString CreateOrderController::extractFieldFromResultRaw(const std::optional<QVariantMap> &raw, const QStringList &keys,
                                                         const QString &fallback)
{
    if (raw) {
        QList<QVariantMap> layers{*raw};
        if (raw->value(QStringLiteral("result")).typeId() == QMetaType::QVariantMap)
            layers.append(raw->value(QStringLiteral("result")).toMap());
        const QVariant data = raw->value(QStringLiteral("data"));
        if (data.typeId() == QMetaType::QVariantMap)
            layers.append(data.toMap());
        else if (data.typeId() == QMetaType::QVariantList && !data.toList().isEmpty()
                 && data.toList().first().typeId() == QMetaType::QVariantMap)
            layers.append(data.toList().first().toMap());
        for (const QVariantMap &layer : layers)
            for (const QString &key : keys) {
                const QString text = layer.value(key).toString().trimmed();
                if (!text.isEmpty())
                    return text;
            }
    }
    return fallback.trimmed();
}

QCoro::Task<> CreateOrderController::submitFuturesOrder(bool sell)
{
    if (m_submitting)
        co_return;
    m_submitting = true;
    {
        SubmittingGuard guard{m_submitting};
        co_await runFuturesSubmission(sell);
    }
    // An order may have set the symbol's leverage on the exchange.
    if (!m_closed)
        refreshSymbolLever();
    releaseIfAsked();
}

QCoro::Task<> CreateOrderController::runFuturesSubmission(bool sell)
{
    const auto key = resolveCurrentLoginAccountKey();
    if (!key || key->trimmed().isEmpty())
        co_return warn(i18n(QStringLiteral("please_login_account")));
    const auto account = resolveCurrentLoginAccount();
    if (!account)
        co_return warn(i18n(QStringLiteral("current_login_account_not_found_relogin")));
    if (const auto reason = resolveCurrentAccountDisableReason(); reason && !reason->isEmpty())
        co_return warn(*reason);
    const QString platformText = account->value(QStringLiteral("platform")).toString().trimmed();
    if (platformText.isEmpty())
        co_return warn(i18n(QStringLiteral("current_account_platform_empty_cannot_place_order")));
    const QString platform = platformText.toUpper();
    if (symbol().trimmed().isEmpty())
        co_return warn(i18n(QStringLiteral("symbol_empty_cannot_place_order")));
    if (orderType().value_or(QString()).trimmed().isEmpty())
        co_return warn(i18n(QStringLiteral("please_select_trade_type")));
    // Typed numbers are read exactly or refused: "1e-3" is not 1, "1,5" not 15.
    if (quantityText().trimmed().isEmpty())
        co_return warn(i18n(QStringLiteral("please_enter_quantity")));
    const TypedNumber typedQuantity = readTypedNumber(quantityText(), i18n(QStringLiteral("quantity")));
    if (!typedQuantity.value)
        co_return warn(typedQuantity.refusal);
    const double quantity = *typedQuantity.value;
    const OrderTypeKind kind = resolveOrderTypeKind();
    std::optional<double> limitPrice;
    if (isLimitKind(kind)) {
        if (priceText().trimmed().isEmpty())
            co_return warn(i18n(QStringLiteral("please_enter_entrust_price")));
        const TypedNumber typed = readTypedNumber(priceText(), i18n(QStringLiteral("order_price")));
        if (!typed.value)
            co_return warn(typed.refusal);
        limitPrice = typed.value;
    }
    std::optional<double> triggerPrice;
    if (isTriggerKind(kind)) {
        if (triggerPriceText().trimmed().isEmpty())
            co_return warn(i18n(QStringLiteral("please_enter_trigger_price")));
        const TypedNumber typed = readTypedNumber(triggerPriceText(), i18n(QStringLiteral("trigger_price")));
        if (!typed.value)
            co_return warn(typed.refusal);
        triggerPrice = typed.value;
    }
    const double effectivePrice = resolveEffectivePrice();
    const double referencePrice = resolveReferencePrice(kind);
    const bool quote = quantityUnitLabel() == suffix();
    const OrderQuantityUnit unit = quote ? OrderQuantityUnit::quote : OrderQuantityUnit::base;
    const QVariantMap meta =
        resolveSymbolMetaForPlatform(platformText, resolveSymbolPairForValidation()).value_or(QVariantMap{});
    if (const auto message = resolveFuturesQuantityValidationMessage(kind, platformText, unit, meta, quantity,
                                                                     referencePrice);
        message && !message->trimmed().isEmpty())
        co_return warn(*message);
    if (const auto refused = symbolRuleRefusal(kind, meta, quantity, quote, limitPrice, triggerPrice, effectivePrice))
        co_return warn(*refused);
    if (isTriggerKind(kind)) {
        if (!(effectivePrice > 0))
            co_return warn(i18n(QStringLiteral("current_price_unavailable_validate_trigger")));
        if (std::abs(*triggerPrice - effectivePrice) <= effectivePrice * 0.0001)
            co_return warn(i18n(QStringLiteral("trigger_price_too_close_current")));
    }

    std::optional<double> takeProfit;
    std::optional<double> stopLoss;
    if (tpSlEnabled()) {
        const TypedNumber typedTp = readTypedNumber(takeProfitText(), i18n(QStringLiteral("take_profit")));
        const TypedNumber typedSl = readTypedNumber(stopLossText(), i18n(QStringLiteral("stop_loss")));
        for (const TypedNumber *typed : {&typedTp, &typedSl})
            if (!typed->refusal.isEmpty())
                co_return warn(typed->refusal);
        takeProfit = typedTp.value;
        stopLoss = typedSl.value;
        // Against the order's own price when it has one, else the current price.
        const double reference = limitPrice ? *limitPrice : triggerPrice ? *triggerPrice : effectivePrice;
        for (const auto &[leg, isTakeProfit] : {std::pair{takeProfit, true}, std::pair{stopLoss, false}})
            if (leg)
                if (const auto refusal = immediateTriggerRefusal(isTakeProfit, sell, *leg, reference))
                    co_return warn(*refusal);
    }
    // An amount the step floor cut goes only once the trader has seen what is sent.
    if (const auto sent = resolveSentAmount(); sent && sent->rounded && feedback.confirm) {
        const QString text = i18n(QStringLiteral("confirm_rounded_order"),
                                  {{QStringLiteral("side"),
                                    i18n(sell ? QStringLiteral("sell") : QStringLiteral("buy"))},
                                   {QStringLiteral("amount"), sentAmountText()},
                                   {QStringLiteral("typed"), formatValueWithUnit(quantity, quantityUnitLabel())},
                                   {QStringLiteral("step"), DecimalStep::plainText(sent->step.value_or(0))},
                                   {QStringLiteral("asset"), prefix()}});
        if (!co_await feedback.confirm(i18n(QStringLiteral("confirm_order_amount")), text))
            co_return;
    }
    if (feedback.showProgress)
        feedback.showProgress();

    QVariantMap extra{{QStringLiteral("dataSource"), dataSource()},
                      {QStringLiteral("orderTypeKey"), orderType().value_or(QString())},
                      {QStringLiteral("triggerPriceType"), triggerPriceType()},
                      {QStringLiteral("lever"), resolveLever()},
                      {QStringLiteral("inputQuantity"), quantity},
                      {QStringLiteral("inputQuantityUnit"), quantityUnitLabel()}};
    if (!meta.isEmpty())
        extra.insert(QStringLiteral("symbolMeta"), meta);
    if (isTriggerKind(kind))
        extra.insert(QStringLiteral("algoOrderType"), resolveAlgoOrderType(kind, !sell, *triggerPrice, effectivePrice));

    const auto plain = [](std::optional<double> value) { return value ? QString::number(*value, 'g', 15) : QString(); };
    const QString side = enumName(sell ? OrderSide::sell : OrderSide::buy);
    debugPrint(QStringLiteral("[CreateOrder][futures][submit] platform=%1 symbol=%2 entrySide=%3 submitSide=%3 kind=%4 "
                              "algoType=%5 triggerPrice=%6 price=%7 tp=%8 sl=%9")
                   .arg(platform, symbol(), side, enumName(kind),
                        extra.value(QStringLiteral("algoOrderType")).toString(), plain(triggerPrice), plain(limitPrice),
                        plain(takeProfit), plain(stopLoss)));

    OrderEntry typed;
    OrderRequest::Fields &fields = typed.order;
    fields.platform = platformText;
    fields.symbol = symbol().trimmed();
    fields.marketType = OrderMarketType::futures;
    fields.side = sell ? OrderSide::sell : OrderSide::buy;
    fields.type = kind;
    fields.quantity = quantity;
    fields.quantityUnit = unit;
    fields.referencePrice = referencePrice;
    fields.price = limitPrice;
    fields.triggerPrice = triggerPrice;
    fields.timeInForce = timeInForce();
    fields.mode = mode();
    fields.extra = extra;
    if (tpSlEnabled()) {
        typed.groupId = QStringLiteral("lm_otsl_") + QString::number(Clock::current().nowMs());
        typed.takeProfit = given(takeProfit) ? takeProfit : std::nullopt;
        typed.stopLoss = given(stopLoss) ? stopLoss : std::nullopt;
    }
    typed.legQuantity = quantity;
    typed.legUnit = unit;
    typed.legReferencePrice = referencePrice;
    const std::shared_ptr<OrderPolicy> policy = OrderPolicies::of(platform);
    const OrderEntryPlan plan = policy->planFuturesEntry(typed);
    using Deferral = OrderEntryPlan::Deferral;

    auto &orders = OrderService::to();
    // Entries whose exchange places the legs only after the fill.
    DeferredTpSlRegistration registration;
    if (plan.deferral != Deferral::none) {
        registration.accountKey = *key;
        registration.entrySide = fields.side;
        registration.groupId = typed.groupId;
        registration.mainClientOrderId = typed.groupId + QStringLiteral("_main");
        registration.mode = mode().value_or(QString());
        registration.stopLossPrice = typed.stopLoss;
        registration.symbol = symbol();
        registration.takeProfitPrice = typed.takeProfit;
        registration.triggerPriceType = triggerPriceType();
    }
    if (plan.deferral == Deferral::beforeEntry) {
        registration.refreshOpenOrdersWhenUnpatched = false;
        policy->deferTpSl(orders, registration);
        debugPrint(
            QStringLiteral("[CreateOrder][futures][attach-tpsl][pre-register] platform=%1 symbol=%2 entrySide=%3 "
                           "groupId=%4 mainClientOrderId=%5 tp=%6 sl=%7")
                .arg(platform, symbol(), side, registration.groupId, registration.mainClientOrderId, plain(takeProfit),
                     plain(stopLoss)));
    }

    const OrderResult entry = co_await orders.submitOrderByAccountKey(*key, OrderRequest(plan.order));
    // An unknown outcome keeps a registered group: the entry may exist and its
    // legs follow when it fills. Nothing is sent again.
    if (entry.isOutcomeUnknown())
        co_return finishAfterUnknownOutcome(entry.message.value_or(i18n(QStringLiteral("please_retry_later"))));
    if (!entry.success) {
        if (plan.deferral == Deferral::beforeEntry)
            policy->dropDeferredTpSl(orders, *key, typed.groupId, registration.mainClientOrderId);
        QString message = entry.message.value_or(QString()).trimmed();
        if (looksLikeFuturesQuantityInvalidMessage(message))
            message = resolveFuturesQuantityValidationMessage(kind, platformText, unit, meta, quantity, referencePrice)
                          .value_or(i18n(QStringLiteral("quantity_precision_invalid_adjust_quantity")));
        co_return finishWithError(i18n(QStringLiteral("order_failed")),
                                  message.isEmpty() ? i18n(QStringLiteral("please_retry_later")) : message);
    }

    if (plan.deferral == Deferral::beforeEntry)
        debugPrint(QStringLiteral("[CreateOrder][futures][attach-tpsl][defer-market-ready] platform=%1 symbol=%2 "
                                  "entrySide=%3 mainOrderId=%4 mainClientOrderId=%5 tp=%6 sl=%7")
                       .arg(platform, symbol(), side,
                            extractFieldFromResultRaw(entry.raw, {QStringLiteral("orderId"), QStringLiteral("ordId")}),
                            registration.mainClientOrderId, plain(takeProfit), plain(stopLoss)));
    if (plan.deferral == Deferral::afterEntry) {
        const QString requested = plan.order.clientOrderId.value_or(QString());
        registration.mainOrderId = extractFieldFromResultRaw(entry.raw,
                                                             {QStringLiteral("orderId"), QStringLiteral("ordId")});
        registration.mainClientOrderId = extractFieldFromResultRaw(entry.raw,
                                                                   {QStringLiteral("clientOrderId"),
                                                                    QStringLiteral("clientOrdId"),
                                                                    QStringLiteral("newClientOrderId")},
                                                                   requested);
        registration.mainAlgoId = extractFieldFromResultRaw(entry.raw,
                                                            {QStringLiteral("algoId"), QStringLiteral("aid")});
        registration.mainClientAlgoId = extractFieldFromResultRaw(entry.raw,
                                                                  {QStringLiteral("clientAlgoId"),
                                                                   QStringLiteral("algoClOrdId"),
                                                                   QStringLiteral("caid")},
                                                                  requested);
        policy->deferTpSl(orders, registration);
        debugPrint(
            QStringLiteral("[CreateOrder][futures][attach-tpsl][defer] platform=%1 symbol=%2 entrySide=%3 groupId=%4 "
                           "mainOrderId=%5 mainClientOrderId=%6 mainAlgoId=%7 mainClientAlgoId=%8 tp=%9 sl=%10")
                .arg(platform, symbol(), side, registration.groupId, registration.mainOrderId,
                     registration.mainClientOrderId, registration.mainAlgoId, registration.mainClientAlgoId,
                     plain(takeProfit))
                .arg(plain(stopLoss)));
    }
    if (sendsLegs(plan)) {
        debugPrint(
            QStringLiteral(
                "[CreateOrder][futures][attach-tpsl] platform=%1 symbol=%2 entrySide=%3 closeSide=%4 tp=%5 sl=%6")
                .arg(platform, symbol(), side, enumName(sell ? OrderSide::buy : OrderSide::sell), plain(takeProfit),
                     plain(stopLoss)));
        const QStringList failures = co_await sendLegs(*key, plan.legs, [](const QString &message) {
            return message.isEmpty() ? i18n(QStringLiteral("please_retry_later")) : message;
        });
        if (!failures.isEmpty())
            co_return finishAfterFailedLegs(failures);
    }
    finishWithSuccess();
}

QString CreateOrderController::resolveAlgoOrderType(OrderTypeKind kind, bool buy, double triggerPrice,
                                                    double effectivePrice)
{
    const bool stop = buy ? triggerPrice >= effectivePrice : triggerPrice <= effectivePrice;
    const bool market = kind == OrderTypeKind::marketStopLoss;
    if (stop)
        return market ? QStringLiteral("STOP_MARKET") : QStringLiteral("STOP");
    return market ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("TAKE_PROFIT");
}

std::optional<double> CreateOrderController::resolveSpotTpSlTriggerPrice(bool takeProfit, bool buy, const QString &text,
                                                                         const QString &unit, double basePrice)
{
    const auto number = parseNumeric(text.trimmed());
    if (!given(number))
        return std::nullopt;
    if (!isSpotTpSlPercentUnit(unit))
        return number;
    if (!(basePrice > 0))
        return std::nullopt;
    const double share = *number / 100.0;
    const bool above = takeProfit == buy;
    const double price = above ? basePrice * (1 + share) : basePrice * (1 - share);
    return price > 0 ? std::optional<double>(price) : std::nullopt;
}

QCoro::Task<> CreateOrderController::submitSpotOrder(bool sell)
{
    // One submission per window: a second click or Enter while one runs does nothing.
    if (m_submitting)
        co_return;
    m_submitting = true;
    {
        SubmittingGuard guard{m_submitting};
        co_await runSpotSubmission(sell);
    }
    releaseIfAsked();
}

QCoro::Task<> CreateOrderController::runSpotSubmission(bool sell)
{
    const auto key = resolveCurrentLoginAccountKey();
    if (!key || key->trimmed().isEmpty())
        co_return warn(i18n(QStringLiteral("please_login_account")));
    const auto account = resolveCurrentLoginAccount();
    if (!account)
        co_return warn(i18n(QStringLiteral("current_login_account_not_found_relogin")));
    const QString platformText = account->value(QStringLiteral("platform")).toString().trimmed();
    if (platformText.isEmpty())
        co_return warn(i18n(QStringLiteral("current_account_platform_empty_cannot_place_order")));
    const std::shared_ptr<OrderPolicy> policy = OrderPolicies::of(platformText);
    const OrderEntryTerms terms = policy->entryTerms(OrderMarketType::spot);
    const OrderTypeKind kind = resolveOrderTypeKind();
    if (const auto reason = resolveCurrentAccountDisableReason(); reason && !reason->isEmpty()) {
        const bool goesAnyway = terms.triggerIgnoresTpSlReason && isTriggerKind(kind)
                                && reason->contains(i18n(QStringLiteral("tpsl_label")));
        if (!goesAnyway)
            co_return warn(*reason);
    }
    if (symbol().trimmed().isEmpty())
        co_return warn(i18n(QStringLiteral("symbol_empty_cannot_place_order")));
    if (orderType().value_or(QString()).trimmed().isEmpty())
        co_return warn(i18n(QStringLiteral("please_select_trade_type")));

    const TranslationParams fieldParam{{QStringLiteral("field"), spotQuantityMainLabel()}};
    if (quantityText().trimmed().isEmpty())
        co_return warn(i18n(QStringLiteral("field_cannot_be_empty"), fieldParam));
    const TypedNumber typedQuantity = readTypedNumber(quantityText(), spotQuantityMainLabel());
    if (!typedQuantity.value)
        co_return warn(typedQuantity.refusal);
    const double quantity = *typedQuantity.value;

    std::optional<double> limitPrice;
    if (isLimitKind(kind)) {
        if (priceText().trimmed().isEmpty()) {
            const QString label = i18n(kind == OrderTypeKind::limit ? QStringLiteral("trigger_price_short")
                                                                    : QStringLiteral("entrust_price"));
            co_return warn(i18n(QStringLiteral("field_cannot_be_empty"), {{QStringLiteral("field"), label}}));
        }
        const TypedNumber typed = readTypedNumber(priceText(), i18n(QStringLiteral("entrust_price")));
        if (!typed.value)
            co_return warn(typed.refusal);
        limitPrice = typed.value;
    }
    std::optional<double> triggerPrice;
    if (isTriggerKind(kind)) {
        if (triggerPriceText().trimmed().isEmpty())
            co_return warn(i18n(QStringLiteral("trigger_price_cannot_be_empty")));
        const TypedNumber typed = readTypedNumber(triggerPriceText(), i18n(QStringLiteral("trigger_price")));
        if (!typed.value)
            co_return warn(typed.refusal);
        triggerPrice = typed.value;
    }

    const bool quote = quantityUnitLabel() == suffix();
    const double orderPrice = resolveOrderPrice();
    const double effectivePrice = resolveEffectivePrice();
    if (quote && !(orderPrice > 0))
        co_return warn(i18n(QStringLiteral("current_price_unavailable_quote_amount_order")));
    const double baseQuantity = quote ? (orderPrice > 0 ? quantity / orderPrice : 0) : quantity;
    const double notional = quote ? quantity : (orderPrice > 0 ? quantity * orderPrice : 0);

    const QString tpText = takeProfitText().trimmed();
    const QString slText = stopLossText().trimmed();
    const bool tpSlActive = tpSlEnabled()
                            || (terms.tpSl(kind) == EntryTpSl::offeredUnchecked
                                && (!tpText.isEmpty() || !slText.isEmpty()));
    const bool buy = !sell;
    // Percentages of a limit order count from its own price; market and trigger orders from the market.
    const double tpSlBase = isLimitKind(kind) ? orderPrice : effectivePrice;
    const QString tpUnit = spotProfitUnitLabel();
    const QString slUnit = spotStopLossUnitLabel();
    const auto takeProfit = resolveSpotTpSlTriggerPrice(true, buy, tpText, tpUnit, tpSlBase);
    const auto stopLoss = resolveSpotTpSlTriggerPrice(false, buy, slText, slUnit, tpSlBase);
    const auto spotMeta = resolveSpotSymbolMetaForPlatform(platformText, resolveSymbolPairForValidation());
    if (tpSlActive) {
        if (tpText.isEmpty() && slText.isEmpty())
            co_return warn(i18n(QStringLiteral("please_enter_tp_or_sl_price")));
        const bool percentUsed = (!tpText.isEmpty() && isSpotTpSlPercentUnit(tpUnit))
                                 || (!slText.isEmpty() && isSpotTpSlPercentUnit(slUnit));
        if (percentUsed && !(tpSlBase > 0))
            co_return warn(i18n(QStringLiteral("current_price_unavailable_convert_tp_sl_percent")));
        if (!tpText.isEmpty() && !given(takeProfit))
            co_return warn(i18n(QStringLiteral("invalid_take_profit_price")));
        if (!slText.isEmpty() && !given(stopLoss))
            co_return warn(i18n(QStringLiteral("invalid_stop_loss_price")));
        if (!(baseQuantity > 0))
            co_return warn(i18n(QStringLiteral("unable_calculate_tp_sl_quantity")));
    }

    QVariantMap extra{{QStringLiteral("dataSource"), dataSource()},
                      {QStringLiteral("orderTypeKey"), orderType().value_or(QString())},
                      {QStringLiteral("triggerPriceType"), triggerPriceType()},
                      {QStringLiteral("inputQuantity"), quantity},
                      {QStringLiteral("inputQuantityUnit"), quantityUnitLabel()}};
    if (isTriggerKind(kind))
        extra.insert(QStringLiteral("algoOrderType"), resolveAlgoOrderType(kind, buy, *triggerPrice, effectivePrice));
    OrderEntry typed;
    OrderRequest::Fields &fields = typed.order;
    fields.platform = platformText;
    fields.symbol = symbol().trimmed();
    fields.marketType = OrderMarketType::spot;
    fields.side = sell ? OrderSide::sell : OrderSide::buy;
    fields.type = kind;
    fields.quantity = quantity;
    fields.quantityUnit = quote ? OrderQuantityUnit::quote : OrderQuantityUnit::base;
    if (orderPrice > 0)
        fields.referencePrice = orderPrice;
    fields.price = limitPrice;
    fields.triggerPrice = triggerPrice;
    fields.timeInForce = timeInForce();
    fields.extra = extra;
    if (tpSlActive) {
        typed.groupId = QStringLiteral("lm_spot_tpsl_") + QString::number(Clock::current().nowMs());
        typed.takeProfit = given(takeProfit) ? takeProfit : std::nullopt;
        typed.stopLoss = given(stopLoss) ? stopLoss : std::nullopt;
    }
    typed.legQuantity = baseQuantity;
    if (orderPrice > 0)
        typed.legReferencePrice = orderPrice;
    else if (effectivePrice > 0)
        typed.legReferencePrice = effectivePrice;
    const OrderEntryPlan plan = policy->planSpotEntry(typed);

    // A leg of its own is a trigger order of the symbol: below that kind's
    // minimum value the exchange would refuse it once the entry is placed.
    if (!plan.legs.isEmpty()) {
        const auto minNotional =
            resolveSpotQuantityBoundsForValidation(OrderTypeKind::marketStopLoss, spotMeta).minNotional;
        for (const OrderEntryLeg &leg : plan.legs) {
            const double value = leg.order.triggerPrice.value_or(0) * leg.order.quantity;
            if (minNotional && value < *minNotional)
                co_return warn(i18n(leg.takeProfit ? QStringLiteral("take_profit_triggered_order_value_below_min")
                                                   : QStringLiteral("stop_loss_triggered_order_value_below_min"),
                                    {{QStringLiteral("notional"), formatValue(value)},
                                     {QStringLiteral("min_notional"), formatValue(minNotional)},
                                     {QStringLiteral("suffix"), suffix()}}));
        }
    }
    if (!(kind == OrderTypeKind::market && buy && quote)) {
        const SpotQuantityBounds bounds = resolveSpotQuantityBoundsForValidation(kind, spotMeta);
        const TranslationParams basePrefix{{QStringLiteral("prefix"), prefix()}};
        const auto withValue = [](std::optional<double> value, TranslationParams params) {
            params.prepend({QStringLiteral("value"), formatValue(value)});
            return params;
        };
        const TranslationParams quoteSuffix{{QStringLiteral("suffix"), suffix()}};
        if (baseQuantity > 0 && bounds.minQuantity && baseQuantity < *bounds.minQuantity)
            co_return warn(i18n(QStringLiteral("quantity_below_min_order"), withValue(bounds.minQuantity, basePrefix)));
        if (bounds.maxQuantity && baseQuantity > *bounds.maxQuantity)
            co_return warn(i18n(QStringLiteral("quantity_above_max_order"), withValue(bounds.maxQuantity, basePrefix)));
        if (notional > 0 && bounds.minNotional && notional < *bounds.minNotional)
            co_return warn(
                i18n(QStringLiteral("notional_below_min_order"), withValue(bounds.minNotional, quoteSuffix)));
        if (bounds.maxNotional && notional > *bounds.maxNotional)
            co_return warn(
                i18n(QStringLiteral("notional_above_max_order"), withValue(bounds.maxNotional, quoteSuffix)));
        if (const auto refused = symbolRuleRefusal(kind, spotMeta.value_or(QVariantMap()), quantity, quote, limitPrice,
                                                   triggerPrice, effectivePrice))
            co_return warn(*refused);
    }
    if (isTriggerKind(kind)) {
        if (!(effectivePrice > 0))
            co_return warn(i18n(QStringLiteral("current_price_unavailable_validate_trigger")));
        if (std::abs(*triggerPrice - effectivePrice) <= effectivePrice * 0.0001)
            co_return warn(i18n(QStringLiteral("trigger_price_too_close_current")));
    }

    if (feedback.showProgress)
        feedback.showProgress();

    const OrderResult entry = co_await OrderService::to().submitOrderByAccountKey(*key, OrderRequest(plan.order));
    if (entry.isOutcomeUnknown())
        co_return finishAfterUnknownOutcome(entry.message.value_or(i18n(QStringLiteral("please_retry_later"))));
    if (!entry.success) {
        const QString message = entry.message.value_or(QString()).trimmed();
        co_return finishWithError(i18n(QStringLiteral("order_failed")),
                                  message.isEmpty() ? i18n(QStringLiteral("please_retry_later")) : message);
    }

    const QStringList failures = co_await sendLegs(*key, plan.legs, [](const QString &message) {
        return message.isEmpty() ? i18n(QStringLiteral("manual_place_order")) : i18n(message);
    });
    if (!failures.isEmpty())
        co_return finishAfterFailedLegs(failures);
    finishWithSuccess();
}
