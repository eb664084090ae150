#include "exchanges/bybit/modify/bybit_trade_line_modify_spot_group.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/bybit/modify/bybit_trade_line_modify_connector.h"
#include "exchanges/bybit/orders/bybit_sizing.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>

#include <array>
#include <cmath>

namespace {

using Prices = BybitSpotGroupModify::Prices;

constexpr double kEpsilon = 1e-8;

QString prefix()
{
    return QString::fromLatin1(BybitSpotGroupModify::kGroupPrefix);
}

QString textOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    QStringList names;
    for (const char *key : keys)
        names << QLatin1String(key);
    return RowReaders::trimmed(RowReaders::firstPresent(row, names));
}

QString priceText(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'g', 17) : QStringLiteral("null");
}

QList<QVariantMap> groupedOrdersOf(const QVariantMap &row)
{
    return KeyedRowCollection::groupedOrders(row);
}

// The group id a client order id names; "" when it names none.
QString groupIdOfClientId(const QString &clientId)
{
    const QString id = clientId.trimmed().toLower();
    if (!id.startsWith(prefix()))
        return {};
    if (id.endsWith(QLatin1String("_main")))
        return id.left(id.size() - 5);
    if (id.endsWith(QLatin1String("_tp")) || id.endsWith(QLatin1String("_sl")))
        return id.left(id.size() - 3);
    return {};
}

double firstPositive(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::firstPositive(row, keys);
}

bool isConditional(OrderTypeKind kind)
{
    return kind == OrderTypeKind::marketStopLoss || kind == OrderTypeKind::limitStopLoss;
}

bool isLimitLike(OrderTypeKind kind)
{
    return kind == OrderTypeKind::limit || kind == OrderTypeKind::limitStopLoss;
}

double referencePriceOf(const QVariantMap &row, double fallback)
{
    const QString symbol = RowReaders::upper(
        RowReaders::firstPresent(row, {QStringLiteral("symbol"), QStringLiteral("rawSymbol")}));
    const OrderService *service = ServiceLocator::instance().find<OrderService>();
    return OrderRowPrices::referencePriceForModify(row, fallback,
                                                   service && !symbol.isEmpty() ? service->wsLastKlineClose(symbol)
                                                                                : std::nullopt);
}

OrderResult failure(const QString &platform, const char *code, const char *messageKey)
{
    return OrderResult::fail(i18n(QLatin1String(messageKey)), platform, QLatin1String(code));
}

QString resultLine(const OrderResult &result)
{
    return QStringLiteral("success=%1 message=%2 requestId=%3")
        .arg(boolText(result.success), result.message.value_or(QString()), result.requestId.value_or(QString()));
}

// Writes the amended prices into the main order's row of the spot list.
void patchAfterAmend(OrderService &service, const QString &accountKey, const QVariantMap &main, const Prices &prices)
{
    const QString orderId = textOf(main, {"orderId", "ordId"});
    const QString clientId = textOf(main, {"clientOrderId", "clOrdId"});
    const QList<QVariantMap> rows = service.spotOpenOrders.value();
    qsizetype index = -1;
    for (qsizetype i = 0; i < rows.size() && index < 0; ++i) {
        if (RowReaders::trimmed(rows[i].value(QStringLiteral("accountKey"))) != accountKey)
            continue;
        if ((!orderId.isEmpty() && textOf(rows[i], {"orderId", "ordId"}) == orderId)
            || (!clientId.isEmpty() && textOf(rows[i], {"clientOrderId", "clOrdId"}) == clientId))
            index = i;
    }
    if (index < 0)
        return; // gone meanwhile: the refresh brings the exchange's state
    QVariantMap row = rows[index];
    const qint64 now = Clock::current().nowMs();
    row.insert(QStringLiteral("__localOptimisticAmend"), true);
    row.insert(QStringLiteral("time"), now);
    row.insert(QStringLiteral("updateTime"), now);
    if (prices.orderPrice) {
        for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
            row.insert(QLatin1String(key), *prices.orderPrice);
        const double quantity = RowReaders::toDouble(
            RowReaders::firstPresent(row, {QStringLiteral("qty"), QStringLiteral("baseQty")}));
        if (quantity > 0 && *prices.orderPrice > 0)
            row.insert(QStringLiteral("quoteQty"), quantity * *prices.orderPrice);
    }
    if (prices.triggerPrice) {
        row.insert(QStringLiteral("triggerPrice"), *prices.triggerPrice);
        row.insert(QStringLiteral("stopPrice"), *prices.triggerPrice);
    }
    if (prices.takeProfit)
        OrderRowPrices::applyTakeProfitPriceToOpenOrderRow(row, *prices.takeProfit);
    if (prices.stopLoss)
        OrderRowPrices::applyStopLossPriceToOpenOrderRow(row, *prices.stopLoss);
    // Through the stream entry: the row is replaced where it is and the
    // account's open orders count as freshly streamed, so a lagging snapshot
    // does not undo the amend.
    service.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
}

// A price on the symbol's spot tick, as the connector sends it (unchanged
// while the tick is unknown), so the cues name the price that is sent.
std::optional<double> onSpotTick(const QString &symbol, const std::optional<double> &value)
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!value || !(*value > 0) || symbol.isEmpty() || !config)
        return value;
    const std::optional<BybitSymbolMeta> meta = BybitSizing::metaFromRow(
        config->findSymbolCatalogItem(false, QStringLiteral("ByBit"), symbol));
    const double tick = meta ? meta->tickSize.value_or(0.0) : 0.0;
    return tick > 0 ? std::optional(BybitSizing::floorToStep(*value, tick)) : value;
}

// The effective value the exchange reports for a sent one.
double effective(const QVariantMap &answer, const char *marker, const std::optional<double> &sent)
{
    const QVariant value = answer.value(QLatin1String(marker));
    return RowReaders::isMissing(value) ? sent.value_or(0) : RowReaders::toDouble(value);
}

} // namespace

// ---- Identity ----

QString BybitSpotGroupModify::groupedClientOrderId(const QVariantMap &row)
{
    return textOf(row, {"clientOrderId", "orderLinkId"});
}

bool BybitSpotGroupModify::isTakeProfitLeg(const QVariantMap &row)
{
    return groupedClientOrderId(row).toLower().endsWith(QLatin1String("_tp"));
}

bool BybitSpotGroupModify::isStopLossLeg(const QVariantMap &row)
{
    return groupedClientOrderId(row).toLower().endsWith(QLatin1String("_sl"));
}

QString BybitSpotGroupModify::ownGroupId(const QVariantMap &row)
{
    const QString groupKey = RowReaders::trimmed(row.value(QStringLiteral("groupKey"))).toLower();
    if (groupKey.startsWith(prefix()))
        return groupKey;
    for (const char *key : {"clientOrderId", "orderLinkId"}) {
        const QString id = groupIdOfClientId(RowReaders::text(row.value(QLatin1String(key))));
        if (!id.isEmpty())
            return id;
    }
    for (const QVariantMap &grouped : groupedOrdersOf(row)) {
        const QString id = groupIdOfClientId(groupedClientOrderId(grouped));
        if (!id.isEmpty())
            return id;
    }
    return {};
}

QString BybitSpotGroupModify::groupIdForModify(const QVariantMap &row)
{
    const QString own = ownGroupId(row);
    return own.isEmpty() ? prefix() + QString::number(Clock::current().nowMs()) : own;
}

QString BybitSpotGroupModify::nextGroupId()
{
    return prefix() + QString::number(Clock::current().nowMicros(), 36);
}

QVariantMap BybitSpotGroupModify::resolveMainOrder(const OrderService &service, const QString &accountKey,
                                                   const QVariantMap &row, const QString &symbol)
{
    const QString groupId = groupIdForModify(row);
    const QString upperSymbol = symbol.trimmed().toUpper();
    KeyedRowCollection collected;
    const auto offer = [&](const QVariantMap &offered) {
        const QString owner = RowReaders::trimmed(offered.value(QStringLiteral("accountKey")));
        const QString offeredSymbol = textOf(offered, {"symbol", "rawSymbol"}).toUpper();
        if ((!owner.isEmpty() && owner != accountKey)
            || (!offeredSymbol.isEmpty() && !upperSymbol.isEmpty() && offeredSymbol != upperSymbol)
            || ownGroupId(offered) != groupId)
            return;
        const QString key = QStringList{groupedClientOrderId(offered),
                                        RowReaders::trimmed(offered.value(QStringLiteral("orderId"))),
                                        RowReaders::trimmed(offered.value(QStringLiteral("symbol")))}
                                .join(QLatin1Char('|'));
        if (!QString(key).remove(QLatin1Char('|')).trimmed().isEmpty())
            collected.offer(key, offered);
    };
    for (const QVariantMap &grouped : groupedOrdersOf(row))
        offer(grouped);
    for (const QVariantMap &listed : service.spotOpenOrders.value())
        offer(listed);
    offer(row);
    const QList<QVariantMap> &candidates = collected.rows();

    std::optional<QVariantMap> chosen;
    for (const QVariantMap &candidate : candidates)
        if (!chosen && groupedClientOrderId(candidate).toLower().endsWith(QLatin1String("_main")))
            chosen = candidate;
    for (const QVariantMap &candidate : candidates)
        if (!chosen && !isTakeProfitLeg(candidate) && !isStopLossLeg(candidate))
            chosen = candidate;
    QVariantMap main = chosen.value_or(row);

    const QStringList legPriceKeys{QStringLiteral("triggerPrice"), QStringLiteral("stopPrice"),
                                   QStringLiteral("price")};
    const auto legPrice = [&](bool takeProfit) {
        for (const QVariantMap &candidate : candidates) {
            if (!(takeProfit ? isTakeProfitLeg(candidate) : isStopLossLeg(candidate)))
                continue;
            const double price = firstPositive(candidate, legPriceKeys);
            if (price > 0)
                return price;
        }
        return 0.0;
    };
    double takeProfit = OrderRowPrices::inlineTakeProfitPrice(main);
    if (!(takeProfit > 0))
        takeProfit = legPrice(true);
    double stopLoss = OrderRowPrices::inlineStopLossPrice(main);
    if (!(stopLoss > 0))
        stopLoss = legPrice(false);
    if (takeProfit > 0) {
        main.insert(QStringLiteral("takeProfitPrice"), takeProfit);
        main.insert(QStringLiteral("tp"), takeProfit);
    }
    if (stopLoss > 0) {
        main.insert(QStringLiteral("stopLossPrice"), stopLoss);
        main.insert(QStringLiteral("sl"), stopLoss);
    }
    main.insert(QStringLiteral("groupKey"), groupId);
    QVariantList grouped;
    for (const QVariantMap &candidate : candidates)
        grouped.append(candidate);
    main.insert(QStringLiteral("groupedOrders"), grouped);
    return main;
}

bool BybitSpotGroupModify::canAmendInline(const QVariantMap &main)
{
    if (RowReaders::trimmed(main.value(QStringLiteral("orderId"))).isEmpty() && groupedClientOrderId(main).isEmpty())
        return false;
    if (isTakeProfitLeg(main) || isStopLossLeg(main) || RowReaders::flag(main, QStringLiteral("isTpSl")))
        return false;
    for (const QVariantMap &grouped : groupedOrdersOf(main))
        if (isTakeProfitLeg(grouped) || isStopLossLeg(grouped))
            return false;
    return true;
}

// ---- Readers ----

OrderTypeKind BybitSpotGroupModify::spotTypeKind(const QVariantMap &row)
{
    const bool priced = OrderRowPrices::openOrderPriceForModify(row) > 0;
    if (OrderRowPrices::spotExplicitTriggerPriceForModify(row) > 0)
        return priced ? OrderTypeKind::limitStopLoss : OrderTypeKind::marketStopLoss;
    return priced ? OrderTypeKind::limit : OrderTypeKind::market;
}

double BybitSpotGroupModify::remainingQuantity(const QVariantMap &row)
{
    const double quantity = RowReaders::toDouble(row.value(QStringLiteral("qty")));
    if (!(quantity > 0))
        return 0;
    const QVariant executed = row.value(QStringLiteral("executedQty"));
    const double filled = RowReaders::toDouble(RowReaders::isMissing(executed) ? row.value(QStringLiteral("filledQty"))
                                                                               : executed);
    const double remaining = quantity - std::max(filled, 0.0);
    return remaining > kEpsilon ? remaining : 0;
}

std::optional<int> BybitSpotGroupModify::triggerDirection(double referencePrice, double triggerPrice)
{
    if (!(triggerPrice > 0) || !(referencePrice > 0) || std::abs(triggerPrice - referencePrice) <= kEpsilon)
        return std::nullopt;
    return triggerPrice > referencePrice ? 1 : 2;
}

QString BybitSpotGroupModify::orderFilter(const QVariantMap &row)
{
    const QString own = RowReaders::trimmed(row.value(QStringLiteral("orderFilter")));
    if (!own.isEmpty())
        return own;
    const QString planType = RowReaders::upper(row.value(QStringLiteral("planType")));
    if (planType.contains(QLatin1String("TAKE_PROFIT")) || planType.contains(QLatin1String("STOP_LOSS")))
        return QStringLiteral("tpslOrder");
    const QString label = RowReaders::text(row.value(QStringLiteral("typeLabel")));
    if (label.contains(i18n(QStringLiteral("take_profit"))) || label.contains(i18n(QStringLiteral("stop_loss"))))
        return QStringLiteral("tpslOrder");
    return QStringLiteral("StopOrder");
}

int BybitSpotGroupModify::toInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return static_cast<int>(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        return std::isfinite(number) ? static_cast<int>(std::trunc(number)) : 0;
    }
    default:
        break;
    }
    bool ok = false;
    const int parsed = RowReaders::trimmed(value).toInt(&ok);
    return ok ? parsed : 0;
}

// ---- Inline amend ----

QCoro::Task<std::optional<OrderResult>> BybitSpotGroupModify::tryAmendInline(QVariantMap account, QString accountKey,
                                                                             QVariantMap main, Prices prices)
{
    if (!canAmendInline(main))
        co_return std::nullopt;
    OrderService &service = OrderService::to();
    BybitTradeLineConnector &connector = BybitTradeLineConnector::registered();
    const QString symbol = textOf(main, {"symbol", "rawSymbol"}).toUpper();
    for (std::optional<double> *value :
         {&prices.orderPrice, &prices.triggerPrice, &prices.takeProfit, &prices.stopLoss})
        *value = onSpotTick(symbol, *value);
    debugPrint(QStringLiteral("[TradeLine][modify][bybit-spot-open-order][amend-start] accountKey=%1 orderId=%2 "
                              "clientOrderId=%3 orderPrice=%4 triggerPrice=%5 takeProfitPrice=%6 stopLossPrice=%7")
                   .arg(accountKey, RowReaders::trimmed(main.value(QStringLiteral("orderId"))),
                        groupedClientOrderId(main), priceText(prices.orderPrice), priceText(prices.triggerPrice),
                        priceText(prices.takeProfit), priceText(prices.stopLoss)));

    const auto changed = [](const std::optional<double> &given, double current) {
        return given && std::abs(*given - current) > kEpsilon;
    };
    const bool priceChanged = prices.orderPrice
                                  ? changed(prices.orderPrice, OrderRowPrices::openOrderPriceForModify(main))
                                  : changed(prices.triggerPrice,
                                            OrderRowPrices::spotExplicitTriggerPriceForModify(main));
    const bool takeProfitChanged = changed(prices.takeProfit, OrderRowPrices::inlineTakeProfitPrice(main));
    const bool stopLossChanged = changed(prices.stopLoss, OrderRowPrices::inlineStopLossPrice(main));
    const double cuePrice = prices.triggerPrice.value_or(0) > 0 ? *prices.triggerPrice : prices.orderPrice.value_or(0);
    const bool priceCue = priceChanged && cuePrice > 0;

    // Cues go first, so the stream update that confirms the change already finds them.
    OrderCueBook &cues = service.cueBook();
    if (priceCue)
        cues.rememberRecentAmendedOpenOrderPrice(accountKey, main, cuePrice);
    if (takeProfitChanged)
        cues.rememberPendingOrderTpSlCue(accountKey, true, main, *prices.takeProfit);
    if (stopLossChanged)
        cues.rememberPendingOrderTpSlCue(accountKey, false, main, *prices.stopLoss);

    ByBitService::SpotAmend amend;
    amend.price = prices.orderPrice;
    amend.triggerPrice = prices.triggerPrice;
    amend.takeProfit = prices.takeProfit;
    amend.stopLoss = prices.stopLoss;
    const QVariantMap answer =
        co_await connector.amendSpotOrder(SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiKey")))),
                                          SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiSecret")))),
                                          main, amend);
    const bool success = answer.value(QStringLiteral("success")) == QVariant(true);
    const QString message = RowReaders::text(answer.value(QStringLiteral("message")));
    debugPrint(QStringLiteral("[TradeLine][modify][bybit-spot-open-order][amend-resp] resp=")
               + (success || message.isEmpty()
                      ? QString::fromUtf8(QJsonDocument::fromVariant(answer).toJson(QJsonDocument::Compact))
                      : message));
    if (!success) {
        if (priceCue)
            cues.clearRecentAmendedOpenOrderPriceCue(accountKey, main);
        if (takeProfitChanged)
            cues.clearPendingOrderTpSlCue(accountKey, true, main);
        if (stopLossChanged)
            cues.clearPendingOrderTpSlCue(accountKey, false, main);
        const bool unknown = RowReaders::flag(answer, QStringLiteral("outcomeUnknown"));
        if (unknown || RowReaders::flag(answer, QStringLiteral("outcomeReconciled")))
            connector.refreshSpotOrders(accountKey, account); // the lists show what Bybit holds
        co_return OrderResult::fail(message.isEmpty() ? i18n(QStringLiteral("modify_order_failed")) : message,
                                    QStringLiteral("Bybit"),
                                    unknown ? OrderResult::outcomeUnknownCode()
                                            : QStringLiteral("bybit-spot-open-order-amend-failed"),
                                    answer);
    }

    const double price = effective(answer, "__effectivePrice", prices.orderPrice);
    const double trigger = effective(answer, "__effectiveTriggerPrice", prices.triggerPrice);
    Prices applied;
    if (price > 0)
        applied.orderPrice = price;
    if (trigger > 0)
        applied.triggerPrice = trigger;
    if (prices.takeProfit)
        applied.takeProfit = effective(answer, "__effectiveTakeProfitPrice", prices.takeProfit);
    if (prices.stopLoss)
        applied.stopLoss = effective(answer, "__effectiveStopLossPrice", prices.stopLoss);
    patchAfterAmend(service, accountKey, main, applied);
    connector.refreshSpotOrders(accountKey, account);
    QString requestId = RowReaders::text(answer.value(QStringLiteral("requestId")));
    if (requestId.isEmpty())
        requestId = RowReaders::text(answer.value(QStringLiteral("orderId")));
    co_return OrderResult::ok(QStringLiteral("Bybit"), answer,
                              requestId.isEmpty() ? QStringLiteral("bybit-spot-order-amend") : requestId);
}

// ---- Group replacement ----

QCoro::Task<OrderResult> BybitSpotGroupModify::replaceGroup(QVariantMap account, QString accountKey, QVariantMap row,
                                                            QString symbol, Prices prices)
{
    OrderService &service = OrderService::to();
    BybitTradeLineConnector &connector = BybitTradeLineConnector::registered();
    const QString platform = RowReaders::trimmed(account.value(QStringLiteral("platform")));
    const QString upperSymbol = symbol.trimmed().toUpper();
    // Steps up to the cancel send nothing: every refusal leaves the group standing.
    if (upperSymbol.isEmpty())
        co_return failure(platform, "bybit-spot-symbol-empty", "missing_trading_pair");
    const QVariantMap main = resolveMainOrder(service, accountKey, row, upperSymbol);
    const OrderTypeKind kind = spotTypeKind(main);
    const bool conditional = isConditional(kind);
    const bool limitLike = isLimitLike(kind);
    const double quantity = remainingQuantity(main);
    if (!(quantity > 0))
        co_return failure(platform, "bybit-spot-open-order-qty-invalid", "invalid_remaining_qty_cannot_modify_tpsl");
    const QString sideText = RowReaders::upper(main.value(QStringLiteral("side")));
    if (sideText != QLatin1String("BUY") && sideText != QLatin1String("SELL"))
        co_return failure(platform, "bybit-spot-open-order-side-invalid",
                          "missing_account_symbol_or_side_cannot_modify_tpsl");
    const OrderSide side = sideText == QLatin1String("BUY") ? OrderSide::buy : OrderSide::sell;
    const OrderSide legSide = side == OrderSide::buy ? OrderSide::sell : OrderSide::buy;

    double price = OrderRowPrices::openOrderPriceForModify(main);
    double trigger = OrderRowPrices::spotExplicitTriggerPriceForModify(main);
    if (conditional) {
        if (kind == OrderTypeKind::marketStopLoss)
            price = 0;
        if (prices.orderPrice)
            trigger = *prices.orderPrice; // a conditional main order moves by its trigger
    } else {
        if (prices.orderPrice)
            price = *prices.orderPrice;
        trigger = 0;
    }
    // What the group holds now, for putting it back after a refusal.
    const double heldPrice = kind == OrderTypeKind::marketStopLoss ? 0.0
                                                                   : OrderRowPrices::openOrderPriceForModify(main);
    const double heldTrigger = conditional ? OrderRowPrices::spotExplicitTriggerPriceForModify(main) : 0.0;
    const double heldTakeProfit = OrderRowPrices::inlineTakeProfitPrice(main);
    const double heldStopLoss = OrderRowPrices::inlineStopLossPrice(main);
    double takeProfit = prices.takeProfit.value_or(heldTakeProfit);
    double stopLoss = prices.stopLoss.value_or(heldStopLoss);
    QString timeInForce = RowReaders::upper(main.value(QStringLiteral("timeInForce"), QStringLiteral("GTC")));
    if (timeInForce.isEmpty())
        timeInForce = QStringLiteral("GTC");
    const double reference = referencePriceOf(main, conditional && trigger > 0 ? trigger : price);
    // A main order with neither price nor trigger would go out as a market
    // order and fill at once: it is refused like a limit order without price.
    if (kind == OrderTypeKind::market || (limitLike && !(price > 0)))
        co_return failure(platform, "bybit-spot-open-order-price-missing",
                          "original_order_price_invalid_cannot_modify_order");
    if (conditional && !(trigger > 0))
        co_return failure(platform, "bybit-spot-open-order-trigger-missing",
                          "original_conditional_order_missing_trigger_price_cannot_modify_order");
    // Only the legs are left (the main order filled or went): a leg is no
    // entry to place again, so nothing is touched and the user refreshes.
    if (isTakeProfitLeg(main) || isStopLossLeg(main))
        co_return failure(platform, "bybit-spot-open-order-main-missing", "not_found_modifiable_tp_sl_order");

    QString groupId = nextGroupId();
    const QList<QVariantMap> grouped = groupedOrdersOf(main);
    std::optional<QVariantMap> takeProfitSource;
    std::optional<QVariantMap> stopLossSource;
    for (const QVariantMap &member : grouped) {
        if (!takeProfitSource && isTakeProfitLeg(member))
            takeProfitSource = member;
        if (!stopLossSource && isStopLossLeg(member))
            stopLossSource = member;
    }

    const auto quiet = [](QVariantMap cancelRow) {
        cancelRow.insert(QStringLiteral("suppressTradeLineCancelOverride"), true);
        cancelRow.insert(QStringLiteral("suppressSpotSnapshotRefresh"), true);
        return cancelRow;
    };
    QVariantMap cancelRow = quiet(main);
    cancelRow.insert(QStringLiteral("platform"), platform);
    cancelRow.insert(QStringLiteral("symbol"), upperSymbol);
    QVariantList cancelMembers;
    for (const QVariantMap &member : grouped)
        cancelMembers.append(quiet(member));
    cancelRow.insert(QStringLiteral("groupedOrders"), cancelMembers);
    const OrderResult cancelled = co_await connector.cancelSpotOrderByAccountKey(accountKey, cancelRow);
    if (!cancelled.success)
        co_return cancelled;

    const OrderAccount orderAccount = service.toOrderAccount(accountKey, account);
    // A definitive refusal of the moved main order puts the group back as it
    // stood, once; the trader is told both facts.
    std::optional<OrderResult> refusedMove;
    OrderResult placed;
    for (;;) {
        OrderRequest::Fields mainFields;
        mainFields.platform = platform;
        mainFields.symbol = upperSymbol;
        mainFields.marketType = OrderMarketType::spot;
        mainFields.side = side;
        mainFields.type = kind;
        mainFields.quantity = quantity;
        mainFields.quantityUnit = OrderQuantityUnit::base;
        if (conditional && reference > 0)
            mainFields.referencePrice = reference;
        if (limitLike) {
            mainFields.price = price;
            mainFields.timeInForce = timeInForce;
        }
        if (conditional) {
            mainFields.triggerPrice = trigger;
            const QString filter = orderFilter(main);
            if (!filter.isEmpty())
                mainFields.extra.insert(QStringLiteral("bybitSpotOrderFilter"), filter);
            const int stored = toInt(main.value(QStringLiteral("triggerDirection")));
            const std::optional<int> direction = stored == 1 || stored == 2 ? std::optional(stored)
                                                                            : triggerDirection(reference, trigger);
            if (direction)
                mainFields.extra.insert(QStringLiteral("bybitTriggerDirection"), *direction);
        }
        mainFields.clientOrderId = groupId + QStringLiteral("_main");
        placed = co_await connector.submitOrder(orderAccount, OrderRequest(mainFields));
        if (!placed.success && !refusedMove && TradeLineRestore::isDefinitiveRefusal(placed)
            && (heldPrice > 0 || heldTrigger > 0)) {
            refusedMove = placed;
            price = heldPrice;
            trigger = heldTrigger;
            takeProfit = heldTakeProfit;
            stopLoss = heldStopLoss;
            // Never the refused order's client ids.
            const QString again = nextGroupId();
            groupId = again == groupId ? again + QStringLiteral("r") : again;
            continue;
        }
        if (!placed.success) {
            connector.refreshSpotOrders(accountKey, account);
            co_return refusedMove
                ? TradeLineRestore::afterRefusedPlacement(*refusedMove, placed, conditional ? heldTrigger : heldPrice,
                                                          platform)
                : placed;
        }
        break;
    }

    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array takeProfitThenStopLoss{true, false};
    for (const bool takeProfitLeg : takeProfitThenStopLoss) {
        const double legPrice = takeProfitLeg ? takeProfit : stopLoss;
        if (!(legPrice > 0))
            continue;
        const QVariantMap source = (takeProfitLeg ? takeProfitSource : stopLossSource).value_or(QVariantMap{});
        OrderRequest::Fields fields = OrderRequest::marketTrigger(platform, upperSymbol, OrderMarketType::spot, legSide,
                                                                  quantity, legPrice, reference);
        fields.clientOrderId = groupId + (takeProfitLeg ? QStringLiteral("_tp") : QStringLiteral("_sl"));
        fields.extra.insert(QStringLiteral("bybitSpotOrderFilter"), orderFilter(source));
        const int stored = toInt(source.value(QStringLiteral("triggerDirection")));
        const std::optional<int> direction = stored == 1 || stored == 2 ? std::optional(stored)
                                                                        : triggerDirection(reference, legPrice);
        if (direction)
            fields.extra.insert(QStringLiteral("bybitTriggerDirection"), *direction);
        const OrderResult legPlaced = co_await connector.submitOrder(orderAccount, OrderRequest(fields));
        if (!legPlaced.success) {
            connector.refreshSpotOrders(accountKey, account);
            co_return legPlaced;
        }
    }

    const double shownPrice = conditional && trigger > 0 ? trigger : price;
    if (shownPrice > 0 && !refusedMove)
        service.cueBook().rememberRecentAmendedOpenOrderPrice(accountKey, main, shownPrice);
    if (prices.takeProfit && takeProfit > 0 && !refusedMove)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, true, main, takeProfit);
    if (prices.stopLoss && stopLoss > 0 && !refusedMove)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, false, main, stopLoss);

    // The new main order's row at once; the legs come with the refresh.
    const QVariantMap raw = placed.raw.value_or(QVariantMap{});
    const QVariantMap data = raw.value(QStringLiteral("data")).toMap();
    QVariantMap local = main;
    local.insert(QStringLiteral("accountKey"), accountKey);
    local.insert(QStringLiteral("platform"), QStringLiteral("Bybit"));
    // The new order's ids from the reply, else the client id it was placed
    // under; never the cancelled order's ids.
    const QString orderId = RowReaders::trimmed(RowReaders::isMissing(data.value(QStringLiteral("orderId")))
                                                    ? raw.value(QStringLiteral("orderId"))
                                                    : data.value(QStringLiteral("orderId")));
    if (orderId.isEmpty())
        local.remove(QStringLiteral("orderId"));
    else
        local.insert(QStringLiteral("orderId"), orderId);
    QString clientId;
    for (const QVariant &candidate :
         {data.value(QStringLiteral("orderLinkId")), raw.value(QStringLiteral("orderLinkId"))})
        if (clientId.isEmpty() && !RowReaders::isMissing(candidate))
            clientId = RowReaders::trimmed(candidate);
    if (clientId.isEmpty())
        clientId = groupId + QStringLiteral("_main");
    local.insert(QStringLiteral("clientOrderId"), clientId);
    local.remove(QStringLiteral("orderLinkId"));
    local.insert(QStringLiteral("groupKey"), groupId);
    local.insert(QStringLiteral("groupedOrders"), QVariantList{});
    local.insert(QStringLiteral("groupedOrderCount"), 1 + (takeProfit > 0 ? 1 : 0) + (stopLoss > 0 ? 1 : 0));
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px"})
        local.insert(QLatin1String(key), limitLike ? price : 0.0);
    local.insert(QStringLiteral("qty"), quantity);
    local.insert(QStringLiteral("baseQty"), quantity);
    if (limitLike && price > 0)
        local.insert(QStringLiteral("quoteQty"), price * quantity);
    if (trigger > 0) {
        local.insert(QStringLiteral("triggerPrice"), trigger);
        local.insert(QStringLiteral("stopPrice"), trigger);
    }
    local.insert(QStringLiteral("takeProfitPrice"), takeProfit > 0 ? takeProfit : 0.0);
    local.insert(QStringLiteral("tp"), takeProfit > 0 ? takeProfit : 0.0);
    local.insert(QStringLiteral("stopLossPrice"), stopLoss > 0 ? stopLoss : 0.0);
    local.insert(QStringLiteral("sl"), stopLoss > 0 ? stopLoss : 0.0);
    local.insert(QStringLiteral("status"), conditional ? QStringLiteral("UNTRIGGERED") : QStringLiteral("NEW"));
    local.insert(QStringLiteral("statusLabel"),
                 i18n(conditional ? QStringLiteral("waiting_trigger_label") : QStringLiteral("new_status_label")));
    local.insert(QStringLiteral("isPlan"), conditional);
    local.insert(QStringLiteral("isAlgo"), conditional);
    if (conditional)
        local.insert(QStringLiteral("orderFilter"), orderFilter(main));
    const qint64 now = Clock::current().nowMs();
    local.insert(QStringLiteral("time"), now);
    local.insert(QStringLiteral("updateTime"), now);
    local.insert(QStringLiteral("__localOptimisticAmend"), true);
    service.recentMarks().clearRecentSuppressedOpenOrder(accountKey, local);
    service.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, local);
    connector.refreshSpotOrders(accountKey, account);

    if (refusedMove)
        co_return TradeLineRestore::afterRefusedPlacement(*refusedMove, placed, shownPrice, platform);
    QVariantMap resultRaw = raw;
    if (shownPrice > 0)
        resultRaw.insert(QStringLiteral("__localNewPrice"), shownPrice);
    co_return OrderResult::ok(platform, resultRaw, placed.requestId);
}

// ---- Entries ----

QCoro::Task<OrderResult> BybitSpotGroupModify::updateTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                          double takeProfit, double stopLoss)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (!account)
        co_return OrderResult::fail(i18n(QStringLiteral("account_not_found")), QString(),
                                    QStringLiteral("account-not-found"));
    const QVariantMap main = resolveMainOrder(service, accountKey, row, symbol);
    Prices prices;
    prices.takeProfit = takeProfit;
    prices.stopLoss = stopLoss;
    if (std::optional<OrderResult> amended = co_await tryAmendInline(*account, accountKey, main, prices))
        co_return *amended;
    co_return co_await replaceGroup(*account, accountKey, main, symbol, prices);
}

QCoro::Task<OrderResult> BybitSpotGroupModify::modifyTpSl(QVariantMap account, QString accountKey, bool takeProfit,
                                                          QVariantMap row, QString symbol, double price)
{
    const QVariantMap main = resolveMainOrder(OrderService::to(), accountKey, row, symbol);
    const double currentTakeProfit = OrderRowPrices::inlineTakeProfitPrice(main);
    const double currentStopLoss = OrderRowPrices::inlineStopLossPrice(main);
    Prices prices;
    prices.takeProfit = takeProfit ? price : currentTakeProfit;
    prices.stopLoss = takeProfit ? currentStopLoss : price;
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bybit-spot-open-order][start] accountKey=%1 symbol=%2 "
                              "isTakeProfit=%3 orderId=%4 clientOrderId=%5 price=%6 qty=%7 tp=%8->%9 sl=%10->%11")
                   .arg(accountKey, symbol, boolText(takeProfit),
                        RowReaders::trimmed(main.value(QStringLiteral("orderId"))), groupedClientOrderId(main))
                   .arg(OrderRowPrices::openOrderPriceForModify(main))
                   .arg(remainingQuantity(main))
                   .arg(currentTakeProfit)
                   .arg(*prices.takeProfit)
                   .arg(currentStopLoss)
                   .arg(*prices.stopLoss));
    std::optional<OrderResult> result = co_await tryAmendInline(account, accountKey, main, prices);
    if (!result)
        result = co_await replaceGroup(account, accountKey, main, symbol, prices);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bybit-spot-open-order][submit] ") + resultLine(*result));
    co_return *result;
}

QCoro::Task<OrderResult> BybitSpotGroupModify::modifyPrice(QString accountKey, QVariantMap row, QString symbol,
                                                           double newPrice)
{
    OrderService &service = OrderService::to();
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (!account)
        co_return OrderResult::fail(i18n(QStringLiteral("account_not_found")), QString(),
                                    QStringLiteral("account-not-found"));
    const QVariantMap main = resolveMainOrder(service, accountKey, row, symbol);
    const OrderTypeKind kind = spotTypeKind(main);
    const bool conditional = isConditional(kind);
    const double current = conditional ? OrderRowPrices::spotExplicitTriggerPriceForModify(main)
                                       : OrderRowPrices::openOrderPriceForModify(main);
    debugPrint(QStringLiteral("[TradeLine][modify][bybit-spot-open-order][start] accountKey=%1 symbol=%2 orderId=%3 "
                              "clientOrderId=%4 currentPrice=%5 targetPrice=%6 type=%7 tp=%8 sl=%9")
                   .arg(accountKey, symbol, RowReaders::trimmed(main.value(QStringLiteral("orderId"))),
                        groupedClientOrderId(main))
                   .arg(current)
                   .arg(newPrice)
                   .arg(enumName(kind))
                   .arg(OrderRowPrices::inlineTakeProfitPrice(main))
                   .arg(OrderRowPrices::inlineStopLossPrice(main)));
    Prices amend;
    (conditional ? amend.triggerPrice : amend.orderPrice) = newPrice;
    std::optional<OrderResult> result = co_await tryAmendInline(*account, accountKey, main, amend);
    if (!result) {
        Prices replacement;
        replacement.orderPrice = newPrice;
        result = co_await replaceGroup(*account, accountKey, main, symbol, replacement);
    }
    debugPrint(QStringLiteral("[TradeLine][modify][bybit-spot-open-order][submit] ") + resultLine(*result));
    co_return *result;
}
