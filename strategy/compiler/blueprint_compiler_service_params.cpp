// Node parameter checks of the compiler, with the older parameter spellings
// that still count as valid.

#include "strategy/compiler/blueprint_compiler_service.h"

#include "strategy/compiler/blueprint_compiler_issue_builder.h"
#include "strategy/model/blueprint_json.h"

#include <QRegularExpression>

#include <cmath>

using namespace BlueprintCompilerIssues;

namespace {

// A parameter value read as a number; texts keep their kind (the text "5"
// stays an integer), everything else reads as a float.
struct ParamNumber {
    double value = 0;
    std::optional<qint64> integer;

    QString text() const { return integer ? QString::number(*integer) : BlueprintJson::formatDouble(value); }
};

std::optional<ParamNumber> parseNumberText(const QString &raw)
{
    const QString text = raw.trimmed();
    bool ok = false;
    const qint64 integer = text.toLongLong(&ok);
    if (ok)
        return ParamNumber{double(integer), integer};
    const double value = text.toDouble(&ok);
    if (ok)
        return ParamNumber{value, std::nullopt};
    return std::nullopt;
}

std::optional<ParamNumber> asNum(const QCborValue &value, BlueprintParamType type)
{
    if (BlueprintJson::isAbsent(value))
        return std::nullopt;
    if (value.isInteger() || value.isDouble())
        return ParamNumber{value.toDouble(), std::nullopt};
    if (value.isString())
        return parseNumberText(value.toString());
    if (value.isBool())
        return ParamNumber{value.toBool() ? 1.0 : 0.0, value.toBool() ? 1 : 0};
    if (type == BlueprintParamType::integer || type == BlueprintParamType::number)
        return parseNumberText(BlueprintJson::text(value));
    return std::nullopt;
}

bool matchesParamType(const QCborValue &value, const BlueprintParamSchema &param)
{
    switch (param.type) {
    case BlueprintParamType::number:
        return asNum(value, param.type).has_value();
    case BlueprintParamType::integer: {
        const std::optional<ParamNumber> number = asNum(value, param.type);
        return number && number->value == std::round(number->value);
    }
    case BlueprintParamType::boolType: {
        if (value.isBool() || value.isInteger() || value.isDouble())
            return true;
        if (!value.isString())
            return false;
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("false") || text == QLatin1String("1")
               || text == QLatin1String("0");
    }
    case BlueprintParamType::text:
        return !BlueprintJson::isAbsent(value);
    case BlueprintParamType::select:
        return param.options.isEmpty() || param.options.contains(BlueprintJson::text(value));
    }
    return false;
}

// Bounds print as the schema declares them: whole bounds without a fraction.
QString boundText(double bound)
{
    if (bound == std::trunc(bound) && std::fabs(bound) < 1e15)
        return QString::number(qint64(bound));
    return BlueprintJson::formatDouble(bound);
}

bool isLegacyRemovedChartParam(const QString &schemaId, const QString &key)
{
    if (schemaId == QLatin1String("chart.plotchar"))
        return key == QLatin1String("char") || key == QLatin1String("textColor") || key == QLatin1String("size");
    if (schemaId == QLatin1String("chart.shapes"))
        return key == QLatin1String("text") || key == QLatin1String("textColor");
    return false;
}

QCborValue normalizeLegacyChartMarkerLocation(const QString &schemaId, const QString &key, const QCborValue &value)
{
    if ((schemaId != QLatin1String("chart.plotchar") && schemaId != QLatin1String("chart.shapes"))
        || key != QLatin1String("location") || BlueprintJson::isAbsent(value))
        return value;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    const QString text = BlueprintJson::text(value).trimmed().toLower().remove(whiteSpace);
    static const QHash<QString, QString> locations{
        {QStringLiteral("top"), QStringLiteral("abovebar")},
        {QStringLiteral("up"), QStringLiteral("abovebar")},
        {QStringLiteral("above"), QStringLiteral("abovebar")},
        {QStringLiteral("abovebar"), QStringLiteral("abovebar")},
        {QStringLiteral("upper"), QStringLiteral("abovebar")},
        {QStringLiteral("bottom"), QStringLiteral("belowbar")},
        {QStringLiteral("down"), QStringLiteral("belowbar")},
        {QStringLiteral("below"), QStringLiteral("belowbar")},
        {QStringLiteral("belowbar"), QStringLiteral("belowbar")},
        {QStringLiteral("lower"), QStringLiteral("belowbar")},
        {QStringLiteral("absolute"), QStringLiteral("absolute")},
        {QStringLiteral("value"), QStringLiteral("absolute")},
        {QStringLiteral("price"), QStringLiteral("absolute")},
    };
    const auto found = locations.constFind(text);
    return found == locations.cend() ? value : QCborValue(*found);
}

QCborValue normalizeLegacyChartShape(const QString &schemaId, const QString &key, const QCborValue &value)
{
    if (schemaId != QLatin1String("chart.shapes") || key != QLatin1String("shape") || BlueprintJson::isAbsent(value))
        return value;
    const QString text = BlueprintJson::text(value).trimmed().toLower();
    struct Row {
        QStringList texts;
        const char *shape;
    };
    static const QList<Row> rows{
        {{QStringLiteral("flag")}, "flag_sharp"},
        {{QStringLiteral("circle")}, "circle_sharp"},
        {{QStringLiteral("square")}, "square_sharp"},
        {{QStringLiteral("diamond")}, "favorite_sharp"},
        {{QStringLiteral("triangleup"), QStringLiteral("arrowup"), QStringLiteral("arrow_circle_up"),
          QStringLiteral("arrow_circle_up_sharp")},
         "north_sharp"},
        {{QStringLiteral("triangledown"), QStringLiteral("arrowdown"), QStringLiteral("arrow_circle_down"),
          QStringLiteral("arrow_circle_down_sharp")},
         "south_sharp"},
        {{QStringLiteral("labelup"), QStringLiteral("labeldown")}, "label_sharp"},
        {{QStringLiteral("text"), QStringLiteral("close")}, "close_sharp"},
        {{QStringLiteral("north_sharp"), QStringLiteral("close_sharp"), QStringLiteral("add_sharp"),
          QStringLiteral("arrow_drop_down_sharp"), QStringLiteral("arrow_drop_up_sharp"),
          QStringLiteral("arrow_left_sharp"), QStringLiteral("arrow_right_sharp"), QStringLiteral("favorite_sharp"),
          QStringLiteral("grade_sharp"), QStringLiteral("label_sharp"), QStringLiteral("alarm_sharp"),
          QStringLiteral("south_sharp"), QStringLiteral("north")},
         "north_sharp"},
        {{QStringLiteral("south"), QStringLiteral("down")}, "south_sharp"},
        {{QStringLiteral("up")}, "north_sharp"},
        {{QStringLiteral("arrowdropup"), QStringLiteral("arrowdrop_up")}, "arrow_drop_up_sharp"},
        {{QStringLiteral("arrowdropdown"), QStringLiteral("arrowdrop_down")}, "arrow_drop_down_sharp"},
    };
    for (const Row &row : rows) {
        if (row.texts.contains(text))
            return QCborValue(QLatin1String(row.shape));
    }
    return value;
}

// The input port that a constant param stands in for when it is left empty.
QString inlineConstInputPort(const QString &paramKey, const QString &schemaId)
{
    if (schemaId == QLatin1String("logic.compare"))
        return paramKey == QLatin1String("rightConst") ? QStringLiteral("right") : QString();
    if (schemaId == QLatin1String("logic.cross_over") || schemaId == QLatin1String("signal.cross_over")
        || schemaId == QLatin1String("logic.cross_under") || schemaId == QLatin1String("signal.cross_under"))
        return paramKey == QLatin1String("constValue") ? QStringLiteral("b") : QString();
    if (schemaId == QLatin1String("signal.enter_range") || schemaId == QLatin1String("signal.leave_range")) {
        if (paramKey == QLatin1String("lowerConst"))
            return QStringLiteral("lower");
        if (paramKey == QLatin1String("upperConst"))
            return QStringLiteral("upper");
        return {};
    }
    if (schemaId == QLatin1String("signal.breakout") || schemaId == QLatin1String("signal.breakdown"))
        return paramKey == QLatin1String("levelConst") ? QStringLiteral("level") : QString();
    return {};
}

bool isEmptyOptionalInlineConstValue(const QCborValue &value, const BlueprintParamSchema &param,
                                     const QString &schemaId)
{
    return value.isString() && value.toString().trimmed().isEmpty()
           && (param.type == BlueprintParamType::number || param.type == BlueprintParamType::integer)
           && !inlineConstInputPort(param.key, schemaId).isEmpty();
}

constexpr qsizetype kMaxExpressionLength = 10'000;

} // namespace

void BlueprintCompilerService::validateNodeParams(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                                                  const FirstConnectionIndex &firstConnections, Issues &issues)
{
    // The connection that feeds the port a constant param stands in for.
    auto inlineConstConnectionId = [&](const QString &port) -> std::optional<QString> {
        const auto found = firstConnections.constFind(node.id() + QStringLiteral("::") + port);
        if (port.isEmpty() || found == firstConnections.cend())
            return std::nullopt;
        return *found;
    };
    const QCborMap &params = node.params();
    const QString &schemaId = node.schemaId();
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const QString key = BlueprintJson::text(it.key());
        if (schema.paramByKey(key) || key.startsWith(QLatin1String("__")) || isLegacyRemovedChartParam(schemaId, key))
            continue;
        issues.append(warning("compiler_unknown_node_param",
                              {{QStringLiteral("nodeName"), schema.displayName}, {QStringLiteral("paramKey"), key}},
                              {.nodeId = node.id()}));
    }

    for (const BlueprintParamSchema &param : schema.params) {
        const QCborValue raw = params.contains(param.key) ? params.value(param.key) : param.defaultValue;
        const QCborValue test = normalizeLegacyChartShape(schemaId, param.key,
                                                          normalizeLegacyChartMarkerLocation(schemaId, param.key, raw));
        if (isEmptyOptionalInlineConstValue(raw, param, schemaId))
            continue;
        const QString inlinePort = inlineConstInputPort(param.key, schemaId);
        const TranslationParams names{{QStringLiteral("nodeName"), schema.displayName},
                                      {QStringLiteral("paramKey"), param.key}};
        if (!matchesParamType(test, param)) {
            issues.append(
                error("compiler_param_type_invalid",
                      names + TranslationParams{{QStringLiteral("expectedType"), blueprintEnumName(param.type)}},
                      {.nodeId = node.id(), .connectionId = inlineConstConnectionId(inlinePort)}));
            continue;
        }
        // A very long expression makes every bar slow to evaluate.
        if (param.key == u"expression" && test.isString() && test.toString().size() > kMaxExpressionLength) {
            issues.append(
                error("compiler_expression_too_long",
                      names
                          + TranslationParams{{QStringLiteral("length"), QString::number(test.toString().size())},
                                              {QStringLiteral("max"), QString::number(kMaxExpressionLength)}},
                      {.nodeId = node.id()}));
            continue;
        }
        const std::optional<ParamNumber> number = asNum(test, param.type);
        if (!number)
            continue;
        if (!std::isfinite(number->value)) {
            issues.append(error("compiler_param_not_finite",
                                names + TranslationParams{{QStringLiteral("value"), number->text()}},
                                {.nodeId = node.id(), .connectionId = inlineConstConnectionId(inlinePort)}));
            continue;
        }
        if (param.min && number->value < *param.min) {
            issues.append(error("compiler_param_below_min",
                                names
                                    + TranslationParams{{QStringLiteral("value"), number->text()},
                                                        {QStringLiteral("min"), boundText(*param.min)}},
                                {.nodeId = node.id()}));
        }
        if (param.max && number->value > *param.max) {
            issues.append(error("compiler_param_above_max",
                                names
                                    + TranslationParams{{QStringLiteral("value"), number->text()},
                                                        {QStringLiteral("max"), boundText(*param.max)}},
                                {.nodeId = node.id(), .connectionId = inlineConstConnectionId(inlinePort)}));
        }
    }
}
