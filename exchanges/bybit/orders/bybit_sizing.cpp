#include "exchanges/bybit/orders/bybit_sizing.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/storage/config_service.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

QVariantMap toStringMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// A number as it is; numeric text parsed; anything else none.
std::optional<double> lenientNumber(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(parsed) : std::nullopt;
    }
    return RowReaders::number(value);
}

using Source = std::pair<const QVariantMap *, const char *>;

// The first present value of the list read as a number; a present value
// that does not read ends the search.
std::optional<double> firstNumber(std::initializer_list<Source> sources)
{
    for (const auto &[map, key] : sources) {
        const QVariant value = map->value(QLatin1String(key));
        if (!RowReaders::isMissing(value))
            return lenientNumber(value);
    }
    return std::nullopt;
}

std::optional<int> integerOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok);
        return ok ? std::optional<int>(parsed) : std::nullopt;
    }
    if (const std::optional<double> number = RowReaders::number(value); number && std::isfinite(*number))
        return static_cast<int>(std::trunc(*number));
    return std::nullopt;
}

double positive(const std::optional<double> &value)
{
    return value && *value > 0 ? *value : 0.0;
}

bool hasStep(const std::optional<BybitSymbolMeta> &meta)
{
    return meta && positive(meta->qtyStep) > 0;
}

double truncateTo(double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0)
        return value;
    const double factor = std::pow(10.0, decimals);
    return std::trunc(value * factor) / factor;
}

} // namespace

bool BybitSymbolMeta::isUsableFor(const QString &category) const
{
    return positive(qtyStep) > 0 || positive(minQty) > 0
           || (category.toLower() == QLatin1String("inverse") && positive(contractValue) > 0);
}

QString BybitSizing::categoryOf(const OrderRequest &request)
{
    if (!request.isFutures())
        return QStringLiteral("spot");
    return request.mode().value_or(QString()).toUpper().contains(QLatin1String("COIN")) ? QStringLiteral("inverse")
                                                                                        : QStringLiteral("linear");
}

std::optional<BybitSymbolMeta> BybitSizing::metaFromRow(const std::optional<QVariantMap> &row)
{
    if (!row)
        return std::nullopt;
    const QVariantMap extra = ConfigService::parseSymbolExtra(row->value(QStringLiteral("extra")));
    const QVariantMap l1 = toStringMap(extra.value(QStringLiteral("lotSizeFilter")));
    const QVariantMap p1 = toStringMap(extra.value(QStringLiteral("priceFilter")));
    const QVariantMap l2 = toStringMap(
        RowReaders::firstPresent(extra, {QStringLiteral("lot_size_filter"), QStringLiteral("lotFilter")}));
    const QVariantMap p2 = toStringMap(extra.value(QStringLiteral("price_filter")));
    const QVariantMap ls = toStringMap(extra.value(QStringLiteral("LOT_SIZE")));
    const QVariantMap mls = toStringMap(extra.value(QStringLiteral("MARKET_LOT_SIZE")));
    const QVariantMap pf = toStringMap(extra.value(QStringLiteral("PRICE_FILTER")));

    BybitSymbolMeta meta;
    meta.qtyStep = firstNumber({{&l1, "qtyStep"},
                                {&l1, "basePrecision"},
                                {&l1, "qtyPrecision"},
                                {&l2, "qtyStep"},
                                {&l2, "basePrecision"},
                                {&l2, "qtyPrecision"},
                                {&l1, "step"},
                                {&extra, "basePrecision"},
                                {&extra, "qtyPrecision"},
                                {&ls, "stepSize"},
                                {&mls, "stepSize"},
                                {&extra, "qtyStep"},
                                {&extra, "lotStepSize"}});
    meta.minQty = firstNumber({{&l1, "minOrderQty"},
                               {&l1, "minQty"},
                               {&l2, "minOrderQty"},
                               {&l2, "minQty"},
                               {&extra, "minOrderQty"},
                               {&extra, "minQty"}});
    meta.contractValue = firstNumber({{&extra, "contractSize"},
                                      {&extra, "contract_size"},
                                      {&extra, "ctVal"},
                                      {&extra, "sizeMultiplier"},
                                      {&extra, "contractValue"}});
    meta.minNotional = firstNumber({{&l1, "minOrderAmt"},
                                    {&l1, "min_order_amt"},
                                    {&l1, "minNotional"},
                                    {&l1, "min_notional"},
                                    {&l1, "minOrderValue"},
                                    {&l1, "min_order_value"},
                                    {&extra, "minOrderAmt"},
                                    {&extra, "min_order_amt"},
                                    {&extra, "minNotional"},
                                    {&extra, "min_notional"},
                                    {&extra, "minOrderValue"},
                                    {&extra, "min_order_value"},
                                    {&*row, "min_trade"}});
    meta.tickSize = firstNumber({{&p1, "tickSize"},
                                 {&p2, "tickSize"},
                                 {&pf, "tickSize"},
                                 {&p1, "priceStep"},
                                 {&p2, "priceStep"},
                                 {&extra, "tickSize"},
                                 {&extra, "tickSz"}});
    if (!(meta.tickSize.value_or(0.0) > 0) && !(meta.tickSize && std::isnan(*meta.tickSize))) {
        const std::optional<int> places = integerOf(row->value(QStringLiteral("price_place")));
        if (places && *places >= 0) {
            double power = 1.0;
            for (int i = 0; i < *places; ++i)
                power *= 10.0;
            meta.tickSize = 1.0 / power;
        }
    }
    return meta;
}

std::optional<BybitSymbolMeta> BybitSizing::metaFromRequestExtra(const QVariantMap &extra)
{
    if (extra.isEmpty())
        return std::nullopt;
    const QVariant attached = extra.value(QStringLiteral("symbolMeta"));
    if (attached.typeId() == QMetaType::QVariantMap)
        return metaFromRow(attached.toMap());
    return metaFromRow(QVariantMap{{QStringLiteral("extra"), extra}});
}

double BybitSizing::referencePriceOf(const OrderRequest &request)
{
    for (const std::optional<double> &price : {request.referencePrice(), request.price(), request.triggerPrice()})
        if (price)
            return *price;
    return 0.0;
}

double BybitSizing::normalizeQuantity(const std::optional<BybitSymbolMeta> &meta, const OrderRequest &request)
{
    const double quantity = request.quantity();
    if (!(quantity > 0) || categoryOf(request) != QLatin1String("inverse"))
        return quantity;
    const double contractValue = meta && positive(meta->contractValue) > 0 ? *meta->contractValue : 1.0;
    if (request.quantityUnit() == OrderQuantityUnit::quote)
        return quantity / contractValue;
    const double price = referencePriceOf(request);
    return price > 0 ? quantity * price / contractValue : quantity;
}

double BybitSizing::quantizeQuantity(const std::optional<BybitSymbolMeta> &meta, const OrderRequest &request,
                                     double quantity)
{
    if (!(quantity > 0))
        return quantity;
    if (!hasStep(meta))
        return truncateTo(quantity, 4);
    const bool roundUp = request.isFutures() && request.isReduceOnly();
    return roundUp ? ceilToStep(quantity, *meta->qtyStep) : floorToStep(quantity, *meta->qtyStep);
}

std::optional<double> BybitSizing::quantizePrice(const std::optional<BybitSymbolMeta> &meta,
                                                 const std::optional<double> &price)
{
    if (!price || !(*price > 0))
        return price;
    if (meta && positive(meta->tickSize) > 0)
        return floorToStep(*price, *meta->tickSize);
    return truncateTo(*price, 4);
}

bool BybitSizing::canPromoteToMinimum(const OrderRequest &request, double minimum)
{
    const QVariantMap &extra = request.extra();
    if (!request.isFutures() || request.isReduceOnly())
        return false;
    if (RowReaders::lower(extra.value(QLatin1String("source"))) != QLatin1String("blueprint"))
        return false;
    const QString qtyMode = RowReaders::lower(extra.value(QLatin1String("qtyMode")));
    if (qtyMode != QLatin1String("percent") && qtyMode != QLatin1String("percentage"))
        return false;
    const bool fromQuote = RowReaders::lower(extra.value(QLatin1String("submitQuantityUnit"))) == QLatin1String("quote")
                           || RowReaders::lower(extra.value(QLatin1String("inputQuantityUnit")))
                                  == QLatin1String("quote")
                           || (extra.value(QStringLiteral("normalizedFromQuote")).typeId() == QMetaType::Bool
                               && extra.value(QStringLiteral("normalizedFromQuote")).toBool());
    if (!fromQuote)
        return false;
    const double price = referencePriceOf(request);
    const double capital = lenientNumber(extra.value(QStringLiteral("availableCapital"))).value_or(0.0);
    if (!(price > 0) || !(capital > 0))
        return false;
    const double minimumValue = minimum * price;
    if (minimumValue > capital)
        return false;
    const double riskMax = lenientNumber(extra.value(QStringLiteral("riskMaxOrderValue"))).value_or(0.0);
    return !(riskMax > 0) || minimumValue <= riskMax;
}

OrderRequest BybitSizing::applySymbolMeta(const std::optional<BybitSymbolMeta> &meta, const OrderRequest &request)
{
    const double normalized = normalizeQuantity(meta, request);
    double quantity = quantizeQuantity(meta, request, normalized);
    const double minQty = meta ? positive(meta->minQty) : 0.0;
    const double step = meta ? positive(meta->qtyStep) : 0.0;
    const double minimum = std::max(minQty, step);
    QVariantMap extra = request.extra();
    if (minimum > 0 && quantity < minimum) {
        const double raised = step > 0 ? ceilToStep(minimum, step) : minimum;
        if (request.isFutures() && request.isReduceOnly()) {
            quantity = raised;
        } else if (canPromoteToMinimum(request, minimum)) {
            quantity = raised;
            extra.insert(QStringLiteral("bybitPromotedToMinQty"), true);
            extra.insert(QStringLiteral("bybitOriginalBaseQty"), normalized);
            extra.insert(QStringLiteral("bybitMinQty"), minimum);
            extra.insert(QStringLiteral("bybitAdjustedQty"), quantity);
            if (const double price = referencePriceOf(request); price > 0)
                extra.insert(QStringLiteral("bybitAdjustedNotional"), price * quantity);
        } else {
            quantity = 0.0;
        }
    }
    OrderRequest::Fields fields = request.fields();
    fields.quantity = quantity;
    fields.price = quantizePrice(meta, request.price());
    fields.triggerPrice = quantizePrice(meta, request.triggerPrice());
    fields.extra = extra;
    return OrderRequest(std::move(fields));
}

double BybitSizing::floorToStep(double value, double step)
{
    return DecimalStep::floor(value, step);
}

double BybitSizing::ceilToStep(double value, double step)
{
    return DecimalStep::ceil(value, step);
}

int BybitSizing::decimalsFromStep(double step)
{
    const QString text = fmtNum(step);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
}

QString BybitSizing::fmtNum(double value)
{
    // The shortest text that reads back as the value: twelve fixed decimals
    // would write the binary neighbour of a large price ("1234567.889999999898"
    // for 1234567.89), which is off Bybit's tick.
    const QString shortest = DecimalStep::plainText(value);
    const qsizetype dot = shortest.indexOf(QLatin1Char('.'));
    if (!shortest.isEmpty() && (dot < 0 || shortest.size() - dot - 1 <= 12))
        return shortest;
    QString text = QString::number(value, 'f', 12);
    if (!text.contains(QLatin1Char('.')))
        return text; // nan, inf
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char('0'))
        --end;
    if (end > 0 && text.at(end - 1) == QLatin1Char('.'))
        --end;
    text.truncate(end);
    return text;
}

QString BybitSizing::formatNumber(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15)
        return QString::number(static_cast<qint64>(value));
    return fmtNum(value);
}
