// What the strategy screens show of the built-in templates and node types
// in both languages.
#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/catalog/blueprint_param_display.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/templates/blueprint_template_library.h"
#include "strategy/templates/blueprint_template_texts.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

class Language {
public:
    explicit Language(const char *localeId)
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QString::fromLatin1(localeId));
    }
    ~Language() { Translation::setCurrentLocale(QStringLiteral("en_US")); }
};

// A text a trader reads as words: abbreviations such as "EMA21" or "ADX"
// read the same in every language.
bool readsAsWords(const QString &text)
{
    static const QRegularExpression lowerCase(QStringLiteral("[a-z]"));
    return text.contains(lowerCase);
}

// The stored English texts of a template the screens show: its description,
// its exposed parameters' labels and descriptions, its canvas groups' titles, its
// nodes' notes, and the titles and labels its chart nodes draw.
QStringList shownTexts(const BlueprintDocument &document)
{
    QStringList texts{document.metadata().value(QStringLiteral("description")).toString()};
    for (const QCborValue &entry : document.metadata().value(QStringLiteral("customParameters")).toArray()) {
        const QCborMap parameter = entry.toMap();
        texts << parameter.value(QStringLiteral("label")).toString()
              << parameter.value(QStringLiteral("description")).toString();
    }
    for (const QCborValue &entry : document.metadata().value(QStringLiteral("canvasGroups")).toArray())
        texts << entry.toMap().value(QStringLiteral("title")).toString();
    static const QRegularExpression chartTextKey(QStringLiteral("^(title|label\\d*)$"));
    for (const BlueprintNodeInstance &node : document.nodes()) {
        texts << node.note();
        for (auto it = node.params().constBegin(); it != node.params().constEnd(); ++it) {
            if (it.key().toString().contains(chartTextKey) && it.value().isString())
                texts << it.value().toString();
        }
    }
    texts.removeAll(QString());
    return texts;
}

TEST(TemplateTexts, EveryWordTheTemplatesShowReadsInChinese)
{
    const Language chinese("zh_CN");
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        for (const QString &text : shownTexts(builtIn.build())) {
            if (readsAsWords(text))
                EXPECT_NE(BlueprintTemplateTexts::shown(text), text) << text.toStdString();
        }
    }
}

TEST(TemplateTexts, OnlyATemplatesOwnTextIsTranslated)
{
    struct Case {
        const char *locale;
        const char *stored;
        const char *shown;
    };
    for (const Case &c : {Case{"zh_CN", "ADX Period", "ADX 周期"}, Case{"en_US", "ADX Period", "ADX Period"},
                          // A label the user changed, even by a space, stays as typed.
                          Case{"zh_CN", "ADX Period ", "ADX Period "}, Case{"zh_CN", "My period", "My period"},
                          Case{"zh_CN", "Trend", "趋势"}, Case{"zh_CN", "EMA21", "EMA21"}, Case{"zh_CN", "", ""},
                          // The catalog's own Chinese labels read in English, and stay in Chinese.
                          Case{"en_US", "冷却秒数", "Cooldown seconds"}, Case{"zh_CN", "冷却秒数", "冷却秒数"},
                          Case{"en_US", "触发", "Trigger"}, Case{"en_US", "冷却秒数 ", "冷却秒数 "}}) {
        const Language language(c.locale);
        EXPECT_EQ(BlueprintTemplateTexts::shown(QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown))
            << c.locale << " " << c.stored;
    }
}

TEST(TemplateTexts, ChoicesOfTheNodeParametersReadInTheLanguage)
{
    struct Case {
        const char *key;
        const char *value;
        const char *english;
        const char *chinese;
    };
    for (const Case &c :
         {Case{"orderType", "market", "Market", "市价"}, Case{"orderType", "limit", "Limit", "限价"},
          Case{"qtyMode", "fixed", "Fixed", "固定金额"}, Case{"qtyMode", "percent", "Percent", "百分比"},
          Case{"qtyMode", "quantity", "Quantity", "数量"}, Case{"timeframe", "15m", "15m", "15m"},
          Case{"timeframe", "runtime", "Chart interval", "图表周期"}, Case{"pane", "main", "Main chart", "主图"},
          Case{"pane", "indicator:0", "Indicator pane 1", "副图 1"},
          Case{"layer", "annotation", "Annotation", "标注层"}, Case{"direction", "short", "Short", "做空"},
          Case{"side", "auto", "Auto", "自动"}, Case{"strokeStyle", "dashed", "Dashed", "虚线"}}) {
        BlueprintParamSchema param;
        param.key = QLatin1String(c.key);
        {
            const Language english("en_US");
            EXPECT_EQ(formatBlueprintSelectOptionLabel(QLatin1String(c.value), param), QString::fromUtf8(c.english));
        }
        const Language chinese("zh_CN");
        EXPECT_EQ(formatBlueprintSelectOptionLabel(QLatin1String(c.value), param), QString::fromUtf8(c.chinese));
    }
}

// The labels and help texts of every node type's ports and parameters
// read in English, those the catalog spells in Chinese included.
TEST(TemplateTexts, EveryCatalogTextReadsInEnglish)
{
    const Language english("en_US");
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas()) {
        SCOPED_TRACE(schema->id.toStdString());
        QStringList texts{schema->shownName(), schema->description};
        for (const BlueprintParamSchema &param : schema->params)
            texts << param.label << param.description;
        for (const QList<BlueprintPortSchema> &ports : {schema->inputs, schema->outputs})
            for (const BlueprintPortSchema &port : ports)
                texts << port.label;
        for (const QString &text : std::as_const(texts))
            EXPECT_FALSE(BlueprintTemplateTexts::shown(text).contains(han)) << text.toStdString();
    }
}

TEST(TemplateTexts, EveryNodeTypeHasANameInBothLanguages)
{
    {
        const Language english("en_US");
        for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas())
            EXPECT_EQ(schema->shownName(), schema->displayName) << schema->id.toStdString();
    }
    const Language chinese("zh_CN");
    for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas()) {
        SCOPED_TRACE(schema->id.toStdString());
        // Files keep the English name; the screen shows the Chinese one.
        EXPECT_FALSE(schema->displayName.isEmpty());
        if (readsAsWords(schema->displayName))
            EXPECT_NE(schema->shownName(), schema->displayName);
        EXPECT_FALSE(schema->shownName().startsWith(QLatin1String("node_name_")));
    }
}

} // namespace
