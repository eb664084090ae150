#include "blueprint_core/indicators/blueprint_indicator_registry.h"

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
        {"indicator.bb", evaluateBbIndicator},
        {"indicator.donchian", evaluateDonchianIndicator},
        {"indicator.vwap", evaluateVwapIndicator},
        {"indicator.highest", evaluateHighestIndicator},
        {"indicator.lowest", evaluateLowestIndicator},
        {"indicator.ichimoku", evaluateIchimokuIndicator},
        {"indicator.fibonacci", evaluateFibonacciIndicator},
        {"indicator.keltner", evaluateKeltnerIndicator},
        {"indicator.kama", evaluateKamaIndicator},
        {"indicator.pivot_points", evaluatePivotPointsIndicator},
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
                                                                 BlueprintRuntimeState &state)
{
    const auto it = evaluators().constFind(schemaId);
    if (it == evaluators().cend())
        return std::nullopt;
    return (*it)(BlueprintIndicatorContext{nodeId, params, inputs, state});
}

QStringList BlueprintIndicatorRegistry::schemaIds()
{
    QStringList ids;
    for (const Entry &entry : table())
        ids.append(QLatin1String(entry.first));
    return ids;
}
