#pragma once

#include "strategy/backtest/blueprint_backtest_replay_messages.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/backtest_candles.h"

#include <optional>

// A backtest of a built-in template over every one of the bars, sending a
// progress message every `chunkBars` bars as the run driver asks; none when
// the template does not compile.
inline std::optional<BlueprintBacktestReplayRequest> templateReplayRequest(const QString &templateId,
                                                                           const BacktestCandles &bars,
                                                                           qint64 chunkBars)
{
    const BlueprintCompileResult compiled = BlueprintCompilerService().compile(
        BlueprintTemplateLibrary::builtIn(templateId)->build());
    if (!compiled.ok)
        return std::nullopt;
    BlueprintBacktestReplayRequest request;
    request.compiled = *compiled.compiled;
    request.runtimeSeed = bars.runtimeSeed();
    request.timeline = bars.timeline;
    request.replayBars = bars.timeline.size();
    request.emitProgress = true;
    request.progressChunkBars = chunkBars;
    return request;
}
