#include "exchanges/okx/orders/okx_local_rows.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/trading/trade_line_rule_support.h"
#include "exchanges/okx/orders/okx_order_format.h"
#include "framework/clock.h"

using namespace OkxOrderFormat;

namespace {

double extraPrice(const OrderRequest &request, const char *first, const char *second)
{
    return RowReaders::toDouble(
        RowReaders::firstPresent(request.extra(), {QLatin1String(first), QLatin1String(second)}));
}

bool isAlgoKind(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::marketStopLoss || request.type() == OrderTypeKind::limitStopLoss;
}

QString replyText(const QVariantMap &item, const char *key)
{
    return RowReaders::trimmed(item.value(QLatin1String(key)));
}

} // namespace

QString okxSpotOptimisticGroupKey(const QString &clientId)
{
    QString text = clientId.trimmed();
    if (text.startsWith(QLatin1String("group:")))
        text = text.mid(6).trimmed();
    return normalizeClientOrderId(text);
}

QVariantMap buildOkxSpotOptimisticOpenOrder(const QString &accountKey, const OrderRequest &request,
                                            const QVariantMap &reply)
{
    const QVariantMap item = firstItem(reply);
    const QString ordId = replyText(item, "ordId");
    const QString algoId = replyText(item, "algoId");
    QString clOrdId = replyText(item, "clOrdId");
    if (clOrdId.isEmpty())
        clOrdId = request.clientOrderId().value_or(QString()).trimmed();
    QString algoClOrdId = replyText(item, "algoClOrdId");
    if (algoClOrdId.isEmpty())
        algoClOrdId = RowReaders::firstNonEmptyText(request.extra(),
                                                    {QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")})
                          .trimmed();
    if (ordId.isEmpty() && algoId.isEmpty() && clOrdId.isEmpty() && algoClOrdId.isEmpty())
        return {};

    const bool algo = isAlgoKind(request);
    const double price = request.price().value_or(0.0);
    const double trigger = request.triggerPrice().value_or(0.0);
    const double tp = extraPrice(request, "tp_trigger_price", "tpTriggerPx");
    const double sl = extraPrice(request, "sl_trigger_price", "slTriggerPx");
    const bool limitish = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss
                          || price > 0;
    const QString kind = RowReaders::upper(request.extra().value(QStringLiteral("okxOrderKind"))).trimmed();
    const QString type = algo ? (kind.isEmpty() ? QStringLiteral("TRIGGER") : kind)
                              : (request.type() == OrderTypeKind::limit ? QStringLiteral("LIMIT")
                                                                        : QStringLiteral("MARKET"));
    QString labelKey;
    if (algo && (tp > 0 || sl > 0))
        labelKey = limitish ? QStringLiteral("limit_take_profit_stop_loss_label")
                            : QStringLiteral("market_take_profit_stop_loss_label");
    else if (algo)
        labelKey = limitish ? QStringLiteral("conditional_limit_order_label")
                            : QStringLiteral("conditional_market_order_label");
    else
        labelKey = request.type() == OrderTypeKind::limit ? QStringLiteral("limit_label")
                                                          : QStringLiteral("market_label");

    const double shownPrice = algo && !limitish ? 0.0 : price;
    const bool quoteSized = request.side() == OrderSide::buy
                            && (request.type() == OrderTypeKind::market
                                || request.type() == OrderTypeKind::marketStopLoss)
                            && (RowReaders::trimmed(request.extra().value(QStringLiteral("tgtCcy"))).toLower()
                                    == QLatin1String("quote_ccy")
                                || request.quantityUnit() == OrderQuantityUnit::quote);
    double quoteQty = 0.0;
    if (quoteSized) {
        const QVariant stated = RowReaders::firstPresent(request.extra(), {QStringLiteral("normalizedOriginalQuantity"),
                                                                           QStringLiteral("inputQuantity")});
        quoteQty = RowReaders::isMissing(stated) ? request.quantity() : RowReaders::toDouble(stated);
    } else {
        const double reference = price > 0 ? price : trigger > 0 ? trigger : request.referencePrice().value_or(0.0);
        quoteQty = request.quantity() > 0 && reference > 0 ? request.quantity() * reference : 0.0;
    }
    const QString priceType = RowReaders::isMissing(request.extra().value(QStringLiteral("triggerPriceType")))
                                  ? QStringLiteral("last")
                                  : RowReaders::text(request.extra().value(QStringLiteral("triggerPriceType")));
    const qint64 now = Clock::current().nowMs();
    const QString symbol = request.symbol();

    QVariantMap row{
        {QStringLiteral("accountKey"), accountKey.trimmed()},
        {QStringLiteral("platform"), QStringLiteral("OKX")},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("rawSymbol"), symbol},
        {QStringLiteral("instId"), symbol},
        {QStringLiteral("side"), request.side() == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("type"), type},
        {QStringLiteral("typeLabel"), i18n(labelKey)},
        {QStringLiteral("avgPrice"), 0.0},
        {QStringLiteral("avgPx"), 0.0},
        {QStringLiteral("entryPrice"), 0.0},
        {QStringLiteral("qty"), request.quantity()},
        {QStringLiteral("executedQty"), 0.0},
        {QStringLiteral("filledQty"), 0.0},
        {QStringLiteral("quoteQty"), quoteQty},
        {QStringLiteral("quoteExecutedQty"), 0.0},
        {QStringLiteral("takeProfitPrice"), tp},
        {QStringLiteral("stopLossPrice"), sl},
        {QStringLiteral("tp"), tp},
        {QStringLiteral("sl"), sl},
        {QStringLiteral("tpTriggerPx"), tp},
        {QStringLiteral("tpOrdPx"), tp > 0 ? (limitish ? price : -1.0) : 0.0},
        {QStringLiteral("tpOrdKind"), tp > 0 ? QStringLiteral("condition") : QString()},
        {QStringLiteral("tpTriggerPxType"), priceType},
        {QStringLiteral("slTriggerPx"), sl},
        {QStringLiteral("slOrdPx"), sl > 0 ? (limitish ? price : -1.0) : 0.0},
        {QStringLiteral("slTriggerPxType"), priceType},
        {QStringLiteral("status"), QStringLiteral("LIVE")},
        {QStringLiteral("statusLabel"),
         algo ? i18n(QStringLiteral("waiting_trigger_label")) : i18n(QStringLiteral("new_status_label"))},
        {QStringLiteral("time"), now},
        {QStringLiteral("updateTime"), now},
        {QStringLiteral("ordId"), ordId},
        {QStringLiteral("clOrdId"), clOrdId},
        {QStringLiteral("algoClOrdId"), algoClOrdId},
        {QStringLiteral("orderId"), ordId.isEmpty() ? algoId : ordId},
        {QStringLiteral("clientOrderId"), clOrdId.isEmpty() ? algoClOrdId : clOrdId},
        {QStringLiteral("algoId"), algoId},
        {QStringLiteral("clientAlgoId"), algoClOrdId},
        {QStringLiteral("planType"), algo ? type.toLower() : QString()},
        {QStringLiteral("isPlan"), algo},
        {QStringLiteral("isAlgo"), algo},
        {QStringLiteral("__localOptimisticSubmit"), true},
        {QStringLiteral("__localOptimisticSubmitAt"), now},
    };
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        row.insert(QLatin1String(key), shownPrice);
    for (const char *key : {"triggerPrice", "stopPrice", "explicitTriggerPrice"})
        row.insert(QLatin1String(key), trigger);
    if (const QString group = okxSpotOptimisticGroupKey(algoClOrdId.isEmpty() ? clOrdId : algoClOrdId);
        !group.isEmpty())
        row.insert(QStringLiteral("groupKey"), group);
    return row;
}

QVariantMap buildOkxSwapTpSlRow(const QString &accountKey, const OrderRequest &request, const QVariantMap &reply,
                                bool takeProfit, const QString &tradeMode)
{
    const double trigger = request.triggerPrice().value_or(0.0);
    const QString symbol = request.symbol().trimmed().toUpper();
    if (accountKey.trimmed().isEmpty() || symbol.isEmpty() || !(trigger > 0))
        return {};
    // The margin currency: the request's, else the instrument's quote (USDT of BTC-USDT-SWAP).
    QString marginCoin = RowReaders::trimmed(request.extra().value(QStringLiteral("ccy"))).toUpper();
    if (marginCoin.isEmpty())
        marginCoin = symbol.section(QLatin1Char('-'), 1, 1);
    const QVariantMap item = firstItem(reply);
    const QString algoId = replyText(item, "algoId");
    QString clientAlgoId = replyText(item, "algoClOrdId");
    if (clientAlgoId.isEmpty())
        clientAlgoId = request.extra().contains(QStringLiteral("clientAlgoId"))
                           ? RowReaders::trimmed(request.extra().value(QStringLiteral("clientAlgoId")))
                           : request.clientOrderId().value_or(QString()).trimmed();
    return {
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("productType"), QStringLiteral("SWAP")},
        {QStringLiteral("marginCoin"), marginCoin},
        {QStringLiteral("side"), request.side() == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("positionSide"),
         RowReaders::trimmed(request.extra().value(QStringLiteral("positionSide"))).toUpper()},
        {QStringLiteral("type"), QStringLiteral("CONDITIONAL")},
        {QStringLiteral("typeKey"), TradeLineRuleSupport::tpSlTypeKey()},
        {QStringLiteral("typeLabel"), i18n(QStringLiteral("take_profit_stop_loss"))},
        {QStringLiteral("isAlgo"), true},
        {QStringLiteral("isPlan"), true},
        {QStringLiteral("planType"), QStringLiteral("conditional")},
        {QStringLiteral("reduceOnly"), request.isReduceOnly()},
        {QStringLiteral("closePosition"), request.isReduceOnly()},
        {QStringLiteral("price"), request.price().value_or(0.0)},
        {QStringLiteral("qty"), request.quantity()},
        {QStringLiteral("executedQty"), 0.0},
        {QStringLiteral("stopPrice"), 0.0},
        {QStringLiteral("takeProfitPrice"), takeProfit ? trigger : 0.0},
        {QStringLiteral("stopLossPrice"), takeProfit ? 0.0 : trigger},
        {QStringLiteral("isTpSl"), true},
        {QStringLiteral("status"), QStringLiteral("LIVE")},
        {QStringLiteral("statusLabel"), i18n(QStringLiteral("in_progress_keyword"))},
        {QStringLiteral("time"), Clock::current().nowMs()},
        {QStringLiteral("orderId"), algoId.isEmpty() ? clientAlgoId : algoId},
        {QStringLiteral("clientOrderId"), clientAlgoId},
        {QStringLiteral("algoId"), algoId},
        {QStringLiteral("clientAlgoId"), clientAlgoId},
        {QStringLiteral("timeInForce"), QString()},
        {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
        {QStringLiteral("leverage"), 0.0},
        {QStringLiteral("marginType"), tradeMode.toUpper()},
        {QStringLiteral("avgPrice"), 0.0},
    };
}
