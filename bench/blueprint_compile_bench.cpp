// Blueprint documents at the compiler's size limits (300 nodes, 800
// connections): compiling, and loading plus saving the JSON text, in
// milliseconds. The baseline is a plain JSON decode and encode of the same
// text, so the ratio shows what the blueprint model adds.
#include "core/i18n/translation.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/model/blueprint_json.h"
#include "tests/strategy/blueprint_generated_document.h"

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

// Legacy text/shape nodes migrated on load: all sharing one id (a crafted
// file) against all distinct. Linear migration keeps the ratio near 1.
QByteArray legacyDocument(int nodes, bool sharedIds)
{
    QByteArray list;
    for (int i = 0; i < nodes; ++i) {
        if (i > 0)
            list += ',';
        const QByteArray id = sharedIds ? QByteArray("n") : "n" + QByteArray::number(i);
        list += R"({"id":")" + id
                + R"(","schemaId":"chart.text_shapes","position":{"dx":0,"dy":0},)"
                  R"("params":{"shape":"flag","textFallback":"x"}})";
    }
    return R"({"nodes":[)" + list + "]}";
}

void BM_LoadLegacyNodesDistinctIds(benchmark::State &state)
{
    const QByteArray text = legacyDocument(int(state.range(0)), false);
    for (auto _ : state)
        benchmark::DoNotOptimize(BlueprintDocument::decode(text));
}
BENCHMARK(BM_LoadLegacyNodesDistinctIds)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_LoadLegacyNodesSharedId(benchmark::State &state)
{
    const QByteArray text = legacyDocument(int(state.range(0)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(BlueprintDocument::decode(text));
}
BENCHMARK(BM_LoadLegacyNodesSharedId)->Arg(8000)->Unit(benchmark::kMillisecond);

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
