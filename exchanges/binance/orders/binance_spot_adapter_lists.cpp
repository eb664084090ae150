#include "exchanges/binance/orders/binance_spot_adapter.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/orders/binance_futures_adapter.h"
#include "exchanges/binance/orders/binance_rest_order_post.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <QJsonDocument>
#include <QVariantList>

#include <algorithm>

namespace {

const QString kSpotBaseKey = QStringLiteral("spot_http");

QString sideText(OrderSide side)
{
    return side == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL");
}

struct PendingLeg {
    QString type; // "TAKE_PROFIT" or "STOP_LOSS"
    double stopPrice = 0.0;
    QString idSuffix; // "tp" or "sl"
};

// The leg's type follows from its price against the working price, not from
// which of the two the user meant it to be.
PendingLeg pendingLeg(const QString &suffix, OrderSide workingSide, double legPrice, double workingPrice)
{
    const bool takeProfit = workingSide == OrderSide::buy ? legPrice > workingPrice : legPrice < workingPrice;
    return {takeProfit ? QStringLiteral("TAKE_PROFIT") : QStringLiteral("STOP_LOSS"), legPrice, suffix};
}

bool isStopLikeType(const QString &type)
{
    const QString upper = type.trimmed().toUpper();
    return upper.contains(QLatin1String("STOP")) || upper.contains(QLatin1String("TAKE_PROFIT"));
}

bool hasRealOrderListId(const QVariant &value)
{
    const QString text = RowReaders::trimmed(value);
    return !text.isEmpty() && text != QLatin1String("-1") && text != QLatin1String("0");
}

QVariantMap nonEmptyMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QList<QVariantMap> mapList(const QVariant &value)
{
    QList<QVariantMap> maps;
    if (value.typeId() != QMetaType::QVariantList)
        return maps;
    for (const QVariant &entry : value.toList()) {
        const QVariantMap map = nonEmptyMap(entry);
        if (!map.isEmpty())
            maps.append(map);
    }
    return maps;
}

QString firstNonEmpty(std::initializer_list<QVariant> values)
{
    for (const QVariant &value : values) {
        const QString text = RowReaders::trimmed(value);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString typeLabel(const QString &type, const OrderRequest &request, double takeProfit, double stopLoss)
{
    if (BinanceSpotAdapter::shouldUseSpotOrderListRest(request))
        return i18n(QStringLiteral("limit_label"));
    if (takeProfit > 0 || stopLoss > 0) {
        return i18n(type.endsWith(QLatin1String("_LIMIT")) ? QStringLiteral("limit_take_profit_stop_loss_label")
                                                           : QStringLiteral("market_take_profit_stop_loss_label"));
    }
    static const QList<std::pair<const char *, const char *>> labels{
        {"MARKET", "market_label"},
        {"LIMIT", "limit_label"},
        {"STOP_LOSS", "stop_loss_market_label"},
        {"TAKE_PROFIT", "take_profit_market_label"},
        {"STOP_LOSS_LIMIT", "stop_loss_limit_label"},
        {"TAKE_PROFIT_LIMIT", "take_profit_limit_label"},
    };
    for (const auto &[name, key] : labels)
        if (type == QLatin1String(name))
            return i18n(QLatin1String(key));
    return type;
}

} // namespace

// ---- Order lists ----

BinanceSpotAdapter::OrderListParams BinanceSpotAdapter::buildSpotOrderListParams(const OrderRequest &request)
{
    OrderListParams out{{},
                        RowReaders::upper(request.extra().value(QStringLiteral("binanceSpotOrderListType"))),
                        request,
                        {}};
    const std::optional<BinanceSpotSymbolMeta> meta = m_rules.symbolMeta(request.symbol(), request.extra());

    const double workingPrice = BinanceSpotRules::quantizePrice(meta, request.price());
    if (!(workingPrice > 0)) {
        out.error = i18n(QStringLiteral("binance_oto_main_price_invalid"));
        return out;
    }
    if (request.quantityUnit() == OrderQuantityUnit::quote) {
        OrderRequest::Changes changes;
        changes.quantity = request.quantity() / workingPrice;
        changes.quantityUnit = OrderQuantityUnit::base;
        changes.referencePrice = workingPrice;
        out.request = request.copyWith(changes);
    }
    const double quantity = BinanceSpotRules::quantizeQuantity(meta, OrderTypeKind::limit, out.request.quantity());
    if (!(quantity > 0)) {
        out.error = i18n(QStringLiteral("binance_oto_main_quantity_invalid"));
        return out;
    }
    const auto legPrice = [&](const char *key) -> std::optional<double> {
        const std::optional<double> price = BinanceSpotRules::toDouble(request.extra().value(QLatin1String(key)));
        if (!price || !(*price > 0))
            return std::nullopt;
        const double onTick = BinanceSpotRules::quantizePrice(meta, price);
        return onTick > 0 ? std::optional<double>(onTick) : std::nullopt;
    };
    const std::optional<double> takeProfit = legPrice("tp_trigger_price");
    const std::optional<double> stopLoss = legPrice("sl_trigger_price");
    const bool otoco = out.listType == QLatin1String("OTOCO");
    if (otoco && (!takeProfit || !stopLoss)) {
        out.error = i18n(QStringLiteral("binance_otoco_needs_tp_and_sl"));
        return out;
    }
    if (!otoco && !takeProfit && !stopLoss) {
        out.error = i18n(QStringLiteral("binance_oto_needs_tp_or_sl"));
        return out;
    }

    QString groupId = RowReaders::trimmed(
        RowReaders::firstPresent(request.extra(), {QStringLiteral("binanceSpotOrderListGroupId")}));
    if (groupId.isEmpty())
        groupId = request.clientOrderId().value_or(QString()).trimmed();
    if (groupId.isEmpty())
        groupId = QStringLiteral("lm_binance_spot_order_list_") + QString::number(Clock::current().nowMs());
    groupId = BinanceSpotRules::normalizeOrderListGroupId(groupId);

    const QString workingSide = sideText(request.side());
    const QString timeInForce = request.timeInForce().value_or(QString()).trimmed();
    QVariantMap &params = out.params;
    params = {
        {QStringLiteral("symbol"), request.symbol()},
        {QStringLiteral("listClientOrderId"), groupId + QStringLiteral("_list")},
        {QStringLiteral("newOrderRespType"), QStringLiteral("RESULT")},
        {QStringLiteral("workingType"), QStringLiteral("LIMIT")},
        {QStringLiteral("workingSide"), workingSide},
        {QStringLiteral("workingClientOrderId"), groupId + QStringLiteral("_main")},
        {QStringLiteral("workingPrice"), BinanceSpotRules::fmtNum(workingPrice)},
        {QStringLiteral("workingQuantity"), BinanceSpotRules::fmtNum(quantity)},
        {QStringLiteral("workingTimeInForce"), timeInForce.isEmpty() ? QStringLiteral("GTC") : timeInForce},
        {QStringLiteral("timestamp"), BinanceTimeSync::currentTimestampMsCached(kSpotBaseKey)},
        {QStringLiteral("recvWindow"), 60000},
        {QStringLiteral("pendingSide"),
         request.side() == OrderSide::buy ? QStringLiteral("SELL") : QStringLiteral("BUY")},
        {QStringLiteral("pendingQuantity"), BinanceSpotRules::fmtNum(quantity)},
    };
    if (otoco) {
        QList<PendingLeg> legs{pendingLeg(QStringLiteral("tp"), request.side(), *takeProfit, workingPrice),
                               pendingLeg(QStringLiteral("sl"), request.side(), *stopLoss, workingPrice)};
        std::stable_sort(legs.begin(), legs.end(),
                         [](const PendingLeg &a, const PendingLeg &b) { return a.stopPrice > b.stopPrice; });
        for (const auto &[prefix, leg] :
             {std::pair{QStringLiteral("pendingAbove"), legs[0]}, std::pair{QStringLiteral("pendingBelow"), legs[1]}}) {
            params.insert(prefix + QStringLiteral("Type"), leg.type);
            params.insert(prefix + QStringLiteral("ClientOrderId"), groupId + QLatin1Char('_') + leg.idSuffix);
            params.insert(prefix + QStringLiteral("StopPrice"), BinanceSpotRules::fmtNum(leg.stopPrice));
        }
    } else {
        const PendingLeg leg = takeProfit ? pendingLeg(QStringLiteral("tp"), request.side(), *takeProfit, workingPrice)
                                          : pendingLeg(QStringLiteral("sl"), request.side(), *stopLoss, workingPrice);
        params.insert(QStringLiteral("pendingType"), leg.type);
        params.insert(QStringLiteral("pendingClientOrderId"), groupId + QLatin1Char('_') + leg.idSuffix);
        params.insert(QStringLiteral("pendingStopPrice"), BinanceSpotRules::fmtNum(leg.stopPrice));
    }
    return out;
}

QCoro::Task<OrderResult> BinanceSpotAdapter::submitSpotOrderListByRest(OrderAccount account, OrderRequest request)
{
    const QString requestId = buildRequestId();
    const OrderListParams list = buildSpotOrderListParams(request);
    if (!list.error.isEmpty())
        co_return OrderResult::fail(list.error, platform(), requestId);
    QString url;
    try {
        url = TradePlatform::getPlatformValue(kSpotBaseKey, platform())
              + (list.listType == QLatin1String("OTOCO") ? QStringLiteral("/api/v3/orderList/otoco")
                                                         : QStringLiteral("/api/v3/orderList/oto"));
    } catch (...) {
        co_return OrderResult::fail(UnhandledErrors::describe(std::current_exception()), platform(), requestId);
    }
    const QString tag = QStringLiteral("[Binance][Spot][REST][orderList.%1]").arg(list.listType);
    debugPrint(
        QStringLiteral("%1[send] requestId=%2 params=%3").arg(tag, requestId, CompactJson::textOrPlain(list.params)));
    auto posting = BinanceRestOrderPost::post(url, account, BinanceRestOrderPost::restParams(list.params));
    const BinanceRestOrderReply reply = co_await std::move(posting);
    switch (reply.kind) {
    case BinanceRestOrderReply::Kind::answered:
        debugPrint(
            QStringLiteral("%1[resp] requestId=%2 data=%3").arg(tag, requestId, CompactJson::textOrPlain(reply.reply)));
        if (reply.accepted()) {
            registerOptimisticOpenOrder(account, list.request,
                                        reply.reply.isEmpty() ? reply.data : QVariant(reply.reply));
            co_return OrderResult::ok(platform(), reply.reply, requestId);
        }
        co_return OrderResult::fail(BinanceFuturesAdapter::resolveRestSubmitError(reply.reply, reply.statusCode),
                                    platform(), requestId, reply.reply);
    case BinanceRestOrderReply::Kind::refused:
        debugPrint(QStringLiteral("%1[error] requestId=%2 error=%3").arg(tag, requestId, reply.text));
        co_return OrderResult::fail(reply.text, platform(), requestId);
    case BinanceRestOrderReply::Kind::unknown:
        break;
    }
    // No answer after the request left: the list may exist, so it is reported unknown and never sent again.
    debugPrint(QStringLiteral("%1[exception] requestId=%2 error=%3\n").arg(tag, requestId, reply.text));
    co_return outcomeUnknownResult(requestId, request, reply.reason);
}

// ---- Optimistic open orders ----

QVariantMap BinanceSpotAdapter::buildOptimisticOpenOrder(const QString &accountKey, const OrderRequest &request,
                                                         const QVariant &reply)
{
    const QVariantMap replyMap = nonEmptyMap(reply);
    QVariantMap result = nonEmptyMap(replyMap.value(QStringLiteral("result")));
    if (result.isEmpty())
        result = nonEmptyMap(replyMap.value(QStringLiteral("data")));
    if (result.isEmpty())
        result = replyMap;
    const QList<QVariantMap> reports = mapList(result.value(QStringLiteral("orderReports")));
    const QList<QVariantMap> orders = mapList(result.value(QStringLiteral("orders")));
    QVariantMap primary;
    if (!reports.isEmpty()) {
        const auto byMain = std::find_if(reports.cbegin(), reports.cend(), [](const QVariantMap &report) {
            return RowReaders::text(report.value(QStringLiteral("clientOrderId")))
                .toLower()
                .endsWith(QLatin1String("main"));
        });
        const auto plain = std::find_if(reports.cbegin(), reports.cend(), [](const QVariantMap &report) {
            return !isStopLikeType(RowReaders::text(report.value(QStringLiteral("type"))));
        });
        primary = byMain != reports.cend() ? *byMain : plain != reports.cend() ? *plain : reports.first();
    } else if (!orders.isEmpty()) {
        primary = orders.first();
    }

    const QString type = resolveSpotOrderType(request);
    const bool trigger = isStopLikeType(type);
    const double orderPrice = trigger && !type.endsWith(QLatin1String("_LIMIT")) ? 0.0 : request.price().value_or(0.0);
    double triggerPrice = request.triggerPrice().value_or(0.0);
    if (!request.triggerPrice()) {
        triggerPrice = BinanceSpotRules::toDouble(primary.value(QStringLiteral("stopPrice")))
                           .value_or(
                               BinanceSpotRules::toDouble(result.value(QStringLiteral("stopPrice"))).value_or(0.0));
    }
    const double effectivePrice = orderPrice > 0     ? orderPrice
                                  : triggerPrice > 0 ? triggerPrice
                                                     : request.referencePrice().value_or(0.0);
    const bool quoteUnit = request.quantityUnit() == OrderQuantityUnit::quote;
    const double baseQty = quoteUnit && effectivePrice > 0 ? request.quantity() / effectivePrice : request.quantity();
    const double quoteQty = quoteUnit ? request.quantity()
                                      : (effectivePrice > 0 && baseQty > 0 ? effectivePrice * baseQty : 0.0);

    const QString orderId = firstNonEmpty(
        {primary.value(QStringLiteral("orderId")), result.value(QStringLiteral("orderId"))});
    const QString clientOrderId = firstNonEmpty({primary.value(QStringLiteral("clientOrderId")),
                                                 result.value(QStringLiteral("clientOrderId")),
                                                 request.clientOrderId().value_or(QString())});
    const QVariant listIdValue = result.value(QStringLiteral("orderListId"));
    const QString listId = hasRealOrderListId(listIdValue) ? RowReaders::trimmed(listIdValue) : QString();
    const QString listClientId = firstNonEmpty(
        {result.value(QStringLiteral("listClientOrderId")), primary.value(QStringLiteral("listClientOrderId"))});
    const bool isList = shouldUseSpotOrderListRest(request) || !reports.isEmpty() || !listId.isEmpty()
                        || !RowReaders::trimmed(result.value(QStringLiteral("listClientOrderId"))).isEmpty();

    QString groupKey = RowReaders::trimmed(request.extra().value(QStringLiteral("preserveTradeLineGroupKey")));
    if (groupKey.isEmpty() && isList) {
        const QString listRef = listClientId.isEmpty() ? listId : listClientId;
        if (!listRef.isEmpty())
            groupKey = QStringLiteral("binance:spot:list:") + listRef;
    }
    if (groupKey.isEmpty())
        groupKey = clientOrderId.isEmpty() ? orderId : clientOrderId;
    if (orderId.isEmpty() && clientOrderId.isEmpty() && groupKey.isEmpty())
        return {};

    const auto extraNumber = [&request](const char *first, const char *second) {
        const QVariant value = RowReaders::firstPresent(request.extra(), {QLatin1String(first), QLatin1String(second)});
        return BinanceSpotRules::toDouble(value).value_or(0.0);
    };
    const double takeProfit = extraNumber("tp_trigger_price", "tpTriggerPrice");
    const double stopLoss = extraNumber("sl_trigger_price", "slTriggerPrice");
    const qint64 nowMs = Clock::current().nowMs();
    const QVariant transactTime = result.value(QStringLiteral("transactTime"));
    const qint64 time = RowReaders::number(transactTime) ? static_cast<qint64>(RowReaders::toDouble(transactTime))
                                                         : nowMs;
    const QString timeInForce = request.timeInForce().value_or(QString()).trimmed();

    QVariantMap row{
        {QStringLiteral("accountKey"), accountKey.trimmed()},
        {QStringLiteral("platform"), QStringLiteral("Binance")},
        {QStringLiteral("symbol"), request.symbol()},
        {QStringLiteral("rawSymbol"), request.symbol()},
        {QStringLiteral("side"), sideText(request.side())},
        {QStringLiteral("type"), type},
        {QStringLiteral("typeLabel"), typeLabel(type, request, takeProfit, stopLoss)},
        {QStringLiteral("inputQuantity"), request.quantity()},
        {QStringLiteral("quantityUnit"), quoteUnit ? QStringLiteral("quote") : QStringLiteral("base")},
        {QStringLiteral("quoteQty"), quoteQty},
        {QStringLiteral("quoteExecutedQty"), 0.0},
        {QStringLiteral("takeProfitPrice"), takeProfit},
        {QStringLiteral("tp"), takeProfit},
        {QStringLiteral("stopLossPrice"), stopLoss},
        {QStringLiteral("sl"), stopLoss},
        {QStringLiteral("status"), QStringLiteral("NEW")},
        {QStringLiteral("statusLabel"),
         i18n(trigger ? QStringLiteral("waiting_trigger_label") : QStringLiteral("new_label"))},
        {QStringLiteral("time"), time},
        {QStringLiteral("updateTime"), time},
        {QStringLiteral("timeInForce"), timeInForce.isEmpty() ? QStringLiteral("GTC") : timeInForce},
        {QStringLiteral("isPlan"), trigger},
        {QStringLiteral("isAlgo"), trigger},
        {QStringLiteral("__localOptimisticSubmit"), true},
        {QStringLiteral("__localOptimisticSubmitAt"), nowMs},
    };
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        row.insert(QLatin1String(key), orderPrice);
    for (const char *key : {"avgPrice", "avgPx", "entryPrice", "executedQty", "filledQty"})
        row.insert(QLatin1String(key), 0.0);
    for (const char *key : {"qty", "baseQty"})
        row.insert(QLatin1String(key), baseQty);
    for (const char *key : {"stopPrice", "triggerPrice", "explicitTriggerPrice"})
        row.insert(QLatin1String(key), triggerPrice);
    const auto insertText = [&row](const char *key, const QString &value) {
        if (!value.isEmpty())
            row.insert(QLatin1String(key), value);
    };
    insertText("orderId", orderId);
    insertText("clientOrderId", clientOrderId);
    insertText("orderListId", listId);
    insertText("listClientOrderId", listClientId);
    insertText("groupKey", groupKey);
    if (isList) {
        const QList<QVariantMap> &members = reports.isEmpty() ? orders : reports;
        QVariantList grouped;
        for (const QVariantMap &member : members)
            grouped.append(member);
        row.insert(QStringLiteral("isGrouped"), true);
        row.insert(QStringLiteral("binanceSpotOrderList"), true);
        row.insert(QStringLiteral("groupedOrderCount"), members.size());
        row.insert(QStringLiteral("groupedOrders"), grouped);
    }
    return row;
}

void BinanceSpotAdapter::registerOptimisticOpenOrder(const OrderAccount &account, const OrderRequest &request,
                                                     const QVariant &reply)
{
    const QString accountKey = account.accountKey.trimmed();
    if (request.isFutures() || RowReaders::flag(request.extra(), QStringLiteral("skipOptimisticOpenOrderSubmit"))
        || request.type() == OrderTypeKind::market || accountKey.isEmpty())
        return;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        return;
    const QVariantMap row = buildOptimisticOpenOrder(accountKey, request, reply);
    if (row.isEmpty())
        return;
    debugPrint(QStringLiteral("[Binance][Spot][open-order][optimistic-submit-upsert] accountKey=%1 symbol=%2 type=%3 "
                              "orderId=%4 clientOrderId=%5 trigger=%6")
                   .arg(accountKey, request.symbol(), RowReaders::text(row.value(QStringLiteral("type"))),
                        RowReaders::text(row.value(QStringLiteral("orderId"))),
                        RowReaders::text(row.value(QStringLiteral("clientOrderId"))),
                        RowReaders::text(row.value(QStringLiteral("triggerPrice")))));
    orders->registerOptimisticSpotOpenOrderSubmit(accountKey, row);
}
