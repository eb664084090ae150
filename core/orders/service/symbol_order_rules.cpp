#include "core/orders/service/symbol_order_rules.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"

#include <cmath>

namespace {

std::optional<double> positive(const QVariant &value)
{
    const std::optional<double> number = RowReaders::number(value);
    return number && std::isfinite(*number) && *number > 0 ? number : std::nullopt;
}

// The first positive value of the keys, across the maps in order.
std::optional<double> firstPositive(std::initializer_list<std::pair<const QVariantMap *, const char *>> chain)
{
    for (const auto &[map, key] : chain)
        if (const std::optional<double> value = positive(map->value(QString::fromLatin1(key))))
            return value;
    return std::nullopt;
}

QString plain(double value)
{
    return DecimalStep::plainText(value);
}

bool onGrid(double value, double step)
{
    return DecimalStep::floor(value, step) == value;
}

} // namespace

SymbolOrderRules SymbolOrderRules::fromCatalogRow(const QVariantMap &row, bool market)
{
    const QVariantMap extra = ConfigService::parseSymbolExtra(row.value(QStringLiteral("extra")));
    const auto filter = [&extra](const char *name) { return RowReaders::map(extra.value(QString::fromLatin1(name))); };
    const QVariantMap priceFilter = filter("PRICE_FILTER");
    const QVariantMap lot = filter(market ? "MARKET_LOT_SIZE" : "LOT_SIZE");
    const QVariantMap otherLot = filter(market ? "LOT_SIZE" : "MARKET_LOT_SIZE");
    const QVariantMap notional = filter("NOTIONAL");
    const QVariantMap minNotional = filter("MIN_NOTIONAL");
    // The same rules where the catalog keeps them under camel-case filter names.
    const QVariantMap namedPriceFilter = filter("priceFilter");
    const QVariantMap namedLotFilter = filter("lotSizeFilter");
    const QString mode = RowReaders::upper(row.value(QStringLiteral("mode")));
    // Inverse contracts count in contracts, not in the base asset.
    const bool baseUnits = !mode.contains(QLatin1String("COIN")) && !mode.contains(QLatin1String("INVERSE"));

    SymbolOrderRules rules;
    rules.tickSize = firstPositive({{&priceFilter, "tickSize"}, {&namedPriceFilter, "tickSize"}, {&extra, "tickSz"}});
    if (baseUnits) {
        rules.stepSize = firstPositive({{&lot, "stepSize"},
                                        {&otherLot, "stepSize"},
                                        {&namedLotFilter, "qtyStep"},
                                        {&namedLotFilter, "basePrecision"}});
        rules.minQuantity = firstPositive({{&lot, "minQty"}, {&otherLot, "minQty"}, {&namedLotFilter, "minOrderQty"}});
        rules.maxQuantity = firstPositive({{&lot, "maxQty"},
                                           {&otherLot, "maxQty"},
                                           {&namedLotFilter, market ? "maxMktOrderQty" : "maxOrderQty"},
                                           {&namedLotFilter, "maxOrderQty"}});
    }
    rules.minNotional = firstPositive({{&notional, "minNotional"},
                                       {&minNotional, "minNotional"},
                                       {&minNotional, "notional"},
                                       {&namedLotFilter, "minNotionalValue"},
                                       {&namedLotFilter, "minOrderAmt"},
                                       {&row, "min_notional"}});
    rules.maxNotional = firstPositive(
        {{&notional, "maxNotional"}, {&namedLotFilter, "maxOrderAmt"}, {&row, "max_notional"}});
    return rules;
}

std::optional<QString> SymbolOrderRules::priceRefusal(double price, const QString &field, const QString &symbol) const
{
    if (!std::isfinite(price) || !(price > 0))
        return i18n(QStringLiteral("typed_number_not_positive"), {{QStringLiteral("field"), field}});
    if (tickSize && !onGrid(price, *tickSize))
        return i18n(QStringLiteral("order_price_off_tick"), {{QStringLiteral("field"), field},
                                                             {QStringLiteral("value"), plain(price)},
                                                             {QStringLiteral("tick"), plain(*tickSize)},
                                                             {QStringLiteral("symbol"), symbol}});
    return std::nullopt;
}

std::optional<QString> SymbolOrderRules::refusal(double quantity, double price, bool typedPrice,
                                                 const QString &baseAsset, const QString &quoteAsset,
                                                 const QString &symbol) const
{
    const QString quantityField = i18n(QStringLiteral("quantity"));
    if (!std::isfinite(quantity) || !(quantity > 0))
        return i18n(QStringLiteral("typed_number_not_positive"), {{QStringLiteral("field"), quantityField}});
    if (typedPrice)
        if (std::optional<QString> refused = priceRefusal(price, i18n(QStringLiteral("order_price")), symbol))
            return refused;
    if (stepSize && !onGrid(quantity, *stepSize))
        return i18n(QStringLiteral("order_quantity_off_step"), {{QStringLiteral("value"), plain(quantity)},
                                                                {QStringLiteral("step"), plain(*stepSize)},
                                                                {QStringLiteral("asset"), baseAsset},
                                                                {QStringLiteral("symbol"), symbol}});
    if (std::optional<Refusal> refused = boundsRefusal(quantity, price, baseAsset, quoteAsset, symbol))
        return refused->message;
    return std::nullopt;
}

std::optional<SymbolOrderRules::Refusal> SymbolOrderRules::boundsRefusal(double quantity, double price,
                                                                         const QString &baseAsset,
                                                                         const QString &quoteAsset,
                                                                         const QString &symbol) const
{
    // Below one step the exchange's grid leaves nothing of the quantity.
    if (stepSize && quantity > 0 && quantity < *stepSize)
        return Refusal{QStringLiteral("quantity-below-step"), i18n(QStringLiteral("order_quantity_rounds_to_zero"),
                                                                   {{QStringLiteral("value"), plain(quantity)},
                                                                    {QStringLiteral("step"), plain(*stepSize)},
                                                                    {QStringLiteral("asset"), baseAsset},
                                                                    {QStringLiteral("symbol"), symbol}})};
    if (minQuantity && quantity < *minQuantity)
        return Refusal{QStringLiteral("quantity-below-minimum"),
                       i18n(QStringLiteral("quantity_below_min_order"),
                            {{QStringLiteral("value"), plain(*minQuantity)}, {QStringLiteral("prefix"), baseAsset}})};
    if (maxQuantity && quantity > *maxQuantity)
        return Refusal{QStringLiteral("quantity-above-maximum"),
                       i18n(QStringLiteral("quantity_above_max_order"),
                            {{QStringLiteral("value"), plain(*maxQuantity)}, {QStringLiteral("prefix"), baseAsset}})};
    if (!(price > 0) || !std::isfinite(price))
        return std::nullopt;
    const double value = quantity * price;
    if (!std::isfinite(value))
        return Refusal{QStringLiteral("order-value-not-finite"),
                       i18n(QStringLiteral("order_value_not_finite"), {{QStringLiteral("symbol"), symbol}})};
    if (minNotional && value < *minNotional)
        return Refusal{QStringLiteral("notional-below-minimum"),
                       i18n(QStringLiteral("notional_below_min_order"),
                            {{QStringLiteral("value"), plain(*minNotional)}, {QStringLiteral("suffix"), quoteAsset}})};
    if (maxNotional && value > *maxNotional)
        return Refusal{QStringLiteral("notional-above-maximum"),
                       i18n(QStringLiteral("notional_above_max_order"),
                            {{QStringLiteral("value"), plain(*maxNotional)}, {QStringLiteral("suffix"), quoteAsset}})};
    return std::nullopt;
}
