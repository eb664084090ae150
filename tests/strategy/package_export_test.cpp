// Package export: paths and names, the ZIP and JSON forms, manifests, assets,
// protected packages and their failures.
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/package_test_support.h"
#include "tests/support/task_runner.h"

#include <QProcess>
#include <QStandardPaths>

using testing_support::runTask;

namespace {

QString b64(const char *text)
{
    return QString::fromLatin1(QByteArray(text).toBase64());
}

class PackageExportTest : public ::testing::Test {
protected:
    QString target(const QString &name) const { return dir.filePath(name); }

    // Exports through the scripted dialog answering `answer`.
    std::optional<QString> exportTo(const BlueprintDocument &document, const std::optional<QString> &answer)
    {
        dialog->answers.push_back(answer);
        return runTask(codec.exportToFile(document));
    }

    ScopedFakeClock clock{1'750'000'000'000};
    QTemporaryDir dir;
    std::shared_ptr<ScriptedFileDialog> dialog = std::make_shared<ScriptedFileDialog>();
    BlueprintFileCodecService codec{dialog};
};

} // namespace

TEST(PackagePaths, ExportPathsAreNormalised)
{
    const struct {
        const char *chosen;
        const char *path;
        bool json;
    } cases[] = {
        {"strategy", "strategy.lmtb", false},
        {"a.LMTB", "a.LMTB", false},
        {"x.json", "x.json", true},
        {"x.lmtb.lmtb.lmtb", "x.lmtb", false},
        {"x.json.json", "x.json", true},
        {" y.Json ", "y.Json", true},
        {"dir/plan.LMTB.lmtb", "dir/plan.LMTB", false},
        {"notes.txt", "notes.txt.lmtb", false},
    };
    for (const auto &c : cases) {
        const QString path = BlueprintFileCodecService::normalizeExportPath(QString::fromUtf8(c.chosen));
        EXPECT_EQ(path, QString::fromUtf8(c.path)) << c.chosen;
        EXPECT_EQ(BlueprintFileCodecService::isJsonExportPath(path), c.json) << c.chosen;
    }
}

TEST(PackagePaths, SuggestedNamesReplaceReservedCharacters)
{
    EXPECT_EQ(BlueprintFileCodecService::suggestedFileName(QStringLiteral("a/b:c?")), QStringLiteral("a_b_c_"));
    EXPECT_EQ(BlueprintFileCodecService::suggestedFileName(QStringLiteral(" \\*\"<>| ")), QStringLiteral("______"));
    EXPECT_EQ(BlueprintFileCodecService::suggestedFileName(QStringLiteral("  ")), QStringLiteral("blueprint"));
    EXPECT_EQ(BlueprintFileCodecService::suggestedFileName(QStringLiteral(" 网格 v2 ")), QStringLiteral("网格 v2"));
}

TEST(PackagePaths, AssetPathsAreSanitised)
{
    const struct {
        const char *raw;
        const char *clean;
    } cases[] = {
        {"../img/logo.png", "img/logo.png"},
        {"\\\\win\\a.png", "win/a.png"},
        {"....//x", "x"},
        {"a/../../b", "a/b"},
        {"/", ""},
        {"..", ""},
        {".", ""},
        {" ", ""},
        {"Docs/Read Me.md", "Docs/Read Me.md"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BlueprintFileCodecService::sanitizeAssetPath(QString::fromUtf8(c.raw)), QString::fromUtf8(c.clean))
            << c.raw;
}

TEST(PackageAssets, MetadataAssetsBecomeBytes)
{
    const QCborMap metadata{
        {QStringLiteral("assets"),
         QCborMap{{QStringLiteral("../img/logo.png"), b64("hello")},
                  {QStringLiteral("notes.txt"), QStringLiteral("not base64!")},
                  {QStringLiteral("list.bin"), QCborArray{104, 105.9, QStringLiteral("x"), 300, -1}},
                  {QStringLiteral("flag"), true},
                  {QStringLiteral("/"), b64("a")},
                  {QStringLiteral(".."), b64("a")},
                  {QStringLiteral(" "), b64("a")},
                  {QStringLiteral("/img/logo.png"), b64("again")}}}};
    const BlueprintPackageAssets assets = BlueprintFileCodecService::collectAssetsFromMetadata(metadata);
    ASSERT_EQ(assets.size(), 3);
    // A later entry with the same cleaned path replaces the bytes in place.
    EXPECT_EQ(assets[0], std::make_pair(QStringLiteral("img/logo.png"), QByteArray("again")));
    EXPECT_EQ(assets[1], std::make_pair(QStringLiteral("notes.txt"), QByteArray("not base64!")));
    // Integers outside 0..255 keep their low byte.
    EXPECT_EQ(assets[2], std::make_pair(QStringLiteral("list.bin"), QByteArray("\x68\x69\x00\x2c\xff", 5)));
    EXPECT_TRUE(
        BlueprintFileCodecService::collectAssetsFromMetadata(QCborMap{{QStringLiteral("assets"), QCborArray{1, 2}}})
            .isEmpty());
}

TEST_F(PackageExportTest, CancelledDialogWritesNothing)
{
    EXPECT_EQ(exportTo(smallDocument(), std::nullopt), std::nullopt);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    ASSERT_EQ(dialog->suggestedNames, QStringList{QStringLiteral("Demo")});
    EXPECT_EQ(dialog->groups.front().label, QStringLiteral("Ombrix Blueprint"));
    EXPECT_EQ(dialog->groups.front().extensions, (QStringList{QStringLiteral("lmtb"), QStringLiteral("json")}));
}

TEST_F(PackageExportTest, SourcePackageHasTheManifestAndBlueprintWithoutPermissions)
{
    const QCborMap metadata{{QStringLiteral("permissions"), QCborMap{{QStringLiteral("edit"), false}}},
                            {QStringLiteral("author"), QStringLiteral("Ana")},
                            {QStringLiteral("assets"), QCborMap{{QStringLiteral("../img/logo.png"), b64("hello")}}}};
    const BlueprintDocument document = smallDocument(metadata);
    const std::optional<QString> written = exportTo(document, target(QStringLiteral("strategy")));
    ASSERT_EQ(written, target(QStringLiteral("strategy.lmtb")));
    EXPECT_TRUE(document.metadata().contains(QStringLiteral("permissions")));

    const QList<BlueprintZipEntry> entries = unzipEntries(readBytes(*written));
    EXPECT_EQ(entryNames(entries), (QStringList{QStringLiteral("manifest.json"), QStringLiteral("blueprint.json"),
                                                QStringLiteral("assets/img/logo.png")}));
    EXPECT_EQ(entryBytes(entries, QStringLiteral("assets/img/logo.png")), QByteArray("hello"));
    const QCborMap blueprint = entryJson(entries, QStringLiteral("blueprint.json"));
    const QCborMap expected = document
                                  .copyWith({.metadata =
                                                 [&] {
                                                     QCborMap m = metadata;
                                                     m.remove(QStringLiteral("permissions"));
                                                     return m;
                                                 }()})
                                  .toJson();
    EXPECT_EQ(blueprint, expected);
    // Entries are two-space indented JSON.
    EXPECT_TRUE(entryBytes(entries, QStringLiteral("manifest.json")).startsWith("{\n  \"name\": \"Demo\",\n"));

    const QCborMap manifest = entryJson(entries, QStringLiteral("manifest.json"));
    QStringList keys;
    for (auto it = manifest.constBegin(); it != manifest.constEnd(); ++it)
        keys << it.key().toString();
    EXPECT_EQ(keys.join(u','),
              QStringLiteral("name,version,updatedAtMs,format,schemaVersion,container,visibility,packageType,"
                             "sourceAvailable,protectedMessage,author,description,marketScope,runtimeMode,template,"
                             "execution,parameterSchema,exportedAtMs,assets,signedAtMs,signature"));
    EXPECT_EQ(manifest.value(QStringLiteral("format")).toString(), QStringLiteral("lumtra-blueprint-v4"));
    EXPECT_EQ(manifest.value(QStringLiteral("author")).toString(), QStringLiteral("Ana"));
    EXPECT_EQ(manifest.value(QStringLiteral("assets")).toArray(), QCborArray{QStringLiteral("img/logo.png")});
    EXPECT_EQ(manifest.value(QStringLiteral("exportedAtMs")).toInteger(), 1'750'000'000'000);
    const QCborMap signature = manifest.value(QStringLiteral("signature")).toMap();
    EXPECT_EQ(signature.value(QStringLiteral("algorithm")).toString(), QStringLiteral("sha256"));
    EXPECT_EQ(signature.value(QStringLiteral("value")).toString(),
              BlueprintFileCodecService::computeSignature({{QStringLiteral("img/logo.png"), QByteArray("hello")}},
                                                          blueprint, {}, manifest, {}));
}

TEST_F(PackageExportTest, ManifestDefaultsForADocumentWithoutMetadata)
{
    const std::optional<QString> written = exportTo(smallDocument(), target(QStringLiteral("plain.json")));
    ASSERT_TRUE(written);
    const QByteArray text = readBytes(*written);
    const QCborMap root = BlueprintJson::decode(text).toMap();
    QStringList keys;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it)
        keys << it.key().toString();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("manifest"), QStringLiteral("blueprint")})); // no "assets"
    const QCborMap manifest = root.value(QStringLiteral("manifest")).toMap();
    const auto text_ = [&](const char *key) { return manifest.value(QLatin1String(key)).toString(); };
    EXPECT_EQ(text_("author"), QString());
    EXPECT_EQ(text_("description"), QString());
    EXPECT_EQ(text_("template"), QString());
    EXPECT_EQ(text_("marketScope"), QStringLiteral("all"));
    EXPECT_EQ(text_("runtimeMode"), QStringLiteral("paper"));
    EXPECT_EQ(text_("container"), QStringLiteral("zip"));
    EXPECT_EQ(text_("visibility"), QStringLiteral("public"));
    EXPECT_EQ(text_("packageType"), QStringLiteral("source"));
    EXPECT_EQ(text_("protectedMessage"), QStringLiteral("该蓝图受版权保护无法完整查看"));
    EXPECT_EQ(manifest.value(QStringLiteral("assets")).toArray(), QCborArray());
    EXPECT_EQ(manifest.value(QStringLiteral("parameterSchema")).toArray(), QCborArray());
    EXPECT_EQ(BlueprintJson::encode(manifest.value(QStringLiteral("execution"))),
              QByteArray(R"({"accountKey":"","marketType":"","contractMode":"","mode":"","interval":""})"));
}

TEST(PackageManifest, ExecutionTakesTheFirstPresentSource)
{
    const QCborMap metadata = jsonMap(R"({"marketType":" spot ","mode":"COIN","interval":null,
        "execution":{"accountKey":" acc-1 ","marketType":"futures","contractMode":"USDT","interval":"1h"}})");
    EXPECT_EQ(BlueprintJson::encode(BlueprintFileCodecService::buildExecutionConfig(metadata)),
              QByteArray(
                  R"({"accountKey":"acc-1","marketType":"spot","contractMode":"COIN","mode":"COIN","interval":"1h"})"));
    // A present value that trims to empty ends the search.
    EXPECT_EQ(BlueprintFileCodecService::buildExecutionConfig(
                  jsonMap(R"({"accountKey":"  ","execution":{"accountKey":"x"}})"))
                  .value(QStringLiteral("accountKey"))
                  .toString(),
              QString());
    EXPECT_THROW(BlueprintFileCodecService::buildExecutionConfig(jsonMap(R"({"execution":[1]})")),
                 BlueprintJsonTypeError);
}

TEST_F(PackageExportTest, ExposedParametersSkipUnknownNodesKeysAndRepeats)
{
    const QCborMap metadata = jsonMap(R"({"customParameters":[
        {"nodeId":"n_bar","paramKey":"timeframe","label":"  ","description":" Bar size ","value":"1h"},
        {"nodeId":"n_gone","paramKey":"timeframe"},
        {"nodeId":"n_bar","paramKey":"nope"},
        {"mapping":{"nodeId":"n_bar","paramKey":"timeframe"},"label":"again"}]})");
    const QCborArray schema = codec.buildExposedParameterSchema(smallDocument(metadata));
    ASSERT_EQ(schema.size(), 1);
    const QCborMap entry = schema.at(0).toMap();
    QStringList keys;
    for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
        keys << it.key().toString();
    EXPECT_EQ(keys.join(u','), QStringLiteral("id,nodeId,nodeSchemaId,nodeName,paramKey,label,type,defaultValue,value,"
                                              "description,options,min,max,mapping"));
    EXPECT_EQ(entry.value(QStringLiteral("id")).toString(), QStringLiteral("n_bar::timeframe"));
    EXPECT_EQ(entry.value(QStringLiteral("nodeSchemaId")).toString(), QStringLiteral("event.on_bar_close"));
    EXPECT_EQ(entry.value(QStringLiteral("type")).toString(), QStringLiteral("select"));
    EXPECT_EQ(entry.value(QStringLiteral("value")).toString(), QStringLiteral("1h"));
    EXPECT_EQ(entry.value(QStringLiteral("defaultValue")).toString(), QStringLiteral("1h"));
    EXPECT_EQ(entry.value(QStringLiteral("description")).toString(), QStringLiteral(" Bar size "));
    EXPECT_FALSE(entry.value(QStringLiteral("label")).toString().trimmed().isEmpty()); // the schema's label
    EXPECT_TRUE(entry.value(QStringLiteral("min")).isNull());
    EXPECT_TRUE(entry.value(QStringLiteral("max")).isNull());
    EXPECT_EQ(entry.value(QStringLiteral("mapping")).toMap().value(QStringLiteral("paramKey")).toString(),
              QStringLiteral("timeframe"));
}

TEST_F(PackageExportTest, VisibilityDecidesTheProtectedForm)
{
    QCborMap capital{{QStringLiteral("visibility"), QStringLiteral("Protected")}};
    const QList<BlueprintZipEntry> source = unzipEntries(
        codec.encodePackage(smallDocument(capital), BlueprintFileCodecService::PackageForm::zip));
    EXPECT_EQ(entryNames(source), (QStringList{QStringLiteral("manifest.json"), QStringLiteral("blueprint.json")}));
    EXPECT_EQ(entryJson(source, QStringLiteral("manifest.json")).value(QStringLiteral("visibility")).toString(),
              QStringLiteral("public"));

    // The grid template compiles and exposes parameters.
    BlueprintDocument grid = BlueprintTemplateLibrary::buildDemoGridTradingTemplate();
    QCborMap metadata = grid.metadata();
    metadata.insert(QStringLiteral("visibility"), QStringLiteral("protected"));
    metadata.insert(QStringLiteral("permissions"), QCborMap{{QStringLiteral("edit"), false}});
    metadata.insert(QStringLiteral("assets"), QCborMap{{QStringLiteral("a.txt"), b64("A")}});
    grid = grid.copyWith({.metadata = metadata});
    const std::optional<QString> written = exportTo(grid, target(QStringLiteral("grid")));
    ASSERT_TRUE(written);
    const QList<BlueprintZipEntry> entries = unzipEntries(readBytes(*written));
    EXPECT_EQ(entryNames(entries),
              (QStringList{QStringLiteral("manifest.json"), QStringLiteral("blueprint.preview.json"),
                           QStringLiteral("runtime.bundle.json"), QStringLiteral("assets/a.txt")}));
    const QCborMap manifest = entryJson(entries, QStringLiteral("manifest.json"));
    EXPECT_EQ(manifest.value(QStringLiteral("packageType")).toString(), QStringLiteral("runtime"));
    EXPECT_FALSE(manifest.value(QStringLiteral("sourceAvailable")).toBool(true));

    const BlueprintDocument preview = BlueprintDocument::fromJson(
        entryJson(entries, QStringLiteral("blueprint.preview.json")));
    EXPECT_TRUE(preview.nodes().isEmpty());
    EXPECT_TRUE(preview.connections().isEmpty());
    for (const char *removed : {"permissions", "canvasGroups", "runtimeBundle"})
        EXPECT_FALSE(preview.metadata().contains(QLatin1String(removed))) << removed;
    EXPECT_TRUE(preview.metadata().contains(QStringLiteral("assets")));
    const QCborArray schema = manifest.value(QStringLiteral("parameterSchema")).toArray();
    ASSERT_EQ(schema.size(), 12);
    EXPECT_EQ(preview.metadata().value(QStringLiteral("parameterSchema")).toArray(), schema);
    EXPECT_EQ(preview.metadata().value(QStringLiteral("customParameters")).toArray(), schema);
    const QString firstId = schema.at(0).toMap().value(QStringLiteral("id")).toString();
    EXPECT_TRUE(firstId.startsWith(QLatin1String("n_")) && firstId.endsWith(QLatin1String("::timeframe")))
        << firstId.toStdString();
    EXPECT_EQ(entryJson(entries, QStringLiteral("runtime.bundle.json")).value(QStringLiteral("format")).toString(),
              QStringLiteral("lumtra-blueprint-runtime-v1"));
}

TEST_F(PackageExportTest, ProtectedBlueprintThatDoesNotCompileIsRefused)
{
    // No event source: the compiler refuses it, and nothing is written.
    const BlueprintDocument document(QStringLiteral("bp_2"), QStringLiteral("Broken"), QStringLiteral("0.1.0"), 1,
                                     {BlueprintNodeInstance(QStringLiteral("n"), QStringLiteral("no.such.node"),
                                                            QPointF())},
                                     {}, QCborMap{{QStringLiteral("visibility"), QStringLiteral("protected")}});
    dialog->answers.push_back(target(QStringLiteral("broken")));
    try {
        runTask(codec.exportToFile(document));
        ADD_FAILURE() << "exported";
    } catch (const BlueprintPackageStateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("受保护蓝图导出前必须先通过编译"));
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    // A stored bundle that cannot be read fails the same way.
    const BlueprintDocument badBundle = smallDocument(jsonMap(R"({"runtimeBundle":{"nodes":7}})"));
    EXPECT_THROW(codec.encodePackage(badBundle, BlueprintFileCodecService::PackageForm::zip),
                 BlueprintPackageStateError);
}

TEST_F(PackageExportTest, ExportedArchivePassesUnzipTest)
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed";
    const QCborMap metadata{{QStringLiteral("assets"), QCborMap{{QStringLiteral("Img/Logo.png"), b64("PNG")},
                                                                {QStringLiteral("docs/a b.txt"), b64("text")}}}};
    const std::optional<QString> written = exportTo(smallDocument(metadata), target(QStringLiteral("check")));
    ASSERT_TRUE(written);
    QProcess process;
    process.start(unzip, {QStringLiteral("-t"), *written});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("No errors detected"))) << output.toStdString();
}
