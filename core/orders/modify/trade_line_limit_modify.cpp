#include "core/orders/modify/trade_line_limit_modify.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

OrderResult failure(const char *messageKey, const QString &platform, const char *code)
{
    return OrderResult::fail(i18n(key(messageKey)), platform, key(code));
}

bool typeLabelSaysLimit(const QVariantMap &row)
{
    const QString limitWord = i18n(key("limit_keyword"));
    return !limitWord.isEmpty() && RowReaders::trimmed(row.value(key("typeLabel"))).contains(limitWord);
}

void insertPositive(QVariantMap &extra, const char *name, double value)
{
    if (value > 0)
        extra.insert(key(name), value);
}

void insertInlineTpSl(QVariantMap &extra, const QVariantMap &row)
{
    insertPositive(extra, "tp_trigger_price", OrderRowPrices::inlineTakeProfitPrice(row));
    insertPositive(extra, "sl_trigger_price", OrderRowPrices::inlineStopLossPrice(row));
}

} // namespace

std::variant<TradeLineLimitModifyContext, OrderResult> TradeLineLimitModify::buildContext(
    const QString &accountKey, const std::optional<QVariantMap> &account, bool isFutures, const QVariantMap &row,
    double newPrice, const LastCloseLookup &lastClose)
{
    if (!account)
        return failure("account_not_found", RowReaders::text(row.value(key("platform"))), "account-not-found");
    const QString accountPlatform = RowReaders::text(account->value(key("platform")));
    if (!(newPrice > 0))
        return failure("new_order_price_invalid", accountPlatform, "price-invalid");

    TradeLineLimitModifyContext context;
    context.accountKey = accountKey;
    context.account = *account;
    context.row = row;
    context.newPrice = newPrice;
    context.isFutures = isFutures;
    context.symbol = RowReaders::trimmed(RowReaders::firstPresent(row, {key("symbol"), key("rawSymbol")}));
    context.platform = accountPlatform.trimmed();
    context.platformUpper = TradeLineModifyRules::platformKey(context.platform);
    context.typeUpper = RowReaders::upper(row.value(key("type")));
    const double explicitTrigger = isFutures ? 0.0 : OrderRowPrices::spotExplicitTriggerPriceForModify(row);

    const std::shared_ptr<TradeLineModifier> modifier = TradeLineModifiers::of(context.platformUpper);
    const TradeLineTriggerMain main = modifier->triggerMainOf(isFutures, row);
    const bool triggerMain = main.isMain;
    context.typeKind = OrderRowPrices::typeKindForModify(triggerMain, context.typeUpper, row);
    context.isLimitLike = context.typeUpper == QLatin1String("LIMIT")
                          || (!triggerMain
                              && (context.typeUpper.contains(QLatin1String("LIMIT")) || typeLabelSaysLimit(row)));

    if (context.symbol.isEmpty())
        return failure("missing_symbol_cannot_modify_order", accountPlatform, "symbol-empty");
    // A conditional order of another exchange moves only as the limit order its type names.
    if (!context.isLimitLike && !triggerMain)
        return failure("chart_trade_line_only_supports_limit_order_modify", accountPlatform, "type-not-supported");
    const double baseQty = RowReaders::toDouble(row.value(key("baseQty")));
    context.quantity = baseQty > 0 ? baseQty : RowReaders::toDouble(row.value(key("qty")));
    if (!(context.quantity > 0))
        return failure("order_quantity_invalid_cannot_modify_order", accountPlatform, "qty-invalid");

    const bool stopKind = isStopKind(context.typeKind);
    if (stopKind) {
        context.originalTriggerPrice = main.readsExplicitTrigger ? explicitTrigger
                                                                 : OrderRowPrices::openOrderTriggerPriceForModify(row);
    }
    // A spot trigger main moves its trigger; a futures stop-limit keeps its
    // trigger and moves its limit price.
    context.submitTriggerPrice = (context.typeKind == OrderTypeKind::marketStopLoss
                                  || (stopKind && triggerMain && !isFutures))
                                     ? newPrice
                                     : context.originalTriggerPrice;
    if (stopKind) {
        context.referencePrice = OrderRowPrices::referencePriceForModify(row, newPrice,
                                                                         lastClose ? lastClose(context.symbol)
                                                                                   : std::nullopt);
    }
    if (stopKind && !(context.originalTriggerPrice > 0))
        return failure("conditional_order_missing_original_trigger_price_cannot_drag_modify", accountPlatform,
                       "trigger-price-missing");

    context.side = RowReaders::upper(row.value(key("side"))) == QLatin1String("SELL") ? OrderSide::sell
                                                                                      : OrderSide::buy;
    const QVariant timeInForce = row.value(key("timeInForce"));
    context.timeInForce = RowReaders::isMissing(timeInForce) ? QStringLiteral("GTC") : RowReaders::upper(timeInForce);
    context.mode = RowReaders::trimmed(RowReaders::firstPresent(row, {key("productType"), key("mode")}));
    context.positionSide = RowReaders::trimmed(row.value(key("positionSide")));
    context.isTriggerMain = triggerMain;
    context.movesTriggerOnly = stopKind && main.keepsLimitPrice;
    return context;
}

QCoro::Task<TradeLineFastPathResult> TradeLineLimitModify::tryFastModify(TradeLineLimitModifyContext context)
{
    const std::shared_ptr<TradeLineModifier> modifier = TradeLineModifiers::of(context.platformUpper);
    co_return co_await modifier->tryFastModify(std::move(context));
}

QVariantMap TradeLineLimitModify::buildLimitOrderModifyExtra(bool isFutures, const QVariantMap &row,
                                                             const QString &platform, const QString &positionSide)
{
    const std::shared_ptr<TradeLineModifier> modifier = TradeLineModifiers::of(platform);
    QVariantMap extra;
    if (isFutures && !positionSide.trimmed().isEmpty())
        extra.insert(key("positionSide"), positionSide.trimmed());
    if (modifier->replacementCarriesInlineTpSl(isFutures))
        insertInlineTpSl(extra, row);
    if (!isFutures)
        modifier->addSpotReplacementExtra(row, extra);
    return extra;
}

QVariantMap TradeLineLimitModify::resubmitExtra(const TradeLineLimitModifyContext &context)
{
    QVariantMap extra = buildLimitOrderModifyExtra(context.isFutures, context.row, context.platform,
                                                   context.positionSide);
    TradeLineModifiers::of(context.platformUpper)->addResubmitExtra(context, extra);
    return extra;
}

OrderRequest TradeLineLimitModify::resubmitRequest(const TradeLineLimitModifyContext &context, const QVariantMap &extra,
                                                   const QString &clientOrderId)
{
    OrderRequest::Fields fields;
    fields.platform = RowReaders::text(context.account.value(key("platform")));
    fields.symbol = context.symbol;
    fields.marketType = context.isFutures ? OrderMarketType::futures : OrderMarketType::spot;
    fields.side = context.side;
    fields.type = context.typeKind;
    fields.quantity = context.quantity;
    fields.quantityUnit = OrderQuantityUnit::base;
    if (context.referencePrice > 0)
        fields.referencePrice = context.referencePrice;
    const bool keepsLimitPrice = context.typeKind == OrderTypeKind::limitStopLoss && context.movesTriggerOnly;
    if (context.typeKind != OrderTypeKind::marketStopLoss)
        fields.price = keepsLimitPrice ? OrderRowPrices::openOrderPriceForModify(context.row) : context.newPrice;
    if (context.submitTriggerPrice > 0)
        fields.triggerPrice = context.submitTriggerPrice;
    if (!context.timeInForce.isEmpty())
        fields.timeInForce = context.timeInForce;
    if (context.isFutures)
        fields.reduceOnly = RowReaders::flag(context.row, key("reduceOnly"));
    if (!clientOrderId.isEmpty())
        fields.clientOrderId = clientOrderId;
    if (context.isFutures && !context.mode.isEmpty())
        fields.mode = context.mode;
    fields.extra = extra;
    return OrderRequest(fields);
}

void TradeLineLimitModify::writeOrderPrice(QVariantMap &row, double price)
{
    for (const char *name : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        row.insert(key(name), price);
}

void TradeLineLimitModify::writeTriggerPrice(QVariantMap &row, double price, bool explicitToo)
{
    row.insert(key("stopPrice"), price);
    row.insert(key("triggerPrice"), price);
    if (explicitToo)
        row.insert(key("explicitTriggerPrice"), price);
}
