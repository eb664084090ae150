#include "core/market/symbol_model.h"

namespace {

template <class T>
QVariant orNull(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant::fromValue(nullptr);
}

} // namespace

QVariantMap SymbolModel::toJson() const
{
    return {
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("prefix"), prefix},
        {QStringLiteral("suffix"), suffix},
        {QStringLiteral("mode"), orNull(mode)},
        {QStringLiteral("contractLabel"), orNull(contractLabel)},
        {QStringLiteral("isFavorite"), isFavorite},
        {QStringLiteral("priceChangePercent"), orNull(priceChangePercent)},
        {QStringLiteral("highPrice"), orNull(highPrice)},
        {QStringLiteral("lowPrice"), orNull(lowPrice)},
        {QStringLiteral("volume"), orNull(volume)},
        {QStringLiteral("quoteVolume"), orNull(quoteVolume)},
        {QStringLiteral("latestPrice"), orNull(latestPrice)},
    };
}
