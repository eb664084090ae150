// Blueprint documents at the compiler's size limits (300 nodes, 800
// connections): compiling, and loading plus saving the JSON text, in
// milliseconds. The baseline is a plain JSON decode and encode of the same
// text, so the ratio shows what the blueprint model adds.
#include "blueprint/blueprint_generated_document.h"
#include "blueprint_core/models/blueprint_json.h"
#include "blueprint_core/services/blueprint_compiler_service.h"
#include "common/i18n/translation.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const BlueprintDocument &largeDocument()
{
    static const BlueprintDocument document = generatedBlueprintDocument(300, 800);
    return document;
}

void BM_BaselineJsonDecodeEncode(benchmark::State &state)
{
    const QByteArray text = largeDocument().encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(BlueprintJson::encode(BlueprintJson::decode(text)));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_BaselineJsonDecodeEncode)->Unit(benchmark::kMillisecond);

void BM_LoadAndSave300Nodes800Connections(benchmark::State &state)
{
    const QByteArray text = largeDocument().encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(BlueprintDocument::decode(text).encode());
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_LoadAndSave300Nodes800Connections)->Unit(benchmark::kMillisecond);

void BM_Compile300Nodes800Connections(benchmark::State &state)
{
    const BlueprintCompilerService compiler;
    const BlueprintDocument &document = largeDocument();
    if (!compiler.compile(document).ok)
        state.SkipWithError("the generated document does not compile");
    for (auto _ : state)
        benchmark::DoNotOptimize(compiler.compile(document));
}
BENCHMARK(BM_Compile300Nodes800Connections)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translation::ensureRegistered();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
