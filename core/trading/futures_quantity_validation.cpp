#include "core/trading/futures_quantity_validation.h"

#include "core/exchange_kit/row_readers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <cmath>
#include <optional>

namespace {

using Kind = FuturesQuantityValidationErrorKind;
using Result = FuturesQuantityValidationResult;

Result errorOf(Kind kind)
{
    Result result;
    result.errorKind = kind;
    return result;
}

bool isPositive(std::optional<double> value)
{
    return value && *value > 0;
}

// Not above 0 and not NaN.
bool notAboveZero(double value)
{
    return !(value > 0) && !std::isnan(value);
}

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

QVariantMap toStringDynamicMap(const QVariant &value)
{
    return RowReaders::map(value);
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
    return toStringDynamicMap(value);
}

// The first (map, key) whose value is present and not null, read as a number
// (a non-null value wins even when it does not parse).
std::optional<double> firstOf(std::initializer_list<std::pair<const QVariantMap *, const char *>> chain)
{
    for (const auto &[map, key] : chain) {
        const QVariant value = map->value(QString::fromLatin1(key));
        if (value.isValid() && !value.isNull())
            return asDouble(value);
    }
    return std::nullopt;
}

Result validateBaseQuantityByStep(std::optional<double> minimum, std::optional<double> step, double quantity)
{
    if (isPositive(step))
        quantity = std::floor(quantity / *step) * *step;
    if (notAboveZero(quantity))
        return errorOf(Kind::quantityPrecisionInvalid);
    if (!isPositive(minimum) || !(*minimum > quantity + 1e-12))
        return {};
    Result result = errorOf(Kind::quantityBelowMinBase);
    result.minBaseQuantity = *minimum;
    return result;
}

bool isBybitInverseSymbol(const QVariantMap &row, const QString &quoteAsset)
{
    const QString mode = row.value(QStringLiteral("mode")).toString().trimmed().toUpper();
    if (mode.contains(QLatin1String("COIN")) || mode.contains(QLatin1String("INVERSE")))
        return true;
    if (row.value(QStringLiteral("symbol")).toString().trimmed().toUpper().endsWith(QLatin1String("USD")))
        return true;
    return quoteAsset.trimmed().toUpper() == QLatin1String("USD");
}

Result validateBybitInverseContracts(const QVariantMap &extra, std::optional<double> minimum, OrderQuantityUnit unit,
                                     std::optional<double> step, double quantity, double price)
{
    std::optional<double> contractSize = firstOf({{&extra, "contractSize"},
                                                  {&extra, "contract_size"},
                                                  {&extra, "ctVal"},
                                                  {&extra, "sizeMultiplier"},
                                                  {&extra, "contractValue"}});
    const double size = isPositive(contractSize) ? *contractSize : 1.0;
    double contracts = 0;
    if (unit == OrderQuantityUnit::quote)
        contracts = quantity / size;
    else if (price > 0 || std::isnan(price))
        contracts = quantity * price / size;
    else
        return {};
    return validateBaseQuantityByStep(minimum, step, contracts);
}

// A coin-margined HTX contract ("BTC-USD", mode "COIN") is worth a face value in USD.
bool isHtxCoinMarginedRow(const QVariantMap &row)
{
    const QString mode = row.value(QStringLiteral("mode")).toString().trimmed().toUpper();
    if (mode.contains(QLatin1String("USDT")) || mode.contains(QLatin1String("USDC")))
        return false;
    return mode.contains(QLatin1String("COIN"))
           || row.value(QStringLiteral("symbol")).toString().trimmed().toUpper().endsWith(QLatin1String("USD"));
}

Result validateHtxContracts(const QVariantMap &extra, double baseQty, bool coinMargined, double price)
{
    const std::optional<double> contractSize = firstOf(
        {{&extra, "contract_size"}, {&extra, "contractSize"}, {&extra, "ctVal"}, {&extra, "sizeMultiplier"}});
    if (!isPositive(contractSize))
        return errorOf(Kind::contractSizeUnavailable);
    // Without a price a coin-margined quantity has no USD value to check here.
    if (coinMargined && notAboveZero(price))
        return {};
    const double contracts = coinMargined ? baseQty * price / *contractSize : baseQty / *contractSize;
    if (notAboveZero(contracts))
        return errorOf(Kind::cannotFormValidContracts);
    if (contracts < 0.99999999) {
        Result result = errorOf(Kind::lessThanOneContractApprox);
        result.approxContracts = contracts;
        return result;
    }
    // 0.99999999 up to 1 is no whole contract either, unless within a
    // billionth of it (0.9999999999999999 from 100 USD at 45913.7 is one
    // contract, as the HTX adapter counts it).
    const double nearest = std::round(contracts);
    const double whole = std::abs(contracts - nearest) <= 1e-9 ? nearest : std::floor(contracts);
    return whole > 0 ? Result{} : errorOf(Kind::cannotFormValidContracts);
}

Result validateOkxContracts(const QVariantMap &extra, const QVariantMap &lotSize, const QString &baseAsset,
                            const QString &quoteAsset, const QVariantMap &row, double baseQty, double price)
{
    const std::optional<double> ctVal = firstOf({{&extra, "ctVal"}});
    if (!isPositive(ctVal))
        return {};
    const std::optional<double> lot = firstOf(
        {{&extra, "lotSz"}, {&extra, "qtyStep"}, {&lotSize, "stepSize"}, {&extra, "sizeMultiplier"}});
    const double step = isPositive(lot) ? *lot : 1.0;
    const std::optional<double> minimum = firstOf({{&extra, "minSz"}, {&extra, "minTradeNum"}, {&row, "min_trade"}});
    const double minSz = isPositive(minimum) ? *minimum : 1.0;
    const QString ctValCcy = extra.value(QStringLiteral("ctValCcy")).toString().trimmed().toUpper();
    QString quote = quoteAsset.trimmed().toUpper();
    if (quote.isEmpty()) {
        const QVariant rowQuote = row.value(QStringLiteral("quote_asset"));
        quote = (rowQuote.isValid() && !rowQuote.isNull() ? rowQuote : extra.value(QStringLiteral("settleCcy")))
                    .toString()
                    .trimmed()
                    .toUpper();
    }
    double contracts = 0;
    if (!ctValCcy.isEmpty() && ctValCcy == quote) {
        // The contract value is quoted in the quote currency.
        if (notAboveZero(price))
            return {};
        contracts = baseQty * price / *ctVal;
    } else {
        contracts = baseQty / *ctVal;
    }
    contracts = std::floor(contracts / step) * step;
    if (!(contracts <= 0) && !(contracts < minSz))
        return {};
    Result result = errorOf(Kind::okxMinContract);
    result.minContracts = minSz;
    result.minContractBase = *ctVal * minSz;
    result.asset = ctValCcy.isEmpty() ? baseAsset.trimmed().toUpper() : ctValCcy;
    return result;
}

} // namespace

FuturesQuantityValidationResult validateFuturesOrderQuantity(const FuturesQuantityCheckInput &input)
{
    if (notAboveZero(input.quantity))
        return {};
    double baseQty = 0;
    if (input.quantityUnit == OrderQuantityUnit::base)
        baseQty = input.quantity;
    else if (input.referencePrice > 0)
        baseQty = input.quantity / input.referencePrice;
    if (notAboveZero(baseQty))
        return errorOf(Kind::quantityPrecisionInvalid);
    const QVariantMap &row = input.symbolMeta;
    if (row.isEmpty())
        return {};

    const QString platform = input.platform.trimmed().toUpper();
    const QVariantMap extra = parseSymbolExtra(row.value(QStringLiteral("extra")));
    const QVariantMap lot = toStringDynamicMap(extra.value(QStringLiteral("LOT_SIZE")));
    const QVariantMap market = toStringDynamicMap(extra.value(QStringLiteral("MARKET_LOT_SIZE")));
    const QVariantMap filter = toStringDynamicMap(extra.value(QStringLiteral("lotSizeFilter")));
    const bool isMarket = input.orderType == OrderTypeKind::market || input.orderType == OrderTypeKind::marketStopLoss;

    if (platform == QLatin1String("OKX"))
        return validateOkxContracts(extra, lot, input.baseAsset, input.quoteAsset, row, baseQty, input.referencePrice);
    if (platform == QLatin1String("HTX"))
        return validateHtxContracts(extra, baseQty, isHtxCoinMarginedRow(row), input.referencePrice);
    if (platform == QLatin1String("BINANCE")) {
        const std::optional<double> step = isMarket ? firstOf({{&market, "stepSize"},
                                                               {&market, "qtyStep"},
                                                               {&lot, "stepSize"},
                                                               {&lot, "qtyStep"},
                                                               {&extra, "marketStepSize"},
                                                               {&extra, "lotStepSize"}})
                                                    : firstOf({{&lot, "stepSize"},
                                                               {&lot, "qtyStep"},
                                                               {&market, "stepSize"},
                                                               {&market, "qtyStep"},
                                                               {&extra, "lotStepSize"},
                                                               {&extra, "marketStepSize"}});
        const std::optional<double> minimum = isMarket ? firstOf({{&market, "minQty"}, {&lot, "minQty"}})
                                                       : firstOf({{&lot, "minQty"}, {&market, "minQty"}});
        return validateBaseQuantityByStep(minimum, step, baseQty);
    }
    if (platform == QLatin1String("BYBIT")) {
        const std::optional<double> minimum = firstOf(
            {{&filter, "minOrderQty"}, {&filter, "minQty"}, {&extra, "minOrderQty"}, {&extra, "minQty"}});
        const std::optional<double> step = firstOf({{&filter, "qtyStep"},
                                                    {&filter, "step"},
                                                    {&lot, "stepSize"},
                                                    {&market, "stepSize"},
                                                    {&extra, "qtyStep"},
                                                    {&extra, "lotStepSize"}});
        if (isBybitInverseSymbol(row, input.quoteAsset))
            return validateBybitInverseContracts(extra, minimum, input.quantityUnit, step, input.quantity,
                                                 input.referencePrice);
        return validateBaseQuantityByStep(minimum, step, baseQty);
    }
    if (platform == QLatin1String("BITGET")) {
        const std::optional<double> step = firstOf({{&extra, "sizeMultiplier"},
                                                    {&extra, "sizeMult"},
                                                    {&extra, "qtyStep"},
                                                    {&lot, "stepSize"},
                                                    {&market, "stepSize"}});
        const std::optional<double> minimum = firstOf({{&extra, "minTradeNum"},
                                                       {&extra, "minTradeQty"},
                                                       {&extra, "minQty"},
                                                       {&extra, "minOrderQty"},
                                                       {&lot, "minQty"},
                                                       {&market, "minQty"}});
        return validateBaseQuantityByStep(minimum, step, baseQty);
    }
    const std::optional<double> step = firstOf({{&extra, "qtyStep"}, {&lot, "stepSize"}, {&market, "stepSize"}});
    const std::optional<double> minimum = firstOf(
        {{&lot, "minQty"}, {&market, "minQty"}, {&extra, "minTradeNum"}, {&row, "min_trade"}});
    return validateBaseQuantityByStep(minimum, step, baseQty);
}
