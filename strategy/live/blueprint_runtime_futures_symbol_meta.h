#pragma once

#include "strategy/model/blueprint_runtime_gateway_context.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The symbol rules a live futures order carries to its adapter ("symbolMeta"
// of the order's extra map): the futures symbol-catalog row of the exchange
// and symbol, with the rules the exchange lists right now laid over it where
// it lists its own (MarketDataService::fetchFuturesSymbolMeta: contract
// value, lot and tick sizes), so a stale or missing catalog row does not
// size a strategy's order wrongly.
namespace BlueprintRuntimeFuturesSymbolMeta {

// The contract mode a text stands for: "USDT", "USDC", "COIN" (coin-margined,
// also any text ending in "USD"), else the text upper-cased; none for blank.
std::optional<QString> modeCandidate(const QString &text);
// The modes to look the catalog up with, in order and without repeats: that
// of the context's contract mode, that of the symbol, then no mode at all.
QList<std::optional<QString>> modeCandidates(const QString &contractMode, const QString &symbol);
// The catalog row with the instrument's values laid over its blank fields and
// over its "extra" map.
QVariantMap mergeInstrumentMeta(const QVariantMap &catalogRow, const QVariantMap &instrumentMeta);
// The meta of a live futures order on `platform` (the context's when blank);
// none without a configuration or with nothing found.
QCoro::Task<std::optional<QVariantMap>> resolveForLiveOrder(BlueprintRuntimeGatewayContext context, QString platform,
                                                            QString symbol);

} // namespace BlueprintRuntimeFuturesSymbolMeta
