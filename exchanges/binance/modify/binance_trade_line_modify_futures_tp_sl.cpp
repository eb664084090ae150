#include "exchanges/binance/modify/binance_trade_line_modify_futures_tp_sl.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/optimistic_open_order_tp_sl.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "exchanges/binance/modify/binance_trade_line_modify_connector.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString trimmedOf(const QVariantMap &row, const char *key)
{
    return RowReaders::trimmed(row.value(QLatin1String(key)));
}

bool isReducing(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("reduceOnly"))
           || RowReaders::flag(row, QStringLiteral("closePosition"));
}

bool isProtective(const QVariantMap &row, bool takeProfit)
{
    return takeProfit ? OrderRowPrices::isTpProtectiveOrder(row) : OrderRowPrices::isSlProtectiveOrder(row);
}

double inlinePrice(const QVariantMap &row, bool takeProfit)
{
    return takeProfit ? OrderRowPrices::inlineTakeProfitPrice(row) : OrderRowPrices::inlineStopLossPrice(row);
}

QString positionSideKey(const QVariantMap &position)
{
    return OrderRowPrices::positionKeySide(RowReaders::text(position.value(QStringLiteral("positionSide"))),
                                           RowReaders::text(position.value(QStringLiteral("side"))));
}

QStringList idsOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    QStringList ids;
    for (const char *key : keys) {
        const QString id = trimmedOf(row, key);
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

QStringList orderIdsOf(const QVariantMap &row)
{
    return idsOf(row, {"algoId", "clientAlgoId", "orderId", "clientOrderId"});
}

bool sharesId(const QVariantMap &row, const QStringList &ids)
{
    for (const QString &id : orderIdsOf(row))
        if (ids.contains(id))
            return true;
    return false;
}

bool isBinanceRowOf(const QVariantMap &row, const QString &symbol)
{
    return OrderRowKeys::platformOf(row) == QLatin1String("BINANCE")
           && RowReaders::upper(row.value(QStringLiteral("symbol"))) == symbol;
}

QString candidateKey(const QVariantMap &row)
{
    const QString key = OrderRowKeys::identityKey(row);
    if (!key.isEmpty())
        return key;
    return QStringList{RowReaders::upper(row.value(QStringLiteral("symbol"))), trimmedOf(row, "orderId"),
                       trimmedOf(row, "clientOrderId"), trimmedOf(row, "algoId"), trimmedOf(row, "clientAlgoId")}
        .join(QLatin1Char('|'));
}

QList<QVariantMap> groupedOrdersOf(const QVariantMap &row)
{
    return KeyedRowCollection::groupedOrders(row);
}

QString platformOf(const QVariantMap &account)
{
    return RowReaders::trimmed(account.value(QStringLiteral("platform")));
}

OrderResult targetMissing(const QString &platform, bool position)
{
    return OrderResult::fail(i18n(QStringLiteral("not_found_modifiable_tp_sl_order")), platform,
                             position ? QStringLiteral("binance-position-tpsl-target-missing")
                                      : QStringLiteral("binance-open-order-tpsl-target-missing"));
}

void rememberAndPatch(OrderService &service, const QString &accountKey, bool takeProfit, double price,
                      const std::optional<QVariantMap> &order, const std::optional<QVariantMap> &position)
{
    const std::optional<double> takeProfitPrice = takeProfit ? std::optional<double>(price) : std::nullopt;
    const std::optional<double> stopLossPrice = takeProfit ? std::nullopt : std::optional<double>(price);
    if (order) {
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, takeProfit, *order, price);
        OptimisticOpenOrderTpSl::updateFutures(service, accountKey, *order, takeProfitPrice, stopLossPrice);
    }
    if (position) {
        service.cueBook().rememberPendingPositionTpSlCue(accountKey, takeProfit, *position, price);
        service.optimisticallyUpdateFuturesPositionTpSl(accountKey, *position, stopLossPrice, takeProfitPrice);
    }
}

// The pending group of a triggered entry takes the new price; nothing is sent.
OrderResult updatePending(OrderService &service, const QVariantMap &account, bool takeProfit, const QVariantMap &row,
                          BinanceFuturesTpSlModify::PendingGroup group, double price, bool cueOrder, bool cuePosition)
{
    (takeProfit ? group.takeProfitPrice : group.stopLossPrice) = price;
    BinanceDeferredTpSl::of(service).updatePrice(group.accountKey, group.groupId, takeProfit, price);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][binance-pending][update] accountKey=%1 symbol=%2 groupId=%3 "
                              "isTakeProfit=%4 newPrice=%5 tp=%6 sl=%7")
                   .arg(group.accountKey, group.symbol, group.groupId, boolText(takeProfit))
                   .arg(price)
                   .arg(group.takeProfitPrice)
                   .arg(group.stopLossPrice));
    QVariantMap cueRow = row;
    const QString mainId = group.groupId + QStringLiteral("_main");
    cueRow.insert(QStringLiteral("symbol"), group.symbol);
    for (const char *key : {"clientOrderId", "clientAlgoId"})
        if (RowReaders::isMissing(row.value(QLatin1String(key))))
            cueRow.insert(QLatin1String(key), mainId);
    cueRow.insert(QStringLiteral("groupKey"), group.groupId);
    cueRow.insert(QStringLiteral("pendingAttachTpSl"), true);
    rememberAndPatch(service, group.accountKey, takeProfit, price, cueOrder ? std::optional(cueRow) : std::nullopt,
                     cuePosition ? std::optional(row) : std::nullopt);
    BinanceDeferredTpSl::of(service).patchIntoCurrentOpenOrders(group.accountKey);
    QString requestId = !group.mainAlgoId.isEmpty() ? group.mainAlgoId : group.mainClientAlgoId;
    if (requestId.isEmpty())
        requestId = group.groupId + (takeProfit ? QStringLiteral("_tp") : QStringLiteral("_sl"));
    return OrderResult::ok(platformOf(account),
                           QVariantMap{{QStringLiteral("success"), true},
                                       {QStringLiteral("pending"), true},
                                       {QStringLiteral("groupId"), group.groupId},
                                       {QStringLiteral("takeProfitPrice"), group.takeProfitPrice},
                                       {QStringLiteral("stopLossPrice"), group.stopLossPrice}},
                           requestId);
}

QCoro::Task<OrderResult> replaceProtectiveOrder(QVariantMap account, QString accountKey, QVariantMap cueOrder,
                                                std::optional<QVariantMap> position, bool takeProfit, double newPrice,
                                                QString label, QVariantMap source, QString symbol)
{
    using Modify = BinanceFuturesTpSlModify;
    OrderService &service = OrderService::to();
    BinanceTradeLineConnector &connector = BinanceTradeLineConnector::registered();
    const QString platform = platformOf(account);
    const QString tag = QStringLiteral("[TradeLine][modify-tpsl][binance-") + label;
    const QString sideKey = position ? positionSideKey(*position) : Modify::bindingSideKey(source);
    debugPrint(tag
               + QStringLiteral("][start] accountKey=%1 symbol=%2 isTakeProfit=%3 newPrice=%4 sideKey=%5 orderId=%6 "
                                "clientOrderId=%7 algoId=%8 clientAlgoId=%9 tp=%10 sl=%11 type=%12 isAlgo=%13")
                     .arg(accountKey, symbol, boolText(takeProfit))
                     .arg(newPrice)
                     .arg(sideKey, trimmedOf(source, "orderId"), trimmedOf(source, "clientOrderId"),
                          trimmedOf(source, "algoId"), trimmedOf(source, "clientAlgoId"),
                          RowReaders::text(source.value(QStringLiteral("takeProfitPrice"))),
                          RowReaders::text(source.value(QStringLiteral("stopLossPrice"))),
                          RowReaders::text(source.value(QStringLiteral("type"))))
                     .arg(boolText(RowReaders::flag(source, QStringLiteral("isAlgo")))));

    // The quantity is settled before anything is cancelled: a protective
    // order that cannot be replaced stays where it is.
    const double quantity = Modify::replacementQuantity(position, source);
    if (!(quantity > 0)) {
        co_return OrderResult::fail(i18n(QStringLiteral("platform_tpsl_qty_invalid_cannot_modify"),
                                         {{QStringLiteral("platform"), platform}}),
                                    platform, QStringLiteral("binance-tpsl-qty-invalid"));
    }

    QVariantMap cancelRow = source;
    cancelRow.insert(QStringLiteral("platform"), QStringLiteral("Binance"));
    cancelRow.insert(QStringLiteral("symbol"), symbol);
    cancelRow.insert(QStringLiteral("disableGroupedCancel"), true);
    cancelRow.insert(QStringLiteral("suppressTradeLineCancelOverride"), true);
    const OrderResult cancelled = co_await connector.cancelFuturesOrderByAccountKey(accountKey, cancelRow);
    if (!cancelled.success) {
        // Gone already (triggered or cancelled elsewhere): the replacement goes on.
        const bool stillOpen = Modify::isTargetStillOpen(service, accountKey, takeProfit, sideKey, symbol, cancelRow);
        debugPrint(tag
                   + QStringLiteral("][cancel] success=false stillOpen=%1 message=%2")
                         .arg(boolText(stillOpen), cancelled.message.value_or(QString())));
        if (stillOpen)
            co_return cancelled;
    }

    const OrderSide closeSide = Modify::closeSideFor(position, source);
    QString positionSide = RowReaders::trimmed(source.value(QStringLiteral("positionSide")));
    if (RowReaders::isMissing(source.value(QStringLiteral("positionSide"))) && position)
        positionSide = RowReaders::trimmed(position->value(QStringLiteral("positionSide")));
    std::optional<QString> mode;
    for (const QVariantMap &row : position ? QList<QVariantMap>{*position, source} : QList<QVariantMap>{source}) {
        const QVariant value = RowReaders::firstPresent(row, {QStringLiteral("productType"), QStringLiteral("mode")});
        if (!mode && !RowReaders::isMissing(value) && !RowReaders::trimmed(value).isEmpty())
            mode = RowReaders::trimmed(value);
    }
    const QString clientId = Modify::clientIdFor(takeProfit, position, source);
    const bool algoIdentity = RowReaders::flag(source, QStringLiteral("isAlgo"))
                              || !trimmedOf(source, "algoId").isEmpty() || !trimmedOf(source, "clientAlgoId").isEmpty();
    double referencePrice = 0;
    if (position)
        referencePrice = RowReaders::firstPositive(*position,
                                                   {QStringLiteral("currentPrice"), QStringLiteral("markPrice"),
                                                    QStringLiteral("openAvgPrice")});
    if (!(referencePrice > 0))
        referencePrice = RowReaders::toDouble(source.value(QStringLiteral("price")));
    if (!(referencePrice > 0))
        referencePrice = newPrice;
    // A close-position order closes whatever the position holds when it
    // triggers; it is replaced as one, so a grown position stays covered.
    const bool closePosition = RowReaders::flag(source, QStringLiteral("closePosition"));

    QVariantMap extra{{QStringLiteral("algoOrderType"),
                       takeProfit ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET")}};
    if (!positionSide.isEmpty())
        extra.insert(QStringLiteral("positionSide"), positionSide);
    if (algoIdentity && !clientId.isEmpty())
        extra.insert(QStringLiteral("clientAlgoId"), clientId);
    if (closePosition)
        extra.insert(QStringLiteral("closePosition"), true);
    debugPrint(tag
               + QStringLiteral("][submit] accountKey=%1 symbol=%2 isTakeProfit=%3 qty=%4 closeSide=%5 clientId=%6 "
                                "useAlgoIdentity=%7 positionSide=%8 mode=%9 closePosition=%10")
                     .arg(accountKey, symbol, boolText(takeProfit))
                     .arg(quantity)
                     .arg(enumName(closeSide), clientId, boolText(algoIdentity), positionSide, mode.value_or(QString()),
                          boolText(closePosition)));

    OrderRequest::Fields fields = OrderRequest::marketTrigger(platform, symbol, OrderMarketType::futures, closeSide,
                                                              quantity, newPrice, referencePrice);
    fields.reduceOnly = true;
    if (!algoIdentity && !clientId.isEmpty())
        fields.clientOrderId = clientId;
    fields.mode = mode;
    fields.extra = extra;
    const OrderResult placed = co_await connector.submitOrderByAccountKey(accountKey, OrderRequest(fields));
    debugPrint(
        tag
        + QStringLiteral("][result] success=%1 message=%2 requestId=%3")
              .arg(boolText(placed.success), placed.message.value_or(QString()), placed.requestId.value_or(QString())));
    if (placed.success)
        rememberAndPatch(service, accountKey, takeProfit, newPrice, cueOrder, position);
    if (placed.success || !cancelled.success || !TradeLineRestore::isDefinitiveRefusal(placed))
        co_return placed;

    // The old protective order is cancelled and its replacement refused for
    // certain: the original goes back at its own trigger under a new client
    // id, so the position is never left without it.
    double originalTrigger = RowReaders::firstPositive(source,
                                                       {QStringLiteral("stopPrice"), QStringLiteral("triggerPrice")});
    if (!(originalTrigger > 0))
        originalTrigger = inlinePrice(source, takeProfit);
    if (!(originalTrigger > 0))
        co_return TradeLineRestore::afterRefusedPlacement(placed,
                                                          OrderResult::fail(i18n(QStringLiteral("order_price_invalid")),
                                                                            platform,
                                                                            QStringLiteral("restore-price-missing")),
                                                          originalTrigger, platform);
    const QString restoreId = QStringLiteral("lm_tpsl_drag_%1_%2_r")
                                  .arg(Clock::current().nowMs())
                                  .arg(takeProfit ? QStringLiteral("tp") : QStringLiteral("sl"));
    OrderRequest::Fields original = OrderRequest::marketTrigger(platform, symbol, OrderMarketType::futures, closeSide,
                                                                quantity, originalTrigger, referencePrice);
    original.reduceOnly = true;
    original.mode = mode;
    QVariantMap originalExtra = extra;
    if (algoIdentity)
        originalExtra.insert(QStringLiteral("clientAlgoId"), restoreId);
    else
        original.clientOrderId = restoreId;
    original.extra = originalExtra;
    const OrderResult restored = co_await connector.submitOrderByAccountKey(accountKey, OrderRequest(original));
    debugPrint(tag
               + QStringLiteral("][restore] success=%1 message=%2")
                     .arg(boolText(restored.success), restored.message.value_or(QString())));
    co_return TradeLineRestore::afterRefusedPlacement(placed, restored, originalTrigger, platform);
}

} // namespace

QString BinanceFuturesTpSlModify::bindingSideKey(const QVariantMap &row)
{
    const QString own = OrderRowPrices::positionKeySide(RowReaders::text(row.value(QStringLiteral("positionSide"))),
                                                        QString());
    if (!own.isEmpty())
        return own;
    if (OrderRowKeys::platformOf(row) == QLatin1String("BINANCE") && isReducing(row)) {
        const QString side = RowReaders::upper(row.value(QStringLiteral("side")));
        if (side == QLatin1String("SELL"))
            return QStringLiteral("LONG");
        if (side == QLatin1String("BUY"))
            return QStringLiteral("SHORT");
    }
    return positionSideKey(row);
}

std::optional<QVariantMap> BinanceFuturesTpSlModify::resolveSourceOrder(const OrderService &service,
                                                                        const QString &accountKey, bool takeProfit,
                                                                        const QString &symbol,
                                                                        const std::optional<QVariantMap> &position,
                                                                        const std::optional<QVariantMap> &seedOrder)
{
    const QString target = symbol.trimmed().toUpper();
    if (target.isEmpty())
        return std::nullopt;
    const QString sideKey = position ? positionSideKey(*position)
                                     : (seedOrder ? bindingSideKey(*seedOrder) : QString());
    QStringList targetIds;
    if (position)
        targetIds << (takeProfit ? idsOf(*position, {"tpAlgoId", "tpClientAlgoId"})
                                 : idsOf(*position, {"slAlgoId", "slClientAlgoId"}));
    if (seedOrder)
        targetIds << orderIdsOf(*seedOrder);

    KeyedRowCollection candidates;
    const auto offer = [&](const QVariantMap &row) {
        if (isBinanceRowOf(row, target) && isReducing(row))
            candidates.offer(candidateKey(row), row);
    };
    if (seedOrder) {
        offer(*seedOrder);
        for (const QVariantMap &grouped : groupedOrdersOf(*seedOrder))
            offer(grouped);
    }
    for (const QVariantMap &listed : service.futuresOpenOrders.value())
        if (RowReaders::text(listed.value(QStringLiteral("accountKey"))) == accountKey)
            offer(listed);

    QList<QVariantMap> kept;
    for (const QVariantMap &candidate : candidates.rows())
        if (isProtective(candidate, takeProfit))
            kept.append(candidate);
    if (kept.isEmpty())
        return std::nullopt;
    if (!targetIds.isEmpty())
        for (const QVariantMap &candidate : kept)
            if (sharesId(candidate, targetIds))
                return candidate;
    if (!sideKey.isEmpty()) {
        QList<QVariantMap> sameSide;
        for (const QVariantMap &candidate : kept)
            if (bindingSideKey(candidate) == sideKey)
                sameSide.append(candidate);
        if (!sameSide.isEmpty())
            kept = sameSide;
    }
    if (kept.size() == 1)
        return kept.first();
    const double reference = position ? inlinePrice(*position, takeProfit)
                                      : (seedOrder ? inlinePrice(*seedOrder, takeProfit) : 0);
    if (!(reference > 0))
        return kept.first();
    for (const QVariantMap &candidate : kept) {
        const double price = inlinePrice(candidate, takeProfit);
        if (price > 0 && RowReaders::isNear(price, reference))
            return candidate;
    }
    const auto distance = [&](const QVariantMap &row) {
        const double price = inlinePrice(row, takeProfit);
        return price > 0 ? std::abs(price - reference) : std::numeric_limits<double>::infinity();
    };
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const QVariantMap &a, const QVariantMap &b) { return distance(a) < distance(b); });
    return kept.first();
}

std::optional<QVariantMap> BinanceFuturesTpSlModify::resolvePositionForOrder(const OrderService &service,
                                                                             const QString &accountKey,
                                                                             const QVariantMap &order,
                                                                             const QString &symbol)
{
    const QString target = symbol.trimmed().toUpper();
    const QString sideKey = bindingSideKey(order);
    for (const QVariantMap &position : service.futuresPositions.value()) {
        if (RowReaders::text(position.value(QStringLiteral("accountKey"))) == accountKey
            && isBinanceRowOf(position, target) && (sideKey.isEmpty() || positionSideKey(position) == sideKey))
            return position;
    }
    return std::nullopt;
}

QString BinanceFuturesTpSlModify::clientIdFor(bool takeProfit, const std::optional<QVariantMap> &position,
                                              const QVariantMap &source)
{
    QVariant value = RowReaders::firstPresent(source,
                                              {QStringLiteral("clientAlgoId"), QStringLiteral("clientOrderId")});
    if (RowReaders::isMissing(value) && position)
        value = position->value(takeProfit ? QStringLiteral("tpClientAlgoId") : QStringLiteral("slClientAlgoId"));
    const QString id = RowReaders::trimmed(value);
    if (!id.isEmpty())
        return id;
    return QStringLiteral("lm_tpsl_drag_%1_%2")
        .arg(Clock::current().nowMs())
        .arg(takeProfit ? QStringLiteral("tp") : QStringLiteral("sl"));
}

OrderSide BinanceFuturesTpSlModify::closeSideFor(const std::optional<QVariantMap> &position, const QVariantMap &source)
{
    const QString side = RowReaders::upper(source.value(QStringLiteral("side")));
    if (side == QLatin1String("BUY"))
        return OrderSide::buy;
    if (side == QLatin1String("SELL"))
        return OrderSide::sell;
    if (position) {
        const QString positionSide = RowReaders::upper(position->value(QStringLiteral("positionSide")));
        if (positionSide == QLatin1String("LONG"))
            return OrderSide::sell;
        if (positionSide == QLatin1String("SHORT"))
            return OrderSide::buy;
        if (RowReaders::upper(position->value(QStringLiteral("side"))) == QLatin1String("SELL"))
            return OrderSide::buy;
    }
    return OrderSide::sell;
}

double BinanceFuturesTpSlModify::replacementQuantity(const std::optional<QVariantMap> &position,
                                                     const QVariantMap &source)
{
    const double baseQuantity = RowReaders::toDouble(source.value(QStringLiteral("baseQty")));
    if (baseQuantity > 0)
        return baseQuantity;
    const double positionQuantity = position ? std::abs(RowReaders::toDouble(position->value(QStringLiteral("qty"))))
                                             : 0;
    if (positionQuantity > 0)
        return positionQuantity;
    const double quantity = RowReaders::toDouble(source.value(QStringLiteral("qty")));
    return quantity > 0 ? quantity : 0;
}

bool BinanceFuturesTpSlModify::isTargetStillOpen(const OrderService &service, const QString &accountKey,
                                                 bool takeProfit, const QString &sideKey, const QString &symbol,
                                                 const QVariantMap &target)
{
    const QString upperSymbol = symbol.trimmed().toUpper();
    if (upperSymbol.isEmpty())
        return false;
    const QStringList ids = orderIdsOf(target);
    for (const QVariantMap &row : service.futuresOpenOrders.value()) {
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) != accountKey
            || !isBinanceRowOf(row, upperSymbol))
            continue;
        if (sharesId(row, ids)
            || ((sideKey.isEmpty() || bindingSideKey(row) == sideKey) && isProtective(row, takeProfit)))
            return true;
    }
    return false;
}

std::optional<BinanceFuturesTpSlModify::PendingGroup> BinanceFuturesTpSlModify::findPendingByOrder(
    const OrderService &service, const QString &accountKey, const QVariantMap &order)
{
    const BinanceDeferredTpSl *deferred = BinanceDeferredTpSl::find(service);
    if (!deferred)
        return std::nullopt;
    for (const PendingGroup &group : deferred->groups(accountKey))
        if (BinanceDeferredTpSl::matchesMainOrder(order, group))
            return group;
    return std::nullopt;
}

std::optional<BinanceFuturesTpSlModify::PendingGroup> BinanceFuturesTpSlModify::findPendingByPosition(
    const OrderService &service, const QString &accountKey, const QVariantMap &position)
{
    const QString symbol = RowReaders::normalizeSymbolPair(position.value(QStringLiteral("symbol"))).toUpper();
    const QString sideKey = positionSideKey(position);
    const BinanceDeferredTpSl *deferred = BinanceDeferredTpSl::find(service);
    if (symbol.isEmpty() || sideKey.isEmpty() || !deferred)
        return std::nullopt;
    for (const PendingGroup &group : deferred->groups(accountKey)) {
        const QString groupSide = group.entrySide == OrderSide::buy ? QStringLiteral("LONG") : QStringLiteral("SHORT");
        if (group.symbol == symbol && groupSide == sideKey)
            return group;
    }
    return std::nullopt;
}

QCoro::Task<OrderResult> BinanceFuturesTpSlModify::modifyOpenOrderTpSl(TradeLineTpSlChange change)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> source = resolveSourceOrder(service, change.accountKey, change.takeProfit,
                                                                 change.symbol, std::nullopt, change.row);
    if (!source) {
        if (const std::optional<PendingGroup> pending = findPendingByOrder(service, change.accountKey, change.row))
            co_return updatePending(service, change.account, change.takeProfit, change.row, *pending, change.newPrice,
                                    true, false);
        co_return targetMissing(change.platform, false);
    }
    co_return co_await replaceProtectiveOrder(change.account, change.accountKey, *source,
                                              resolvePositionForOrder(service, change.accountKey, *source,
                                                                      change.symbol),
                                              change.takeProfit, change.newPrice, QStringLiteral("open-order"), *source,
                                              change.symbol);
}

QCoro::Task<OrderResult> BinanceFuturesTpSlModify::modifyPositionTpSl(TradeLineTpSlChange change)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> source = resolveSourceOrder(service, change.accountKey, change.takeProfit,
                                                                 change.symbol, change.row, std::nullopt);
    if (!source) {
        if (const std::optional<PendingGroup> pending = findPendingByPosition(service, change.accountKey, change.row))
            co_return updatePending(service, change.account, change.takeProfit, change.row, *pending, change.newPrice,
                                    false, true);
        co_return targetMissing(change.platform, true);
    }
    co_return co_await replaceProtectiveOrder(change.account, change.accountKey, *source, change.row, change.takeProfit,
                                              change.newPrice, QStringLiteral("position"), *source, change.symbol);
}
