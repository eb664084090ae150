#include "core/trading/futures_quantity_validation.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/trading_row_policy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <cmath>
#include <optional>

namespace {

using Kind = FuturesQuantityValidationErrorKind;
using Result = FuturesQuantityValidationResult;

std::optional<double> asDouble(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QVariantMap parseSymbolExtra(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        return document.isObject() ? document.object().toVariantMap() : QVariantMap{};
    }
    return RowReaders::map(value);
}

} // namespace

namespace FuturesQuantityRules {

Result error(Kind kind)
{
    Result result;
    result.errorKind = kind;
    return result;
}

bool isPositive(std::optional<double> value)
{
    return value && *value > 0;
}

bool notAboveZero(double value)
{
    return !(value > 0) && !std::isnan(value);
}

std::optional<double> firstNumber(std::initializer_list<Source> chain)
{
    for (const auto &[map, key] : chain) {
        const QVariant value = map->value(QString::fromLatin1(key));
        if (value.isValid() && !value.isNull())
            return asDouble(value);
    }
    return std::nullopt;
}

Result byStep(std::optional<double> minimum, std::optional<double> step, double quantity)
{
    if (isPositive(step))
        quantity = std::floor(quantity / *step) * *step;
    if (notAboveZero(quantity))
        return error(Kind::quantityPrecisionInvalid);
    if (!isPositive(minimum) || !(*minimum > quantity + 1e-12))
        return {};
    Result result = error(Kind::quantityBelowMinBase);
    result.minBaseQuantity = *minimum;
    return result;
}

Result byLotStep(const FuturesQuantityFacts &facts)
{
    const QVariantMap &extra = facts.extra;
    const QVariantMap &lot = facts.lotSize;
    const QVariantMap &market = facts.marketLotSize;
    const std::optional<double> step = firstNumber({{&extra, "qtyStep"}, {&lot, "stepSize"}, {&market, "stepSize"}});
    const std::optional<double> minimum = firstNumber(
        {{&lot, "minQty"}, {&market, "minQty"}, {&extra, "minTradeNum"}, {&facts.row, "min_trade"}});
    return byStep(minimum, step, facts.baseQuantity);
}

} // namespace FuturesQuantityRules

FuturesQuantityValidationResult validateFuturesOrderQuantity(const FuturesQuantityCheckInput &input)
{
    using namespace FuturesQuantityRules;
    if (notAboveZero(input.quantity))
        return {};
    double baseQty = 0;
    if (input.quantityUnit == OrderQuantityUnit::base)
        baseQty = input.quantity;
    else if (input.referencePrice > 0)
        baseQty = input.quantity / input.referencePrice;
    if (notAboveZero(baseQty))
        return error(Kind::quantityPrecisionInvalid);
    if (input.symbolMeta.isEmpty())
        return {};

    const QVariantMap extra = parseSymbolExtra(input.symbolMeta.value(QStringLiteral("extra")));
    const FuturesQuantityFacts facts{
        .input = input,
        .row = input.symbolMeta,
        .extra = extra,
        .lotSize = RowReaders::map(extra.value(QStringLiteral("LOT_SIZE"))),
        .marketLotSize = RowReaders::map(extra.value(QStringLiteral("MARKET_LOT_SIZE"))),
        .baseQuantity = baseQty,
        .isMarket = input.orderType == OrderTypeKind::market || input.orderType == OrderTypeKind::marketStopLoss,
    };
    return TradingRowPolicies::of(input.platform)->checkFuturesQuantity(facts);
}
