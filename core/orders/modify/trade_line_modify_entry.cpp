#include "core/orders/modify/trade_line_modify_entry.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_limit_modify.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/modify/trade_line_modify_paths.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/modify/trade_line_resubmit.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "framework/debug_printer.h"

namespace {

QString rowText(const QVariantMap &row, const QString &key)
{
    return RowReaders::text(row.value(key));
}

// The checks every drag starts with: a known account, then a new price above 0.
std::optional<OrderResult> accountOrPriceFailure(const std::optional<QVariantMap> &account, const QVariantMap &row,
                                                 double newPrice, const QString &invalidPriceKey)
{
    if (!account)
        return OrderResult::fail(i18n(QStringLiteral("account_not_found")), rowText(row, QStringLiteral("platform")),
                                 QStringLiteral("account-not-found"));
    if (!(newPrice > 0))
        return OrderResult::fail(i18n(invalidPriceKey), rowText(*account, QStringLiteral("platform")),
                                 QStringLiteral("price-invalid"));
    return std::nullopt;
}

// Reduce-only and close-position flags, or (in hedge mode) a side against its
// position side: SELL on the long side or BUY on the short side closes.
bool isReducing(const QVariantMap &row)
{
    if (RowReaders::flag(row, QStringLiteral("reduceOnly")) || RowReaders::flag(row, QStringLiteral("closePosition")))
        return true;
    const QString positionSide = RowReaders::upper(row.value(QStringLiteral("positionSide")));
    const QString side = RowReaders::upper(row.value(QStringLiteral("side")));
    return (positionSide == QLatin1String("LONG") && side == QLatin1String("SELL"))
           || (positionSide == QLatin1String("SHORT") && side == QLatin1String("BUY"));
}

// The current price of a row's symbol: the row's own mark or current price,
// else the mark of the account's position in the symbol (many order rows,
// algo orders among them, carry none), else the last candle close the
// service saw under the exchange's or the plain pair's name.
double marketReference(const OrderService &service, const QString &accountKey, const QVariantMap &row,
                       const QString &symbol)
{
    const QStringList priceKeys{QStringLiteral("markPrice"), QStringLiteral("currentPrice")};
    const double own = RowReaders::firstPositive(row, priceKeys);
    if (own > 0)
        return own;
    const QString pair = GeneralUtils::normalizeSymbolPair(symbol);
    for (const QVariantMap &position : service.futuresPositions.value()) {
        if (rowText(position, QStringLiteral("accountKey")) != accountKey
            || GeneralUtils::normalizeSymbolPair(rowText(position, QStringLiteral("symbol"))) != pair)
            continue;
        if (const double mark = RowReaders::firstPositive(position, priceKeys); mark > 0)
            return mark;
    }
    if (const std::optional<double> close = service.wsLastKlineClose(symbol))
        return *close;
    return service.wsLastKlineClose(pair).value_or(0.0);
}

// A take-profit or stop-loss dragged to where it would fire at once: refused
// before any request, so no exchange path cancels an order it cannot replace.
// A position's legs count from the current price, an entry order's from its
// own price; a side that cannot be told is not judged.
std::optional<OrderResult> tpSlAtOnceRefusal(const OrderService &service, const QString &accountKey,
                                             TradeLineTarget target, const QVariantMap &row, const QString &symbol,
                                             bool takeProfit, double newPrice, const QString &platform)
{
    QString sideKey;
    double reference = 0;
    if (target == TradeLineTarget::futuresPosition) {
        sideKey = OrderRowPrices::positionKeySide(rowText(row, QStringLiteral("positionSide")), QString());
        if (sideKey.isEmpty()) {
            const double amount = RowReaders::toDouble(
                RowReaders::firstPresent(row, {QStringLiteral("positionAmt"), QStringLiteral("qty")}));
            sideKey = amount > 0 ? QStringLiteral("LONG") : amount < 0 ? QStringLiteral("SHORT") : QString();
        }
        if (sideKey.isEmpty())
            sideKey = OrderRowPrices::positionKeySide(QString(), rowText(row, QStringLiteral("side")));
        reference = marketReference(service, accountKey, row, symbol);
    } else {
        const QString side = RowReaders::upper(row.value(QStringLiteral("side")));
        const bool reducing = isReducing(row);
        if (side == QLatin1String("BUY"))
            sideKey = reducing ? QStringLiteral("SHORT") : QStringLiteral("LONG");
        else if (side == QLatin1String("SELL"))
            sideKey = reducing ? QStringLiteral("LONG") : QStringLiteral("SHORT");
        const double own = OrderRowPrices::openOrderPriceForModify(row);
        reference = !reducing && own > 0 ? own : marketReference(service, accountKey, row, symbol);
    }
    if (sideKey.isEmpty())
        return std::nullopt;
    return TradeLineRestore::tpSlTriggersAtOnce(takeProfit, sideKey == QLatin1String("SHORT"), newPrice, reference,
                                                platform);
}

} // namespace

QCoro::Task<OrderResult> TradeLineModifyEntry::modifyTpSlPriceByAccountKey(OrderService &service, QString accountKey,
                                                                           bool isFutures, bool isPosition,
                                                                           bool isTakeProfit, QVariantMap row,
                                                                           double newPrice)
{
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    const QString invalidPriceKey = isTakeProfit ? QStringLiteral("invalid_take_profit_price")
                                                 : QStringLiteral("invalid_stop_loss_price");
    if (const std::optional<OrderResult> failure = accountOrPriceFailure(account, row, newPrice, invalidPriceKey))
        co_return *failure;
    const QString accountPlatform = rowText(*account, QStringLiteral("platform"));
    const QString symbol = TradeLineModifyRules::symbol(row);
    if (symbol.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("missing_trading_pair")), accountPlatform,
                                    QStringLiteral("symbol-empty"));

    TradeLineTpSlChange change{*account, accountKey, isTakeProfit, row, symbol, newPrice, accountPlatform.trimmed()};
    const QString platformUpper = TradeLineModifyRules::platformKey(change.platform);
    debugPrint(QStringLiteral("[TradeLine][modify-tpsl][start] platform=%1 accountKey=%2 isPosition=%3 symbol=%4 "
                              "isTakeProfit=%5 newPrice=%6 orderId=%7 algoId=%8")
                   .arg(change.platform, accountKey, isPosition ? QStringLiteral("true") : QStringLiteral("false"),
                        symbol, isTakeProfit ? QStringLiteral("true") : QStringLiteral("false"),
                        QString::number(newPrice, 'g', 17),
                        RowReaders::firstNonEmptyText(row, {QStringLiteral("orderId"), QStringLiteral("ordId")}),
                        rowText(row, QStringLiteral("algoId"))));

    const std::optional<TradeLineTarget> target = TradeLineModifyRules::target(isFutures, isPosition);
    if (!target)
        co_return TradeLineModifyRules::unsupported(target, change.platform);
    // The account's exchange decides, never the row's.
    const std::shared_ptr<TradeLineModifier> modifier = TradeLineModifiers::of(platformUpper);
    if (!modifier->movesTpSl(*target, row))
        co_return modifier->tpSlRefusal(*target, row, change.platform);
    if (std::optional<OrderResult> atOnce = tpSlAtOnceRefusal(service, accountKey, *target, row, symbol, isTakeProfit,
                                                              newPrice, change.platform))
        co_return *atOnce;
    if (*target != TradeLineTarget::futuresPosition || !modifier->setsPositionTpSlInOneRequest())
        co_return co_await modifier->modifyTpSl(*target, std::move(change));

    // A position's take-profit/stop-loss set in one request: only an accepted
    // one is remembered for the cue and shown at once.
    const OrderResult result = co_await modifier->modifyTpSl(*target, change);
    if (result.success) {
        service.cueBook().rememberPendingPositionTpSlCue(accountKey, isTakeProfit, row, newPrice);
        std::optional<double> takeProfit;
        std::optional<double> stopLoss;
        (isTakeProfit ? takeProfit : stopLoss) = newPrice;
        service.optimisticallyUpdateFuturesPositionTpSl(accountKey, row, stopLoss, takeProfit);
    }
    co_return result;
}

QCoro::Task<OrderResult> TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(OrderService &service,
                                                                                 QString accountKey, bool isFutures,
                                                                                 QVariantMap row, double newPrice)
{
    auto built = TradeLineLimitModify::buildContext(accountKey, service.findAccount(accountKey), isFutures, row,
                                                    newPrice, [&service](const QString &symbol) {
                                                        return service.wsLastKlineClose(symbol);
                                                    });
    if (OrderResult *failure = std::get_if<OrderResult>(&built))
        co_return *failure;
    const TradeLineLimitModifyContext context = std::get<TradeLineLimitModifyContext>(std::move(built));
    debugPrint(
        QStringLiteral("[TradeLine][modify][start] platform=%1 accountKey=%2 isFutures=%3 symbol=%4 type=%5 "
                       "oldPrice=%6 newPrice=%7 orderId=%8 clOrdId=%9")
            .arg(context.platform, accountKey, isFutures ? QStringLiteral("true") : QStringLiteral("false"),
                 context.symbol, context.typeUpper,
                 QString::number(RowReaders::toDouble(RowReaders::firstPresent(
                                     row, {QStringLiteral("price"), QStringLiteral("orderPrice"),
                                           QStringLiteral("orderPx"), QStringLiteral("ordPx"), QStringLiteral("px")})),
                                 'g', 17),
                 QString::number(newPrice, 'g', 17),
                 RowReaders::text(RowReaders::firstPresent(row, {QStringLiteral("orderId"), QStringLiteral("ordId")})),
                 RowReaders::text(
                     RowReaders::firstPresent(row, {QStringLiteral("clientOrderId"), QStringLiteral("clOrdId")}))));

    // A trigger moved across the current price would fire at once: refused
    // before the exchange's amend or any cancel.
    if (context.submitTriggerPrice != context.originalTriggerPrice) {
        const double reference = marketReference(service, accountKey, row, context.symbol);
        if (std::optional<OrderResult> atOnce = TradeLineRestore::triggersAtOnce(context.originalTriggerPrice,
                                                                                 context.submitTriggerPrice, reference,
                                                                                 context.platform))
            co_return *atOnce;
    }
    const TradeLineFastPathResult fast = co_await TradeLineLimitModify::tryFastModify(context);
    if (fast.handled) {
        // A path that took the drag answers for it, even without a result.
        co_return fast.result.value_or(OrderResult::fail(i18n(QStringLiteral("unknown_error")), context.platform,
                                                         QStringLiteral("modify-failed")));
    }
    co_return co_await TradeLineResubmit::run(service, context);
}
