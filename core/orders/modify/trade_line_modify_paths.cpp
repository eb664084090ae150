#include "core/orders/modify/trade_line_modify_paths.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_row_prices.h"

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

bool TradeLineModifyRules::isSpotRow(const QVariantMap &row)
{
    return RowReaders::isBlank(row.value(QStringLiteral("productType")))
           && RowReaders::isBlank(row.value(QStringLiteral("mode")));
}

std::optional<QString> TradeLineModifyRules::spotTriggerRowPlatform(const QVariantMap &row)
{
    if (!(OrderRowPrices::spotExplicitTriggerPriceForModify(row) > 0))
        return std::nullopt;
    return platformKey(RowReaders::text(row.value(QStringLiteral("platform"))));
}
