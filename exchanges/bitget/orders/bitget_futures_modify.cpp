// Changes of open Bitget futures orders in place: a limit order's price and
// size, the preset TP/SL of an open order, a plan order, a stand-alone TP/SL
// order. Every value goes on the contract's grid; each change is posted once.

#include "exchanges/bitget/orders/bitget_futures_adapter.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "exchanges/bitget/bitget_service.h"

namespace {

const QString kModifyOrderPath = QStringLiteral("/api/v2/mix/order/modify-order");

struct Resolved {
    OrderRequest lookup;
    QVariantMap body; // symbol, productType, marginCoin
    QString idKey;
    QString idValue;
};

OrderRequest lookupRequest(const BitgetFuturesAdapter::OrderRef &order, OrderTypeKind type, double quantity)
{
    OrderRequest::Fields fields;
    fields.platform = BitGetService::platformName();
    fields.symbol = order.symbol.trimmed().toUpper();
    fields.marketType = OrderMarketType::futures;
    fields.type = type;
    fields.quantity = quantity;
    fields.mode = order.productType.trimmed();
    return OrderRequest(fields);
}

// The lookup request (for the contract's grid) and the body's identity keys.
Resolved resolve(const BitgetFuturesAdapter::OrderRef &order, OrderTypeKind type, double quantity)
{
    Resolved resolved{lookupRequest(order, type, quantity), {}, {}, {}};
    const QString symbol = resolved.lookup.symbol();
    const QString productType = BitgetFuturesAdapter::productTypeOf(resolved.lookup);
    const QString marginCoin = order.marginCoin.trimmed().isEmpty()
                                   ? BitgetFuturesAdapter::marginCoinOf(productType, symbol)
                                   : order.marginCoin.trimmed().toUpper();
    resolved.body = {{QStringLiteral("symbol"), symbol},
                     {QStringLiteral("productType"), productType},
                     {QStringLiteral("marginCoin"), marginCoin}};
    if (!order.orderId.trimmed().isEmpty()) {
        resolved.idKey = QStringLiteral("orderId");
        resolved.idValue = order.orderId.trimmed();
    } else {
        resolved.idKey = QStringLiteral("clientOid");
        resolved.idValue = order.clientOrderId.trimmed();
    }
    resolved.body.insert(resolved.idKey, resolved.idValue);
    return resolved;
}

bool hasIdentity(const BitgetFuturesAdapter::OrderRef &order)
{
    return !order.orderId.trimmed().isEmpty() || !order.clientOrderId.trimmed().isEmpty();
}

QString triggerTypeText(const QString &given)
{
    const QString type = given.trimmed().toLower();
    return type == QLatin1String("mark") || type == QLatin1String("mark_price") ? QStringLiteral("mark_price")
                                                                                : QStringLiteral("fill_price");
}

OrderResult refused(const QString &message, const QString &requestId)
{
    return OrderResult::fail(message, BitGetService::platformName(), requestId);
}

} // namespace

QCoro::Task<OrderResult> BitgetFuturesAdapter::modifyFuturesLimitOrder(OrderAccount account, OrderRef order,
                                                                       double newPrice, double newSize,
                                                                       std::optional<double> takeProfit,
                                                                       std::optional<double> stopLoss)
{
    using namespace BitgetQuantize;
    const QString requestId = BitgetOrderRest::newRequestId();
    if (account.apiPassphrase.isEmpty())
        co_return refused(i18n(QStringLiteral("bitget_modify_no_passphrase_order")), requestId);
    if (!hasIdentity(order))
        co_return refused(i18n(QStringLiteral("bitget_modify_no_id_price")), requestId);
    if (!(newPrice > 0) || !(newSize > 0))
        co_return refused(i18n(QStringLiteral("bitget_modify_new_price_or_size_invalid")), requestId);
    Resolved resolved = resolve(order, OrderTypeKind::limit, newSize);
    const std::optional<BitgetSymbolMeta> meta = metaOf(resolved.lookup);
    const double priceOnGrid = price(meta, newPrice);
    const double sizeOnGrid = futuresSize(meta, newSize);
    if (!(priceOnGrid > 0) || !(sizeOnGrid > 0))
        co_return refused(i18n(QStringLiteral("bitget_limit_amend_off_grid")), requestId);
    const QString newClientOid = BitgetOrderRest::stampedId(QStringLiteral("lm_mod_"));
    QVariantMap &body = resolved.body;
    body.insert(QStringLiteral("newClientOid"), newClientOid);
    body.insert(QStringLiteral("newPrice"), format(priceOnGrid));
    body.insert(QStringLiteral("newSize"), format(sizeOnGrid));
    if (const double tp = takeProfit.value_or(0) > 0 ? price(meta, *takeProfit) : 0; tp > 0)
        body.insert(QStringLiteral("newPresetStopSurplusPrice"), format(tp));
    if (const double sl = stopLoss.value_or(0) > 0 ? price(meta, *stopLoss) : 0; sl > 0)
        body.insert(QStringLiteral("newPresetStopLossPrice"), format(sl));
    const QVariantMap markers{{QStringLiteral("__localNewClientOid"), newClientOid},
                              {QStringLiteral("__localNewPrice"), priceOnGrid},
                              {QStringLiteral("__localNewSize"), sizeOnGrid}};
    auto posting = BitgetOrderRest::postChange(account, kModifyOrderPath, body, requestId,
                                               QStringLiteral("[Bitget][modify-order][limit]"), markers);
    OrderResult result = co_await std::move(posting);
    if (!result.isOutcomeUnknown())
        co_return result;
    // The modify may have acted: the order it makes carries the new client
    // id, and one read of that settles it; nothing is sent again.
    const QMap<QString, QString> query{{QStringLiteral("symbol"),
                                        RowReaders::text(body.value(QStringLiteral("symbol")))},
                                       {QStringLiteral("productType"),
                                        RowReaders::text(body.value(QStringLiteral("productType")))},
                                       {QStringLiteral("clientOid"), newClientOid}};
    auto settling = BitgetOrderRest::settleChange(account, std::move(result),
                                                  {QStringLiteral("/api/v2/mix/order/detail"), query}, priceOnGrid,
                                                  requestId, markers);
    co_return co_await std::move(settling);
}

QCoro::Task<OrderResult> BitgetFuturesAdapter::modifyFuturesOpenOrderPresetTpSl(OrderAccount account, OrderRef order,
                                                                                double takeProfit, double stopLoss)
{
    using namespace BitgetQuantize;
    const QString requestId = BitgetOrderRest::newRequestId();
    if (account.apiPassphrase.isEmpty())
        co_return refused(i18n(QStringLiteral("bitget_modify_no_passphrase_tpsl")), requestId);
    if (!hasIdentity(order))
        co_return refused(i18n(QStringLiteral("bitget_modify_no_id_tpsl")), requestId);
    Resolved resolved = resolve(order, OrderTypeKind::limit, 1);
    const std::optional<BitgetSymbolMeta> meta = metaOf(resolved.lookup);
    QVariantMap &body = resolved.body;
    body.insert(QStringLiteral("newClientOid"), BitgetOrderRest::stampedId(QStringLiteral("lm_mod_")));
    // Both always sent: 0 removes one.
    body.insert(QStringLiteral("newPresetStopSurplusPrice"), format(price(meta, takeProfit)));
    body.insert(QStringLiteral("newPresetStopLossPrice"), format(price(meta, stopLoss)));
    auto posting = BitgetOrderRest::postChange(account, kModifyOrderPath, body, requestId,
                                               QStringLiteral("[Bitget][modify-order][preset-tpsl]"));
    co_return co_await std::move(posting);
}

QCoro::Task<OrderResult> BitgetFuturesAdapter::modifyFuturesPlanOrder(OrderAccount account, OrderRef order,
                                                                      PlanChange change)
{
    using namespace BitgetQuantize;
    const QString requestId = BitgetOrderRest::newRequestId();
    if (account.apiPassphrase.isEmpty())
        co_return refused(i18n(QStringLiteral("bitget_modify_no_passphrase_plan")), requestId);
    if (!hasIdentity(order))
        co_return refused(i18n(QStringLiteral("bitget_modify_no_id_plan")), requestId);
    const double quantity = change.newSize.value_or(0) > 0 ? *change.newSize : 1;
    Resolved resolved = resolve(order, change.limit ? OrderTypeKind::limitStopLoss : OrderTypeKind::marketStopLoss,
                                quantity);
    const std::optional<BitgetSymbolMeta> meta = metaOf(resolved.lookup);
    const QString planType = change.planType.trimmed().toLower();
    const QString triggerType = triggerTypeText(change.triggerPriceType);
    QVariantMap &body = resolved.body;
    body.insert(QStringLiteral("planType"), planType.isEmpty() ? QStringLiteral("normal_plan") : planType);
    if (change.newSize.value_or(0) > 0) {
        const double size = futuresSize(meta, *change.newSize);
        if (!(size > 0))
            co_return refused(i18n(QStringLiteral("bitget_plan_size_off_grid")), requestId);
        body.insert(QStringLiteral("newSize"), format(size));
    }
    if (change.newTriggerPrice.value_or(0) > 0) {
        body.insert(QStringLiteral("newTriggerPrice"), format(price(meta, *change.newTriggerPrice)));
        body.insert(QStringLiteral("newTriggerType"), triggerType);
    }
    if (change.limit && change.newPrice.value_or(0) > 0)
        body.insert(QStringLiteral("newPrice"), format(price(meta, *change.newPrice)));
    // Both always sent so that the attached TP/SL is kept (or, at 0, removed).
    const double takeProfit = change.takeProfitTrigger > 0 ? price(meta, change.takeProfitTrigger) : 0;
    const double stopLoss = change.stopLossTrigger > 0 ? price(meta, change.stopLossTrigger) : 0;
    body.insert(QStringLiteral("newStopSurplusTriggerPrice"), format(takeProfit));
    if (takeProfit > 0)
        body.insert(QStringLiteral("newStopSurplusTriggerType"), triggerType);
    body.insert(QStringLiteral("newStopLossTriggerPrice"), format(stopLoss));
    if (stopLoss > 0)
        body.insert(QStringLiteral("newStopLossTriggerType"), triggerType);
    auto posting = BitgetOrderRest::postChange(account, QStringLiteral("/api/v2/mix/order/modify-plan-order"), body,
                                               requestId, QStringLiteral("[Bitget][modify-plan-order]"));
    co_return co_await std::move(posting);
}

QCoro::Task<OrderResult> BitgetFuturesAdapter::modifyFuturesTpslOrder(OrderAccount account, OrderRef order,
                                                                      double triggerPrice, double executePrice,
                                                                      QString size, QString triggerPriceType)
{
    using namespace BitgetQuantize;
    const QString requestId = BitgetOrderRest::newRequestId();
    if (account.apiPassphrase.isEmpty())
        co_return refused(i18n(QStringLiteral("bitget_modify_no_passphrase_tpsl_order")), requestId);
    if (!hasIdentity(order))
        co_return refused(i18n(QStringLiteral("bitget_modify_no_id_tpsl_order")), requestId);
    if (!(triggerPrice > 0))
        co_return refused(i18n(QStringLiteral("bitget_tpsl_trigger_invalid")), requestId);
    Resolved resolved = resolve(order, OrderTypeKind::marketStopLoss, 1);
    const std::optional<BitgetSymbolMeta> meta = metaOf(resolved.lookup);
    QVariantMap &body = resolved.body;
    body.insert(QStringLiteral("triggerPrice"), format(price(meta, triggerPrice)));
    body.insert(QStringLiteral("triggerType"), triggerTypeText(triggerPriceType));
    if (executePrice > 0)
        body.insert(QStringLiteral("executePrice"), format(price(meta, executePrice)));
    const double parsedSize = RowReaders::toDouble(size.trimmed());
    if (const double sizeOnGrid = parsedSize > 0 ? futuresSize(meta, parsedSize) : 0; sizeOnGrid > 0)
        body.insert(QStringLiteral("size"), format(sizeOnGrid));
    auto posting = BitgetOrderRest::postChange(account, QStringLiteral("/api/v2/mix/order/modify-tpsl-order"), body,
                                               requestId, QStringLiteral("[Bitget][modify-tpsl-order]"));
    co_return co_await std::move(posting);
}
