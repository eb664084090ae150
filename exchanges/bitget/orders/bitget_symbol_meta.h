#pragma once

#include "core/orders/contract/order_request.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

// The precision of one Bitget symbol: size and price grids, the smallest size
// and (spot) the decimals of a quote amount. Every field may be unknown; an
// unknown field leaves values as they are.
struct BitgetSymbolMeta {
    std::optional<double> sizeStep;
    std::optional<int> sizePlaces;
    std::optional<double> minTrade;
    std::optional<double> priceTick;
    std::optional<int> pricePlaces;
    std::optional<int> quotePlaces; // spot only

    // From a symbol-catalog row (its "extra" holding Bitget's contract or
    // symbol fields) or from a flat map of those fields. Futures and spot read
    // slightly different key chains.
    static BitgetSymbolMeta fromRow(const QVariantMap &row, bool futures);
    // A caller's price-scale hint can only widen the price places and supply
    // a missing tick.
    BitgetSymbolMeta withPriceScaleHint(std::optional<int> hint) const;

    // The futures size scale: the larger of the step's decimals and the size places.
    std::optional<int> futuresSizeScale() const;
};

// Grid arithmetic exact on the grid: a value within a billionth of a step of
// a multiple counts as that multiple (0.3 on a 0.001 grid stays 0.3, where
// plain floor(0.3 / 0.001) would give 0.299).
namespace BitgetQuantize {

double floorToStep(double value, double step);
// Cut to `places` decimals toward zero, exact on the grid likewise.
double truncatePlaces(double value, int places);
// Decimals of a step written out (0.0001 → 4, 0.5 → 1, 10 → 0); none for a
// step that is not positive.
std::optional<int> decimalsFromStep(double step);

// Prices not above 0 stay as they are; otherwise floored to the tick and cut to the places.
double price(const std::optional<BitgetSymbolMeta> &meta, double value);
// Futures sizes: floored to the step, cut to the forced scale (else the
// meta's scale; a negative forced scale cuts nothing), 0 below the minimum.
double futuresSize(const std::optional<BitgetSymbolMeta> &meta, double value, std::optional<int> forceScale = {});
// Spot sizes. A quote amount is cut to the forced scale, else the quote
// places, else the price places, else 8; a base quantity is floored to the
// step, cut to the forced scale else the size places, and 0 below the minimum.
double spotSize(const std::optional<BitgetSymbolMeta> &meta, bool quoteAmount, double value,
                std::optional<int> forceScale = {});

// A number as Bitget takes it in a body: plain decimal, no exponent, no
// trailing zeros ("5", "0.01", "0.00000015").
QString format(double value);

} // namespace BitgetQuantize

// The adapters' cache of catalog precision. The request's own "symbolMeta"
// row always wins (it is the freshest); catalog records are kept per key and
// a symbol missing from the catalog is asked again next time.
class BitgetSymbolMetaCache {
public:
    explicit BitgetSymbolMetaCache(bool futures) : m_futures(futures) {}
    std::optional<BitgetSymbolMeta> resolve(const OrderRequest &request);
    // Fills the cache for a symbol before the first order (the order entry shows it).
    void preload(const QString &symbol);

private:
    bool m_futures;
    QHash<QString, BitgetSymbolMeta> m_records;
};
