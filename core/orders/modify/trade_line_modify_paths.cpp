#include "core/orders/modify/trade_line_modify_paths.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_row_prices.h"

#include <QRegularExpression>

QString TradeLineModifyRules::platformKey(const QString &platform)
{
    return platform.trimmed().toUpper();
}

std::optional<TradeLineTarget> TradeLineModifyRules::target(bool futures, bool position)
{
    if (!futures)
        return position ? std::nullopt : std::optional(TradeLineTarget::spotOpenOrder);
    return position ? TradeLineTarget::futuresPosition : TradeLineTarget::futuresOpenOrder;
}

OrderResult TradeLineModifyRules::unsupported(std::optional<TradeLineTarget> target, const QString &platform)
{
    const auto fail = [&](const char *key, const char *code) {
        return OrderResult::fail(i18n(QString::fromLatin1(key)), platform, QString::fromLatin1(code));
    };
    const char *spotKey = "current_platform_spot_open_order_tpsl_modify_unsupported";
    if (!target)
        return fail(spotKey, "spot-position-tpsl-not-supported");
    switch (*target) {
    case TradeLineTarget::futuresOpenOrder:
        return fail("current_platform_does_not_support_dragging_to_modify_order_tp_sl",
                    "open-order-tpsl-not-supported");
    case TradeLineTarget::futuresPosition:
        return fail("current_platform_does_not_support_dragging_to_modify_position_tp_sl",
                    "position-tpsl-not-supported");
    case TradeLineTarget::spotOpenOrder:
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
