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

TradeLineTpSlRoute TradeLineModifyRules::route(bool futures, bool position, const QString &platformUpper,
                                               const QVariantMap &row)
{
    using R = TradeLineTpSlRoute;
    const QString p = platformUpper;
    if (!futures) {
        if (position)
            return R::spotPositionNotSupported;
        if (p == QLatin1String("BITGET"))
            return R::bitgetSpotOpenOrder;
        if (p == QLatin1String("BINANCE"))
            return R::binanceSpotOpenOrder;
        if (p == QLatin1String("BYBIT"))
            return R::bybitSpotOpenOrder;
        if (p == QLatin1String("OKX"))
            return R::okxSpotOpenOrder;
        if (p == QLatin1String("HTX") && isHtxSpotTriggerMainOrder(row))
            return R::htxSpotTriggerMainNotSupported;
        return R::spotOpenOrderNotSupported;
    }
    if (position) {
        if (p == QLatin1String("BINANCE"))
            return R::binancePosition;
        if (p == QLatin1String("BYBIT"))
            return R::bybitPosition;
        if (p == QLatin1String("OKX"))
            return R::okxPosition;
        if (p == QLatin1String("HTX"))
            return R::htxPosition;
        if (p == QLatin1String("BITGET"))
            return R::bitgetPosition;
        return R::positionNotSupported;
    }
    if (p == QLatin1String("BINANCE"))
        return R::binanceOpenOrder;
    if (p == QLatin1String("BYBIT"))
        return R::bybitOpenOrder;
    if (p == QLatin1String("OKX"))
        return R::okxOpenOrder;
    if (p == QLatin1String("HTX"))
        return R::htxOpenOrder;
    if (p == QLatin1String("BITGET"))
        return R::bitgetOpenOrder;
    return R::openOrderNotSupported;
}

bool TradeLineModifyRules::isUnsupported(TradeLineTpSlRoute route)
{
    using R = TradeLineTpSlRoute;
    return route == R::openOrderNotSupported || route == R::positionNotSupported || route == R::spotPositionNotSupported
           || route == R::htxSpotTriggerMainNotSupported || route == R::spotOpenOrderNotSupported;
}

OrderResult TradeLineModifyRules::unsupported(TradeLineTpSlRoute route, const QString &platform)
{
    using R = TradeLineTpSlRoute;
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
