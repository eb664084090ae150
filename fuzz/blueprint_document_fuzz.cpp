// Blueprint documents come from downloaded packages and extension files:
// JSON decode, document load with its migrations, and then the properties
// that must hold for any document that loads: saving is stable on reload,
// compiling never throws, and plans and bundles survive their JSON forms.
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_bundle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

QByteArray reencode(const QCborMap &json)
{
    return BlueprintJson::encode(json);
}

void checkPlanForms(const CompiledBlueprint &plan)
{
    const QByteArray planText = reencode(plan.toJson());
    require(reencode(CompiledBlueprint::fromJson(BlueprintJson::decode(planText).toMap()).toJson()) == planText);

    const BlueprintRuntimeBundle bundle = BlueprintRuntimeBundle::fromCompiled(plan);
    const QByteArray bundleText = reencode(bundle.toJson());
    require(reencode(BlueprintRuntimeBundle::fromJson(BlueprintJson::decode(bundleText).toMap()).toJson())
            == bundleText);
    bundle.toCompiledBlueprint(BlueprintCompilerService::projectCustomParameterMaps(plan.document.metadata()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        const BlueprintDocument document = BlueprintDocument::decode(text);
        const QByteArray saved = document.encode();
        require(BlueprintDocument::decode(saved).encode() == saved);

        const BlueprintCompileResult result = BlueprintCompilerService().compile(document);
        require(result.ok == (result.compiled != nullptr));
        if (result.compiled)
            checkPlanForms(*result.compiled);

        // A protected package carries its bundle in the metadata.
        const QCborValue bundle = document.metadata().value(QStringLiteral("runtimeBundle"));
        if (bundle.isMap())
            BlueprintRuntimeBundle::fromJson(bundle.toMap()).toCompiledBlueprint();
    } catch (const BlueprintJsonTypeError &) {
    }
    return 0;
}
