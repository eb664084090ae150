#include "exchanges/bitget/orders/bitget_symbol_meta.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/number_format_utils.h"
#include "core/storage/config_service.h"
#include "exchanges/bitget/bitget_service.h"
#include "framework/service_locator.h"

#include <charconv>
#include <cmath>

namespace {

constexpr double kGridTolerance = 1e-9;
constexpr int kDefaultQuotePlaces = 8;

using Keys = QStringList;

// The first present key of `map` decides; a value that does not read leaves
// the field unknown (later keys are not tried).
std::optional<double> numberOf(const QVariantMap &map, const Keys &keys)
{
    const QVariant value = RowReaders::firstPresent(map, keys);
    return RowReaders::isMissing(value) ? std::nullopt : RowReaders::number(value);
}

std::optional<int> integerOf(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    const QVariant plain = NumberFormatUtils::plainValue(value);
    if (plain.typeId() == QMetaType::QString) {
        bool ok = false;
        const int parsed = plain.toString().trimmed().toInt(&ok);
        return ok ? std::optional<int>(parsed) : std::nullopt;
    }
    const std::optional<double> number = RowReaders::number(plain);
    return number && std::isfinite(*number) ? std::optional<int>(static_cast<int>(std::trunc(*number))) : std::nullopt;
}

std::optional<int> integerOf(const QVariantMap &map, const Keys &keys)
{
    return integerOf(RowReaders::firstPresent(map, keys));
}

QVariantMap subMap(const QVariantMap &extra, const Keys &keys)
{
    return ConfigService::parseSymbolExtra(RowReaders::firstPresent(extra, keys));
}

double powerOfTen(int places)
{
    double factor = 1.0;
    for (int i = 0; i < places; ++i)
        factor *= 10.0;
    return factor;
}

} // namespace

BitgetSymbolMeta BitgetSymbolMeta::fromRow(const QVariantMap &row, bool futures)
{
    // A catalog row keeps Bitget's fields in "extra"; a bare map is those fields.
    const QVariantMap extra = row.contains(QStringLiteral("extra"))
                                  ? ConfigService::parseSymbolExtra(row.value(QStringLiteral("extra")))
                                  : row;
    const QVariantMap lot = subMap(extra, {QStringLiteral("LOT_SIZE")});
    const QVariantMap marketLot = subMap(extra, {QStringLiteral("MARKET_LOT_SIZE")});
    const QVariantMap priceFilter = subMap(extra, {QStringLiteral("PRICE_FILTER"), QStringLiteral("priceFilter"),
                                                   QStringLiteral("price_filter")});
    const QString stepSize = QStringLiteral("stepSize");
    const QString minQty = QStringLiteral("minQty");

    BitgetSymbolMeta meta;
    meta.sizeStep = numberOf(extra, futures ? Keys{QStringLiteral("sizeMultiplier"), QStringLiteral("sizeMult"),
                                                   QStringLiteral("qtyStep")}
                                            : Keys{QStringLiteral("sizeMultiplier"), QStringLiteral("qtyStep"),
                                                   QStringLiteral("sizeStep"), stepSize});
    if (!meta.sizeStep && lot.contains(stepSize))
        meta.sizeStep = RowReaders::number(lot.value(stepSize));
    if (!meta.sizeStep && marketLot.contains(stepSize))
        meta.sizeStep = RowReaders::number(marketLot.value(stepSize));

    Keys sizePlaceKeys{QStringLiteral("volumePlace"), QStringLiteral("sizePlace"), QStringLiteral("quantityPrecision"),
                       QStringLiteral("qtyPrecision")};
    if (!futures)
        sizePlaceKeys << QStringLiteral("basePrecision");
    meta.sizePlaces = integerOf(extra, sizePlaceKeys);
    if (!meta.sizePlaces)
        meta.sizePlaces = BitgetQuantize::decimalsFromStep(meta.sizeStep.value_or(0));

    const Keys minKeys = futures ? Keys{QStringLiteral("minTradeNum"), QStringLiteral("minTradeQty"), minQty,
                                        QStringLiteral("minOrderQty")}
                                 : Keys{minQty};
    meta.minTrade = numberOf(extra, minKeys);
    if (!meta.minTrade && lot.contains(minQty))
        meta.minTrade = RowReaders::number(lot.value(minQty));
    if (!meta.minTrade && marketLot.contains(minQty))
        meta.minTrade = RowReaders::number(marketLot.value(minQty));
    if (!meta.minTrade && !futures)
        meta.minTrade = numberOf(extra, {QStringLiteral("minTradeNum"), QStringLiteral("minTradeQty")});

    meta.priceTick = numberOf(extra, {QStringLiteral("priceStep"), QStringLiteral("tickSize")});
    if (!meta.priceTick)
        meta.priceTick = numberOf(priceFilter, {QStringLiteral("tickSize"), QStringLiteral("priceStep")});

    const QString pricePlace = QStringLiteral("price_place");
    meta.pricePlaces = row.contains(pricePlace) && !RowReaders::isMissing(row.value(pricePlace))
                           ? integerOf(row.value(pricePlace))
                           : integerOf(extra, {QStringLiteral("pricePlace"), pricePlace,
                                               QStringLiteral("pricePrecision"), QStringLiteral("priceScale")});
    if (!(meta.priceTick.value_or(0) > 0) && meta.pricePlaces && *meta.pricePlaces >= 0)
        meta.priceTick = 1.0 / powerOfTen(*meta.pricePlaces);
    if (!meta.pricePlaces)
        meta.pricePlaces = BitgetQuantize::decimalsFromStep(meta.priceTick.value_or(0));

    if (!futures) {
        meta.quotePlaces = integerOf(extra, {QStringLiteral("quotePrecision"), QStringLiteral("quoteScale"),
                                             QStringLiteral("quotePlace"), QStringLiteral("amountPrecision")});
        if (!meta.quotePlaces)
            meta.quotePlaces = integerOf(row.value(pricePlace));
    }
    return meta;
}

BitgetSymbolMeta BitgetSymbolMeta::withPriceScaleHint(std::optional<int> hint) const
{
    if (!hint || *hint < 0)
        return *this;
    BitgetSymbolMeta widened = *this;
    widened.pricePlaces = std::max(*hint, pricePlaces.value_or(*hint));
    if (!(priceTick.value_or(0) > 0))
        widened.priceTick = 1.0 / powerOfTen(*widened.pricePlaces);
    return widened;
}

std::optional<int> BitgetSymbolMeta::futuresSizeScale() const
{
    const std::optional<int> stepDecimals = BitgetQuantize::decimalsFromStep(sizeStep.value_or(0));
    if (!stepDecimals)
        return sizePlaces;
    if (!sizePlaces)
        return stepDecimals;
    return std::max(*stepDecimals, *sizePlaces);
}

namespace BitgetQuantize {

double floorToStep(double value, double step)
{
    return DecimalStep::floor(value, step);
}

double truncatePlaces(double value, int places)
{
    if (!std::isfinite(value) || places < 0)
        return value;
    // Toward zero: a negative value is the mirror of its positive floor.
    const double unit = 1.0 / powerOfTen(places);
    return value < 0 ? -DecimalStep::floor(-value, unit) : DecimalStep::floor(value, unit);
}

std::optional<int> decimalsFromStep(double step)
{
    if (!(step > 0) || !std::isfinite(step))
        return std::nullopt;
    // Below 0.5 a double is within a quarter of 1e-16 of its shortest decimal,
    // so with at most 16 decimals that decimal is the 16-place text below
    // (every order sizes by its step: this skips the text).
    if (step < 0.5) {
        if (const int shortest = DecimalStep::decimals(step); shortest <= 16)
            return shortest;
    }
    QString text = QString::number(step, 'f', 16);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
}

double price(const std::optional<BitgetSymbolMeta> &meta, double value)
{
    if (!(value > 0) || !meta)
        return value;
    if (meta->priceTick.value_or(0) > 0)
        value = floorToStep(value, *meta->priceTick);
    if (meta->pricePlaces && *meta->pricePlaces >= 0)
        value = truncatePlaces(value, *meta->pricePlaces);
    return value;
}

double futuresSize(const std::optional<BitgetSymbolMeta> &meta, double value, std::optional<int> forceScale)
{
    if (!(value > 0))
        return value;
    if (!meta)
        return forceScale && *forceScale >= 0 ? truncatePlaces(value, *forceScale) : value;
    if (meta->sizeStep.value_or(0) > 0)
        value = floorToStep(value, *meta->sizeStep);
    const std::optional<int> scale = forceScale ? forceScale : meta->futuresSizeScale();
    if (scale && *scale >= 0)
        value = truncatePlaces(value, *scale);
    if (meta->minTrade.value_or(0) > 0 && value < *meta->minTrade * (1 - kGridTolerance))
        return 0;
    return value;
}

double spotSize(const std::optional<BitgetSymbolMeta> &meta, bool quoteAmount, double value,
                std::optional<int> forceScale)
{
    if (!(value > 0))
        return value;
    if (forceScale && *forceScale < 0)
        forceScale.reset();
    if (quoteAmount) {
        std::optional<int> scale = forceScale;
        if (!scale && meta)
            scale = meta->quotePlaces ? meta->quotePlaces : meta->pricePlaces;
        return truncatePlaces(value, scale && *scale >= 0 ? *scale : kDefaultQuotePlaces);
    }
    if (!meta)
        return forceScale ? truncatePlaces(value, *forceScale) : value;
    if (meta->sizeStep.value_or(0) > 0)
        value = floorToStep(value, *meta->sizeStep);
    const std::optional<int> scale = forceScale ? forceScale : meta->sizePlaces;
    if (scale && *scale >= 0)
        value = truncatePlaces(value, *scale);
    if (meta->minTrade.value_or(0) > 0 && value < *meta->minTrade * (1 - kGridTolerance))
        return 0;
    return value;
}

QString format(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The shortest fixed-point text that reads back as the same double.
    char buffer[400];
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return NumberFormatUtils::formatPlain(value);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(written.ptr - buffer));
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace BitgetQuantize

std::optional<BitgetSymbolMeta> BitgetSymbolMetaCache::resolve(const OrderRequest &request)
{
    const QVariant attached = request.extra().value(QStringLiteral("symbolMeta"));
    if (attached.typeId() == QMetaType::QVariantMap && !attached.toMap().isEmpty())
        return BitgetSymbolMeta::fromRow(attached.toMap(), m_futures);

    const QString symbol = request.symbol().trimmed().toUpper();
    if (symbol.isEmpty())
        return std::nullopt;
    const QString productType = m_futures ? BitGetService::resolveProductType(request.mode().value_or(QString()),
                                                                              request.symbol())
                                          : QString();
    const QString key = m_futures ? productType + QLatin1Char('|') + symbol : symbol;
    if (const auto cached = m_records.constFind(key); cached != m_records.constEnd())
        return *cached;

    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return std::nullopt;
    const std::optional<QVariantMap> row = config->findSymbolCatalogItem(m_futures, BitGetService::platformName(),
                                                                         symbol,
                                                                         m_futures ? std::optional<QString>(productType)
                                                                                   : std::nullopt);
    if (!row)
        return std::nullopt;
    const BitgetSymbolMeta meta = BitgetSymbolMeta::fromRow(*row, m_futures);
    m_records.insert(key, meta);
    return meta;
}

void BitgetSymbolMetaCache::preload(const QString &symbol)
{
    OrderRequest::Fields probe;
    probe.platform = BitGetService::platformName();
    probe.symbol = symbol.trimmed().toUpper();
    probe.marketType = m_futures ? OrderMarketType::futures : OrderMarketType::spot;
    probe.type = OrderTypeKind::limit;
    probe.quantity = 1;
    if (!probe.symbol.isEmpty())
        resolve(OrderRequest(probe));
}
