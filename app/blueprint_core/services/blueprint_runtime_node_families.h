#pragma once

#include <QString>

class BlueprintRuntimeNodeEvaluator;

// The node families the runtime evaluates itself, each in its own source
// file; BlueprintRuntimeNodeEvaluator::standard() adds them all.
namespace BlueprintRuntimeNodeFamilies {

// Comparisons, boolean algebra, event-flow gates and branches, crossovers,
// range and level signals, the date-range filter and the band cross signal.
void addLogicAndSignalNodes(BlueprintRuntimeNodeEvaluator &evaluator);
// Variables, counters, rolling windows, last signal, trend state, the
// persistent store, thresholds, and the conversion and arithmetic tools.
void addStateAndToolNodes(BlueprintRuntimeNodeEvaluator &evaluator);

// The exchange's form of a symbol: "okx" gives "BTC-USDT-SWAP" for "BTCUSDT";
// every other exchange the upper-case symbol without "-".
QString mapSymbol(const QString &symbol, const QString &exchange);

} // namespace BlueprintRuntimeNodeFamilies
