#pragma once

#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/mounts/blueprint_trade_mount.h"

#include <QCborMap>
#include <QList>
#include <QString>

#include <optional>

// With which account, platform, candle interval and market a mount trades.
struct BlueprintMountRuntimeBinding {
    QString accountKey; // "paper" when no account applies
    QString accountPlatform;
    QString interval;
    BlueprintTradeMountMarketType marketType = BlueprintTradeMountMarketType::futures;

    friend bool operator==(const BlueprintMountRuntimeBinding &, const BlueprintMountRuntimeBinding &) = default;
};

// What a mount runs with: its binding, its blueprint compiled with the
// mount's parameter values and execution settings, and its runtime-state seed.
namespace BlueprintMountBinding {

// Metadata "displayName" trimmed, else the document name.
QString blueprintDisplayName(const BlueprintDocument &document);
// Lower-case hex SHA-1 of the document's JSON encoding.
QString blueprintDocumentHash(const BlueprintDocument &document);
// The mount with the document's display name, version and hash (and a new
// update time) when any of them differs; else the mount unchanged.
BlueprintTradeMount withCurrentBlueprintSnapshot(const BlueprintDocument &document, const BlueprintTradeMount &mount);

// Metadata "interval", else "execution"."interval", else the configured
// chart interval, else "1m".
QString resolveBlueprintInterval(const BlueprintDocument &document);
// None for a live mount without a usable account (with a debug line).
std::optional<BlueprintMountRuntimeBinding> resolveRuntimeBinding(const BlueprintDocument &document,
                                                                  const BlueprintTradeMount &mount);

// The document's project parameters with the mount's values; the first entry
// of each node and parameter wins.
QList<QCborMap> projectParameterMapsWithMountValues(const QCborMap &metadata, const BlueprintTradeMount &mount);
// Throws BlueprintJsonTypeError when "execution" is present but no map.
QCborMap metadataForMount(const QCborMap &metadata, const BlueprintTradeMount &mount,
                          const QList<QCborMap> &parameterMaps, const BlueprintMountRuntimeBinding &binding);
BlueprintDocument applyParameterMapsToDocument(const BlueprintDocument &document, const QList<QCborMap> &maps);

struct CompileOutcome {
    CompiledBlueprintPtr compiled; // null when it did not compile
    QString error;                 // the first issue's text, when there is one
};
// Compiles the document with the parameter values of the maps and the given
// metadata (a runtime bundle through its plan, which must then pass the
// compiler's checks as well).
CompileOutcome compileWithParameters(const BlueprintDocument &document, const QList<QCborMap> &parameterMaps,
                                     const QCborMap &metadata, const BlueprintCompilerService &compiler);
// Compiles the document (or its runtime bundle, which then passes the
// compiler's checks too) for the mount. Errors of reading a bundle or of a
// bad "execution" value reach the caller.
CompileOutcome compileForMount(const BlueprintDocument &document, const BlueprintTradeMount &mount,
                               const BlueprintMountRuntimeBinding &binding, const BlueprintCompilerService &compiler);

// The mount's leverage on a futures binding, 1 on spot.
int contextLeverage(const BlueprintTradeMount &mount, const BlueprintMountRuntimeBinding &binding);
// The "context." keys of the mount and binding, written into the state.
void writeRuntimeBindingState(const BlueprintTradeMount &mount, const BlueprintMountRuntimeBinding &binding,
                              BlueprintRuntimeState &state);
BlueprintRuntimeState initialRuntimeState(const BlueprintTradeMount &mount,
                                          const BlueprintMountRuntimeBinding &binding);

// "Blueprint @blueprint cannot be mounted to a @market chart", translated.
QString unsupportedMountMarketMessage(const BlueprintDocument &document, const BlueprintTradeMount &mount);

} // namespace BlueprintMountBinding
