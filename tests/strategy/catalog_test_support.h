#pragma once

#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/model/blueprint_json.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

// Runs with a language that has no table and no fallback, so every label
// and description reads as its translation key and the tests can check keys.
class CatalogKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::setFallbackLocale(QStringLiteral("none"));
        Translation::setCurrentLocale(QStringLiteral("qq_QQ"));
    }
    void TearDown() override
    {
        Translation::setFallbackLocale(QStringLiteral("en_US"));
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
};

inline QString describeDefault(const QCborValue &value)
{
    if (value.isString())
        return u'"' + value.toString() + u'"';
    return BlueprintJson::text(value);
}

inline QString describeBound(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// One line per schema header, port and param, in list order.
inline QString describeSchema(const BlueprintNodeSchema &schema)
{
    QStringList lines;
    QString head =
        QStringLiteral("%1 \"%2\" %3").arg(schema.id, schema.displayName, blueprintEnumName(schema.category));
    if (schema.isEventSource)
        head += QStringLiteral(" eventSource");
    if (schema.isRiskNode)
        head += QStringLiteral(" riskNode");
    if (schema.version != 1)
        head += QStringLiteral(" version=%1").arg(schema.version);
    lines << head + QStringLiteral(" desc=") + schema.description;
    auto port = [&lines](const char *kind, const BlueprintPortSchema &p) {
        lines << QStringLiteral("%1 %2 %3 %4%5 \"%6\"")
                     .arg(QLatin1String(kind), p.key, blueprintEnumName(p.flowKind), blueprintEnumName(p.valueType),
                          p.multi ? QStringLiteral(" multi") : QString(), p.label);
    };
    for (const auto &p : schema.inputs)
        port("in", p);
    for (const auto &p : schema.outputs)
        port("out", p);
    for (const auto &p : schema.params) {
        QString line = QStringLiteral("param %1 %2 default=%3")
                           .arg(p.key, blueprintEnumName(p.type), describeDefault(p.defaultValue));
        if (p.min)
            line += QStringLiteral(" min=") + describeBound(*p.min);
        if (p.max)
            line += QStringLiteral(" max=") + describeBound(*p.max);
        if (!p.options.isEmpty())
            line += QStringLiteral(" options=[") + p.options.join(u'|') + u']';
        line += QStringLiteral(" \"%1\"").arg(p.label);
        if (!p.description.isEmpty())
            line += QStringLiteral(" desc=\"%1\"").arg(p.description);
        lines << line;
    }
    return lines.join(u'\n');
}

struct SchemaCase {
    int position; // 1-based place in the catalog list
    const char *expected;
};

// Each case's schema stands at its position and is what schemaById finds.
inline void expectSchemasAt(const std::vector<SchemaCase> &cases)
{
    auto &catalog = BlueprintNodeCatalog::instance();
    const BlueprintNodeSchemaList schemas = catalog.schemas();
    ASSERT_EQ(schemas.size(), 131);
    for (const SchemaCase &c : cases) {
        const BlueprintNodeSchemaPtr &schema = schemas.at(c.position - 1);
        SCOPED_TRACE(QStringLiteral("position %1 (%2)").arg(c.position).arg(schema->id).toStdString());
        EXPECT_EQ(describeSchema(*schema).toStdString(), std::string(c.expected));
        EXPECT_EQ(catalog.schemaById(schema->id), schema);
    }
}
