#include "strategy/indicators/blueprint_indicator_registry.h"

#include "strategy/indicators/blueprint_indicator_utils.h"

#include <QHash>

#include <utility>

namespace {

using Entry = std::pair<const char *, BlueprintIndicatorEvaluator>;

const QList<Entry> &table()
{
    using namespace BlueprintIndicators;
    static const QList<Entry> entries{
        {"indicator.sma", evaluateSmaIndicator},
        {"indicator.ema", evaluateEmaIndicator},
        {"indicator.rsi", evaluateRsiIndicator},
        {"indicator.atr", evaluateAtrIndicator},
        {"indicator.atr_median", evaluateAtrMedianIndicator},
        {"indicator.bb", evaluateBbIndicator},
        {"indicator.macd", evaluateMacdIndicator},
        {"indicator.donchian", evaluateDonchianIndicator},
        {"indicator.adx", evaluateAdxIndicator},
        {"indicator.vwap", evaluateVwapIndicator},
        {"indicator.stoch", evaluateStochIndicator},
        {"indicator.stoch_rsi", evaluateStochRsiIndicator},
        {"indicator.highest", evaluateHighestIndicator},
        {"indicator.lowest", evaluateLowestIndicator},
        {"indicator.ichimoku", evaluateIchimokuIndicator},
        {"indicator.supertrend", evaluateSupertrendIndicator},
        {"indicator.fibonacci", evaluateFibonacciIndicator},
        {"indicator.cci", evaluateCciIndicator},
        {"indicator.chop", evaluateChopIndicator},
        {"indicator.williams_r", evaluateWilliamsRIndicator},
        {"indicator.parabolic_sar", evaluateParabolicSarIndicator},
        {"indicator.obv", evaluateObvIndicator},
        {"indicator.mfi", evaluateMfiIndicator},
        {"indicator.volume", evaluateVolumeIndicator},
        {"indicator.keltner", evaluateKeltnerIndicator},
        {"indicator.kama", evaluateKamaIndicator},
        {"indicator.roc", evaluateRocIndicator},
        {"indicator.momentum", evaluateMomentumIndicator},
        {"indicator.smoothed_momentum", evaluateSmoothedMomentumIndicator},
        {"indicator.aroon", evaluateAroonIndicator},
        {"indicator.cmf", evaluateCmfIndicator},
        {"indicator.pivot_points", evaluatePivotPointsIndicator},
        {"indicator.wavetrend", evaluateWaveTrendIndicator},
    };
    return entries;
}

const QHash<QString, BlueprintIndicatorEvaluator> &evaluators()
{
    static const QHash<QString, BlueprintIndicatorEvaluator> byId = [] {
        QHash<QString, BlueprintIndicatorEvaluator> map;
        for (const Entry &entry : table())
            map.insert(QLatin1String(entry.first), entry.second);
        return map;
    }();
    return byId;
}

} // namespace

std::optional<QCborMap> BlueprintIndicatorRegistry::evaluateNode(const QString &schemaId, const QString &nodeId,
                                                                 const QCborMap &params, const QCborMap &inputs,
                                                                 BlueprintRuntimeState &state, qint64 nowMs,
                                                                 const BlueprintRuntimeTypedPorts *typedInputs,
                                                                 bool listsRead,
                                                                 BlueprintRuntimeTypedPorts *typedOutputs)
{
    thread_local BlueprintIndicatorUtils::RecentLookups<const BlueprintIndicatorEvaluator> recent;
    const BlueprintIndicatorEvaluator *evaluator = recent.find(schemaId);
    if (!evaluator) {
        const auto it = evaluators().constFind(schemaId);
        if (it == evaluators().cend())
            return std::nullopt;
        evaluator = &*it;
        recent.remember(schemaId, evaluator);
    }
    const BlueprintIndicatorUtils::OutputListScope lists(nodeId, listsRead, typedOutputs);
    return (*evaluator)(BlueprintIndicatorContext{nodeId, params, inputs, state, nowMs, typedInputs});
}

QCborMap BlueprintIndicatorRegistry::evaluatePrepared(const BlueprintIndicatorPreparation &prepared,
                                                      const QCborMap &inputs, BlueprintRuntimeState &state,
                                                      qint64 nowMs, const BlueprintRuntimeTypedPorts *typedInputs,
                                                      bool listsRead, BlueprintRuntimeTypedPorts *typedOutputs)
{
    const BlueprintIndicatorUtils::OutputListScope lists(*prepared.outputs, listsRead, typedOutputs);
    return prepared.evaluator(BlueprintIndicatorContext{prepared.nodeId, prepared.params, inputs, state, nowMs,
                                                        typedInputs, &prepared.parsedParams});
}

std::shared_ptr<const BlueprintIndicatorPreparation> BlueprintIndicatorRegistry::prepare(
    const QString &schemaId, const BlueprintNodeInstance &node)
{
    const auto it = evaluators().constFind(schemaId);
    if (it == evaluators().cend())
        return nullptr;
    return std::make_shared<const BlueprintIndicatorPreparation>(*it, node);
}

bool BlueprintIndicatorRegistry::handles(const QString &schemaId)
{
    return evaluators().contains(schemaId);
}

QStringList BlueprintIndicatorRegistry::schemaIds()
{
    QStringList ids;
    for (const Entry &entry : table())
        ids.append(QLatin1String(entry.first));
    return ids;
}
