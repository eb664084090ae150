// The catalog list as a whole: order, flags, lookups and rebuilding when the
// language changes.

#include "tests/strategy/catalog_test_support.h"

#include <QRegularExpression>
#include <QSet>

#include <thread>

namespace {

class CatalogLanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
    void TearDown() override { Translation::setCurrentLocale(QStringLiteral("en_US")); }

    BlueprintNodeCatalog &catalog = BlueprintNodeCatalog::instance();
};

// Everything of a schema except its translated texts.
QString structureOf(const BlueprintNodeSchema &schema)
{
    BlueprintNodeSchema copy = schema;
    copy.description.clear();
    auto clearPortLabels = [](QList<BlueprintPortSchema> &ports) {
        for (auto &port : ports)
            port.label.clear();
    };
    clearPortLabels(copy.inputs);
    clearPortLabels(copy.outputs);
    for (auto &param : copy.params) {
        param.label.clear();
        param.description.clear();
        if (param.key == QLatin1String("title") && copy.id == QLatin1String("chart.tables"))
            param.defaultValue = QCborValue();
    }
    return describeSchema(copy);
}

TEST_F(CatalogLanguageTest, BuildsOnceAndKeepsTheListInTheSameLanguage)
{
    const BlueprintNodeSchemaList first = catalog.schemas();
    ASSERT_EQ(first.size(), 131);
    EXPECT_EQ(catalog.localeCacheKey(), QStringLiteral("en-us"));
    EXPECT_TRUE(catalog.schemas().isSharedWith(first));
    EXPECT_EQ(first.front()->id, QStringLiteral("event.on_start"));
    EXPECT_EQ(first.at(16)->id, QStringLiteral("market.position_state"));
    EXPECT_EQ(first.at(17)->id, QStringLiteral("chart.color"));
    EXPECT_EQ(first.at(33)->id, QStringLiteral("indicator.sma"));
    EXPECT_EQ(first.back()->id, QStringLiteral("tool.round"));
}

TEST_F(CatalogLanguageTest, RebuildsInTheNewLanguageAndOldSchemasKeepTheirTexts)
{
    const BlueprintNodeSchemaList english = catalog.schemas();
    const BlueprintNodeSchemaPtr onBar = catalog.schemaById(QStringLiteral("event.on_bar"));
    const QString englishDescription = onBar->description;

    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    const BlueprintNodeSchemaList chinese = catalog.schemas();
    EXPECT_EQ(catalog.localeCacheKey(), QStringLiteral("zh-cn"));
    ASSERT_FALSE(chinese.isSharedWith(english));
    ASSERT_EQ(chinese.size(), english.size());
    for (qsizetype i = 0; i < english.size(); ++i) {
        SCOPED_TRACE(english[i]->id.toStdString());
        EXPECT_EQ(structureOf(*chinese[i]).toStdString(), structureOf(*english[i]).toStdString());
    }
    EXPECT_EQ(onBar->description, englishDescription);
    EXPECT_NE(catalog.schemaById(QStringLiteral("event.on_bar"))->description, englishDescription);
    EXPECT_EQ(catalog.schemaById(QStringLiteral("chart.tables"))->paramByKey(u"title")->defaultValue,
              QCborValue(QStringLiteral("图表看板")));

    // Back in English: new objects with the same content.
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    const BlueprintNodeSchemaList again = catalog.schemas();
    for (qsizetype i = 0; i < english.size(); ++i) {
        EXPECT_NE(again[i], english[i]);
        EXPECT_EQ(*again[i], *english[i]);
    }
    EXPECT_EQ(catalog.schemaById(QStringLiteral("chart.tables"))->paramByKey(u"title")->defaultValue,
              QCborValue(QStringLiteral("Chart Board")));
}

TEST_F(CatalogLanguageTest, LiteralLabelsAreTheSameInEveryLanguage)
{
    struct Literal {
        const char *schemaId;
        const char *key;
        bool isParam;
        const char *text;
    };
    const std::vector<Literal> literals = {
        {"risk.cooldown_after_loss", "cooldownSec", true, "冷却秒数"},
        {"indicator.macd", "fastPeriod", true, "快线周期"},
        {"indicator.macd", "slowPeriod", true, "慢线周期"},
        {"indicator.atr_median", "high", false, "High序列"},
        {"chart.shapes", "textColor", true, "文本颜色"},
        {"state.counter", "eventOut", false, "触发"},
        {"indicator.rsi", "value", false, "RSI"},
    };
    for (const char *locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QLatin1String(locale));
        for (const Literal &l : literals) {
            const BlueprintNodeSchemaPtr schema = catalog.schemaById(QLatin1String(l.schemaId));
            ASSERT_TRUE(schema) << l.schemaId;
            const QString key = QLatin1String(l.key);
            const QString label =
                l.isParam ? schema->paramByKey(key)->label
                          : (schema->inputByKey(key) ? schema->inputByKey(key) : schema->outputByKey(key))->label;
            EXPECT_EQ(label, QString::fromUtf8(l.text)) << locale << ' ' << l.schemaId << ' ' << l.key;
        }
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_NE(catalog.schemaById(QStringLiteral("indicator.macd"))->paramByKey(u"signalPeriod")->label,
              QStringLiteral("node_signal_period_label"));
}

TEST_F(CatalogLanguageTest, EveryKeyResolvesInBothLanguages)
{
    static const QRegularExpression untranslated(QStringLiteral("^(node|blueprint)_[a-z0-9_]+$"));
    for (const char *locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QLatin1String(locale));
        for (const BlueprintNodeSchemaPtr &schema : catalog.schemas()) {
            QStringList texts{schema->description};
            for (const auto &port : schema->inputs + schema->outputs)
                texts << port.label;
            for (const auto &param : schema->params)
                texts << param.label << param.description;
            for (const QString &text : texts)
                EXPECT_FALSE(untranslated.match(text).hasMatch())
                    << locale << ' ' << schema->id.toStdString() << ' ' << text.toStdString();
        }
    }
}

TEST_F(CatalogLanguageTest, LocaleWithoutCountryEndsInHyphenAndIsCached)
{
    Translation::setCurrentLocale(QStringLiteral("en"));
    const BlueprintNodeSchemaList list = catalog.schemas();
    EXPECT_EQ(catalog.localeCacheKey(), QStringLiteral("en-"));
    EXPECT_EQ(BlueprintNodeCatalog::resolveLocaleCacheKey(), QStringLiteral("en-"));
    EXPECT_TRUE(catalog.schemas().isSharedWith(list));
    Translation::setCurrentLocale(QStringLiteral("zh-CN"));
    EXPECT_EQ(BlueprintNodeCatalog::resolveLocaleCacheKey(), QStringLiteral("zh-cn"));
}

// Each thread has a catalog of its own; threads that start in one language
// take the schemas built once for it, and a thread starting in another
// language gets that language's.
TEST_F(CatalogLanguageTest, EachThreadHasItsOwnCatalogAndTheSchemasOfItsLanguageAreBuiltOnce)
{
    const auto onWorker = [](BlueprintNodeCatalog **worker = nullptr) {
        BlueprintNodeSchemaList schemas;
        std::thread([&] {
            if (worker)
                *worker = &BlueprintNodeCatalog::instance();
            schemas = BlueprintNodeCatalog::instance().schemas();
        }).join();
        return schemas;
    };
    BlueprintNodeCatalog *worker = nullptr;
    const BlueprintNodeSchemaList first = onWorker(&worker);
    EXPECT_NE(worker, &catalog);
    ASSERT_EQ(first.size(), 131);
    const BlueprintNodeSchemaList second = onWorker();
    ASSERT_EQ(second.size(), 131);
    EXPECT_TRUE(second.isSharedWith(first));

    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    const BlueprintNodeSchemaList chinese = onWorker();
    ASSERT_EQ(chinese.size(), 131);
    EXPECT_FALSE(chinese.isSharedWith(first));
    EXPECT_EQ(chinese.first()->description, catalog.schemas().first()->description);
    EXPECT_NE(chinese.first()->description, first.first()->description);
}

TEST_F(CatalogLanguageTest, SchemaByIdMatchesExactly)
{
    const BlueprintNodeSchemaPtr onBar = catalog.schemaById(QStringLiteral("event.on_bar"));
    ASSERT_TRUE(onBar);
    EXPECT_EQ(onBar->category, BlueprintNodeCategory::event);
    EXPECT_EQ(onBar, catalog.schemaById(QStringLiteral("event.on_bar")));
    for (const char *id : {"EVENT.ON_BAR", " event.on_bar", "", "chart.table"})
        EXPECT_FALSE(catalog.schemaById(QLatin1String(id))) << id;
}

TEST_F(CatalogLanguageTest, SchemaForNodeReturnsTheCatalogSchemaOrAFreshVariant)
{
    const BlueprintNodeInstance unknown(QStringLiteral("n1"), QStringLiteral("chart.table"), {});
    EXPECT_FALSE(catalog.schemaForNode(unknown));

    const BlueprintNodeInstance bar(QStringLiteral("n2"), QStringLiteral("event.on_bar"), {});
    EXPECT_EQ(catalog.schemaForNode(bar), catalog.schemaById(QStringLiteral("event.on_bar")));

    const BlueprintNodeSchemaPtr base = catalog.schemaById(QStringLiteral("chart.tables"));
    const BlueprintNodeInstance table(QStringLiteral("n3"), QStringLiteral("chart.tables"), {}, {},
                                      BlueprintNodeCatalog::defaultParams(*base));
    const BlueprintNodeSchemaPtr first = catalog.schemaForNode(table);
    const BlueprintNodeSchemaPtr second = catalog.schemaForNode(table);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(*first, *second);
    EXPECT_NE(first->inputs, base->inputs);
}

TEST_F(CatalogLanguageTest, CategoriesFollowTheListOrder)
{
    using enum BlueprintNodeCategory;
    struct Run {
        int from, to;
        BlueprintNodeCategory category;
    };
    const std::vector<Run> runs = {{1, 10, event},  {11, 17, market},    {18, 33, chart},   {34, 66, indicator},
                                   {67, 70, logic}, {71, 78, signal},    {79, 79, state},   {80, 87, logic},
                                   {88, 94, risk},  {95, 100, function}, {101, 107, order}, {108, 117, state},
                                   {118, 131, tool}};
    const BlueprintNodeSchemaList schemas = catalog.schemas();
    for (const Run &run : runs) {
        for (int position = run.from; position <= run.to; ++position)
            EXPECT_EQ(schemas[position - 1]->category, run.category) << position;
    }
}

TEST_F(CatalogLanguageTest, EventSourcesRiskNodesAndMultiPortsAreWhereExpected)
{
    const BlueprintNodeSchemaList schemas = catalog.schemas();
    QSet<QString> ids;
    for (int position = 1; position <= schemas.size(); ++position) {
        const BlueprintNodeSchema &schema = *schemas[position - 1];
        SCOPED_TRACE(schema.id.toStdString());
        EXPECT_FALSE(ids.contains(schema.id));
        ids.insert(schema.id);
        EXPECT_EQ(schema.version, 1);
        EXPECT_EQ(schema.isEventSource, position <= 10);
        EXPECT_EQ(schema.isRiskNode, position >= 88 && position <= 94);

        auto uniqueKeys = [](const auto &items) {
            QSet<QString> keys;
            for (const auto &item : items)
                keys.insert(item.key);
            return keys.size() == items.size();
        };
        EXPECT_TRUE(uniqueKeys(schema.inputs) && uniqueKeys(schema.outputs) && uniqueKeys(schema.params));

        const bool producesOrders = position >= 95 && position <= 107;
        if (producesOrders) {
            ASSERT_GE(schema.inputs.size(), 3);
            EXPECT_EQ(schema.inputs.front().key, QStringLiteral("eventIn"));
            EXPECT_EQ(schema.inputs.back().key, QStringLiteral("plot"));
            EXPECT_TRUE(schema.inputs.back().multi);
            EXPECT_EQ(schema.inputs.back().valueType, BlueprintValueType::chartPlotRef);
            EXPECT_TRUE(schema.inputByKey(u"riskInputs") && schema.inputByKey(u"riskInputs")->multi);
            EXPECT_EQ(schema.outputs.isEmpty(), position >= 101);
        } else if (schema.category != BlueprintNodeCategory::chart) {
            for (const auto &port : schema.inputs + schema.outputs)
                EXPECT_FALSE(port.multi) << port.key.toStdString();
        }
    }
}

TEST_F(CatalogLanguageTest, NewNodeParamsKeepTheNumberKindOfTheirDefaults)
{
    const QCborMap params = BlueprintNodeCatalog::defaultParams(*catalog.schemaById(QStringLiteral("chart.plots")));
    EXPECT_TRUE(params.value(QStringLiteral("offset")).isInteger());
    EXPECT_TRUE(params.value(QStringLiteral("showLast")).isInteger());
    EXPECT_TRUE(params.value(QStringLiteral("lineWidth")).isDouble());
    EXPECT_TRUE(params.value(QStringLiteral("histBase")).isDouble());
    EXPECT_EQ(params.value(QStringLiteral("zIndex")), QCborValue(20));
    QStringList keys;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        keys << it.key().toString();
    EXPECT_EQ(keys.mid(0, 5), (QStringList{"pane", "visible", "zIndex", "layer", "style"}));

    const QCborMap compare = BlueprintNodeCatalog::defaultParams(*catalog.schemaById(QStringLiteral("logic.compare")));
    EXPECT_EQ(compare.value(QStringLiteral("rightConst")), QCborValue(QString())) << "constant params start unset";
}

TEST(BlueprintNodeSchemaTest, PortLookupIsExactAndFirstWins)
{
    BlueprintNodeSchema schema{.id = QStringLiteral("x"),
                               .outputs = {{QStringLiteral("out"), QStringLiteral("first")},
                                           {QStringLiteral("out"), QStringLiteral("second")}}};
    ASSERT_TRUE(schema.outputByKey(u"out"));
    EXPECT_EQ(schema.outputByKey(u"out")->label, QStringLiteral("first"));
    EXPECT_FALSE(schema.outputByKey(u"Out"));
    EXPECT_FALSE(schema.inputByKey(u"out"));
}

TEST(BlueprintNodeCatalogStaticTest, RecognisesSpecialNodeTypesAndAliasKeys)
{
    EXPECT_TRUE(BlueprintNodeCatalog::isDynamicExpressionNode(QStringLiteral("math.expression")));
    EXPECT_TRUE(BlueprintNodeCatalog::isDynamicExpressionNode(QStringLiteral("tool.number_expr")));
    EXPECT_FALSE(BlueprintNodeCatalog::isDynamicExpressionNode(QStringLiteral("logic.bool_expr")));
    EXPECT_TRUE(BlueprintNodeCatalog::isChartTablesNode(QStringLiteral("chart.tables")));
    EXPECT_FALSE(BlueprintNodeCatalog::isChartTablesNode(QStringLiteral("chart.table")));
    for (const char *key : {"aliasA", "aliasa", "aliasV32", " aliasB ", "aliasV27"})
        EXPECT_TRUE(BlueprintNodeCatalog::isExpressionAliasParamKey(QLatin1String(key))) << key;
    for (const char *key : {"alias", "aliasing", "aliasV0", "aliasAb", "Aliasa", ""})
        EXPECT_FALSE(BlueprintNodeCatalog::isExpressionAliasParamKey(QLatin1String(key))) << key;
}

TEST(BlueprintTypesTest, NamesAndLabelKeys)
{
    EXPECT_EQ(blueprintEnumName(BlueprintValueType::chartHLineRef), QStringLiteral("chartHLineRef"));
    EXPECT_EQ(blueprintEnumFromName<BlueprintFlowKind>(u"event"), BlueprintFlowKind::event);
    EXPECT_FALSE(blueprintEnumFromName<BlueprintFlowKind>(u"EVENT"));
    EXPECT_EQ(blueprintEnumValues<BlueprintValueType>().size(), 21u);
    EXPECT_EQ(BlueprintValueTypeLabel::key(BlueprintValueType::seriesNumber),
              QStringLiteral("blueprint_value_type_series_number_label"));
    EXPECT_EQ(BlueprintValueTypeLabel::key(BlueprintValueType::voidType),
              QStringLiteral("blueprint_value_type_void_label"));
    EXPECT_EQ(BlueprintValueTypeLabel::key(BlueprintValueType::account),
              QStringLiteral("blueprint_value_type_account_label"));
    EXPECT_EQ(BlueprintNodeCategoryLabel::key(BlueprintNodeCategory::market),
              QStringLiteral("blueprint_node_category_market_label"));
    EXPECT_EQ(BlueprintFlowKindLabel::key(BlueprintFlowKind::ui), QStringLiteral("blueprint_flow_kind_ui_label"));
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_EQ(BlueprintValueTypeLabel::label(BlueprintValueType::chartPlotRef), QStringLiteral("Plot Ref"));
    EXPECT_EQ(BlueprintFlowKindLabel::label(BlueprintFlowKind::data), QStringLiteral("Data Flow"));
}

} // namespace
