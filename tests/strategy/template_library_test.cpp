// The template library: the blank document, versions, the five built-ins
// (shape, groups, exposed parameters, compiling), the shipped package files
// and their copy into the data folder.
#include "core/storage/database_service.h"
#include "core/storage/secrets/master_key_provider.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/templates/blueprint_template_library.h"
#include "strategy/templates/blueprint_template_packages.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/strategy/package_test_support.h"
#include "tests/support/task_runner.h"

#include <QRegularExpression>

using testing_support::runTask;

namespace {

struct BuiltInShape {
    const char *id;
    const char *documentName;
    int nodes;
    int connections;
    int exposedParameters;
    const char *groups[3];
    const char *warnings[3] = {"", "", ""};
};

const BuiltInShape kShapes[] = {
    {"tpl_demo_grid_trading", "网格交易", 27, 45, 12, {"group_grid_market", "group_grid_logic", "group_grid_chart"}},
    {"tpl_simple_trend_trading", "趋势交易", 38, 87, 19, {nullptr}},
    {"tpl_demo_martingale", "马丁策略", 48, 88, 0, {nullptr}},
    {"tpl_range_oscillation_trading",
     "震荡策略",
     51,
     109,
     0,
     {nullptr},
     {"n_range_long_bar_color", "n_range_short_bar_color", ""}},
    {"tpl_breakout_trading",
     "突破策略",
     55,
     112,
     0,
     {nullptr},
     {"n_break_long_bar_color", "n_break_short_bar_color", "n_break_level_text"}},
};

QStringList metadataKeys(const QCborMap &metadata)
{
    QStringList keys;
    for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it)
        keys << it.key().toString();
    return keys;
}

} // namespace

TEST(TemplateLibrary, BlankDocument)
{
    ScopedFakeClock clock(1'760'000'000'123);
    const BlueprintDocument blank = BlueprintTemplateLibrary::buildBlank();
    EXPECT_EQ(blank.id(), QStringLiteral("bp_1760000000123"));
    EXPECT_EQ(blank.updatedAtMs(), 1'760'000'000'123);
    EXPECT_EQ(blank.version(), QStringLiteral("0.1.0"));
    EXPECT_FALSE(blank.name().isEmpty());
    ASSERT_EQ(blank.nodes().size(), 1);
    EXPECT_EQ(blank.nodes()[0].toJson(),
              jsonMap(R"({"id":"node_onbar","schemaId":"event.on_bar","position":{"dx":80.0,"dy":120.0},"note":"",
                          "params":{"timeframe":"1m"}})"));
    EXPECT_TRUE(blank.connections().isEmpty());
    EXPECT_EQ(BlueprintJson::encode(blank.metadata()),
              QByteArray(
                  R"({"template":"blank","templateVersion":1,"runtimeMode":"paper","author":"","description":""})"));
    EXPECT_EQ(blank.graphs().size(), 1);
}

TEST(TemplateLibrary, VersionsAndDefaultMetadata)
{
    const struct {
        const char *id;
        std::optional<qint64> version;
    } cases[] = {
        {"tpl_demo_grid_trading", 2026052302},
        {"tpl_simple_trend_trading", 2026052305},
        {"tpl_demo_martingale", 2026052302},
        {"tpl_range_oscillation_trading", 2026052303},
        {"tpl_breakout_trading", 2026052301},
        {"blank", std::nullopt},
        {"", std::nullopt},
        {"TPL_DEMO_GRID_TRADING", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BlueprintTemplateLibrary::builtInVersionOf(QString::fromLatin1(c.id)), c.version) << c.id;
        EXPECT_EQ(BlueprintTemplateLibrary::defaultMetadata(QString::fromLatin1(c.id))
                      .value(QStringLiteral("templateVersion"))
                      .toInteger(),
                  c.version.value_or(1))
            << c.id;
    }
    const QList<BlueprintTemplate> &builtIns = BlueprintTemplateLibrary::builtIns();
    ASSERT_EQ(builtIns.size(), 5);
    EXPECT_EQ(&builtIns, &BlueprintTemplateLibrary::builtIns());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(builtIns[i].id, QString::fromLatin1(kShapes[i].id));
        EXPECT_FALSE(builtIns[i].name.isEmpty());
        EXPECT_FALSE(builtIns[i].description.isEmpty());
    }
}

TEST(TemplateLibrary, BuiltInsHaveTheirShapeAndCompile)
{
    ScopedFakeClock clock(1'760'000'000'000);
    const BlueprintCompilerService compiler;
    for (const BuiltInShape &shape : kShapes) {
        SCOPED_TRACE(shape.id);
        const BlueprintDocument document = BlueprintTemplateLibrary::builtIn(QString::fromLatin1(shape.id))->build();
        EXPECT_EQ(document.id(), QStringLiteral("bp_1760000000000"));
        EXPECT_EQ(document.name(), QString::fromUtf8(shape.documentName));
        EXPECT_EQ(document.nodes().size(), shape.nodes);
        ASSERT_EQ(document.connections().size(), shape.connections);
        for (int i = 0; i < document.connections().size(); ++i)
            EXPECT_EQ(document.connections()[i].id(), QStringLiteral("e_%1").arg(i + 1));

        const QCborMap metadata = document.metadata();
        EXPECT_EQ(metadata.value(QStringLiteral("template")).toString(), QString::fromLatin1(shape.id));
        EXPECT_EQ(metadata.value(QStringLiteral("templateVersion")).toInteger(),
                  *BlueprintTemplateLibrary::builtInVersionOf(QString::fromLatin1(shape.id)));
        EXPECT_EQ(metadata.value(QStringLiteral("runtimeMode")).toString(), QStringLiteral("backtest"));
        const QStringList keys = metadataKeys(metadata);
        EXPECT_EQ(keys.mid(0, 6), (QStringList{QStringLiteral("template"), QStringLiteral("templateVersion"),
                                               QStringLiteral("runtimeMode"), QStringLiteral("author"),
                                               QStringLiteral("description"), QStringLiteral("sourceFile")}));
        EXPECT_EQ(keys.last(), QStringLiteral("unsupportedFeatures"));
        const bool isGrid = QLatin1String(shape.id) == QLatin1String("tpl_demo_grid_trading");
        EXPECT_EQ(metadata.contains(QStringLiteral("symbol")), !isGrid);
        EXPECT_EQ(metadata.value(QStringLiteral("sourceFile")).toString(),
                  QStringLiteral("built_in_") + QString::fromLatin1(shape.id).mid(4));
        EXPECT_EQ(BlueprintJson::encode(metadata.value(QStringLiteral("execution"))),
                  QByteArray(R"({"marketType":"futures","contractMode":"USDT","mode":"USDT","interval":"15m",)"
                             R"("initialCapital":10000.0,"makerFeeBps":2.0,"takerFeeBps":5.0,"slippageBps":3.0})"));

        const QCborArray groups = metadata.value(QStringLiteral("canvasGroups")).toArray();
        ASSERT_EQ(groups.size(), 3);
        QSet<QString> nodeIds;
        for (const BlueprintNodeInstance &node : document.nodes())
            nodeIds.insert(node.id());
        for (const QCborValue &group : groups) {
            const BlueprintCanvasGroup read = BlueprintCanvasGroup::fromJson(group.toMap());
            EXPECT_EQ(read.paddingTop(), 42.0);
            for (const QString &member : read.nodeIds())
                EXPECT_TRUE(nodeIds.contains(member)) << member.toStdString();
        }
        if (shape.groups[0])
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(groups.at(i).toMap().value(QStringLiteral("id")).toString(),
                          QString::fromLatin1(shape.groups[i]));

        const QCborArray parameters = metadata.value(QStringLiteral("customParameters")).toArray();
        EXPECT_EQ(parameters.size(), shape.exposedParameters);
        EXPECT_EQ(metadata.contains(QStringLiteral("parameterSchema")), shape.exposedParameters > 0);
        if (shape.exposedParameters > 0)
            EXPECT_EQ(metadata.value(QStringLiteral("parameterSchema")).toArray(), parameters);

        const BlueprintCompileResult result = compiler.compile(document);
        EXPECT_TRUE(result.ok);
        ASSERT_TRUE(result.compiled);
        QStringList warnings;
        for (const BlueprintCompileIssue &issue : result.issues) {
            EXPECT_NE(issue.severity, BlueprintIssueSeverity::error) << issue.message.toStdString();
            warnings << issue.nodeId.value_or(QString());
        }
        // The breakout template leaves one node unwired; the bar-colour nodes of two templates set a
        // "pane" that the catalog's bar-colour node does not declare (a warning, no error).
        EXPECT_EQ(warnings, (QStringList{QString::fromUtf8(shape.warnings[0]), QString::fromUtf8(shape.warnings[1]),
                                         QString::fromUtf8(shape.warnings[2])})
                                .filter(QRegularExpression(QStringLiteral(".+"))));
        // Every exposed parameter resolves in the plan.
        EXPECT_EQ(result.compiled->exposedParameters.size(), shape.exposedParameters);
    }
}

TEST(TemplateLibrary, GridParameterDescriptors)
{
    const QCborArray parameters = BlueprintTemplateLibrary::buildDemoGridTradingTemplate()
                                      .metadata()
                                      .value(QStringLiteral("customParameters"))
                                      .toArray();
    ASSERT_EQ(parameters.size(), 12);
    EXPECT_EQ(BlueprintJson::encode(parameters.at(1)),
              QByteArray(R"({"id":"n_grid_ohlcv::limit","label":"OHLCV Bars","type":"integer","value":240,)"
                         R"("defaultValue":240,"description":"Historical bar count used for Bollinger Bands and )"
                         R"(signal calculations.","options":[],"min":20,"max":2000,"mapping":{"nodeId":"n_grid_ohlcv",)"
                         R"("nodeSchemaId":"market.get_ohlcv","nodeName":"Get OHLCV","paramKey":"limit"},)"
                         R"("nodeId":"n_grid_ohlcv","nodeSchemaId":"market.get_ohlcv","nodeName":"Get OHLCV",)"
                         R"("paramKey":"limit"})"));
    EXPECT_EQ(parameters.at(3).toMap().value(QStringLiteral("nodeName")).toString(), QStringLiteral("strategy.entry"));
    EXPECT_FALSE(parameters.at(9).toMap().value(QStringLiteral("value")).toBool(true));
}

TEST(TemplateLibrary, ShippedPackagesMatchTheirBuilders)
{
    ScopedFakeClock clock(BlueprintTemplatePackages::buildTimeMs);
    const BlueprintFileCodecService codec;
    for (const auto &file : BlueprintTemplatePackages::files) {
        SCOPED_TRACE(file.fileName);
        QFile resource(QStringLiteral(":/blueprint_core/resources/bluePrints/") + QString::fromUtf8(file.fileName));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
        const QByteArray shipped = resource.readAll();
        const BlueprintDocument built =
            BlueprintTemplateLibrary::builtIn(QString::fromLatin1(file.templateId))->build();
        // Rebuild with "cmake --build build --target blueprint_templates" when a builder changes.
        EXPECT_EQ(shipped, codec.encodePackage(built, BlueprintFileCodecService::PackageForm::zip));

        const BlueprintDocument imported = codec.decodeDocumentBytes(shipped);
        EXPECT_EQ(imported.id(), built.id());
        EXPECT_EQ(imported.name(), built.name());
        EXPECT_EQ(imported.nodes(), built.nodes());
        EXPECT_EQ(imported.connections(), built.connections());
        // The import rewrites "execution" and the parameter lists from the manifest.
        for (auto it = built.metadata().constBegin(); it != built.metadata().constEnd(); ++it) {
            const QString key = it.key().toString();
            if (key != QLatin1String("execution") && key != QLatin1String("customParameters")
                && key != QLatin1String("parameterSchema"))
                EXPECT_EQ(imported.metadata().value(it.key()), it.value()) << key.toStdString();
        }
        EXPECT_EQ(imported.metadata().value(QStringLiteral("execution")).toMap().value(QStringLiteral("interval")),
                  QCborValue(QStringLiteral("15m")));
        EXPECT_EQ(imported.metadata().value(QStringLiteral("parameterSchema")).toArray().size(),
                  built.metadata().value(QStringLiteral("parameterSchema")).toArray().size());
    }
}

TEST(TemplateLibrary, FreshStartCopiesTheFivePackages)
{
    TempAppFolders folders;
    DatabaseOptions options;
    options.directory = folders.directory();
    options.cipher = std::make_shared<CredentialCipher>(
        std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
    DatabaseService service(options);
    runTask(service.init());
    const QDir folder(QDir(options.directory.dataFolder()).filePath(QStringLiteral("blueprint/template")));
    QStringList expected;
    for (const auto &file : BlueprintTemplatePackages::files)
        expected << QString::fromUtf8(file.fileName);
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), expected);
    service.onClose();
}
