// Rows the Bitget adapters put into the order service right after Bitget
// accepted an order, before the private stream brings Bitget's own rows.
// Nothing marks futures rows as optimistic: the next snapshot or stream event
// with the same identity replaces them. Spot rows carry
// "__localOptimisticSubmit", and one converge refresh follows when the stream
// has not replaced the row within 1.2 s.

#include "exchanges/bitget/orders/bitget_futures_adapter.h"
#include "exchanges/bitget/orders/bitget_spot_adapter.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/trading/trade_line_rule_support.h"
#include "exchanges/bitget/bitget_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/owned_sleeps.h"
#include "framework/service_locator.h"

#include <cmath>

namespace {

constexpr std::chrono::milliseconds kSpotConvergeDelay{1200};

struct ReplyIds {
    QString orderId;
    QString clientOrderId;
};

ReplyIds idsOf(const QVariantMap &reply, const OrderRequest &request)
{
    const QVariantMap data = reply.value(QStringLiteral("data")).toMap();
    ReplyIds ids;
    ids.orderId = RowReaders::trimmed(RowReaders::firstNonBlank(data, {QStringLiteral("orderId")}));
    if (ids.orderId.isEmpty())
        ids.orderId = RowReaders::trimmed(reply.value(QStringLiteral("orderId")));
    for (const QVariant &candidate :
         {data.value(QStringLiteral("clientOid")), data.value(QStringLiteral("clientOrderId")),
          reply.value(QStringLiteral("clientOid")), reply.value(QStringLiteral("clientOrderId"))}) {
        if (!RowReaders::isMissing(candidate)) {
            ids.clientOrderId = RowReaders::trimmed(candidate);
            break;
        }
    }
    if (ids.clientOrderId.isEmpty())
        ids.clientOrderId = request.clientOrderId().value_or(QString()).trimmed();
    return ids;
}

double extraNumber(const OrderRequest &request, const QString &key)
{
    return RowReaders::toDouble(request.extra().value(key));
}

bool isLimit(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
}

QString futuresTypeLabel(const QString &planType, const OrderRequest &request)
{
    const QString type = planType.trimmed().toLower();
    if (type == QLatin1String("normal_plan"))
        return i18n(QStringLiteral("take_profit_stop_loss"));
    const bool limit = request.type() == OrderTypeKind::limitStopLoss;
    if (type.contains(QLatin1String("profit")))
        return limit ? QStringLiteral("止盈限价") : QStringLiteral("止盈市价");
    if (type.contains(QLatin1String("loss")))
        return limit ? QStringLiteral("止损限价") : QStringLiteral("止损市价");
    return {};
}

void upsertFuturesOpenOrder(OrderService &orders, const QString &accountKey, const QVariantMap &reply,
                            const OrderRequest &request, const std::optional<BitgetSymbolMeta> &meta)
{
    using namespace BitgetQuantize;
    const ReplyIds ids = idsOf(reply, request);
    const QString symbol = request.symbol().trimmed().toUpper();
    if ((ids.orderId.isEmpty() && ids.clientOrderId.isEmpty()) || symbol.isEmpty())
        return;
    const QString planType = request.isReduceOnly() ? BitgetFuturesAdapter::tpslPlanTypeOf(request)
                                                    : QStringLiteral("normal_plan");
    const double limitPrice = request.type() == OrderTypeKind::limitStopLoss ? price(meta, request.price().value_or(0))
                                                                             : 0;
    const double trigger = price(meta, request.triggerPrice().value_or(0));
    const double takeProfit = price(meta, extraNumber(request, QStringLiteral("tp_trigger_price")));
    const double stopLoss = price(meta, extraNumber(request, QStringLiteral("sl_trigger_price")));
    const double quantity = futuresSize(meta, std::abs(request.quantity()));
    const QString productType = BitgetFuturesAdapter::productTypeOf(request);
    const qint64 now = Clock::current().nowMs();
    const QString typeLabel = futuresTypeLabel(planType, request);
    QVariantMap row{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("productType"), productType},
        {QStringLiteral("marginCoin"), BitgetFuturesAdapter::marginCoinOf(productType, symbol)},
        {QStringLiteral("side"), request.side() == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("positionSide"), BitgetFuturesAdapter::positionSideOf(request)},
        {QStringLiteral("tradeSide"), BitgetFuturesAdapter::tradeSideOf(request)},
        {QStringLiteral("type"), isLimit(request) ? QStringLiteral("LIMIT") : QStringLiteral("MARKET")},
        {QStringLiteral("typeLabel"), typeLabel},
        {QStringLiteral("isAlgo"), true},
        {QStringLiteral("isPlan"), true},
        {QStringLiteral("planType"), planType},
        {QStringLiteral("reduceOnly"), request.isReduceOnly()},
        {QStringLiteral("closePosition"), request.isReduceOnly()},
        {QStringLiteral("price"), limitPrice},
        {QStringLiteral("avgPrice"), limitPrice > 0 ? QVariant(limitPrice) : QVariant(QStringLiteral("--"))},
        {QStringLiteral("qty"), quantity},
        {QStringLiteral("baseQty"), quantity},
        {QStringLiteral("stopPrice"), trigger},
        {QStringLiteral("triggerPrice"), trigger},
        {QStringLiteral("takeProfitPrice"), takeProfit},
        {QStringLiteral("stopLossPrice"), stopLoss},
        {QStringLiteral("status"), QStringLiteral("NEW")},
        {QStringLiteral("statusLabel"), i18n(QStringLiteral("new_status_label"))},
        {QStringLiteral("openTime"), now},
        {QStringLiteral("time"), now},
        {QStringLiteral("orderId"), ids.orderId},
        {QStringLiteral("clientOrderId"), ids.clientOrderId},
        {QStringLiteral("timeInForce"), request.timeInForce().value_or(QStringLiteral("GTC")).trimmed().toUpper()},
        {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
        {QStringLiteral("leverage"), extraNumber(request, QStringLiteral("leverage"))},
        {QStringLiteral("marginType"), BitgetFuturesAdapter::marginModeOf(request).toUpper()},
    };
    if (planType.trimmed().toLower() == QLatin1String("normal_plan"))
        row.insert(QStringLiteral("typeKey"), TradeLineRuleSupport::tpSlTypeKey());
    const QString platform = BitGetService::platformName();
    orders.wsUpsertOrderByAccount(
        OrderListKind::futuresOpenOrders, accountKey,
        orders.wsDecorateOrders({row}, accountKey, orders.wsResolveAccountLabel(accountKey), platform).first());
    debugPrint(QStringLiteral("[Bitget][WS][open-order][optimistic-submit-upsert] accountKey=%1 symbol=%2 orderId=%3 "
                              "clientOrderId=%4 type=%5 trigger=%6 tp=%7 sl=%8")
                   .arg(accountKey, symbol, ids.orderId, ids.clientOrderId, typeLabel)
                   .arg(trigger)
                   .arg(takeProfit)
                   .arg(stopLoss));
}

void upsertFuturesPosition(OrderService &orders, const QString &accountKey, const OrderRequest &request,
                           const std::optional<BitgetSymbolMeta> &meta)
{
    using namespace BitgetQuantize;
    const QString symbol = request.symbol().trimmed().toUpper();
    const double quantity = futuresSize(meta, std::abs(request.quantity()));
    if (symbol.isEmpty() || !(quantity > 0))
        return;
    QString positionSide = BitgetFuturesAdapter::positionSideOf(request);
    if (positionSide.isEmpty())
        positionSide = request.side() == OrderSide::buy ? QStringLiteral("LONG") : QStringLiteral("SHORT");
    QList<QVariantMap> rows = orders.currentAccountOrders(OrderListKind::futuresPositions, accountKey);
    for (const QVariantMap &row : rows) {
        QString rowSide = BitGetService::normalizePositionSide(row.value(QStringLiteral("positionSide")));
        if (rowSide.isEmpty())
            rowSide = BitGetService::normalizePositionSide(row.value(QStringLiteral("side")));
        // An existing position is never adjusted here: the stream or refresh brings its new size.
        if (RowReaders::upper(row.value(QStringLiteral("symbol"))) == symbol && rowSide == positionSide
            && RowReaders::toDouble(row.value(QStringLiteral("qty"))) > 0)
            return;
    }
    const std::optional<double> given = request.referencePrice() ? request.referencePrice()
                                        : request.price()        ? request.price()
                                                                 : request.triggerPrice();
    const double entry = price(meta, given.value_or(0));
    const double close = orders.wsLastKlineClose(symbol).value_or(0);
    const double last = close > 0 ? close : entry;
    const qint64 now = Clock::current().nowMs();
    QVariantMap row{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("productType"), BitgetFuturesAdapter::productTypeOf(request)},
        {QStringLiteral("side"),
         positionSide == QLatin1String("LONG") ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("positionSide"), positionSide},
        {QStringLiteral("qty"), quantity},
        {QStringLiteral("openAvgPrice"), entry > 0 ? entry : last},
        {QStringLiteral("currentPrice"), last},
        {QStringLiteral("marginType"), BitgetFuturesAdapter::marginModeOf(request) == QLatin1String("isolated")
                                           ? QStringLiteral("ISOLATED")
                                           : QStringLiteral("CROSS")},
        {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol)},
        {QStringLiteral("takeProfitPrice"), price(meta, extraNumber(request, QStringLiteral("tp_trigger_price")))},
        {QStringLiteral("stopLossPrice"), price(meta, extraNumber(request, QStringLiteral("sl_trigger_price")))},
        {QStringLiteral("openTime"), now},
        {QStringLiteral("time"), now},
    };
    const QString platform = BitGetService::platformName();
    orders.wsEnsurePositionKlineSubscribed(platform, symbol);
    if (close > 0)
        orders.wsApplyPriceToPosition(row, close);
    orders.wsApplyEquityMarginRatio(row, accountKey);
    rows.append(row);
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, accountKey,
                              orders.wsDecorateOrders(rows, accountKey, orders.wsResolveAccountLabel(accountKey),
                                                      platform));
    debugPrint(QStringLiteral(
                   "[Bitget][WS][position][optimistic-submit-upsert] accountKey=%1 symbol=%2 side=%3 qty=%4 openAvg=%5")
                   .arg(accountKey, symbol, positionSide)
                   .arg(quantity)
                   .arg(row.value(QStringLiteral("openAvgPrice")).toDouble()));
}

// One look after 1.2 s: when the stream has not replaced the optimistic row,
// one spot refresh without history brings Bitget's own.
QCoro::Task<> convergeSpotRow(std::weak_ptr<OwnedSleeps> sleeps, OrderAccount account, QString symbol, ReplyIds ids)
{
    if (!co_await OwnedSleeps::sleep(std::move(sleeps), kSpotConvergeDelay))
        co_return;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return;
    bool stillOptimistic = false;
    for (const QVariantMap &row : orders->currentAccountOrders(OrderListKind::spotOpenOrders, account.accountKey)) {
        if (!RowReaders::flag(row, QStringLiteral("__localOptimisticSubmit")))
            continue;
        const bool sameOrder = !ids.orderId.isEmpty()
                               && RowReaders::trimmed(row.value(QStringLiteral("orderId"))) == ids.orderId;
        const bool sameClient = !ids.clientOrderId.isEmpty()
                                && RowReaders::trimmed(row.value(QStringLiteral("clientOrderId"))) == ids.clientOrderId;
        stillOptimistic = stillOptimistic || sameOrder || sameClient;
    }
    if (!stillOptimistic)
        co_return;
    debugPrint(
        QStringLiteral(
            "[Bitget][Spot][open-order][optimistic-submit-refresh] accountKey=%1 symbol=%2 orderId=%3 clientOrderId=%4")
            .arg(account.accountKey, symbol, ids.orderId, ids.clientOrderId));
    OrderRefreshOptions options;
    options.includeHistory = false;
    options.bypassGlobalLimiter = true;
    co_await orders->refresher().refreshOrdersForAccount(account, false, options);
}

} // namespace

void BitgetFuturesAdapter::handleSubmitSuccess(const OrderAccount &account, const QVariantMap &reply,
                                               const OrderRequest &request, const std::optional<BitgetSymbolMeta> &meta)
{
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    const QString accountKey = account.accountKey.trimmed();
    if (!orders || accountKey.isEmpty())
        return;
    const bool opens = !request.isReduceOnly() && tradeSideOf(request) != QLatin1String("close");
    if (opens)
        orders->refresher().scheduleFuturesPositionFastRefresh(accountKey);
    if (isStopOrder(request))
        upsertFuturesOpenOrder(*orders, accountKey, reply, request, meta);
    else if (opens && request.type() == OrderTypeKind::market)
        upsertFuturesPosition(*orders, accountKey, request, meta);
}

void BitgetSpotAdapter::handleSubmitSuccess(const OrderAccount &account, const QVariantMap &reply,
                                            const OrderRequest &request, const std::optional<BitgetSymbolMeta> &meta)
{
    using namespace BitgetQuantize;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    const QString accountKey = account.accountKey.trimmed();
    if (!orders || accountKey.isEmpty() || request.type() == OrderTypeKind::market)
        return;
    const ReplyIds ids = idsOf(reply, request);
    if (ids.orderId.isEmpty() && ids.clientOrderId.isEmpty())
        return;
    const bool plan = isTriggerOrder(request);
    const bool quoteSized = isQuoteSized(request);
    const double trigger = price(meta, request.triggerPrice().value_or(0));
    const double limitPrice = isLimit(request) ? price(meta, request.price().value_or(0)) : 0;
    const double quantity = spotSize(meta, quoteSized, sizeToSend(request));
    const QString typeLabel = i18n(
        plan || trigger > 0 ? (isLimit(request) ? QStringLiteral("conditional_limit_order_label")
                                                : QStringLiteral("conditional_market_order_label"))
                            : (isLimit(request) ? QStringLiteral("limit_label") : QStringLiteral("market_label")));
    const qint64 now = Clock::current().nowMs();
    const QString symbol = request.symbol().trimmed().toUpper();
    const QVariantMap row{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("side"), request.side() == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("type"), isLimit(request) ? QStringLiteral("LIMIT") : QStringLiteral("MARKET")},
        {QStringLiteral("typeLabel"), typeLabel},
        {QStringLiteral("price"), limitPrice},
        {QStringLiteral("qty"), quantity},
        {QStringLiteral("executedQty"), 0.0},
        {QStringLiteral("filledQty"), 0.0},
        {QStringLiteral("quoteQty"), limitPrice > 0 && quantity > 0 ? limitPrice * quantity : 0.0},
        {QStringLiteral("quoteExecutedQty"), 0.0},
        {QStringLiteral("triggerPrice"), trigger},
        {QStringLiteral("stopPrice"), trigger},
        {QStringLiteral("takeProfitPrice"), price(meta, extraNumber(request, QStringLiteral("tp_trigger_price")))},
        {QStringLiteral("stopLossPrice"), price(meta, extraNumber(request, QStringLiteral("sl_trigger_price")))},
        {QStringLiteral("status"), QStringLiteral("NEW")},
        {QStringLiteral("statusLabel"), i18n(QStringLiteral("new_status_label"))},
        {QStringLiteral("time"), now},
        {QStringLiteral("orderId"), ids.orderId},
        {QStringLiteral("clientOrderId"), ids.clientOrderId},
        {QStringLiteral("planType"),
         plan ? (quoteSized ? QStringLiteral("total") : QStringLiteral("amount")) : QString()},
        {QStringLiteral("isPlan"), plan},
        {QStringLiteral("isAlgo"), plan},
        {QStringLiteral("__localOptimisticSubmit"), true},
        {QStringLiteral("__localOptimisticSubmitAt"), now},
    };
    const QString platform = BitGetService::platformName();
    orders->wsUpsertOrderByAccount(
        OrderListKind::spotOpenOrders, accountKey,
        orders->wsDecorateOrders({row}, accountKey, orders->wsResolveAccountLabel(accountKey), platform).first());
    debugPrint(QStringLiteral("[Bitget][Spot][open-order][optimistic-submit-upsert] accountKey=%1 symbol=%2 orderId=%3 "
                              "clientOrderId=%4 type=%5 trigger=%6")
                   .arg(accountKey, symbol, ids.orderId, ids.clientOrderId, typeLabel)
                   .arg(trigger));
    runDetached(convergeSpotRow(m_sleeps, account, symbol, ids));
}
