#include "common/services/order/trade_line_modify_paths.h"

#include "common/framework/service_locator.h"
#include "common/i18n/translation.h"
#include "common/services/order/order_row_prices.h"
#include "common/services/order/order_service.h"
#include "common/utils/row_readers.h"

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

bool TradeLineModifyRules::isHtxSpotTriggerMainOrder(const QVariantMap &row)
{
    const bool spotRow = RowReaders::isBlank(row.value(QStringLiteral("productType")))
                         && RowReaders::isBlank(row.value(QStringLiteral("mode")));
    return platformKey(RowReaders::text(row.value(QStringLiteral("platform")))) == QLatin1String("HTX") && spotRow
           && OrderRowPrices::spotExplicitTriggerPriceForModify(row) > 0;
}

QCoro::Task<OrderResult> TradeLineModifyPaths::modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change)
{
    co_return TradeLineModifyRules::unsupported(route, change.platform);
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
