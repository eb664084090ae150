#include "exchanges/binance/orders/binance_precision.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using Wide = __int128;

constexpr int kSignificantDigits = 15;
constexpr int kMaxWideDigits = 37; // |Wide| stays below 10^38

Wide pow10Wide(int exponent)
{
    Wide result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

double pow10Double(int exponent)
{
    double result = 1.0;
    for (int i = 0; i < exponent; ++i)
        result *= 10.0;
    return result;
}

// The value's 15-significant-digit decimal form times 10^decimals, truncated
// toward zero; none when it does not fit.
std::optional<Wide> scaledDecimal(double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0)
        return std::nullopt;
    if (value == 0.0)
        return Wide(0);
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", kSignificantDigits - 1, value);
    // "-d.dddddddddddddde±XX"
    const bool negative = text[0] == '-';
    const char *cursor = negative ? text + 1 : text;
    Wide mantissa = 0;
    for (; *cursor && *cursor != 'e'; ++cursor) {
        if (*cursor >= '0' && *cursor <= '9')
            mantissa = mantissa * 10 + (*cursor - '0');
    }
    if (*cursor != 'e')
        return std::nullopt;
    const int exponent = std::atoi(cursor + 1);
    const int shift = exponent - (kSignificantDigits - 1) + decimals;
    Wide scaled = 0;
    if (shift >= 0) {
        if (kSignificantDigits + shift > kMaxWideDigits)
            return std::nullopt;
        scaled = mantissa * pow10Wide(shift);
    } else if (-shift <= kMaxWideDigits) {
        scaled = mantissa / pow10Wide(-shift);
    }
    return negative ? -scaled : scaled;
}

double unscale(Wide units, int decimals)
{
    // Both operands are exact for the magnitudes orders use; the quotient is
    // the double nearest to the decimal result.
    return static_cast<double>(units) / pow10Double(decimals);
}

QVariantMap toStringMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// The first present entry of the chain, read as a number above 0. A present
// entry that does not parse ends the chain.
std::optional<double> firstStep(const QList<std::pair<const QVariantMap *, const char *>> &chain)
{
    for (const auto &[map, key] : chain) {
        const QVariant value = map->value(QLatin1String(key));
        if (RowReaders::isMissing(value))
            continue;
        const std::optional<double> number = BinancePrecision::toDouble(value);
        if (number && *number > 0)
            return number;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> pricePlace(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double)
        return static_cast<int>(value.toDouble());
    bool ok = false;
    const int parsed = value.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(parsed) : std::nullopt;
}

} // namespace

std::optional<QVariantMap> BinancePrecision::catalogRow(const QString &symbol, const QVariantMap &requestExtra,
                                                        bool futures)
{
    const QVariant attached = requestExtra.value(QStringLiteral("symbolMeta"));
    if (attached.typeId() == QMetaType::QVariantMap)
        return attached.toMap();
    if (const ConfigService *config = ServiceLocator::instance().find<ConfigService>())
        return config->findSymbolCatalogItem(futures, QStringLiteral("Binance"), symbol);
    return std::nullopt;
}

std::optional<BinanceSymbolMeta> BinancePrecision::symbolMeta(const QString &symbol, const QVariantMap &requestExtra)
{
    const QString key = symbol.trimmed().toUpper();
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return *cached;
    const std::optional<QVariantMap> row = catalogRow(symbol, requestExtra, true);
    if (!row)
        return std::nullopt;
    const std::optional<BinanceSymbolMeta> meta = metaFromRow(*row);
    if (meta)
        m_cache.insert(key, *meta);
    return meta;
}

std::optional<BinanceSymbolMeta> BinancePrecision::metaFromRow(const QVariantMap &row)
{
    const QVariantMap filters = ConfigService::parseSymbolExtra(row.value(QStringLiteral("extra")));
    const QVariantMap lot = toStringMap(filters.value(QStringLiteral("LOT_SIZE")));
    const QVariantMap marketLot = toStringMap(filters.value(QStringLiteral("MARKET_LOT_SIZE")));
    const QVariantMap priceFilter = toStringMap(filters.value(QStringLiteral("PRICE_FILTER")));

    const std::optional<double> step = firstStep({{&lot, "stepSize"}, {&lot, "qtyStep"}, {&filters, "lotStepSize"}});
    std::optional<double> marketStep = firstStep(
        {{&marketLot, "stepSize"}, {&marketLot, "qtyStep"}, {&filters, "marketStepSize"}});
    std::optional<double> tick = firstStep(
        {{&priceFilter, "tickSize"}, {&priceFilter, "priceStep"}, {&filters, "tickSize"}, {&filters, "tickSz"}});
    if (!tick) {
        const std::optional<int> places = pricePlace(row.value(QStringLiteral("price_place")));
        if (places && *places >= 0)
            tick = 1.0 / pow10Double(*places);
    }
    if (!marketStep)
        marketStep = step;
    BinanceSymbolMeta meta;
    meta.stepSize = step ? step : marketStep;
    meta.marketStepSize = marketStep;
    meta.tickSize = tick;
    return meta;
}

double BinancePrecision::quantizeQuantity(const std::optional<BinanceSymbolMeta> &meta, OrderTypeKind type,
                                          double quantity)
{
    const auto positive = [](const std::optional<double> &value) { return value && *value > 0; };
    std::optional<double> step;
    if (meta) {
        const std::optional<double> &first = type == OrderTypeKind::market ? meta->marketStepSize : meta->stepSize;
        const std::optional<double> &second = type == OrderTypeKind::market ? meta->stepSize : meta->marketStepSize;
        step = positive(first) ? first : positive(second) ? second : std::nullopt;
    }
    return step ? floorToStep(quantity, *step) : truncateDecimals(4, quantity);
}

double BinancePrecision::quantizePrice(const std::optional<BinanceSymbolMeta> &meta, std::optional<double> price)
{
    const double value = price.value_or(0.0);
    if (!(value > 0))
        return value;
    if (meta && meta->tickSize && *meta->tickSize > 0)
        return floorToStep(value, *meta->tickSize);
    return truncateDecimals(4, value);
}

double BinancePrecision::floorToStep(double value, double step)
{
    if (step > 0 && value <= 0)
        return 0.0; // nothing below zero is sent
    return DecimalStep::floor(value, step);
}

int BinancePrecision::decimalsFromStep(double step)
{
    const QString text = fmtNum(step);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
}

double BinancePrecision::truncateDecimals(int decimals, double value)
{
    if (!std::isfinite(value) || decimals < 0)
        return value;
    if (const std::optional<Wide> units = scaledDecimal(value, decimals))
        return unscale(*units, decimals);
    const double scale = pow10Double(decimals);
    const double scaled = value * scale;
    return std::isfinite(scaled) ? std::trunc(scaled) / scale : value; // that large, nothing lies after the point
}

QString BinancePrecision::fmtNum(double value)
{
    if (!std::isfinite(value))
        return {};
    // At most 15 significant digits (what a double holds) and 12 decimals, so
    // 34966.3 is "34966.3", not its binary neighbour "34966.300000000003".
    const int integerDigits = std::abs(value) >= 1 ? int(std::floor(std::log10(std::abs(value)))) + 1 : 0;
    QString text = QString::number(value, 'f', std::clamp(15 - integerDigits, 0, 12));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

std::optional<double> BinancePrecision::toDouble(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        break;
    }
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}
