#include "exchanges/binance/modify/binance_open_order_leg_rules.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/trading/trading_use_case_support.h"

namespace {

using Support = TradingUseCaseSupport;

constexpr double kEpsilon = 1e-8;

// The leg's value of the key, else the source row's.
QVariant legOrSource(const std::optional<QVariantMap> &leg, const QVariantMap &sourceRow, const QString &key)
{
    if (leg && !RowReaders::isMissing(leg->value(key)))
        return leg->value(key);
    return sourceRow.value(key);
}

// The normalised "type", else "algoOrderType", of a row.
QString normalizedAlgoTypeOf(const QVariantMap &row)
{
    const QString type = BinanceOpenOrderLegRules::normalizeProtectiveAlgoType(row.value(QStringLiteral("type")));
    return type.isEmpty()
               ? BinanceOpenOrderLegRules::normalizeProtectiveAlgoType(row.value(QStringLiteral("algoOrderType")))
               : type;
}

std::optional<OrderSide> sideOf(const QVariantMap &row)
{
    const QString side = Support::upper(row, QStringLiteral("side"));
    if (side == QLatin1String("BUY"))
        return OrderSide::buy;
    if (side == QLatin1String("SELL"))
        return OrderSide::sell;
    return std::nullopt;
}

} // namespace

QString BinanceOpenOrderLegRules::resolveGroupAlgoType(const QVariantMap &row)
{
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    if (grouped.typeId() == QMetaType::QVariantList) {
        const QList<QVariantMap> entries = Support::mapList(grouped);
        for (const bool entriesOnly : {true, false}) {
            for (const QVariantMap &entry : entries) {
                if (entriesOnly && Support::isClosingOrder(entry))
                    continue;
                if (const QString type = normalizedAlgoTypeOf(entry); !type.isEmpty())
                    return type;
            }
        }
        return {};
    }
    if (const QString type = normalizedAlgoTypeOf(row); !type.isEmpty())
        return type;
    return normalizeProtectiveAlgoType(row.value(QStringLiteral("planType")));
}

QString BinanceOpenOrderLegRules::normalizeProtectiveAlgoType(const QVariant &value)
{
    const QString type = RowReaders::upper(value);
    for (const char *known : {"STOP", "STOP_MARKET", "TAKE_PROFIT", "TAKE_PROFIT_MARKET"}) {
        if (type == QLatin1String(known))
            return type;
    }
    return {};
}

QString BinanceOpenOrderLegRules::resolveProtectiveAlgoType(const std::optional<QVariantMap> &leg,
                                                            const QVariantMap &sourceRow, bool isTp)
{
    if (leg) {
        if (const QString type = normalizedAlgoTypeOf(*leg); !type.isEmpty())
            return type;
    }
    if (const QString type = normalizedAlgoTypeOf(sourceRow); !type.isEmpty())
        return type;
    return isTp ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET");
}

QString BinanceOpenOrderLegRules::resolveWorkingType(const std::optional<QVariantMap> &leg,
                                                     const QVariantMap &sourceRow)
{
    const QString workingType = RowReaders::upper(legOrSource(leg, sourceRow, QStringLiteral("workingType")));
    if (workingType == QLatin1String("MARK_PRICE") || workingType == QLatin1String("CONTRACT_PRICE"))
        return workingType;
    const QString triggerType =
        RowReaders::trimmed(legOrSource(leg, sourceRow, QStringLiteral("triggerPriceType"))).toLower();
    return triggerType == QLatin1String("mark") ? QStringLiteral("MARK_PRICE") : QStringLiteral("CONTRACT_PRICE");
}

std::optional<bool> BinanceOpenOrderLegRules::resolvePriceProtect(const std::optional<QVariantMap> &leg,
                                                                  const QVariantMap &sourceRow)
{
    const QVariant value = legOrSource(leg, sourceRow, QStringLiteral("priceProtect"));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (const std::optional<double> number = RowReaders::number(value); number && value.typeId() != QMetaType::QString)
        return *number != 0;
    const QString text = RowReaders::trimmed(value).toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

OrderSide BinanceOpenOrderLegRules::resolveTpSlCloseSide(const QVariantMap &row)
{
    if (Support::isClosingOrder(row)) {
        if (const std::optional<OrderSide> side = sideOf(row))
            return *side;
    }
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    if (grouped.typeId() == QMetaType::QVariantList) {
        for (const QVariantMap &entry : Support::mapList(grouped)) {
            if (!Support::isClosingOrder(entry))
                continue;
            if (const std::optional<OrderSide> side = sideOf(entry))
                return *side;
        }
    }
    return Support::upper(row, QStringLiteral("side")) == QLatin1String("SELL") ? OrderSide::buy : OrderSide::sell;
}

std::optional<QString> BinanceOpenOrderLegRules::validateProtectiveTrigger(const QString &algoType, bool isTp,
                                                                           OrderSide closeSide, double referencePrice,
                                                                           double triggerPrice)
{
    if (!(triggerPrice > 0) || !(referencePrice > 0))
        return std::nullopt;
    const QString type = normalizeProtectiveAlgoType(algoType);
    if (type.isEmpty())
        return std::nullopt;
    const bool buy = closeSide == OrderSide::buy;
    const bool stop = type.startsWith(QLatin1String("STOP"));
    const bool firesBelow = triggerPrice <= referencePrice + kEpsilon;
    const bool firesAbove = triggerPrice >= referencePrice - kEpsilon;
    // A buy stop fires at or below the price, a buy take-profit at or above; a sell the other way round.
    const bool firesAtOnce = stop == buy ? firesBelow : firesAbove;
    if (!firesAtOnce)
        return std::nullopt;
    return i18n(QStringLiteral("binance_trigger_would_immediately_execute"),
                {{QStringLiteral("kind"),
                  i18n(isTp ? QStringLiteral("take_profit_label") : QStringLiteral("stop_loss_label"))},
                 {QStringLiteral("referencePrice"), GeneralUtils::formatDecimalText(referencePrice)},
                 {QStringLiteral("directionText"), i18n(buy ? QStringLiteral("binance_close_short_direction")
                                                            : QStringLiteral("binance_close_long_direction"))},
                 {QStringLiteral("orderType"), type}});
}
