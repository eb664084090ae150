#include "exchanges/bitget/modify/bitget_trade_line_modify_spot.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_connector.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify_support.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <cmath>

using namespace BitgetModifySupport;

namespace {

const QStringList kPriceKeys{QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("orderPx"),
                             QStringLiteral("ordPx"), QStringLiteral("px")};

double pow10(int scale)
{
    double factor = 1.0;
    for (int i = 0; i < scale; ++i)
        factor *= 10.0;
    return factor;
}

// x, or the whole number it differs from only by binary noise (100.01 / 0.01
// gives 10000.999999999998), so values on the grid stay on it.
double snapped(double x)
{
    const double nearest = std::round(x);
    return std::abs(x - nearest) <= 1e-9 * std::max(1.0, std::abs(x)) ? nearest : x;
}

std::optional<int> wholeNumber(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    bool ok = false;
    const int number = RowReaders::trimmed(value).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<int> catalogScaleOf(const QVariantMap &item)
{
    if (const auto scale = wholeNumber(item.value(QStringLiteral("price_place"))))
        return scale;
    if (const auto scale = wholeNumber(item.value(QStringLiteral("pricePlace"))))
        return scale;
    if (!RowReaders::isMissing(item.value(QStringLiteral("price_place")))
        || !RowReaders::isMissing(item.value(QStringLiteral("pricePlace"))))
        return std::nullopt;
    const QVariantMap extra = ConfigService::parseSymbolExtra(item.value(QStringLiteral("extra")));
    for (const char *key : {"pricePlace", "price_place", "pricePrecision", "priceScale"})
        if (const auto scale = wholeNumber(extra.value(QLatin1String(key))))
            return scale;
    return std::nullopt;
}

QString text(const QVariantMap &row, const char *key)
{
    return RowReaders::trimmed(row.value(QLatin1String(key)));
}

QString hintText(std::optional<int> hint)
{
    return hint ? QString::number(*hint) : QStringLiteral("null");
}

// What the cancel-replace reply says of the new order.
struct Replaced {
    QString orderId;
    QString clientOrderId;
    double price = 0;
    double size = 0;
};

Replaced readReply(const OrderResult &result, const QString &oldClientOrderId, double priceSent, double sizeSent)
{
    const QVariantMap raw = replyOf(result);
    const QVariantMap data = replyDataOf(result);
    const auto first = [](std::initializer_list<std::pair<const QVariantMap *, const char *>> sources,
                          const QString &fallback) {
        for (const auto &[map, key] : sources)
            if (!RowReaders::isMissing(map->value(QLatin1String(key))))
                return RowReaders::trimmed(map->value(QLatin1String(key)));
        return fallback.trimmed();
    };
    Replaced replaced;
    replaced.orderId = first({{&data, "orderId"}, {&raw, "orderId"}}, QString());
    replaced.clientOrderId = first({{&data, "clientOid"}, {&raw, "clientOid"}, {&raw, "__localNewClientOid"}},
                                   oldClientOrderId);
    const double price = RowReaders::toDouble(raw.value(QStringLiteral("__localNewPrice")));
    const double size = RowReaders::toDouble(raw.value(QStringLiteral("__localNewSize")));
    replaced.price = price > 0 ? price : priceSent;
    replaced.size = size > 0 ? size : sizeSent;
    return replaced;
}

QVariantMap replacementRow(const QString &accountKey, const QString &symbolKey, const QVariantMap &row,
                           const Replaced &replaced, double takeProfit, double stopLoss)
{
    QVariantMap next = row;
    next.insert(QStringLiteral("accountKey"), accountKey);
    next.insert(QStringLiteral("platform"), platform());
    next.insert(QStringLiteral("symbol"), symbolKey);
    next.insert(QStringLiteral("orderId"), replaced.orderId);
    next.insert(QStringLiteral("clientOrderId"), replaced.clientOrderId);
    for (const QString &key : kPriceKeys)
        next.insert(key, replaced.price);
    next.insert(QStringLiteral("qty"), replaced.size);
    if (replaced.price > 0 && replaced.size > 0)
        next.insert(QStringLiteral("quoteQty"), replaced.price * replaced.size);
    for (const char *key : {"executeTakeProfitPrice", "executeStopLossPrice"})
        next.insert(QLatin1String(key), RowReaders::toDouble(row.value(QLatin1String(key))));
    next.insert(QStringLiteral("time"), nowMs());
    next.insert(QStringLiteral("updateTime"), nowMs());
    next.insert(QStringLiteral("__localOptimisticAmend"), true);
    OrderRowPrices::applyTakeProfitPriceToOpenOrderRow(next, takeProfit);
    OrderRowPrices::applyStopLossPriceToOpenOrderRow(next, stopLoss);
    return next;
}

// The index of the replaced order's row in the spot list, found by its old ids; -1 when gone.
qsizetype indexOfOldRow(OrderService &service, const QString &accountKey, const QVariantMap &row)
{
    const QString orderId = text(row, "orderId");
    const QString clientOrderId = text(row, "clientOrderId");
    const QList<QVariantMap> rows = service.spotOpenOrders.value();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (text(rows[i], "accountKey") != accountKey)
            continue;
        if ((!orderId.isEmpty() && text(rows[i], "orderId") == orderId)
            || (!clientOrderId.isEmpty() && text(rows[i], "clientOrderId") == clientOrderId))
            return i;
    }
    return -1;
}

// The old row's place in the list goes to the replacement, else the replacement is upserted.
void writeReplacement(OrderService &service, const QString &accountKey, qsizetype index, const QVariantMap &replacement)
{
    if (index >= 0 && index < service.spotOpenOrders.value().size())
        service.spotOpenOrders.mutate([&](QList<QVariantMap> &rows) { rows[index] = replacement; });
    else
        service.upsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, replacement);
}

struct SpotStart {
    std::optional<QVariantMap> account;
    std::optional<OrderResult> refusal;
};

SpotStart checkSpotAdapter(OrderService &service, const QString &accountKey)
{
    SpotStart start{service.findAccount(accountKey), std::nullopt};
    if (!start.account)
        start.refusal = accountNotFound();
    else if (!BitgetModifyConnector::registered().hasSpotAdapter())
        start.refusal = fail(QStringLiteral("bitget-spot-adapter-missing"),
                             QStringLiteral("platform_spot_adapter_unavailable"), platform());
    return start;
}

BitgetModifyConnector::Replacement replacementRequest(const QVariantMap &row, const QString &symbolKey, double price,
                                                      double size, std::optional<int> hint, double takeProfit,
                                                      double stopLoss)
{
    BitgetModifyConnector::Replacement request;
    request.symbol = symbolKey;
    request.orderId = text(row, "orderId");
    request.clientOrderId = text(row, "clientOrderId");
    request.price = price;
    request.size = size;
    request.priceScaleHint = hint;
    request.takeProfitTrigger = positive(takeProfit);
    request.stopLossTrigger = positive(stopLoss);
    request.takeProfitExecute = positive(RowReaders::toDouble(row.value(QStringLiteral("executeTakeProfitPrice"))));
    request.stopLossExecute = positive(RowReaders::toDouble(row.value(QStringLiteral("executeStopLossPrice"))));
    return request;
}

OrderResult directionRefusal(bool takeProfit, bool buy, double orderPrice)
{
    const char *key = takeProfit ? (buy ? "platform_spot_take_profit_price_must_be_above_order_price"
                                        : "platform_spot_take_profit_price_must_be_below_order_price")
                                 : (buy ? "platform_spot_stop_loss_price_must_be_below_order_price"
                                        : "platform_spot_stop_loss_price_must_be_above_order_price");
    const QString message = i18n(QLatin1String(key),
                                 {{QStringLiteral("platform"), platform()},
                                  {QStringLiteral("price"), GeneralUtils::formatDecimalText(orderPrice)}});
    return OrderResult::fail(message, platform(),
                             takeProfit ? QStringLiteral("bitget-spot-open-order-tp-direction-invalid")
                                        : QStringLiteral("bitget-spot-open-order-sl-direction-invalid"));
}

} // namespace

// ---- Price grid ----

int BitgetSpotTradeLineModify::decimalCount(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return -1;
    QString digits = RowReaders::trimmed(value);
    if (digits.isEmpty() || !(RowReaders::toDouble(digits) > 0))
        return -1;
    if (!digits.contains(QLatin1Char('.')))
        return 0;
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    if (digits.endsWith(QLatin1Char('.')))
        digits.chop(1);
    const qsizetype dot = digits.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? 0 : static_cast<int>(digits.size() - dot - 1);
}

std::optional<int> BitgetSpotTradeLineModify::priceScaleHint(int rowDecimals, std::optional<int> catalogScale,
                                                             int chartPrecision)
{
    int chartFallback = -1;
    if ((!catalogScale || *catalogScale < 0) && rowDecimals <= 1 && chartPrecision > rowDecimals)
        chartFallback = chartPrecision;
    const int hint = std::max({rowDecimals, catalogScale.value_or(-1), chartFallback});
    return hint > 0 ? std::optional<int>(hint) : std::nullopt;
}

std::optional<int> BitgetSpotTradeLineModify::priceScaleHintFromOrder(const QVariantMap &row)
{
    int rowDecimals = -1;
    for (const char *key : {"price", "orderPrice", "orderPx", "ordPx", "px", "takeProfitPrice", "stopLossPrice", "tp",
                            "sl", "triggerPrice", "stopPrice"})
        rowDecimals = std::max(rowDecimals, decimalCount(row.value(QLatin1String(key))));
    ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    std::optional<int> catalogScale;
    const QString symbolKey = RowReaders::upper(
        RowReaders::firstPresent(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")}));
    if (config && !symbolKey.isEmpty())
        if (const std::optional<QVariantMap> item = config->findSymbolCatalogItem(false, platform(), symbolKey))
            catalogScale = catalogScaleOf(*item);
    const int chartPrecision = config ? config->chartSettings().pricePrecision : -1;
    return priceScaleHint(rowDecimals, catalogScale, chartPrecision);
}

double BitgetSpotTradeLineModify::truncateDecimals(int scale, double value)
{
    if (scale < 0)
        return value;
    const double factor = pow10(scale);
    return std::trunc(snapped(value * factor)) / factor;
}

double BitgetSpotTradeLineModify::roundDecimals(int scale, double value)
{
    if (scale < 0)
        return value;
    const double factor = pow10(scale);
    return std::round(snapped(value * factor)) / factor;
}

double BitgetSpotTradeLineModify::alignPrice(std::optional<int> hint, double current, double target)
{
    if (!(target > 0) || !hint || *hint < 0)
        return target;
    const int scale = *hint;
    const double tick = 1.0 / pow10(scale);
    const double epsilon = tick / 1000.0;
    const double base = current > 0 ? roundDecimals(scale, current) : 0.0;
    if (base > 0 && std::abs(target - current) <= epsilon)
        return base;
    const bool upward = current > 0 && target > current + epsilon;
    const double steps = snapped(target / tick);
    double candidate = truncateDecimals(scale, (upward ? std::ceil(steps) : std::floor(steps)) * tick);
    if (base > 0) {
        if (upward && candidate <= base + epsilon)
            candidate = truncateDecimals(scale, base + tick);
        else if (!upward && candidate >= base - epsilon && base - tick > 0)
            candidate = truncateDecimals(scale, base - tick);
    }
    return candidate > 0 ? candidate : target;
}

// ---- Row readers ----

double BitgetSpotTradeLineModify::remainingQuantity(const QVariantMap &row)
{
    const double quantity = RowReaders::toDouble(row.value(QStringLiteral("qty")));
    if (!(quantity > 0))
        return 0;
    const QVariant executed = row.value(QStringLiteral("executedQty"));
    const double filled = RowReaders::toDouble(RowReaders::isMissing(executed) ? row.value(QStringLiteral("filledQty"))
                                                                               : executed);
    // A fully filled order leaves nothing to place again.
    const double remaining = quantity - std::max(filled, 0.0);
    return remaining > 1e-8 ? remaining : 0;
}

OrderTypeKind BitgetSpotTradeLineModify::typeKind(const QVariantMap &row)
{
    const bool priced = OrderRowPrices::openOrderPriceForModify(row) > 0;
    if (OrderRowPrices::spotExplicitTriggerPriceForModify(row) > 0)
        return priced ? OrderTypeKind::limitStopLoss : OrderTypeKind::marketStopLoss;
    return priced ? OrderTypeKind::limit : OrderTypeKind::market;
}

bool BitgetSpotTradeLineModify::isPlanOrder(const QVariantMap &row)
{
    return OrderRowPrices::spotExplicitTriggerPriceForModify(row) > 0 || RowReaders::flag(row, QStringLiteral("isPlan"))
           || RowReaders::flag(row, QStringLiteral("isAlgo"));
}

// ---- Cancel-replace ----

QCoro::Task<OrderResult> BitgetSpotTradeLineModify::updateOpenOrderTpSl(QString accountKey, QVariantMap row,
                                                                        QString symbol, double stopLoss,
                                                                        double takeProfit)
{
    OrderService &service = OrderService::to();
    const SpotStart start = checkSpotAdapter(service, accountKey);
    if (start.refusal)
        co_return *start.refusal;
    if (isPlanOrder(row))
        co_return fail(QStringLiteral("bitget-spot-plan-modify-unsupported"),
                       QStringLiteral("platform_spot_plan_order_tpsl_direct_modify_unsupported"), platform());
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(row);
    const double size = remainingQuantity(row);
    if (!(orderPrice > 0) || !(size > 0))
        co_return fail(QStringLiteral("bitget-spot-open-order-invalid"),
                       QStringLiteral("platform_spot_order_price_or_qty_invalid_cannot_modify_tpsl"), platform());

    const QString symbolKey = symbol.trimmed().toUpper();
    const bool buy = RowReaders::upper(row.value(QStringLiteral("side"))) == QLatin1String("BUY");
    const std::optional<int> hint = priceScaleHintFromOrder(row);
    const double currentTakeProfit = OrderRowPrices::inlineTakeProfitPrice(row);
    const double currentStopLoss = OrderRowPrices::inlineStopLossPrice(row);
    // Each level is aligned against its own current price, not the order price.
    const double newTakeProfit = takeProfit > 0 ? alignPrice(hint, currentTakeProfit, takeProfit) : 0;
    const double newStopLoss = stopLoss > 0 ? alignPrice(hint, currentStopLoss, stopLoss) : 0;
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-spot-open-order-main][start] accountKey=%1 symbol=%2 "
                              "orderId=%3 clientOrderId=%4 price=%5 qty=%6 tp=%7->%8->%9 sl=%10->%11->%12 "
                              "priceScaleHint=%13")
                   .arg(accountKey, symbolKey, text(row, "orderId"), text(row, "clientOrderId"))
                   .arg(orderPrice)
                   .arg(size)
                   .arg(currentTakeProfit)
                   .arg(takeProfit)
                   .arg(newTakeProfit)
                   .arg(currentStopLoss)
                   .arg(stopLoss)
                   .arg(newStopLoss)
                   .arg(hintText(hint)));
    const bool takeProfitChanged = std::abs(newTakeProfit - currentTakeProfit) > 1e-8;
    const bool stopLossChanged = std::abs(newStopLoss - currentStopLoss) > 1e-8;
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-spot-open-order-main][changed] accountKey=%1 orderId=%2 "
                              "tpChanged=%3 slChanged=%4")
                   .arg(accountKey, text(row, "orderId"), boolText(takeProfitChanged), boolText(stopLossChanged)));
    if (!takeProfitChanged && !stopLossChanged)
        co_return OrderResult::ok(platform(), QVariantMap{{QStringLiteral("success"), true}},
                                  QStringLiteral("bitget-spot-open-order-tpsl-noop"));
    // Equal to the order price is on the wrong side.
    if (takeProfitChanged && newTakeProfit > 0 && (buy ? newTakeProfit <= orderPrice : newTakeProfit >= orderPrice))
        co_return directionRefusal(true, buy, orderPrice);
    if (stopLossChanged && newStopLoss > 0 && (buy ? newStopLoss >= orderPrice : newStopLoss <= orderPrice))
        co_return directionRefusal(false, buy, orderPrice);

    const double keptTakeProfit = takeProfitChanged ? newTakeProfit : currentTakeProfit;
    const double keptStopLoss = stopLossChanged ? newStopLoss : currentStopLoss;
    auto replacing = BitgetModifyConnector::registered().cancelReplaceSpotOpenOrderPresetTpSl(
        service.toOrderAccount(accountKey, *start.account),
        replacementRequest(row, symbolKey, orderPrice, size, hint, keptTakeProfit, keptStopLoss));
    const OrderResult result = co_await std::move(replacing);
    if (!result.success)
        co_return result;

    if (takeProfitChanged && newTakeProfit > 0)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, true, row, newTakeProfit);
    if (stopLossChanged && newStopLoss > 0)
        service.cueBook().rememberPendingOrderTpSlCue(accountKey, false, row, newStopLoss);
    const Replaced replaced = readReply(result, text(row, "clientOrderId"), orderPrice, size);
    const qsizetype index = indexOfOldRow(service, accountKey, row);
    const QVariantMap replacement = replacementRow(accountKey, symbolKey, row, replaced, keptTakeProfit, keptStopLoss);
    // The old order's keys are marked cancelled before the new row's are cleared, both before the write.
    service.stampOpenOrdersChangedLocally(accountKey);
    service.recentMarks().rememberRecentLocalOpenOrderCancel(accountKey, row);
    service.recentMarks().clearRecentSuppressedOpenOrder(accountKey, replacement);
    writeReplacement(service, accountKey, index, replacement);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-spot-open-order-main][local-update] accountKey=%1 "
                              "orderId=%2 clientOrderId=%3 tp=%4 sl=%5")
                   .arg(accountKey, replaced.orderId, replaced.clientOrderId)
                   .arg(keptTakeProfit)
                   .arg(keptStopLoss));
    co_return result;
}

QCoro::Task<OrderResult> BitgetSpotTradeLineModify::modifyLimitOrderPrice(QString accountKey, QVariantMap row,
                                                                          QString symbol, double newPrice,
                                                                          double quantity)
{
    OrderService &service = OrderService::to();
    const SpotStart start = checkSpotAdapter(service, accountKey);
    if (start.refusal)
        co_return *start.refusal;
    if (isPlanOrder(row))
        co_return fail(QStringLiteral("bitget-spot-plan-limit-modify-unsupported"),
                       QStringLiteral("platform_spot_plan_order_price_direct_modify_unsupported"), platform());

    const QString symbolKey = symbol.trimmed().toUpper();
    const std::optional<int> hint = priceScaleHintFromOrder(row);
    const double currentPrice = RowReaders::toDouble(RowReaders::firstPresent(row, kPriceKeys));
    const double alignedPrice = alignPrice(hint, currentPrice, newPrice);
    const double takeProfit = OrderRowPrices::inlineTakeProfitPrice(row);
    const double stopLoss = OrderRowPrices::inlineStopLossPrice(row);
    // A partly filled order is placed again with what is left of it; the
    // drag's quantity stands in only when the row tells none.
    const bool rowTellsQuantity = RowReaders::toDouble(row.value(QStringLiteral("qty"))) > 0;
    const double size = rowTellsQuantity ? remainingQuantity(row) : quantity;
    debugPrint(QStringLiteral("[TradeLine][modify][bitget-spot-fast-modify][start] accountKey=%1 symbol=%2 orderId=%3 "
                              "clientOrderId=%4 currentPrice=%5 targetPrice=%6 alignedPrice=%7 qty=%8 tp=%9 sl=%10 "
                              "priceScaleHint=%11")
                   .arg(accountKey, symbolKey, text(row, "orderId"), text(row, "clientOrderId"))
                   .arg(currentPrice)
                   .arg(newPrice)
                   .arg(alignedPrice)
                   .arg(size)
                   .arg(takeProfit)
                   .arg(stopLoss)
                   .arg(hintText(hint)));
    if (currentPrice > 0) {
        const double least = hint ? 1.0 / pow10(*hint + 2) : 1e-8;
        if (std::abs(alignedPrice - currentPrice) < least)
            co_return fail(QStringLiteral("bitget-spot-price-unchanged-after-quantize"),
                           QStringLiteral("minimum_price_tick_not_reached_continue_dragging"), platform());
    }
    if (!(size > 0))
        co_return fail(QStringLiteral("bitget-spot-qty-invalid"),
                       QStringLiteral("order_quantity_invalid_cannot_modify_order"), platform());

    auto replacing = BitgetModifyConnector::registered().cancelReplaceSpotOpenOrderPresetTpSl(
        service.toOrderAccount(accountKey, *start.account),
        replacementRequest(row, symbolKey, alignedPrice, size, hint, takeProfit, stopLoss));
    const OrderResult result = co_await std::move(replacing);
    if (!result.success)
        co_return result;

    const Replaced replaced = readReply(result, text(row, "clientOrderId"), alignedPrice, size);
    service.cueBook().rememberRecentAmendedOpenOrderPrice(accountKey, row, replaced.price);
    service.recentMarks().rememberRecentLocalOpenOrderCancel(accountKey, row);
    const qsizetype index = indexOfOldRow(service, accountKey, row);
    const QVariantMap replacement = replacementRow(accountKey, symbolKey, row, replaced, takeProfit, stopLoss);
    service.stampOpenOrdersChangedLocally(accountKey);
    service.recentMarks().clearRecentSuppressedOpenOrder(accountKey, replacement);
    writeReplacement(service, accountKey, index, replacement);
    debugPrint(QStringLiteral("[TradeLine][modify][bitget-spot-fast-modify][local-update] accountKey=%1 orderId=%2 "
                              "clientOrderId=%3 price=%4 tp=%5 sl=%6")
                   .arg(accountKey, replaced.orderId, replaced.clientOrderId)
                   .arg(replaced.price)
                   .arg(takeProfit)
                   .arg(stopLoss));
    co_return result;
}

QCoro::Task<OrderResult> BitgetSpotTradeLineModify::modifyOpenOrderTpSl(TradeLineTpSlChange change)
{
    const QVariantMap &row = change.row;
    const QString symbolKey = change.symbol.trimmed().toUpper();
    if (symbolKey.isEmpty())
        co_return fail(QStringLiteral("bitget-spot-symbol-empty"), QStringLiteral("missing_trading_pair"),
                       change.platform);
    const double quantity = remainingQuantity(row);
    if (!(quantity > 0))
        co_return fail(QStringLiteral("bitget-spot-qty-invalid"),
                       QStringLiteral("invalid_remaining_qty_cannot_modify_tpsl"), change.platform);
    const QString side = RowReaders::upper(row.value(QStringLiteral("side")));
    if (side != QLatin1String("BUY") && side != QLatin1String("SELL"))
        co_return fail(QStringLiteral("bitget-spot-side-invalid"),
                       QStringLiteral("missing_account_symbol_or_side_cannot_modify_tpsl"), change.platform);

    const double currentTakeProfit = OrderRowPrices::inlineTakeProfitPrice(row);
    const double currentStopLoss = OrderRowPrices::inlineStopLossPrice(row);
    const double takeProfit = change.takeProfit ? change.newPrice : currentTakeProfit;
    const double stopLoss = change.takeProfit ? currentStopLoss : change.newPrice;
    if (std::abs(takeProfit - currentTakeProfit) <= 1e-8 && std::abs(stopLoss - currentStopLoss) <= 1e-8)
        co_return OrderResult::ok(change.platform, QVariantMap{{QStringLiteral("success"), true}},
                                  QStringLiteral("bitget-spot-open-order-tpsl-noop"));

    const double triggerPrice = OrderRowPrices::spotExplicitTriggerPriceForModify(row);
    const double orderPrice = OrderRowPrices::openOrderPriceForModify(row);
    const QVariant timeInForceValue = row.value(QStringLiteral("timeInForce"));
    const QString timeInForce = RowReaders::isMissing(timeInForceValue) ? QStringLiteral("GTC")
                                                                        : RowReaders::trimmed(timeInForceValue);
    const OrderTypeKind kind = typeKind(row);
    // Only a trigger price of the order's own makes it a plan order: a limit
    // order with a lone preset TP or SL is not one.
    if (RowReaders::upper(row.value(QStringLiteral("platform"))) == QLatin1String("BITGET")
        && !BitgetTradeLineModify::isProtectiveTpSlOrder(row) && isPlanOrder(row))
        co_return fail(QStringLiteral("bitget-spot-trigger-main-tpsl-unsupported"),
                       QStringLiteral("current_platform_spot_open_order_tpsl_modify_unsupported"), change.platform);

    if (kind == OrderTypeKind::limit && !isPlanOrder(row)) {
        auto updating = updateOpenOrderTpSl(change.accountKey, row, symbolKey, stopLoss, takeProfit);
        const OrderResult updated = co_await std::move(updating);
        debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-spot-open-order][fast-modify] %1")
                       .arg(resultFields(updated)));
        co_return updated;
    }

    OrderRequest::Fields fields;
    fields.platform = change.platform;
    fields.symbol = symbolKey;
    fields.marketType = OrderMarketType::spot;
    fields.side = side == QLatin1String("BUY") ? OrderSide::buy : OrderSide::sell;
    fields.type = kind;
    fields.quantity = quantity;
    fields.price = positive(orderPrice);
    fields.triggerPrice = positive(triggerPrice);
    if (!timeInForce.isEmpty())
        fields.timeInForce = timeInForce;
    fields.clientOrderId = QStringLiteral("lm_spot_tpsl_drag_%1_%2")
                               .arg(nowMs())
                               .arg(change.takeProfit ? QStringLiteral("tp") : QStringLiteral("sl"));
    if (takeProfit > 0)
        fields.extra.insert(QStringLiteral("tp_trigger_price"), takeProfit);
    if (stopLoss > 0)
        fields.extra.insert(QStringLiteral("sl_trigger_price"), stopLoss);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-spot-open-order][start] accountKey=%1 symbol=%2 "
                              "isTakeProfit=%3 newPrice=%4 type=%5 price=%6 triggerPrice=%7 qty=%8 tp=%9->%10 "
                              "sl=%11->%12")
                   .arg(change.accountKey, symbolKey, boolText(change.takeProfit))
                   .arg(change.newPrice)
                   .arg(enumName(kind))
                   .arg(orderPrice)
                   .arg(triggerPrice)
                   .arg(quantity)
                   .arg(currentTakeProfit)
                   .arg(takeProfit)
                   .arg(currentStopLoss)
                   .arg(stopLoss));

    OrderService &service = OrderService::to();
    QVariantMap cancelCopy = row;
    cancelCopy.insert(QStringLiteral("suppressTradeLineCancelOverride"), true);
    auto cancelling = service.cancelSpotOrderByAccountKey(change.accountKey, cancelCopy);
    const OrderResult cancelled = co_await std::move(cancelling);
    if (!cancelled.success) {
        const QString message = cancelled.message.value_or(QString()).isEmpty()
                                    ? i18n(QStringLiteral("cancel_original_spot_order_failed"))
                                    : *cancelled.message;
        co_return OrderResult::fail(message, change.platform, cancelled.code(), cancelled.raw);
    }
    const OrderAccount account = service.toOrderAccount(change.accountKey, change.account);
    auto placing = service.submitOrder(account, OrderRequest(fields));
    const OrderResult placed = co_await std::move(placing);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][bitget-spot-open-order][submit] %1").arg(resultFields(placed)));
    if (placed.success || !TradeLineRestore::isDefinitiveRefusal(placed))
        co_return placed;
    // The order was cancelled for certain and its replacement refused: it
    // goes back with the legs it had, under a client id of its own.
    OrderRequest::Fields original = fields;
    original.clientOrderId = QStringLiteral("lm_spot_tpsl_restore_%1").arg(nowMs());
    original.extra.remove(QStringLiteral("tp_trigger_price"));
    original.extra.remove(QStringLiteral("sl_trigger_price"));
    if (currentTakeProfit > 0)
        original.extra.insert(QStringLiteral("tp_trigger_price"), currentTakeProfit);
    if (currentStopLoss > 0)
        original.extra.insert(QStringLiteral("sl_trigger_price"), currentStopLoss);
    co_return co_await TradeLineRestore::placeOriginalAgain(service, change.accountKey, false, row, placed,
                                                            OrderRequest(original),
                                                            triggerPrice > 0 ? triggerPrice : orderPrice,
                                                            [&service, account](QString, OrderRequest request) {
                                                                return service.submitOrder(account, std::move(request));
                                                            });
}
