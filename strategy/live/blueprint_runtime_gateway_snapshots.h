#pragma once

#include "chart/src/core/kline_entity.h"
#include "strategy/model/blueprint_runtime_gateway_context.h"
#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QCoroTask>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Real market data of one exchange and market: the prices the terminal
// already holds in memory and candle requests to the exchange.
class BlueprintRuntimeMarketSource {
public:
    virtual ~BlueprintRuntimeMarketSource() = default;

    // The in-memory last price of the symbol on the context's exchange and
    // market, or none.
    virtual std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &context, const QString &symbol) = 0;
    // The newest `count` candles of the symbol on the context's exchange and
    // market, oldest first. Throws on failure.
    virtual QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext context, QString symbol,
                                                         QString interval, int count) = 0;
};

// The read side of the live gateway: which account, exchange, market and
// mount a tick trades for, and the market and account snapshots it sees.
namespace BlueprintRuntimeGatewaySnapshots {

// Candle counts a tick may ask for; larger or smaller requests are clamped.
inline constexpr int kMinCandles = 20;
inline constexpr int kMaxCandles = 1500;

// The context from the metadata (top level first, then its "execution"
// block) and the state's "context." keys; writes the resolved "context." keys.
BlueprintRuntimeGatewayContext resolveContext(const QCborMap &metadata, const QString &mode,
                                              BlueprintRuntimeState &state);
// The first account of the account cache that the key names.
std::optional<QVariantMap> findAccountByKey(const QString &accountKey, const QString &platformHint = {});
// The amount of a balance value: a number, a map with an asset, or a list of
// such maps; with a preferred asset only that asset's amount counts.
double resolveBalanceAmount(const QVariant &value, const QString &preferredAsset = {});
// {"balance": {"usdt": margin or quote balance}, "position": {...}}.
QCborMap buildAccountSnapshot(const BlueprintRuntimeGatewayContext &context, const QStringList &symbols);
// Last prices and candle series of the symbols (one fetch per interval,
// sized by its largest count) and the account snapshot.
QCoro::Task<BlueprintRuntimeMarketSnapshot> buildMarketSnapshot(BlueprintRuntimeMarketSource &source,
                                                                BlueprintRuntimeGatewayContext context,
                                                                BlueprintRuntimeOhlcvRequests requests,
                                                                QStringList symbols);

} // namespace BlueprintRuntimeGatewaySnapshots
