#include "common/services/order/order_service_trade_line_modify_ext.h"
#include "common/framework/debug_printer.h"
#include "common/i18n/translation.h"
#include "common/services/order/order_service.h"
#include "common/services/order/trade_line_modify_paths.h"
#include "common/trading/order_tp_sl_operations.h"
#include "common/utils/row_readers.h"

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

} // namespace

QCoro::Task<OrderResult> OrderServiceTradeLineModifyExt::modifyTpSlPriceByAccountKey(OrderService &service,
                                                                                     QString accountKey, bool isFutures,
                                                                                     bool isPosition, bool isTakeProfit,
                                                                                     QVariantMap row, double newPrice)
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

    const TradeLineTpSlRoute route = TradeLineModifyRules::route(isFutures, isPosition, platformUpper, row);
    if (TradeLineModifyRules::isUnsupported(route))
        co_return TradeLineModifyRules::unsupported(route, change.platform);
    TradeLineModifyPaths &paths = TradeLineModifyPaths::registered();
    if (route != TradeLineTpSlRoute::bybitPosition)
        co_return co_await paths.modifyTpSl(route, std::move(change));

    // Bybit sets a position's take-profit/stop-loss in one request; only an
    // accepted one is remembered for the cue and shown at once.
    const OrderResult result = co_await paths.updateBybitPositionTpSl(change);
    if (result.success) {
        service.cueBook().rememberPendingPositionTpSlCue(accountKey, isTakeProfit, row, newPrice);
        std::optional<double> takeProfit;
        std::optional<double> stopLoss;
        (isTakeProfit ? takeProfit : stopLoss) = newPrice;
        service.optimisticallyUpdateFuturesPositionTpSl(accountKey, row, stopLoss, takeProfit);
    }
    co_return result;
}

QCoro::Task<OrderResult> OrderServiceTradeLineModifyExt::modifyLimitOrderPriceByAccountKey(
    OrderService &service, QString accountKey, bool isFutures, QVariantMap row, double newPrice)
{
    Q_UNUSED(isFutures)
    const std::optional<QVariantMap> account = service.findAccount(accountKey);
    if (const std::optional<OrderResult> failure = accountOrPriceFailure(account, row, newPrice,
                                                                         QStringLiteral("new_order_price_invalid")))
        co_return *failure;
    const QString accountPlatform = rowText(*account, QStringLiteral("platform"));
    if (TradeLineModifyRules::symbol(row).isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("missing_symbol_cannot_modify_order")), accountPlatform,
                                    QStringLiteral("symbol-empty"));
    // Price moves by cancel and resubmit are not part of the build yet:
    // refuse rather than cancel an order that nothing would replace.
    co_return UnavailableOrderModification::unavailable(accountPlatform);
}
