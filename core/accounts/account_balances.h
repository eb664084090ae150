#pragma once

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The balance list and floating profit of an account map in the cache:
// "balance" = [{"asset": upper-case text, "amount": double}] sorted by asset.
namespace AccountBalances {

// A list unchanged, a single map as a list of one, anything else empty.
QVariantList asList(const QVariant &value);
// A number, or the first signed decimal in a text ("12.5 USDT" gives 12.5).
std::optional<double> parseNumeric(const QVariant &value);
// Rows with "asset" (else "symbol", "currency") and "amount" (else "balance", "total").
QList<QVariantMap> normalize(const QVariant &value);
// The stored list with the incoming rows put over it, one row per asset.
QList<QVariantMap> merge(const QVariant &stored, const QList<QVariantMap> &incoming);
bool equals(const QVariant &stored, const QList<QVariantMap> &list);

} // namespace AccountBalances
