#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// A symbol's trading rules as the symbol catalog row gives them, in the units
// an order is typed in: the price tick, and for rules kept in base units
// (the lot-size filters, upper-case or camel-case, of linear symbols) the
// quantity step, minimum and maximum. Notional bounds are in the quote asset. A rule the row does
// not give is not checked; contract-sized venues keep their own checks.
struct SymbolOrderRules {
    std::optional<double> tickSize;
    std::optional<double> stepSize;
    std::optional<double> minQuantity;
    std::optional<double> maxQuantity;
    std::optional<double> minNotional;
    std::optional<double> maxNotional;

    // `market`: the market-order lot rules where the row has them apart.
    static SymbolOrderRules fromCatalogRow(const QVariantMap &row, bool market);

    // Why an order breaks a rule, naming the rule and its limit; none when it
    // keeps them all. `quantity` is in the base asset; `price` is the order's
    // own price (checked against the tick when `typedPrice`) or the current
    // one (for the notional); a price not above 0 skips the notional checks.
    // Not finite or not above 0 is refused too.
    std::optional<QString> refusal(double quantity, double price, bool typedPrice, const QString &baseAsset,
                                   const QString &quoteAsset, const QString &symbol) const;
    // The same for a price alone (a trigger, take-profit or stop-loss):
    // `field` names it in the message.
    std::optional<QString> priceRefusal(double price, const QString &field, const QString &symbol) const;

    // A broken bound: the result code callers decide on, and the text.
    struct Refusal {
        QString code;
        QString message;
    };
    // The bounds alone, without the grid (adapters round onto the step and
    // tick): a positive quantity below one step (it would go out as 0),
    // below the minimum or above the maximum; with a price above 0, an order
    // value that is not finite or outside the notional bounds.
    std::optional<Refusal> boundsRefusal(double quantity, double price, const QString &baseAsset,
                                         const QString &quoteAsset, const QString &symbol) const;
};
