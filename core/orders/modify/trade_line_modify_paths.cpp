#include "core/orders/modify/trade_line_modify_paths.h"

#include "framework/service_locator.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/modify/binance_trade_line_modify.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify.h"
#include "exchanges/bybit/modify/bybit_trade_line_modify.h"
#include "exchanges/htx/modify/htx_trade_line_modify.h"
#include "exchanges/okx/modify/okx_trade_line_modify.h"
#include "core/exchange_kit/row_readers.h"

#include <QRegularExpression>

QString TradeLineModifyRules::platformKey(const QString &platform)
{
    return platform.trimmed().toUpper();
}

namespace {

// Each exchange's routes for a futures open order, a futures position and a spot open order.
struct PlatformRoutes {
    QLatin1String platform;
    TradeLineTpSlRoute openOrder;
    TradeLineTpSlRoute position;
    TradeLineTpSlRoute spotOpenOrder;
};

using R = TradeLineTpSlRoute;
const PlatformRoutes kPlatformRoutes[] = {
    {QLatin1String("BINANCE"), R::binanceOpenOrder, R::binancePosition, R::binanceSpotOpenOrder},
    {QLatin1String("BYBIT"), R::bybitOpenOrder, R::bybitPosition, R::bybitSpotOpenOrder},
    {QLatin1String("OKX"), R::okxOpenOrder, R::okxPosition, R::okxSpotOpenOrder},
    {QLatin1String("HTX"), R::htxOpenOrder, R::htxPosition, R::spotOpenOrderNotSupported},
    {QLatin1String("BITGET"), R::bitgetOpenOrder, R::bitgetPosition, R::bitgetSpotOpenOrder},
};

} // namespace

TradeLineTpSlRoute TradeLineModifyRules::route(bool futures, bool position, const QString &platformUpper,
                                               const QVariantMap &row)
{
    if (!futures && position)
        return R::spotPositionNotSupported;
    if (!futures && platformUpper == QLatin1String("HTX") && isHtxSpotTriggerMainOrder(row))
        return R::htxSpotTriggerMainNotSupported;
    for (const PlatformRoutes &routes : kPlatformRoutes) {
        if (platformUpper == routes.platform)
            return !futures ? routes.spotOpenOrder : position ? routes.position : routes.openOrder;
    }
    return !futures ? R::spotOpenOrderNotSupported : position ? R::positionNotSupported : R::openOrderNotSupported;
}

bool TradeLineModifyRules::isUnsupported(TradeLineTpSlRoute route)
{
    return route == R::openOrderNotSupported || route == R::positionNotSupported || route == R::spotPositionNotSupported
           || route == R::htxSpotTriggerMainNotSupported || route == R::spotOpenOrderNotSupported;
}

OrderResult TradeLineModifyRules::unsupported(TradeLineTpSlRoute route, const QString &platform)
{
    const auto fail = [&](const char *key, const char *code) {
        return OrderResult::fail(i18n(QString::fromLatin1(key)), platform, QString::fromLatin1(code));
    };
    const char *spotKey = "current_platform_spot_open_order_tpsl_modify_unsupported";
    switch (route) {
    case R::binanceOpenOrder:
    case R::bybitOpenOrder:
    case R::okxOpenOrder:
    case R::htxOpenOrder:
    case R::bitgetOpenOrder:
    case R::openOrderNotSupported:
        return fail("current_platform_does_not_support_dragging_to_modify_order_tp_sl",
                    "open-order-tpsl-not-supported");
    case R::binancePosition:
    case R::bybitPosition:
    case R::okxPosition:
    case R::htxPosition:
    case R::bitgetPosition:
    case R::positionNotSupported:
        return fail("current_platform_does_not_support_dragging_to_modify_position_tp_sl",
                    "position-tpsl-not-supported");
    case R::spotPositionNotSupported:
        return fail(spotKey, "spot-position-tpsl-not-supported");
    case R::htxSpotTriggerMainNotSupported:
        return fail(spotKey, "htx-spot-trigger-main-tpsl-not-supported");
    case R::bitgetSpotOpenOrder:
    case R::binanceSpotOpenOrder:
    case R::bybitSpotOpenOrder:
    case R::okxSpotOpenOrder:
    case R::spotOpenOrderNotSupported:
        break;
    }
    return fail(spotKey, "spot-open-order-tpsl-not-supported");
}

QString TradeLineModifyRules::symbol(const QVariantMap &row)
{
    return RowReaders::trimmed(RowReaders::firstPresent(row, {QStringLiteral("symbol"), QStringLiteral("rawSymbol"),
                                                              QStringLiteral("instId")}));
}

namespace {

bool isSpotRow(const QVariantMap &row)
{
    return RowReaders::isBlank(row.value(QStringLiteral("productType")))
           && RowReaders::isBlank(row.value(QStringLiteral("mode")));
}

// The row's own platform, when its explicit spot trigger is above 0; else nothing.
std::optional<QString> triggerRowPlatform(const QVariantMap &row)
{
    if (!(OrderRowPrices::spotExplicitTriggerPriceForModify(row) > 0))
        return std::nullopt;
    return TradeLineModifyRules::platformKey(RowReaders::text(row.value(QStringLiteral("platform"))));
}

QString lowerFirstPresent(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::trimmed(RowReaders::firstPresent(row, keys)).toLower();
}

} // namespace

bool TradeLineModifyRules::isHtxSpotTriggerMainOrder(const QVariantMap &row)
{
    return triggerRowPlatform(row) == QLatin1String("HTX") && isSpotRow(row);
}

bool TradeLineModifyRules::isOkxSpotTriggerMainOrder(const QVariantMap &row)
{
    if (triggerRowPlatform(row) != QLatin1String("OKX") || !isSpotRow(row))
        return false;
    const QString planType = RowReaders::trimmed(row.value(QStringLiteral("planType"))).toLower();
    for (const char *kind : {"trigger", "conditional", "oco", "move_order_stop"})
        if (planType.contains(QLatin1String(kind)))
            return true;
    return false;
}

bool TradeLineModifyRules::isBinanceSpotTriggerMainOrder(const QVariantMap &row)
{
    const std::optional<QString> platform = triggerRowPlatform(row);
    if (!platform || (!platform->isEmpty() && *platform != QLatin1String("BINANCE")) || !isSpotRow(row))
        return false;
    static const QRegularExpression listId(QStringLiteral("^[0-9]{1,20}$"));
    const QString orderListId = RowReaders::trimmed(row.value(QStringLiteral("orderListId")));
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    if (RowReaders::flag(row, QStringLiteral("binanceSpotOrderList"))
        || (orderListId != QLatin1String("0") && listId.match(orderListId).hasMatch())
        || !RowReaders::isBlank(row.value(QStringLiteral("listClientOrderId")))
        || (grouped.typeId() == QMetaType::QVariantList && !grouped.toList().isEmpty()))
        return false;
    static const QStringList kTypes{QStringLiteral("STOP_LOSS"),       QStringLiteral("TAKE_PROFIT"),
                                    QStringLiteral("STOP_LOSS_LIMIT"), QStringLiteral("TAKE_PROFIT_LIMIT"),
                                    QStringLiteral("STOP_MARKET"),     QStringLiteral("TAKE_PROFIT_MARKET")};
    return kTypes.contains(
        RowReaders::upper(RowReaders::firstPresent(row, {QStringLiteral("type"), QStringLiteral("orderType")})));
}

bool TradeLineModifyRules::isBybitSpotTriggerMainOrder(const QVariantMap &row)
{
    if (triggerRowPlatform(row) != QLatin1String("BYBIT") || RowReaders::flag(row, QStringLiteral("isTpSl")))
        return false;
    const QString clientId = lowerFirstPresent(row, {QStringLiteral("clientOrderId"), QStringLiteral("orderLinkId")});
    return !clientId.endsWith(QLatin1String("_tp")) && !clientId.endsWith(QLatin1String("_sl"));
}

QString TradeLineModifyRules::htxSpotTriggerOperator(const QVariantMap &row)
{
    const QString op = lowerFirstPresent(row, {QStringLiteral("operator"), QStringLiteral("htxOperator"),
                                               QStringLiteral("triggerOperator")});
    if (op == QLatin1String("gte") || op == QLatin1String("lte"))
        return op;
    const QString type = lowerFirstPresent(row, {QStringLiteral("triggerType"), QStringLiteral("trigger_type")});
    if (type == QLatin1String("ge"))
        return QStringLiteral("gte");
    if (type == QLatin1String("le"))
        return QStringLiteral("lte");
    return {};
}

QCoro::Task<OrderResult> TradeLineModifyPaths::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    switch (route) {
    case R::binanceOpenOrder:
    case R::binancePosition:
    case R::binanceSpotOpenOrder:
        co_return co_await BinanceTradeLineModify::modifyTpSl(route, std::move(change));
    case R::bybitOpenOrder:
    case R::bybitPosition:
    case R::bybitSpotOpenOrder:
        co_return co_await BybitTradeLineModify::modifyTpSl(route, std::move(change));
    case R::okxOpenOrder:
    case R::okxPosition:
    case R::okxSpotOpenOrder:
        co_return co_await OkxTradeLineModify::modifyTpSl(route, std::move(change));
    case R::htxOpenOrder:
    case R::htxPosition:
        co_return co_await HtxTradeLineModify::modifyTpSl(route, std::move(change));
    case R::bitgetOpenOrder:
    case R::bitgetPosition:
    case R::bitgetSpotOpenOrder:
        co_return co_await BitgetTradeLineModify::modifyTpSl(route, std::move(change));
    default:
        co_return TradeLineModifyRules::unsupported(route, change.platform);
    }
}

QCoro::Task<TradeLineFastPathResult> TradeLineModifyPaths::tryBinanceFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await BinanceTradeLineModify::tryFastModify(std::move(context));
}

QCoro::Task<TradeLineFastPathResult> TradeLineModifyPaths::tryOkxFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await OkxTradeLineModify::tryFastModify(std::move(context));
}

QCoro::Task<TradeLineFastPathResult> TradeLineModifyPaths::tryBitgetFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await BitgetTradeLineModify::tryFastModify(std::move(context));
}

QCoro::Task<TradeLineFastPathResult> TradeLineModifyPaths::tryBybitFastModify(TradeLineLimitModifyContext context)
{
    co_return co_await BybitTradeLineModify::tryFastModify(std::move(context));
}

QCoro::Task<OrderResult> TradeLineModifyPaths::updateBybitPositionTpSl(TradeLineTpSlChange change)
{
    const QVariantMap &row = change.row;
    const QVariant category = RowReaders::firstPresent(row, {QStringLiteral("productType"), QStringLiteral("mode")});
    std::optional<double> takeProfit;
    std::optional<double> stopLoss;
    (change.takeProfit ? takeProfit : stopLoss) = change.newPrice;
    co_return co_await OrderService::to().updateFuturesPositionTpSlByAccountKey(
        change.accountKey, row, RowReaders::text(row.value(QStringLiteral("positionSide"))), stopLoss, change.symbol,
        takeProfit,
        RowReaders::isMissing(category) ? std::nullopt : std::optional<QString>(RowReaders::text(category)));
}

TradeLineModifyPaths &TradeLineModifyPaths::registered()
{
    if (TradeLineModifyPaths *paths = ServiceLocator::instance().find<TradeLineModifyPaths>())
        return *paths;
    static TradeLineModifyPaths base;
    return base;
}
