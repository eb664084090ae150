#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_request.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class ChartWindowModel;
class ConfigService;

// The rules of a quick trade from a home tile, free of services' state: the
// account key of a cached account row, the catalog row and maximum leverage
// that decide whether the account can trade the tile, the reference price
// of a side and the market order itself.
namespace HomeQuickTrade {

constexpr int kMaxLeverage = 125;

// "id:" and the id when the row has one, else platform "::" name.
QString accountKey(const QVariantMap &account);
bool isFuturesTile(const ChartWindowModel &tile);
// The tile's amount, or 300 (futures) / 0.15 (spot) when none was typed.
double amountOf(const ChartWindowModel &tile);
// The catalog row of a platform for the tile, trying the tile's mode, its
// quote asset and the quote's family before no mode at all.
std::optional<QVariantMap> catalogRow(const ConfigService &config, const QString &platform,
                                      const ChartWindowModel &tile);
// The row's maximum leverage, else the platform table's; none when unknown.
std::optional<int> maxLeverage(const std::optional<QVariantMap> &row, const QString &platform);
// Why the account cannot trade the tile (translated), none when it can.
std::optional<QString> disableReason(const ConfigService &config, const QVariantMap &account,
                                     const ChartWindowModel &tile, int selectedLeverage);
// A buy is priced by the last maker-buyer trade, a sell by the last taker-buyer
// trade, then the last price, then the last close; 0 when none is known.
double referencePrice(const ChartWindowModel &tile, OrderSide side);
// What a futures amount in the quote asset sends once the order floors it to
// the symbol's market step at `price` ("Rounded down to the 0.001 BTC step:
// sends 0.002 BTC ≈ 202.06 USDT", translated); empty when the floor leaves it
// as typed, for spot, or when the step or price is unknown.
QString roundingNote(const ConfigService &config, const QString &platform, const ChartWindowModel &tile, double amount,
                     double price);
OrderRequest buildRequest(const ChartWindowModel &tile, OrderSide side, const QString &platform, double price,
                          int storedLeverage, const QString &dataSource);

} // namespace HomeQuickTrade
