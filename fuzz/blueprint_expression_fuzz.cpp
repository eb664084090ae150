// Expressions are typed by strategy authors and arrive in downloaded
// blueprints: the tokenizer, the parser and the value conversions must never
// crash or hang, and a failure always reads as the value 0 with a message.
#include "strategy/compiler/blueprint_expression_evaluator.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QCborMap variables{{QStringLiteral("a"), 1.5},
                             {QStringLiteral("b"), QStringLiteral(" 2 ")},
                             {QStringLiteral("c"), QCborArray{1, 2.5, QStringLiteral("x")}},
                             {QStringLiteral("d"), QCborMap{{QStringLiteral("close"), 5}}},
                             {QStringLiteral("Rsi"), true}};
    const BlueprintExpressionResult result = BlueprintExpressionEvaluator(text, variables).evaluate();
    if (result.error && result.value != QCborValue(0.0))
        std::abort();
    // The forgiving readers take the same text as a loose value.
    BlueprintRuntimeValues::toInt(text, 0);
    BlueprintRuntimeValues::toDouble(text, 0.0);
    BlueprintRuntimeValues::toBool(text, false);
    BlueprintRuntimeValues::normalizeSymbol(text);
    return 0;
}
