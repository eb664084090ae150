// Expression and table nodes: ports and params that follow the node's own params.

#include "tests/strategy/catalog_test_support.h"

#include <QCborArray>

namespace {

class DynamicSchemaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }

    BlueprintNodeSchemaPtr variant(const char *schemaId, const QCborMap &params)
    {
        return catalog.schemaForNode(
            BlueprintNodeInstance(QStringLiteral("n1"), QLatin1String(schemaId), {}, {}, params));
    }

    static QStringList keysOf(const QList<BlueprintPortSchema> &ports)
    {
        QStringList keys;
        for (const auto &port : ports)
            keys << port.key;
        return keys;
    }

    static QStringList keysOf(const QList<BlueprintParamSchema> &params)
    {
        QStringList keys;
        for (const auto &param : params)
            keys << param.key;
        return keys;
    }

    static QCborMap params(std::initializer_list<std::pair<const char *, QCborValue>> entries)
    {
        QCborMap map;
        for (const auto &[key, value] : entries)
            map.insert(QLatin1String(key), value);
        return map;
    }

    BlueprintNodeCatalog &catalog = BlueprintNodeCatalog::instance();
};

QStringList letters(int count)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys << QString(QChar(u'a' + i));
    return keys;
}

TEST_F(DynamicSchemaTest, NewExpressionNodeHasOneVariable)
{
    const BlueprintNodeSchemaPtr base = catalog.schemaById(QStringLiteral("math.expression"));
    const BlueprintNodeSchemaPtr schema = variant("math.expression", BlueprintNodeCatalog::defaultParams(*base));
    EXPECT_EQ(keysOf(schema->inputs), QStringList{"a"});
    EXPECT_EQ(keysOf(schema->params), (QStringList{"expression", "variableCount", "aliasA"}));
    EXPECT_EQ(schema->paramByKey(u"expression")->defaultValue, QCborValue(QStringLiteral("a + b - c")));
    // Everything but inputs and params comes from the catalog schema.
    EXPECT_EQ(schema->outputs, base->outputs);
    EXPECT_EQ(schema->displayName, base->displayName);
    EXPECT_EQ(schema->description, base->description);
    EXPECT_EQ(schema->category, base->category);
}

TEST_F(DynamicSchemaTest, VariableCountDecidesTheInputs)
{
    QStringList thirtyTwo = letters(26);
    for (int n = 27; n <= 32; ++n)
        thirtyTwo << QStringLiteral("v%1").arg(n);
    struct Case {
        const char *schemaId;
        QCborMap params;
        QStringList inputs;
    };
    const std::vector<Case> cases = {
        {"math.expression", {}, letters(8)},
        {"bool.expression", {}, letters(8)},
        {"tool.number_expr", {}, {"a"}},
        {"math.expression", params({{"variableCount", 0}}), {"a"}},
        {"math.expression", params({{"variableCount", 40}}), thirtyTwo},
        {"math.expression", params({{"variableCount", QStringLiteral(" 12 ")}}), letters(12)},
        {"math.expression", params({{"variableCount", 3.9}}), letters(3)},
        {"math.expression", params({{"variableCount", QStringLiteral("3.5")}}), {"a"}},
        {"math.expression", params({{"variableCount", QCborValue(nullptr)}}), {"a"}},
        {"math.expression", params({{"variableCount", true}}), {"a"}},
        {"math.expression",
         params({{"__variableKeys", QCborArray{"A", "b", "v27", "v1", "z", "v33", "b"}}}),
         {"a", "b", "v27", "z"}},
        {"math.expression", params({{"variableCount", 3}, {"__variableKeys", QCborArray{}}}), letters(3)},
        {"tool.number_expr", params({{"__variableKeys", QCborArray{}}}), {"a"}},
        {"math.expression", params({{"__variableKeys", QCborArray{}}}), letters(8)},
        {"bool.expression",
         params({{"__variableKeys", QStringLiteral("c, a ,v28,,x1")}, {"variableCount", 9}}),
         {"c", "a", "v28"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf8(BlueprintJson::encode(c.params)).toStdString());
        const BlueprintNodeSchemaPtr schema = variant(c.schemaId, c.params);
        ASSERT_TRUE(schema);
        EXPECT_EQ(keysOf(schema->inputs), c.inputs);
        EXPECT_EQ(BlueprintNodeCatalog::resolveDynamicExpressionVariableCount(c.params, QLatin1String(c.schemaId)),
                  c.inputs.size());
        QStringList expectedParams{"expression", "variableCount"};
        for (const QString &key : c.inputs)
            expectedParams << BlueprintNodeCatalog::expressionAliasParamKeyForInputKey(key);
        EXPECT_EQ(keysOf(schema->params), expectedParams);
        for (const auto &port : schema->inputs) {
            EXPECT_EQ(port.valueType, BlueprintValueType::any);
            EXPECT_EQ(port.flowKind, BlueprintFlowKind::data);
        }
    }
}

TEST_F(DynamicSchemaTest, AliasesLabelTheVariableInputs)
{
    const BlueprintNodeSchemaPtr schema = variant("math.expression",
                                                  params({{"__variableKeys", QCborArray{"a", "b", "v27"}},
                                                          {"aliasA", QStringLiteral("  price ")},
                                                          {"aliasB", QStringLiteral("  ")}}));
    EXPECT_EQ(schema->inputs[0].label, QStringLiteral("price"));
    EXPECT_EQ(schema->inputs[1].label, QStringLiteral("b"));
    EXPECT_EQ(schema->inputs[2].label, QStringLiteral("v27"));
    const BlueprintParamSchema *alias = schema->paramByKey(u"aliasV27");
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->label, QStringLiteral("Alias for variable v27"));
    EXPECT_EQ(alias->type, BlueprintParamType::text);
    EXPECT_EQ(alias->defaultValue, QCborValue(QString()));
    EXPECT_EQ(schema->paramByKey(u"aliasA")->label, QStringLiteral("Alias for variable a"));
}

TEST_F(DynamicSchemaTest, TableItemsFollowTheParams)
{
    struct Case {
        QCborMap params;
        QStringList items;
    };
    const std::vector<Case> cases = {
        {params({{"label7", QStringLiteral("x")}}),
         {"value1", "value2", "value3", "value4", "value5", "value6", "value7"}},
        {params({{"label13", QStringLiteral("x")}}), {"value1"}},
        {params({{"itemCount", QStringLiteral("5")}}), {"value1", "value2", "value3", "value4", "value5"}},
        {params({{"itemCount", 2.9}}), {"value1", "value2"}},
        {params({{"itemCount", 0}}), {"value1"}},
        {params({{"itemCount", -3}}), {"value1"}},
        {params({{"itemCount", QStringLiteral("many")}}), {"value1"}},
        {params({{"itemCount", 20}}), BlueprintNodeCatalog::chartTableItemKeysForCount(12)},
        {params({{"itemCount", 1}, {"__tableItemKeys", QCborArray{"value3", "value1"}}}), {"value3", "value1"}},
        {params({{"__tableItemKeys", QStringLiteral("value2, VALUE5 , value2, value13, val")}}), {"value2", "value5"}},
        {params({{"__tableItemKeys", QCborArray{"value01"}}, {"label3", QString()}}), {"value1", "value2", "value3"}},
    };
    const BlueprintNodeSchemaPtr base = catalog.schemaById(QStringLiteral("chart.tables"));
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf8(BlueprintJson::encode(c.params)).toStdString());
        const BlueprintNodeSchemaPtr schema = variant("chart.tables", c.params);
        EXPECT_EQ(keysOf(schema->inputs), QStringList{"eventIn"} + c.items);
        EXPECT_EQ(schema->params.mid(0, base->params.size()), base->params);
        EXPECT_EQ(schema->params.size(), base->params.size() + c.items.size());
    }
}

TEST_F(DynamicSchemaTest, TableItemPortsAndLabelParamsCarryTheItemNumber)
{
    const BlueprintNodeSchemaPtr schema = variant("chart.tables",
                                                  params({{"__tableItemKeys", QCborArray{"value3", "value1"}}}));
    ASSERT_EQ(schema->inputs.size(), 3);
    EXPECT_EQ(schema->inputs[0].flowKind, BlueprintFlowKind::event);
    EXPECT_EQ(schema->inputs[1].label, QStringLiteral("Value 3"));
    EXPECT_EQ(schema->inputs[2].label, QStringLiteral("Value 1"));
    const BlueprintParamSchema *label3 = schema->paramByKey(u"label3");
    ASSERT_TRUE(label3);
    EXPECT_EQ(label3->label, QStringLiteral("Label 3"));
    EXPECT_EQ(label3->defaultValue, QCborValue(QStringLiteral("Metric 3")));
    EXPECT_EQ(label3->description, QStringLiteral("Display label for item 3."));
    EXPECT_EQ(schema->params.back().key, QStringLiteral("label1"));
}

TEST(ExpressionKeyGrammarTest, VariableKeys)
{
    using C = BlueprintNodeCatalog;
    EXPECT_EQ(C::expressionVariableKeyForIndex(0), QStringLiteral("a"));
    EXPECT_EQ(C::expressionVariableKeyForIndex(25), QStringLiteral("z"));
    EXPECT_EQ(C::expressionVariableKeyForIndex(26), QStringLiteral("v27"));
    EXPECT_EQ(C::expressionVariableKeyForIndex(31), QStringLiteral("v32"));
    EXPECT_EQ(C::expressionVariableKeyForIndex(-3), QStringLiteral("v-2"));
    EXPECT_EQ(C::expressionVariableIndexForKey(QStringLiteral(" B ")), 1);
    EXPECT_EQ(C::expressionVariableIndexForKey(QStringLiteral("v1")), 0);
    EXPECT_EQ(C::expressionVariableIndexForKey(QStringLiteral("v")), 21) << "a single letter, not a numbered key";
    EXPECT_EQ(C::expressionVariableIndexForKey(QStringLiteral("V40")), 39);
    for (const char *key : {"v0", "ab", "", "v-1", "1"})
        EXPECT_FALSE(C::expressionVariableIndexForKey(QLatin1String(key))) << key;
    EXPECT_EQ(C::expressionAliasParamKeyForInputKey(QStringLiteral("a")), QStringLiteral("aliasA"));
    EXPECT_EQ(C::expressionAliasParamKeyForInputKey(QStringLiteral(" V27")), QStringLiteral("aliasV27"));
    EXPECT_EQ(C::expressionAliasParamKeyForInputKey(QString()), QStringLiteral("alias"));
    EXPECT_EQ(C::resolveExpressionVariableCount(QCborValue(), 5), 5);
    EXPECT_EQ(C::resolveExpressionVariableCount(QCborValue(QStringLiteral("x"))), 8);
}

TEST(TableKeyGrammarTest, ItemAndLabelKeys)
{
    using C = BlueprintNodeCatalog;
    EXPECT_EQ(C::chartTableInputKeyForIndex(11), QStringLiteral("value12"));
    EXPECT_EQ(C::chartTableInputIndexForKey(QStringLiteral("value01")), 0);
    EXPECT_EQ(C::chartTableInputIndexForKey(QStringLiteral(" Value12 ")), 11);
    EXPECT_FALSE(C::chartTableInputIndexForKey(QStringLiteral("value13")));
    EXPECT_FALSE(C::chartTableInputIndexForKey(QStringLiteral("value0")));
    EXPECT_EQ(C::chartTableLabelParamKeyForInputKey(QStringLiteral("value3")), QStringLiteral("label3"));
    EXPECT_EQ(C::chartTableLabelParamKeyForInputKey(QStringLiteral("other")), QStringLiteral("label"));
    EXPECT_TRUE(C::isChartTableLabelParamKey(QStringLiteral(" Label12 ")));
    EXPECT_FALSE(C::isChartTableLabelParamKey(QStringLiteral("label13")));
    EXPECT_FALSE(C::isChartTableLabelParamKey(QStringLiteral("label0")));
}

} // namespace
