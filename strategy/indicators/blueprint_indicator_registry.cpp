#include "strategy/indicators/blueprint_indicator_registry.h"

#include "strategy/indicators/blueprint_indicator_utils.h"

#include <QHash>

#include <algorithm>

#include <utility>

namespace {

struct Entry {
    const char *schemaId;
    BlueprintIndicatorEvaluator evaluator;
    const BlueprintIndicatorNewest *newest = nullptr;
    const BlueprintIndicatorPriceNewest *priceNewest = nullptr;
};

const QList<Entry> &table()
{
    using namespace BlueprintIndicators;
    static const QList<Entry> entries{
        {"indicator.sma", evaluateSmaIndicator, &smaNewest},
        {"indicator.ema", evaluateEmaIndicator, &emaNewest},
        {"indicator.rsi", evaluateRsiIndicator, &rsiNewest},
        {"indicator.atr", evaluateAtrIndicator, &atrNewest},
        {"indicator.atr_median", evaluateAtrMedianIndicator},
        {"indicator.bb", evaluateBbIndicator, &bbNewest},
        {"indicator.macd", evaluateMacdIndicator},
        {"indicator.donchian", evaluateDonchianIndicator, &donchianNewest},
        {"indicator.adx", evaluateAdxIndicator, nullptr, &adxNewest},
        {"indicator.vwap", evaluateVwapIndicator, &vwapNewest},
        {"indicator.stoch", evaluateStochIndicator},
        {"indicator.stoch_rsi", evaluateStochRsiIndicator},
        {"indicator.highest", evaluateHighestIndicator},
        {"indicator.lowest", evaluateLowestIndicator},
        {"indicator.ichimoku", evaluateIchimokuIndicator},
        {"indicator.supertrend", evaluateSupertrendIndicator},
        {"indicator.fibonacci", evaluateFibonacciIndicator},
        {"indicator.cci", evaluateCciIndicator},
        {"indicator.chop", evaluateChopIndicator, nullptr, &chopNewest},
        {"indicator.williams_r", evaluateWilliamsRIndicator},
        {"indicator.parabolic_sar", evaluateParabolicSarIndicator},
        {"indicator.obv", evaluateObvIndicator},
        {"indicator.mfi", evaluateMfiIndicator},
        {"indicator.volume", evaluateVolumeIndicator},
        {"indicator.keltner", evaluateKeltnerIndicator, &keltnerNewest},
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

const QHash<QString, const Entry *> &evaluators()
{
    static const QHash<QString, const Entry *> byId = [] {
        QHash<QString, const Entry *> map;
        for (const Entry &entry : table())
            map.insert(QLatin1String(entry.schemaId), &entry);
        return map;
    }();
    return byId;
}

const QString seriesPort = QStringLiteral("series");
const QString closeSource = QStringLiteral("close");

// The newest values of a planned node over its series: its params as read
// once, its values published as its ports.
QCborMap publishNewestOf(const BlueprintIndicatorPreparation &prepared, const BlueprintIndicatorUtils::Series &series,
                         BlueprintRuntimeTypedPorts *typedOutputs)
{
    using namespace BlueprintIndicatorUtils;
    const BlueprintIndicatorNewest &newest = *prepared.newest;
    std::array<double, BlueprintIndicatorNewest::maxOutputs> values;
    newest.compute(series, prepared.newestParams.data(), values.data());
    if (newest.numberOutput) {
        // What indicatorNumberOutput gives.
        if (!typedOutputs)
            return {{prepared.newestPorts[0], values[0]}};
        typedOutputs->setNumber(prepared.newestPorts[0], values[0]);
        typedOutputs->setOutputsAreScalars();
        return {};
    }
    std::array<std::pair<QLatin1StringView, double>, BlueprintIndicatorNewest::maxOutputs> named;
    for (size_t i = 0; i < newest.outputCount; ++i)
        named[i] = {newest.outputs[i], values[i]};
    return latestOutputsOf(*prepared.outputs, typedOutputs, std::span(named.data(), newest.outputCount),
                           prepared.newestPorts.data());
}

// The same with the series as BlueprintIndicatorContext::seriesInput() reads
// it: as published (no copy), else out of the inputs map.
QCborMap newestOfPrepared(const BlueprintIndicatorPreparation &prepared, const QCborMap &inputs,
                          const BlueprintRuntimeTypedPorts *typedInputs, BlueprintRuntimeTypedPorts *typedOutputs)
{
    using namespace BlueprintIndicatorUtils;
    if (const Series *typed = typedInputs ? typedInputs->seriesData(seriesPort) : nullptr)
        return publishNewestOf(prepared, *typed, typedOutputs);
    return publishNewestOf(prepared, parseSeries(inputs.value(seriesPort), closeSource, defaultSeries()), typedOutputs);
}

// The newest value of the price form, published as indicatorNumberOutput gives it.
Q_NEVER_INLINE void publishPriceNewest(
    const BlueprintIndicatorPreparation &prepared,
    const std::array<const QList<double> *, BlueprintIndicatorPreparation::maxFed> &series,
    BlueprintRuntimeTypedPorts &typedOutputs)
{
    typedOutputs.setNumber(prepared.newestPorts[0],
                           prepared.priceNewest->compute(*series[0], *series[1], *series[2], prepared.pricePeriod));
    typedOutputs.setOutputsAreScalars();
}

// The index of the one connection into `port` (-1: none or several).
qsizetype connectionInto(const QList<BlueprintConnection> &incoming, QStringView port)
{
    qsizetype found = -1;
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        if (incoming.at(i).toPortKey() != port)
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

} // namespace

BlueprintIndicatorPreparation::BlueprintIndicatorPreparation(BlueprintIndicatorEvaluator evaluator,
                                                             const BlueprintIndicatorNewest *newest,
                                                             const BlueprintNodeInstance &node,
                                                             const QList<BlueprintConnection> &incoming,
                                                             const BlueprintIndicatorPriceNewest *priceNewest)
    : evaluator(evaluator), nodeId(node.id()), params(node.params()), newest(newest), priceNewest(priceNewest)
{
    // What the price form reads: each port's own series (see priceSeries).
    static const std::array<QString, maxFed> pricePorts{QStringLiteral("close"), QStringLiteral("high"),
                                                        QStringLiteral("low")};
    newestAlsoWhenListsRead = priceNewest || (newest && newest->alsoWhenListsRead);
    if (priceNewest) {
        pricePeriod = qint64(BlueprintIndicatorParsedParams::read(params, priceNewest->period));
        newestPorts[0] = QStringLiteral("value");
        for (size_t i = 0; i < maxFed; ++i)
            fedConnections[i] = connectionInto(incoming, pricePorts[i]);
        if (std::all_of(fedConnections.cbegin(), fedConnections.cend(), [](qsizetype at) { return at >= 0; }))
            fedCount = maxFed;
        return;
    }
    if (!newest)
        return;
    for (size_t i = 0; i < newest->paramCount; ++i)
        newestParams[i] = BlueprintIndicatorParsedParams::read(params, newest->params[i]);
    for (size_t i = 0; i < newest->outputCount; ++i)
        newestPorts[i] = QString(newest->outputs[i]);
    oneNumberUnderValue = !newest->numberOutput && newest->outputCount == 1;
    fedConnections[0] = connectionInto(incoming, seriesPort);
    fedCount = fedConnections[0] >= 0 ? 1 : 0;
}

QCborMap BlueprintIndicators::newestOutputs(const BlueprintIndicatorNewest &newest,
                                            const BlueprintIndicatorContext &context)
{
    using namespace BlueprintIndicatorUtils;
    const Series series = context.seriesInput();
    std::array<double, BlueprintIndicatorNewest::maxParams> params;
    for (size_t i = 0; i < newest.paramCount; ++i) {
        const BlueprintIndicatorParsedParams::Read &read = newest.params[i];
        params[i] = read.integral
                        ? double(context.intParam(read.name, qint64(read.fallback), qint64(read.max), qint64(read.min)))
                        : context.doubleParam(read.name, read.fallback, read.max, read.min);
    }
    std::array<double, BlueprintIndicatorNewest::maxOutputs> values;
    newest.compute(series, params.data(), values.data());
    if (newest.numberOutput)
        return indicatorNumberOutput(values[0]);
    std::array<std::pair<QLatin1StringView, double>, BlueprintIndicatorNewest::maxOutputs> named;
    for (size_t i = 0; i < newest.outputCount; ++i)
        named[i] = {newest.outputs[i], values[i]};
    return indicatorLatestOutputs(
        std::span<const std::pair<QLatin1StringView, double>>(named.data(), newest.outputCount));
}

std::optional<QCborMap> BlueprintIndicatorRegistry::evaluateNode(const QString &schemaId, const QString &nodeId,
                                                                 const QCborMap &params, const QCborMap &inputs,
                                                                 BlueprintRuntimeState &state, qint64 nowMs,
                                                                 const BlueprintRuntimeTypedPorts *typedInputs,
                                                                 bool listsRead,
                                                                 BlueprintRuntimeTypedPorts *typedOutputs)
{
    thread_local BlueprintIndicatorUtils::RecentLookups<const Entry> recent;
    const Entry *entry = recent.find(schemaId);
    if (!entry) {
        const auto it = evaluators().constFind(schemaId);
        if (it == evaluators().cend())
            return std::nullopt;
        entry = *it;
        recent.remember(schemaId, entry);
    }
    const BlueprintIndicatorUtils::OutputListScope lists(nodeId, listsRead, typedOutputs);
    return entry->evaluator(BlueprintIndicatorContext{nodeId, params, inputs, state, nowMs, typedInputs});
}

QCborMap BlueprintIndicatorRegistry::evaluatePrepared(const BlueprintIndicatorPreparation &prepared,
                                                      const QCborMap &inputs, BlueprintRuntimeState &state,
                                                      qint64 nowMs, const BlueprintRuntimeTypedPorts *typedInputs,
                                                      bool listsRead, BlueprintRuntimeTypedPorts *typedOutputs,
                                                      bool *numbersPublished)
{
    if (prepared.newest && (!listsRead || prepared.newest->alsoWhenListsRead)) {
        if (numbersPublished)
            *numbersPublished = typedOutputs != nullptr;
        return newestOfPrepared(prepared, inputs, typedInputs, typedOutputs);
    }
    const BlueprintIndicatorUtils::OutputListScope lists(*prepared.outputs, listsRead, typedOutputs);
    return prepared.evaluator(BlueprintIndicatorContext{prepared.nodeId, prepared.params, inputs, state, nowMs,
                                                        typedInputs, &prepared.parsedParams});
}

std::shared_ptr<const BlueprintIndicatorPreparation> BlueprintIndicatorRegistry::prepare(
    const QString &schemaId, const BlueprintNodeInstance &node)
{
    return prepare(schemaId, node, {});
}

std::shared_ptr<const BlueprintIndicatorPreparation> BlueprintIndicatorRegistry::prepare(
    const QString &schemaId, const BlueprintNodeInstance &node, const QList<BlueprintConnection> &incoming)
{
    const auto it = evaluators().constFind(schemaId);
    if (it == evaluators().cend())
        return nullptr;
    return std::make_shared<const BlueprintIndicatorPreparation>((*it)->evaluator, (*it)->newest, node, incoming,
                                                                 (*it)->priceNewest);
}

bool BlueprintIndicatorRegistry::publishNewestOtherwise(
    const BlueprintIndicatorPreparation &prepared,
    const std::array<const QList<double> *, BlueprintIndicatorPreparation::maxFed> &series,
    BlueprintRuntimeTypedPorts &typedOutputs, QCborMap &outputs, bool mapsMade)
{
    typedOutputs.clear();
    if (prepared.priceNewest) {
        publishPriceNewest(prepared, series, typedOutputs);
        return false;
    }
    // Making the maps every bar costs more than writing the kept one over:
    // while a reader makes them bar after bar, they are made at once (see
    // latestOutputsOf); a map made now and then is made when read.
    constexpr int madeMapsEvaluations = 1024;
    if (mapsMade && prepared.mapsMadeBefore)
        prepared.madeMapsLeft = madeMapsEvaluations;
    prepared.mapsMadeBefore = mapsMade;
    const BlueprintIndicatorNewest &newest = *prepared.newest;
    if (prepared.madeMapsLeft > 0 && !newest.numberOutput) {
        --prepared.madeMapsLeft;
        QCborMap made = publishNewestOf(prepared, *series[0], &typedOutputs);
        outputs.swap(made);
        return true;
    }
    // {"value": number} (see indicatorNumberOutput), else {name: {"value":
    // number}, ...} (see indicatorLatestOutputs), as published scalars.
    std::array<double, BlueprintIndicatorNewest::maxOutputs> values;
    newest.compute(*series[0], prepared.newestParams.data(), values.data());
    for (size_t i = 0; i < newest.outputCount; ++i) {
        if (newest.numberOutput)
            typedOutputs.setNumber(prepared.newestPorts[i], values[i]);
        else
            typedOutputs.setNumberUnderValue(prepared.newestPorts[i], values[i]);
    }
    typedOutputs.setOutputsAreScalars();
    return false;
}

bool BlueprintIndicatorRegistry::handles(const QString &schemaId)
{
    return evaluators().contains(schemaId);
}

QStringList BlueprintIndicatorRegistry::schemaIds()
{
    QStringList ids;
    for (const Entry &entry : table())
        ids.append(QLatin1String(entry.schemaId));
    return ids;
}
