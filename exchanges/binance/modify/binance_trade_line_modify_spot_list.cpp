#include "exchanges/binance/modify/binance_trade_line_modify_spot_list.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/trading/trade_line_rule_support.h"
#include "exchanges/binance/modify/binance_trade_line_modify_connector.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <QRegularExpression>

namespace {

const QString kListGroupPrefix = QStringLiteral("binance:spot:list:");

QString trimmedOf(const QVariantMap &row, const char *key)
{
    return RowReaders::trimmed(row.value(QLatin1String(key)));
}

QString upperSymbolOf(const QVariantMap &row)
{
    return RowReaders::upper(row.value(QStringLiteral("symbol")));
}

QList<QVariantMap> groupedOrdersOf(const QVariantMap &row)
{
    return KeyedRowCollection::groupedOrders(row);
}

QString withoutSuffix(const QString &text, const QStringList &suffixes)
{
    for (const QString &suffix : suffixes)
        if (text.endsWith(suffix))
            return text.left(text.size() - suffix.size());
    return text;
}

QString memberKey(const QVariantMap &row)
{
    const QString key = OrderRowKeys::identityKey(row);
    if (!key.isEmpty())
        return key;
    return QStringList{upperSymbolOf(row), trimmedOf(row, "orderId"), trimmedOf(row, "clientOrderId")}.join(
        QLatin1Char('|'));
}

bool sameNonBlank(const QString &own, const QVariantMap &candidate, const char *key)
{
    return !own.isEmpty() && own == trimmedOf(candidate, key);
}

OrderSide spotSideOf(const QVariantMap &main)
{
    const QString side = RowReaders::upper(main.value(QStringLiteral("side")));
    return side == QLatin1String("SELL") || TradeLineRuleSupport::isShortSideTag(side) ? OrderSide::sell
                                                                                       : OrderSide::buy;
}

// The exits of the list: what the first member of that kind (not the main) names.
double listExitPrice(const QList<QVariantMap> &members, const QVariantMap &main, bool takeProfit)
{
    const double mainPrice = OrderRowPrices::openOrderPriceForModify(main);
    const QString mainSide = RowReaders::upper(main.value(QStringLiteral("side")));
    const QString mainKey = memberKey(main);
    for (const QVariantMap &member : members) {
        if (memberKey(member) == mainKey)
            continue;
        const double price = BinanceSpotOrderListModify::firstPositiveExitPrice(member);
        if (!(price > 0))
            continue;
        const QString type = RowReaders::upper(member.value(QStringLiteral("type")));
        const bool byType = takeProfit
                                ? type.contains(QLatin1String("TAKE_PROFIT"))
                                : type.startsWith(QLatin1String("STOP")) || type.contains(QLatin1String("STOP_LOSS"));
        if (byType)
            return price;
        const bool limitExit = (type == QLatin1String("LIMIT_MAKER") || type == QLatin1String("LIMIT")) && mainPrice > 0
                               && !mainSide.isEmpty();
        if (!limitExit)
            continue;
        const bool above = price > mainPrice;
        const bool below = price < mainPrice;
        const bool buy = mainSide == QLatin1String("BUY");
        if (takeProfit ? (buy ? above : below) : (buy ? below : above))
            return price;
    }
    return 0;
}

OrderResult failure(const QString &platform, const QString &code, const QString &messageKey,
                    std::optional<QVariantMap> raw = std::nullopt)
{
    return OrderResult::fail(i18n(messageKey), platform, code, std::move(raw));
}

OrderResult accountMissing()
{
    return failure(QString(), QStringLiteral("account-not-found"), QStringLiteral("account_not_found"));
}

QString resultLine(const OrderResult &result)
{
    return QStringLiteral("success=%1 message=%2 requestId=%3")
        .arg(result.success ? QStringLiteral("true") : QStringLiteral("false"), result.message.value_or(QString()),
             result.requestId.value_or(QString()));
}

QString dataSource()
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    return config ? config->defaultDataSource() : QStringLiteral("Binance");
}

} // namespace

bool BinanceSpotOrderListModify::isUsableListId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,20}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

bool BinanceSpotOrderListModify::isUsableListClientId(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_-]{1,36}$"));
    return pattern.match(text.trimmed()).hasMatch();
}

bool BinanceSpotOrderListModify::isOrderListMember(const QVariantMap &row)
{
    const QString listId = trimmedOf(row, "orderListId");
    return (!listId.isEmpty() && listId != QLatin1String("-1") && listId != QLatin1String("0"))
           || !trimmedOf(row, "listClientOrderId").isEmpty() || !groupedOrdersOf(row).isEmpty();
}

QString BinanceSpotOrderListModify::baseGroupId(const QVariantMap &row)
{
    const QString listClientId = trimmedOf(row, "listClientOrderId");
    if (!listClientId.isEmpty())
        return withoutSuffix(listClientId, {QStringLiteral("_list")});
    const QString clientId = trimmedOf(row, "clientOrderId");
    if (!clientId.isEmpty())
        return withoutSuffix(clientId, {QStringLiteral("_main"), QStringLiteral("_tp"), QStringLiteral("_sl")});
    return QStringLiteral("lm_binance_spot_order_list");
}

double BinanceSpotOrderListModify::firstPositiveExitPrice(const QVariantMap &row)
{
    return RowReaders::firstPositive(row, {QStringLiteral("takeProfitPrice"), QStringLiteral("stopLossPrice"),
                                           QStringLiteral("tp"), QStringLiteral("sl"), QStringLiteral("tpTriggerPx"),
                                           QStringLiteral("slTriggerPx"), QStringLiteral("triggerPrice"),
                                           QStringLiteral("stopPrice"), QStringLiteral("price")});
}

double BinanceSpotOrderListModify::remainingQuantity(const QVariantMap &row)
{
    const double quantity = RowReaders::toDouble(row.value(QStringLiteral("qty")));
    if (!(quantity > 0))
        return 0;
    const double executed = RowReaders::toDouble(row.value(QStringLiteral("executedQty")));
    const double filled = executed > 0 ? executed : RowReaders::toDouble(row.value(QStringLiteral("filledQty")));
    const double remaining = quantity - std::max(filled, 0.0);
    return remaining > 0 ? remaining : 0;
}

double BinanceSpotOrderListModify::listTakeProfitPrice(const QList<QVariantMap> &members, const QVariantMap &main)
{
    return listExitPrice(members, main, true);
}

double BinanceSpotOrderListModify::listStopLossPrice(const QList<QVariantMap> &members, const QVariantMap &main)
{
    return listExitPrice(members, main, false);
}

QList<QVariantMap> BinanceSpotOrderListModify::collectMembers(const OrderService &service, const QString &accountKey,
                                                              const QVariantMap &row, const QString &symbol)
{
    const QString upperSymbol = symbol.trimmed().toUpper();
    const QString listId = trimmedOf(row, "orderListId");
    const QString listClientId = trimmedOf(row, "listClientOrderId");
    const QString groupKey = trimmedOf(row, "groupKey");
    const QString base = baseGroupId(row);
    KeyedRowCollection members;
    const auto offer = [&](const QVariantMap &candidate) {
        if (upperSymbolOf(candidate) != upperSymbol)
            return;
        const QString clientId = trimmedOf(candidate, "clientOrderId");
        if (sameNonBlank(listId, candidate, "orderListId") || sameNonBlank(listClientId, candidate, "listClientOrderId")
            || sameNonBlank(groupKey, candidate, "groupKey") || baseGroupId(candidate) == base
            || (!clientId.isEmpty() && clientId.startsWith(base)))
            members.offer(memberKey(candidate), candidate);
    };
    offer(row);
    for (const QVariantMap &grouped : groupedOrdersOf(row))
        offer(grouped);
    for (const QVariantMap &listed : service.spotOpenOrders.value())
        if (RowReaders::trimmed(listed.value(QStringLiteral("accountKey"))) == accountKey)
            offer(listed);
    return members.rows();
}

QVariantMap BinanceSpotOrderListModify::resolveMainOrder(const OrderService &service, const QString &accountKey,
                                                         const QVariantMap &row, const QString &symbol)
{
    const QList<QVariantMap> members = collectMembers(service, accountKey, row, symbol);
    const QString upperSymbol = symbol.trimmed().toUpper();
    std::optional<QVariantMap> chosen;
    for (const QVariantMap &member : members) {
        if (RowReaders::trimmed(member.value(QStringLiteral("clientOrderId")))
                .toLower()
                .endsWith(QLatin1String("main"))) {
            chosen = member;
            break;
        }
    }
    if (!chosen) {
        for (const QVariantMap &member : members) {
            const QString type = RowReaders::upper(member.value(QStringLiteral("type")));
            if (upperSymbolOf(member) == upperSymbol && !type.contains(QLatin1String("STOP"))
                && !type.contains(QLatin1String("TAKE_PROFIT"))) {
                chosen = member;
                break;
            }
        }
    }
    QVariantMap main = chosen.value_or(row);
    const double takeProfit = listTakeProfitPrice(members, main);
    const double stopLoss = listStopLossPrice(members, main);
    if (takeProfit > 0) {
        main.insert(QStringLiteral("takeProfitPrice"), takeProfit);
        main.insert(QStringLiteral("tp"), takeProfit);
    }
    if (stopLoss > 0) {
        main.insert(QStringLiteral("stopLossPrice"), stopLoss);
        main.insert(QStringLiteral("sl"), stopLoss);
    }
    const QString groupKey = trimmedOf(main, "groupKey");
    if (!groupKey.isEmpty())
        main.insert(QStringLiteral("groupKey"), groupKey);
    QVariantList grouped;
    for (const QVariantMap &member : members)
        grouped.append(member);
    main.insert(QStringLiteral("groupedOrders"), grouped);
    main.insert(QStringLiteral("groupedOrderCount"), grouped.size());
    main.insert(QStringLiteral("binanceSpotOrderList"), true);
    return main;
}

QCoro::Task<OrderResult> BinanceSpotOrderListModify::updateTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                                double stopLoss, double takeProfit)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (!account)
        co_return accountMissing();
    const QVariantMap main = resolveMainOrder(service, accountKey, row, symbol);
    co_return co_await replaceOrderList(*account, accountKey, main, symbol, stopLoss, takeProfit);
}

QCoro::Task<OrderResult> BinanceSpotOrderListModify::modifyTpSl(QVariantMap account, QString accountKey,
                                                                bool takeProfit, QVariantMap row, QString symbol,
                                                                double newPrice)
{
    const QVariantMap main = resolveMainOrder(OrderService::to(), accountKey, row, symbol);
    const double oldTakeProfit = OrderRowPrices::inlineTakeProfitPrice(main);
    const double oldStopLoss = OrderRowPrices::inlineStopLossPrice(main);
    const double newTakeProfit = takeProfit ? newPrice : oldTakeProfit;
    const double newStopLoss = takeProfit ? oldStopLoss : newPrice;
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][binance-spot-open-order][start] accountKey=%1 symbol=%2 "
                              "isTakeProfit=%3 orderListId=%4 listClientOrderId=%5 orderId=%6 clientOrderId=%7 "
                              "price=%8 tp=%9->%10 sl=%11->%12")
                   .arg(accountKey, symbol, takeProfit ? QStringLiteral("true") : QStringLiteral("false"),
                        trimmedOf(main, "orderListId"), trimmedOf(main, "listClientOrderId"),
                        trimmedOf(main, "orderId"), trimmedOf(main, "clientOrderId"))
                   .arg(OrderRowPrices::openOrderPriceForModify(main))
                   .arg(oldTakeProfit)
                   .arg(newTakeProfit)
                   .arg(oldStopLoss)
                   .arg(newStopLoss));
    const OrderResult result = co_await replaceOrderList(account, accountKey, main, symbol, newStopLoss, newTakeProfit);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][binance-spot-open-order][submit] ") + resultLine(result));
    co_return result;
}

QCoro::Task<OrderResult> BinanceSpotOrderListModify::modifyPrice(QString accountKey, QVariantMap row, QString symbol,
                                                                 double newPrice)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (!account)
        co_return accountMissing();
    const QVariantMap main = resolveMainOrder(service, accountKey, row, symbol);
    const double takeProfit = OrderRowPrices::inlineTakeProfitPrice(main);
    const double stopLoss = OrderRowPrices::inlineStopLossPrice(main);
    debugPrint(QStringLiteral("[TradeLine][modify][binance-spot-open-order][start] accountKey=%1 symbol=%2 "
                              "orderListId=%3 listClientOrderId=%4 orderId=%5 clientOrderId=%6 currentPrice=%7 "
                              "targetPrice=%8 tp=%9 sl=%10")
                   .arg(accountKey, symbol, trimmedOf(main, "orderListId"), trimmedOf(main, "listClientOrderId"),
                        trimmedOf(main, "orderId"), trimmedOf(main, "clientOrderId"))
                   .arg(OrderRowPrices::openOrderPriceForModify(main))
                   .arg(newPrice)
                   .arg(takeProfit)
                   .arg(stopLoss));
    const OrderResult result = co_await replaceOrderList(*account, accountKey, main, symbol, stopLoss, takeProfit,
                                                         newPrice);
    debugPrint(QStringLiteral("[TradeLine][modify][binance-spot-open-order][submit] ") + resultLine(result));
    co_return result;
}

QCoro::Task<OrderResult> BinanceSpotOrderListModify::replaceOrderList(QVariantMap account, QString accountKey,
                                                                      QVariantMap main, QString symbol, double stopLoss,
                                                                      double takeProfit,
                                                                      std::optional<double> orderPrice)
{
    OrderService &service = OrderService::to();
    const QString platform = RowReaders::trimmed(account.value(QStringLiteral("platform")));
    const QString upperSymbol = symbol.trimmed().toUpper();
    const QString base = baseGroupId(main);
    const QString rawListId = trimmedOf(main, "orderListId");
    const QString rawListClientId = trimmedOf(main, "listClientOrderId");
    const QString groupKey = trimmedOf(main, "groupKey");
    const QString derivedGroupId = groupKey.startsWith(kListGroupPrefix) ? groupKey.mid(kListGroupPrefix.size())
                                                                         : QString();

    QList<QVariantMap> lookup{main};
    lookup.append(groupedOrdersOf(main));
    for (const QVariantMap &listed : service.spotOpenOrders.value()) {
        if (RowReaders::trimmed(listed.value(QStringLiteral("accountKey"))) != accountKey)
            continue;
        const QString listedSymbol = RowReaders::upper(
            RowReaders::firstPresent(listed, {QStringLiteral("symbol"), QStringLiteral("rawSymbol")}));
        if (listedSymbol != upperSymbol)
            continue;
        if (sameNonBlank(rawListId, listed, "orderListId") || sameNonBlank(rawListClientId, listed, "listClientOrderId")
            || sameNonBlank(groupKey, listed, "groupKey") || sameNonBlank(derivedGroupId, listed, "orderListId")
            || sameNonBlank(derivedGroupId, listed, "listClientOrderId") || baseGroupId(listed) == base)
            lookup.append(listed);
    }

    QString listId;
    for (const QVariantMap &candidate : lookup)
        if (listId.isEmpty() && isUsableListId(trimmedOf(candidate, "orderListId")))
            listId = trimmedOf(candidate, "orderListId");
    if (listId.isEmpty())
        listId = isUsableListId(rawListId) ? rawListId : (isUsableListId(derivedGroupId) ? derivedGroupId : QString());
    QString listClientId;
    for (const QVariantMap &candidate : lookup)
        if (listClientId.isEmpty() && isUsableListClientId(trimmedOf(candidate, "listClientOrderId")))
            listClientId = trimmedOf(candidate, "listClientOrderId");
    if (listClientId.isEmpty() && isUsableListClientId(rawListClientId))
        listClientId = rawListClientId;
    if (listClientId.isEmpty() && listId.isEmpty() && isUsableListClientId(derivedGroupId))
        listClientId = derivedGroupId;

    const QString ids = QStringLiteral("accountKey=%1 symbol=%2 rawOrderListId=%3 rawListClientOrderId=%4 groupKey=%5 "
                                       "derivedGroupId=%6 baseGroupId=%7 lookupRows=%8")
                            .arg(accountKey, upperSymbol, rawListId, rawListClientId, groupKey, derivedGroupId, base)
                            .arg(lookup.size());
    if (listId.isEmpty() && listClientId.isEmpty()) {
        debugPrint(QStringLiteral("[TradeLine][modify][binance-spot-open-order][missing-order-list-id] ") + ids);
        co_return failure(platform, QStringLiteral("binance-spot-order-list-id-missing"),
                          QStringLiteral("not_found_modifiable_tp_sl_order"));
    }
    // Every check comes before the cancel: a refused change leaves the old list standing.
    const double price = orderPrice.value_or(0) > 0 ? *orderPrice : OrderRowPrices::openOrderPriceForModify(main);
    if (!(price > 0)) {
        co_return failure(platform, QStringLiteral("binance-spot-order-list-price-invalid"),
                          QStringLiteral("limit_order_requires_valid_entrust_price"));
    }
    const double quantity = remainingQuantity(main);
    if (!(quantity > 0)) {
        co_return failure(platform, QStringLiteral("binance-spot-order-list-qty-invalid"),
                          QStringLiteral("invalid_remaining_qty_cannot_modify_tpsl"));
    }

    debugPrint(QStringLiteral("[TradeLine][modify][binance-spot-open-order][resolved-order-list-id] orderListId=%1 "
                              "listClientOrderId=%2 ")
                   .arg(listId, listClientId)
               + ids);
    BinanceTradeLineConnector &connector = BinanceTradeLineConnector::registered();
    const QVariantMap cancelReply =
        co_await connector.cancelSpotOrderList(service.toOrderAccount(accountKey, account), upperSymbol,
                                               listId.isEmpty() ? std::nullopt : std::optional<QString>(listId),
                                               listId.isEmpty() ? std::optional<QString>(listClientId) : std::nullopt);
    if (cancelReply.value(QStringLiteral("success")) != QVariant(true)) {
        QString message = RowReaders::trimmed(cancelReply.value(QStringLiteral("message")));
        if (message.isEmpty())
            message = i18n(QStringLiteral("platform_cancel_failed"), {{QStringLiteral("platform"), platform}});
        co_return OrderResult::fail(message, platform, QStringLiteral("binance-spot-order-list-cancel-failed"),
                                    cancelReply);
    }

    QString timeInForce = RowReaders::trimmed(main.value(QStringLiteral("timeInForce"), QStringLiteral("GTC")));
    // The list as placed: a limit main order with its legs, under a group id of its own.
    const auto listRequest = [&](double at, double tp, double sl, const QString &groupId) {
        QVariantMap extra{{QStringLiteral("dataSource"), dataSource()},
                          {QStringLiteral("triggerPriceType"), main.value(QStringLiteral("triggerPriceType"))}};
        if (tp > 0 || sl > 0) {
            extra.insert(QStringLiteral("binanceSpotOrderListType"),
                         tp > 0 && sl > 0 ? QStringLiteral("OTOCO") : QStringLiteral("OTO"));
            extra.insert(QStringLiteral("binanceSpotOrderListGroupId"), groupId);
            if (tp > 0)
                extra.insert(QStringLiteral("tp_trigger_price"), tp);
            if (sl > 0)
                extra.insert(QStringLiteral("sl_trigger_price"), sl);
        }
        OrderRequest::Fields fields;
        fields.platform = platform;
        fields.symbol = upperSymbol;
        fields.marketType = OrderMarketType::spot;
        fields.side = spotSideOf(main);
        fields.type = OrderTypeKind::limit;
        fields.quantity = quantity;
        fields.quantityUnit = OrderQuantityUnit::base;
        fields.referencePrice = at;
        fields.price = at;
        fields.timeInForce = timeInForce.isEmpty() ? QStringLiteral("GTC") : timeInForce;
        fields.clientOrderId = groupId + QStringLiteral("_main");
        fields.extra = extra;
        return OrderRequest(fields);
    };
    const qint64 now = Clock::current().nowMs();
    const OrderResult placed =
        co_await connector.submitOrderByAccountKey(accountKey, listRequest(price, takeProfit, stopLoss,
                                                                           QStringLiteral("%1_%2").arg(base).arg(now)));
    if (placed.success || !TradeLineRestore::isDefinitiveRefusal(placed))
        co_return placed;
    // The old list was cancelled for certain and the new one refused: the
    // old one goes back as it stood, under a new group id.
    const double heldPrice = OrderRowPrices::openOrderPriceForModify(main);
    if (!(heldPrice > 0))
        co_return placed;
    co_return co_await TradeLineRestore::placeOriginalAgain(
        service, accountKey, false, main, placed,
        listRequest(heldPrice, OrderRowPrices::inlineTakeProfitPrice(main), OrderRowPrices::inlineStopLossPrice(main),
                    QStringLiteral("%1_%2r").arg(base).arg(now)),
        heldPrice, [&connector](QString key, OrderRequest request) {
            return connector.submitOrderByAccountKey(std::move(key), std::move(request));
        });
}
