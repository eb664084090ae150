#pragma once

// Small constructors for the built-in schema lists; only the catalog's
// sources include this.

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_node_schema.h"

#include <QCborValue>
#include <QLatin1String>
#include <QStringList>

#include <initializer_list>
#include <memory>

namespace BlueprintCatalogBuild {

// The text of a translation key in the current language.
inline QString tr(const char *key)
{
    return i18n(QLatin1String(key));
}

inline BlueprintPortSchema dataPort(const char *key, BlueprintValueType type, const QString &label)
{
    return {QLatin1String(key), label, BlueprintFlowKind::data, type, false};
}

inline BlueprintPortSchema multiDataPort(const char *key, BlueprintValueType type, const QString &label)
{
    return {QLatin1String(key), label, BlueprintFlowKind::data, type, true};
}

// Event ports carry no value.
inline BlueprintPortSchema eventPort(const char *key, const QString &label)
{
    return {QLatin1String(key), label, BlueprintFlowKind::event, BlueprintValueType::voidType, false};
}

class ParamBuilder {
public:
    ParamBuilder(const char *key, BlueprintParamType type, QCborValue defaultValue, const QString &label)
    {
        m_param.key = QLatin1String(key);
        m_param.label = label;
        m_param.type = type;
        m_param.defaultValue = std::move(defaultValue);
    }

    ParamBuilder &&range(double min, double max) &&
    {
        m_param.min = min;
        m_param.max = max;
        return std::move(*this);
    }
    ParamBuilder &&atLeast(double min) &&
    {
        m_param.min = min;
        return std::move(*this);
    }
    ParamBuilder &&describe(const QString &description) &&
    {
        m_param.description = description;
        return std::move(*this);
    }
    ParamBuilder &&choices(const QStringList &options) &&
    {
        m_param.options = options;
        return std::move(*this);
    }

    operator BlueprintParamSchema() && { return std::move(m_param); }

private:
    BlueprintParamSchema m_param;
};

// A number param keeps the kind of its default: 0 stays an integer, 1.0 a
// float, and QString() means no constant set.
inline ParamBuilder numberParam(const char *key, const QCborValue &defaultValue, const QString &label)
{
    return ParamBuilder(key, BlueprintParamType::number, defaultValue, label);
}

inline ParamBuilder integerParam(const char *key, qint64 defaultValue, const QString &label)
{
    return ParamBuilder(key, BlueprintParamType::integer, QCborValue(defaultValue), label);
}

inline ParamBuilder boolParam(const char *key, bool defaultValue, const QString &label)
{
    return ParamBuilder(key, BlueprintParamType::boolType, QCborValue(defaultValue), label);
}

inline ParamBuilder textParam(const char *key, const QString &defaultValue, const QString &label)
{
    return ParamBuilder(key, BlueprintParamType::text, QCborValue(defaultValue), label);
}

inline ParamBuilder selectParam(const char *key, const QString &defaultValue, const QStringList &options,
                                const QString &label)
{
    return ParamBuilder(key, BlueprintParamType::select, QCborValue(defaultValue), label).choices(options);
}

inline ParamBuilder selectParam(const char *key, const char *defaultValue, std::initializer_list<const char *> options,
                                const QString &label)
{
    QStringList values;
    for (const char *option : options)
        values.append(QLatin1String(option));
    return selectParam(key, QString(QLatin1String(defaultValue)), values, label);
}

inline BlueprintNodeSchemaPtr schema(BlueprintNodeSchema value)
{
    return std::make_shared<const BlueprintNodeSchema>(std::move(value));
}

} // namespace BlueprintCatalogBuild
