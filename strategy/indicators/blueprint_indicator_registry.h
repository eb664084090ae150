#pragma once

#include "strategy/indicators/blueprint_indicator_context.h"
#include "strategy/model/blueprint_connection.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"

#include <QCborMap>
#include <QString>
#include <QStringList>

#include <array>

#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

using BlueprintIndicatorEvaluator = QCborMap (*)(const BlueprintIndicatorContext &);

// The newest values of an indicator, worked out from its "series" input and
// its params alone: what its evaluator gives when every reader takes numbers
// (or always, for `alsoWhenListsRead`). Evaluators give these through
// newestOutputs(), and a node of a plan reads its params once and works them
// out with no context, so both paths are the same arithmetic.
struct BlueprintIndicatorNewest {
    static constexpr size_t maxParams = 4;
    static constexpr size_t maxOutputs = 4;
    using Compute = void (*)(const BlueprintIndicatorUtils::Series &series, const double *params, double *values);
    std::array<BlueprintIndicatorParsedParams::Read, maxParams> params;
    size_t paramCount;
    std::array<QLatin1StringView, maxOutputs> outputs;
    size_t outputCount;
    // The outputs map is {"value": number} (see indicatorNumberOutput), else
    // {name: {"value": number}, ...} (see indicatorLatestOutputs).
    bool numberOutput;
    // The evaluator gives these values whether or not lists are read.
    bool alsoWhenListsRead;
    Compute compute;
};

// The newest value of an indicator worked out from the series of its
// "close", "high" and "low" ports and one integer param ("period"): the one
// number its evaluator gives, whether or not lists are read.
struct BlueprintIndicatorPriceNewest {
    using Compute = double (*)(const BlueprintIndicatorUtils::Series &close,
                               const BlueprintIndicatorUtils::Series &high, const BlueprintIndicatorUtils::Series &low,
                               qint64 period);
    BlueprintIndicatorParsedParams::Read period;
    Compute compute;
};

// What the registry works out once per indicator node of a plan: its
// evaluator, its params as read, and what its evaluations keep for the next
// one. A plan's node never changes, so neither do these; only one
// evaluation at a time touches them (like the plan's input layouts).
class BlueprintIndicatorPreparation final : public BlueprintRuntimeNodePreparation {
public:
    BlueprintIndicatorPreparation(BlueprintIndicatorEvaluator evaluator, const BlueprintIndicatorNewest *newest,
                                  const BlueprintNodeInstance &node, const QList<BlueprintConnection> &incoming = {},
                                  const BlueprintIndicatorPriceNewest *priceNewest = nullptr);

    const BlueprintIndicatorEvaluator evaluator;
    const QString nodeId;
    const QCborMap params;
    // How the newest values are worked out (null for an indicator that has
    // no such form), with the params it reads as read and its outputs' names as ports.
    const BlueprintIndicatorNewest *const newest;
    std::array<double, BlueprintIndicatorNewest::maxParams> newestParams{};
    std::array<QString, BlueprintIndicatorNewest::maxOutputs> newestPorts;
    mutable BlueprintIndicatorParsedParams parsedParams;
    const BlueprintIndicatorUtils::NodeOutputsPtr outputs = BlueprintIndicatorUtils::makeNodeOutputs();
    // How the newest value is worked out from the price ports (null for an
    // indicator without that form), with its period as read.
    const BlueprintIndicatorPriceNewest *const priceNewest;
    qint64 pricePeriod = 0;
    // The ports the newest values are worked out from ("series", or "close",
    // "high" and "low" for the price form) and per port the index among the
    // node's data connections of the one feeding it; none (fedCount 0) when
    // a port has none or several (the newest values then read the inputs map).
    static constexpr size_t maxFed = 3;
    std::array<qsizetype, maxFed> fedConnections{};
    size_t fedCount = 0;
    // Per fed port, where its series stood among its source's published
    // ones when last read (see BlueprintRuntimeTypedPorts::seriesAt).
    mutable std::array<BlueprintRuntimeTypedPorts::PortPlace, maxFed> fedPlaces;
    // Evaluations of publishNewest left that make the map of newest values
    // at once (a reader took maps out of its outputs on two evaluations in a
    // row), and whether one took them out of the last evaluation's.
    mutable int madeMapsLeft = 0;
    mutable bool mapsMadeBefore = false;
    // Its newest values are one number its outputs map holds under "value"
    // of a port (sma, ema, vwap, rsi).
    bool oneNumberUnderValue = false;
    // Its evaluator gives its newest values alone also when lists are read
    // (the price form, and an indicator whose `newest` says so).
    bool newestAlsoWhenListsRead = false;
};

// The indicator node types, by schema id. The node evaluator asks here
// first; a schema id that is not an indicator gives none and touches nothing.
class BlueprintIndicatorRegistry {
public:
    // typedInputs: the input ports' series as doubles, when the runtime has them (may be null).
    // listsRead false: every reader takes only numbers out of the outputs, so their series lists are left out.
    // typedOutputs: the node's typed ports (may be null); the newest values
    // are published there, and where the outputs are handed over unmade the
    // map returned is empty.
    static std::optional<QCborMap> evaluateNode(const QString &schemaId, const QString &nodeId, const QCborMap &params,
                                                const QCborMap &inputs, BlueprintRuntimeState &state, qint64 nowMs,
                                                const BlueprintRuntimeTypedPorts *typedInputs = nullptr,
                                                bool listsRead = true,
                                                BlueprintRuntimeTypedPorts *typedOutputs = nullptr);
    // The same for a node of a plan, with what prepare() made for it.
    // `numbersPublished`, when given, is set when the outputs' numbers are
    // published as typed ports already (a map returned holds the same).
    static QCborMap evaluatePrepared(const BlueprintIndicatorPreparation &prepared, const QCborMap &inputs,
                                     BlueprintRuntimeState &state, qint64 nowMs,
                                     const BlueprintRuntimeTypedPorts *typedInputs, bool listsRead,
                                     BlueprintRuntimeTypedPorts *typedOutputs, bool *numbersPublished = nullptr);
    // The preparation of a node of an indicator type; null for any other schema id.
    static std::shared_ptr<const BlueprintIndicatorPreparation> prepare(const QString &schemaId,
                                                                        const BlueprintNodeInstance &node);
    // The same, knowing the node's data connections in the plan's order.
    static std::shared_ptr<const BlueprintIndicatorPreparation> prepare(const QString &schemaId,
                                                                        const BlueprintNodeInstance &node,
                                                                        const QList<BlueprintConnection> &incoming);
    // The node's preparation when its outputs are its newest values alone
    // (nobody reads its lists, or it gives those either way) and one
    // connection feeds each port they are worked out from (fedConnections):
    // what its evaluation reads is then those connections' series. Null otherwise.
    static const BlueprintIndicatorPreparation *newestFedAlone(const BlueprintRuntimeNodePreparation *prepared,
                                                               bool listsRead)
    {
        if (!prepared || typeid(*prepared) != typeid(BlueprintIndicatorPreparation))
            return nullptr;
        const auto *indicator = static_cast<const BlueprintIndicatorPreparation *>(prepared);
        if (indicator->fedCount == 0 || (listsRead && !indicator->newestAlsoWhenListsRead))
            return nullptr;
        return indicator;
    }
    // What evaluatePrepared gives such a node whose fed ports' inputs are the
    // published series `series` (one per fed connection, in their order): its
    // newest values published as its typed ports, which are its whole
    // outputs map, left unmade (false, `outputs` untouched); what the typed
    // outputs held before is replaced. While a reader
    // takes maps out of them, the map is made at once instead, for a while,
    // into `outputs` (true).
    Q_ALWAYS_INLINE static bool publishNewest(
        const BlueprintIndicatorPreparation &prepared,
        const std::array<const QList<double> *, BlueprintIndicatorPreparation::maxFed> &series,
        BlueprintRuntimeTypedPorts &typedOutputs, QCborMap &outputs)
    {
        // Most bars of most indicators: one number, handed over unmade.
        const bool mapsMade = typedOutputs.takeMapsMade();
        if (prepared.oneNumberUnderValue && !mapsMade && prepared.madeMapsLeft == 0) {
            prepared.mapsMadeBefore = false;
            double value;
            prepared.newest->compute(*series[0], prepared.newestParams.data(), &value);
            if (!typedOutputs.republishLoneNumberUnderValue(prepared.newestPorts[0], value)) {
                typedOutputs.clear();
                typedOutputs.setNumberUnderValue(prepared.newestPorts[0], value);
                typedOutputs.setOutputsAreScalars();
            }
            return false;
        }
        return publishNewestOtherwise(prepared, series, typedOutputs, outputs, mapsMade);
    }
    static bool handles(const QString &schemaId);

private:
    // publishNewest for the other indicators and bars; `mapsMade`: a reader
    // took maps out of the outputs of the evaluation before.
    static bool publishNewestOtherwise(
        const BlueprintIndicatorPreparation &prepared,
        const std::array<const QList<double> *, BlueprintIndicatorPreparation::maxFed> &series,
        BlueprintRuntimeTypedPorts &typedOutputs, QCborMap &outputs, bool mapsMade);

public:
    // The registered schema ids in table order.
    static QStringList schemaIds();
};

// The evaluator families, each in its own source file.
namespace BlueprintIndicators {

// The outputs of `newest` for the context's series and params.
QCborMap newestOutputs(const BlueprintIndicatorNewest &newest, const BlueprintIndicatorContext &context);

extern const BlueprintIndicatorNewest smaNewest;
extern const BlueprintIndicatorNewest emaNewest;
extern const BlueprintIndicatorNewest vwapNewest;
extern const BlueprintIndicatorNewest bbNewest;
extern const BlueprintIndicatorNewest keltnerNewest;
extern const BlueprintIndicatorNewest donchianNewest;
extern const BlueprintIndicatorNewest rsiNewest;
extern const BlueprintIndicatorNewest atrNewest;
extern const BlueprintIndicatorPriceNewest adxNewest;
extern const BlueprintIndicatorPriceNewest chopNewest;

QCborMap evaluateSmaIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateEmaIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateKamaIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateVwapIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateBbIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateKeltnerIndicator(const BlueprintIndicatorContext &context);

QCborMap evaluateHighestIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateLowestIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateDonchianIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateFibonacciIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluatePivotPointsIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateIchimokuIndicator(const BlueprintIndicatorContext &context);

QCborMap evaluateRsiIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateStochIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateStochRsiIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateMacdIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateCciIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateWilliamsRIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateRocIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateMomentumIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateSmoothedMomentumIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateAroonIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateWaveTrendIndicator(const BlueprintIndicatorContext &context);

QCborMap evaluateAtrIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateAtrMedianIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateAdxIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateChopIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateSupertrendIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateParabolicSarIndicator(const BlueprintIndicatorContext &context);

QCborMap evaluateObvIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateMfiIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateCmfIndicator(const BlueprintIndicatorContext &context);
QCborMap evaluateVolumeIndicator(const BlueprintIndicatorContext &context);

} // namespace BlueprintIndicators
