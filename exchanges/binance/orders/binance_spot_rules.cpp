#include "exchanges/binance/orders/binance_spot_rules.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/storage/config_service.h"
#include "exchanges/binance/orders/binance_precision.h"
#include "framework/clock.h"
#include "framework/service_locator.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cmath>

namespace {

QVariantMap mapOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

std::optional<double> positive(std::optional<double> value)
{
    return value && *value > 0 ? value : std::nullopt;
}

// The first entry of the chain that reads as a number.
std::optional<double> firstNumber(const QList<std::pair<const QVariantMap *, const char *>> &chain)
{
    for (const auto &[map, key] : chain) {
        if (const std::optional<double> number = BinanceSpotRules::toDouble(map->value(QLatin1String(key))))
            return positive(number);
    }
    return std::nullopt;
}

std::optional<int> integerOf(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return std::isfinite(value.toDouble()) ? std::optional<int>(static_cast<int>(value.toDouble())) : std::nullopt;
    bool ok = false;
    const int parsed = value.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(parsed) : std::nullopt;
}

QString normalizeId(const QString &id, int limit, const QString &fallbackPrefix)
{
    static const QRegularExpression disallowed(QStringLiteral("[^a-zA-Z0-9\\-_]"));
    QString cleaned = id;
    cleaned.remove(disallowed);
    if (cleaned.isEmpty())
        cleaned = fallbackPrefix + QString::number(Clock::current().nowMs());
    if (cleaned.size() <= limit)
        return cleaned;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(cleaned.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    return cleaned.left(limit - 9) + QLatin1Char('_') + digest;
}

} // namespace

std::optional<BinanceSpotSymbolMeta> BinanceSpotRules::symbolMeta(const QString &symbol,
                                                                  const QVariantMap &requestExtra)
{
    const QString key = symbol.trimmed().toUpper();
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return *cached;
    const std::optional<QVariantMap> row = BinancePrecision::catalogRow(symbol, requestExtra, false);
    if (!row)
        return std::nullopt;
    const BinanceSpotSymbolMeta meta = metaFromRow(*row);
    m_cache.insert(key, meta);
    return meta;
}

BinanceSpotSymbolMeta BinanceSpotRules::metaFromRow(const QVariantMap &row)
{
    const QVariantMap extra = ConfigService::parseSymbolExtra(row.value(QStringLiteral("extra")));
    const QVariantMap lot = mapOf(extra.value(QStringLiteral("LOT_SIZE")));
    const QVariantMap marketLot = mapOf(extra.value(QStringLiteral("MARKET_LOT_SIZE")));
    const QVariantMap minNotional = mapOf(extra.value(QStringLiteral("MIN_NOTIONAL")));
    const QVariantMap notional = mapOf(extra.value(QStringLiteral("NOTIONAL")));

    // Steps and tick follow the futures rules exactly: the same filters, fallbacks and "price_place".
    const std::optional<BinanceSymbolMeta> grid = BinancePrecision::metaFromRow(row);
    BinanceSpotSymbolMeta meta;
    if (grid) {
        meta.lotStep = grid->stepSize;
        meta.marketLotStep = grid->marketStepSize;
        meta.tickSize = grid->tickSize;
    }
    meta.minQty = firstNumber({{&lot, "minQty"}, {&marketLot, "minQty"}, {&row, "min_qty"}});
    meta.maxQty = firstNumber({{&lot, "maxQty"}, {&marketLot, "maxQty"}, {&row, "max_qty"}});
    meta.minNotional = firstNumber({{&notional, "minNotional"},
                                    {&minNotional, "minNotional"},
                                    {&minNotional, "notional"},
                                    {&row, "min_notional"},
                                    {&row, "min_trade"}});
    const QList<QVariant> decimalSources{row.value(QStringLiteral("price_place")),
                                         extra.value(QStringLiteral("quoteOrderQtyPrecision")),
                                         extra.value(QStringLiteral("quoteAssetPrecision")),
                                         extra.value(QStringLiteral("quotePrecision")),
                                         extra.value(QStringLiteral("quoteCommissionPrecision"))};
    for (const QVariant &source : decimalSources) {
        const std::optional<int> decimals = integerOf(source);
        if (decimals && *decimals >= 0 && *decimals <= 12) {
            meta.quoteQtyDecimals = *decimals;
            break;
        }
    }
    return meta;
}

std::optional<double> BinanceSpotRules::stepFor(const std::optional<BinanceSpotSymbolMeta> &meta, bool market)
{
    if (!meta)
        return std::nullopt;
    const std::optional<double> first = positive(market ? meta->marketLotStep : meta->lotStep);
    return first ? first : positive(market ? meta->lotStep : meta->marketLotStep);
}

double BinanceSpotRules::quantizePrice(const std::optional<BinanceSpotSymbolMeta> &meta, std::optional<double> price)
{
    const double value = price.value_or(0.0);
    if (!(value > 0))
        return value;
    if (meta && positive(meta->tickSize))
        return floorToStep(value, *meta->tickSize);
    return truncateDecimals(4, value);
}

double BinanceSpotRules::quantizeQuantity(const std::optional<BinanceSpotSymbolMeta> &meta, OrderTypeKind type,
                                          double quantity)
{
    const std::optional<double> step = stepFor(meta, type == OrderTypeKind::market);
    return step ? floorToStep(quantity, *step) : truncateDecimals(4, quantity);
}

double BinanceSpotRules::quantizeQuoteOrderQty(const std::optional<BinanceSpotSymbolMeta> &meta, double amount)
{
    if (!(amount > 0))
        return amount;
    return truncateDecimals(meta ? std::clamp(meta->quoteQtyDecimals, 0, 12) : 8, amount);
}

double BinanceSpotRules::floorToStep(double value, double step)
{
    return BinancePrecision::floorToStep(value, step);
}

double BinanceSpotRules::ceilToStep(double value, double step)
{
    return DecimalStep::ceil(value, step);
}

int BinanceSpotRules::decimalsFromStep(double step)
{
    return BinancePrecision::decimalsFromStep(step);
}

double BinanceSpotRules::truncateDecimals(int decimals, double value)
{
    return BinancePrecision::truncateDecimals(decimals, value);
}

QString BinanceSpotRules::fmtNum(double value)
{
    return BinancePrecision::fmtNum(value);
}

std::optional<double> BinanceSpotRules::toDouble(const QVariant &value)
{
    return BinancePrecision::toDouble(value);
}

QString BinanceSpotRules::normalizeClientOrderId(const QString &id)
{
    return normalizeId(id, 36, QStringLiteral("bsd"));
}

QString BinanceSpotRules::normalizeOrderListGroupId(const QString &id)
{
    return normalizeId(id, 31, QStringLiteral("bsl"));
}
