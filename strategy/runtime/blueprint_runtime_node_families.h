#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QString>

class BlueprintRuntimeNodeEvaluator;

// The node families the runtime evaluates itself, each in its own source
// file; BlueprintRuntimeNodeEvaluator::standard() adds them all.
namespace BlueprintRuntimeNodeFamilies {

// The event sources' outputs (with the queued order and position events)
// and the market-data nodes: symbol, candles, prices, account and position.
void addEventAndMarketNodes(BlueprintRuntimeNodeEvaluator &evaluator);
// Order nodes, strategy functions and blocks (intents built and risk rules
// applied by the trading extension), and the risk nodes' descriptors.
void addOrderAndRiskNodes(BlueprintRuntimeNodeEvaluator &evaluator);
// Comparisons, boolean algebra, event-flow gates and branches, crossovers,
// range and level signals, the date-range filter and the band cross signal.
void addLogicAndSignalNodes(BlueprintRuntimeNodeEvaluator &evaluator);
// Variables, counters, rolling windows, last signal, trend state, the
// persistent store, thresholds, and the conversion and arithmetic tools.
void addStateAndToolNodes(BlueprintRuntimeNodeEvaluator &evaluator);

// The account's position when it is one of the symbol (a map without a
// "symbol" counts as one), else the flat position {"size": 0.0, "side": "flat"}.
QCborMap normalizeAccountSnapshotPositionForSymbol(const QCborValue &position, const QString &symbol);

// The symbol in the form of the "tool.map_symbol" node's target exchange (the
// choice stored with the node, any letter case); the forms are the node's own.
QString mapSymbol(const QString &symbol, const QString &exchange);

} // namespace BlueprintRuntimeNodeFamilies
