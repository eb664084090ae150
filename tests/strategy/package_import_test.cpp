// Package import: both forms, the digest and its failures, entry roles,
// manifest fields moved into the metadata, and archives beyond the limits.
#include "strategy/codec/blueprint_package_json.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/package_test_support.h"
#include "tests/support/mapped_library.h"
#include "tests/support/task_runner.h"

#include <QCryptographicHash>

using testing_support::runTask;

namespace {

const QString kMismatch = QStringLiteral("蓝图签名校验失败，文件可能被篡改");
const QString kInvalid = QStringLiteral("蓝图签名字段不合法");

class PackageImportTest : public ::testing::Test {
protected:
    // The error text of a failing import; empty when it succeeds.
    QString importError(const QByteArray &bytes) const
    {
        try {
            codec.decodeDocumentBytes(bytes);
        } catch (const BlueprintPackageFormatError &error) {
            return error.message();
        }
        return {};
    }

    BlueprintDocument documentWithAssets() const
    {
        return smallDocument(
            QCborMap{{QStringLiteral("author"), QStringLiteral(" Ana ")},
                     {QStringLiteral("permissions"), QCborMap{{QStringLiteral("edit"), false}}},
                     {QStringLiteral("customParameters"),
                      jsonMap(R"({"l":[{"nodeId":"n_bar","paramKey":"timeframe"}]})").value(QStringLiteral("l"))},
                     {QStringLiteral("assets"), QCborMap{{QStringLiteral("Img/Logo.PNG"), QStringLiteral("UE5H")}}}});
    }

    QByteArray sourceZip() const
    {
        return codec.encodePackage(documentWithAssets(), BlueprintFileCodecService::PackageForm::zip);
    }

    // The archive again with one entry replaced (or removed when bytes is null).
    static QByteArray rewritten(const QByteArray &archive, const QString &name, const QByteArray &bytes)
    {
        QList<BlueprintZipEntry> entries;
        for (BlueprintZipEntry entry : unzipEntries(archive)) {
            if (entry.name == name) {
                if (bytes.isNull())
                    continue;
                entry.bytes = bytes;
            }
            entries.append(entry);
        }
        return zipOf(entries);
    }

    static QByteArray withManifestChange(const QByteArray &archive, const std::function<void(QCborMap &)> &change)
    {
        QCborMap manifest = entryJson(unzipEntries(archive), QStringLiteral("manifest.json"));
        change(manifest);
        return rewritten(archive, QStringLiteral("manifest.json"), BlueprintPackageJson::indented(manifest));
    }

    ScopedFakeClock clock{1'750'000'000'000};
    BlueprintFileCodecService codec;
};

QCborMap signatureOf(const QString &algorithm, const QString &value)
{
    return QCborMap{{QStringLiteral("algorithm"), algorithm}, {QStringLiteral("value"), value}};
}

} // namespace

TEST_F(PackageImportTest, ZipAndJsonFormsRoundTrip)
{
    const BlueprintDocument original = documentWithAssets();
    for (const auto form :
         {BlueprintFileCodecService::PackageForm::zip, BlueprintFileCodecService::PackageForm::json}) {
        const BlueprintDocument imported = codec.decodeDocumentBytes(codec.encodePackage(original, form));
        EXPECT_EQ(imported.nodes(), original.nodes());
        EXPECT_EQ(imported.connections(), original.connections());
        EXPECT_EQ(imported.name(), original.name());
        const QCborMap metadata = imported.metadata();
        EXPECT_FALSE(metadata.contains(QStringLiteral("permissions")));
        EXPECT_EQ(metadata.value(QStringLiteral("assets")).toMap(),
                  (QCborMap{{QStringLiteral("Img/Logo.PNG"), QStringLiteral("UE5H")}}));
        EXPECT_EQ(metadata.value(QStringLiteral("author")).toString(), QStringLiteral("Ana"));
        EXPECT_EQ(metadata.value(QStringLiteral("visibility")).toString(), QStringLiteral("public"));
        EXPECT_EQ(metadata.value(QStringLiteral("packageType")).toString(), QStringLiteral("source"));
        EXPECT_TRUE(metadata.value(QStringLiteral("sourceAvailable")).toBool());
        const QCborArray schema = metadata.value(QStringLiteral("parameterSchema")).toArray();
        ASSERT_EQ(schema.size(), 1);
        EXPECT_EQ(metadata.value(QStringLiteral("customParameters")).toArray(), schema);
        EXPECT_EQ(schema.at(0).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("n_bar::timeframe"));
    }
}

TEST_F(PackageImportTest, ProtectedPackageImportsWithItsBundle)
{
    BlueprintDocument grid = BlueprintTemplateLibrary::buildDemoGridTradingTemplate();
    QCborMap metadata = grid.metadata();
    metadata.insert(QStringLiteral("visibility"), QStringLiteral("protected"));
    grid = grid.copyWith({.metadata = metadata});
    const QByteArray archive = codec.encodePackage(grid, BlueprintFileCodecService::PackageForm::zip);
    const BlueprintDocument imported = codec.decodeDocumentBytes(archive);
    EXPECT_TRUE(imported.nodes().isEmpty());
    EXPECT_TRUE(imported.metadata().value(QStringLiteral("runtimeBundle")).isMap());
    EXPECT_EQ(imported.metadata().value(QStringLiteral("packageType")).toString(), QStringLiteral("runtime"));
    EXPECT_FALSE(imported.metadata().value(QStringLiteral("sourceAvailable")).toBool(true));
    // Exported again, the stored bundle goes out unchanged.
    const QList<BlueprintZipEntry> again = unzipEntries(
        codec.encodePackage(imported, BlueprintFileCodecService::PackageForm::zip));
    EXPECT_EQ(entryJson(again, QStringLiteral("runtime.bundle.json")),
              entryJson(unzipEntries(archive), QStringLiteral("runtime.bundle.json")));
    EXPECT_EQ(entryNames(again).size(), 3);
}

TEST_F(PackageImportTest, TamperedPackagesAreRefused)
{
    const QByteArray archive = sourceZip();
    const QList<BlueprintZipEntry> entries = unzipEntries(archive);
    QByteArray blueprint = entryBytes(entries, QStringLiteral("blueprint.json"));
    blueprint.replace("\"Demo\"", "\"Demp\"");
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"asset byte", rewritten(archive, QStringLiteral("assets/Img/Logo.PNG"), QByteArray("PNh"))},
        {"blueprint character", rewritten(archive, QStringLiteral("blueprint.json"), blueprint)},
        {"exportedAtMs", withManifestChange(archive,
                                            [](QCborMap &m) {
                                                m.insert(QStringLiteral("exportedAtMs"),
                                                         m.value(QStringLiteral("exportedAtMs")).toInteger() + 1);
                                            })},
        {"asset removed", rewritten(archive, QStringLiteral("assets/Img/Logo.PNG"), QByteArray())},
    };
    for (const auto &c : cases)
        EXPECT_EQ(importError(c.bytes), kMismatch) << c.what;

    // Re-indenting or reordering keys changes no content.
    const QByteArray compact = BlueprintJson::encode(
        BlueprintJson::decode(entryBytes(entries, QStringLiteral("blueprint.json"))));
    EXPECT_EQ(importError(rewritten(archive, QStringLiteral("blueprint.json"), compact)), QString());
}

TEST_F(PackageImportTest, SignatureFieldsDecideTheCheck)
{
    const QByteArray archive = sourceZip();
    const QString digest = entryJson(unzipEntries(archive), QStringLiteral("manifest.json"))
                               .value(QStringLiteral("signature"))
                               .toMap()
                               .value(QStringLiteral("value"))
                               .toString();
    const struct {
        const char *what;
        QCborValue signature; // undefined: key removed
        QString error;
    } cases[] = {
        {"no signature", QCborValue(), QString()},
        {"null", QCborValue(nullptr), QString()},
        {"empty object", QCborMap(), QString()},
        {"SHA256 with blanks", signatureOf(QStringLiteral(" SHA256 "), QStringLiteral(" ") + digest), QString()},
        {"md5", signatureOf(QStringLiteral("md5"), digest), kInvalid},
        {"empty value", signatureOf(QStringLiteral("sha256"), QStringLiteral("  ")), kInvalid},
        {"upper-case digest", signatureOf(QStringLiteral("sha256"), digest.toUpper()), kMismatch},
    };
    for (const auto &c : cases) {
        const QByteArray changed = withManifestChange(archive, [&](QCborMap &m) {
            if (c.signature.isUndefined())
                m.remove(QStringLiteral("signature"));
            else
                m.insert(QStringLiteral("signature"), c.signature);
        });
        EXPECT_EQ(importError(changed), c.error) << c.what;
    }
    // A signature that is no object makes the archive unreadable as a
    // package; the bytes are then read as JSON text, which fails.
    const QByteArray broken = withManifestChange(archive, [](QCborMap &m) {
        m.insert(QStringLiteral("signature"), QStringLiteral("abc"));
    });
    EXPECT_TRUE(importError(broken).startsWith(QLatin1String("FormatException"))) << importError(broken).toStdString();
}

TEST_F(PackageImportTest, LegacyDigestIsAcceptedForSourcePackagesOnly)
{
    const QByteArray archive = sourceZip();
    const QList<BlueprintZipEntry> entries = unzipEntries(archive);
    const QCborMap blueprint = entryJson(entries, QStringLiteral("blueprint.json"));
    const BlueprintPackageAssets assets{{QStringLiteral("Img/Logo.PNG"), QByteArray("PNG")}};
    const QByteArray legacy = withManifestChange(archive, [&](QCborMap &m) {
        m.insert(QStringLiteral("signature"),
                 signatureOf(QStringLiteral("sha256"),
                             BlueprintFileCodecService::computeLegacySignature(assets, blueprint, m)));
    });
    EXPECT_EQ(importError(legacy), QString());

    // The same legacy digest over a protected package's preview fails.
    const QByteArray protectedArchive = zipOf(
        {{QStringLiteral("manifest.json"), entryBytes(unzipEntries(legacy), QStringLiteral("manifest.json"))},
         {QStringLiteral("blueprint.preview.json"), entryBytes(entries, QStringLiteral("blueprint.json"))},
         {QStringLiteral("assets/Img/Logo.PNG"), QByteArray("PNG")}});
    EXPECT_EQ(importError(protectedArchive), kMismatch);
}

TEST(PackageArchives, QuaZipIsMappedFromTheFirstArchiveOn)
{
    // ctest runs each test in a process of its own, where no archive has been made yet.
    if (isLibraryMapped("libquazip1-qt6.so.1"))
        GTEST_SKIP() << "an earlier test in this process made an archive";
    const QList<BlueprintZipEntry> entries{{QStringLiteral("a.json"), QByteArray("{}")}};
    const QByteArray archive = QuaZipBlueprintZipCodec().encode(entries);
    EXPECT_TRUE(isLibraryMapped("libquazip1-qt6.so.1"));
    const QList<BlueprintZipEntry> read = QuaZipBlueprintZipCodec().decode(archive, {});
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].name, QStringLiteral("a.json"));
    EXPECT_EQ(read[0].bytes, QByteArray("{}"));
}

TEST(PackageDigest, DigestFollowsTheByteLayout)
{
    const QCborMap manifest = jsonMap(R"({"name":"N","z":[1,2.5,30.0],"a":{"y":"é\n","b":null},
        "signature":{"algorithm":"sha256","value":"x"}})");
    const QCborMap blueprint = jsonMap(R"({"id":"bp","n":1e-7})");
    const QCborMap bundle = jsonMap(R"({"format":"f"})");
    const BlueprintPackageAssets assets{{QStringLiteral("b.bin"), QByteArray("\x00\x01", 2)},
                                        {QStringLiteral("a.txt"), QByteArray("A")}};
    QByteArray input;
    input += R"({"a":{"b":null,"y":"é\n"},"name":"N","z":[1,2.5,30]})";
    input += '\0';
    input += "blueprint.preview.json";
    input += '\0';
    input += R"({"id":"bp","n":1e-07})";
    input += '\0';
    input += "runtime.bundle.json";
    input += '\0';
    input += R"({"format":"f"})";
    input += '\0';
    input += QByteArray("a.txt\0A\0b.bin\0\x00\x01\0", 17);
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(BlueprintFileCodecService::computeSignature(assets, {}, blueprint, manifest, bundle), expected);

    // Source packages name their blueprint entry; the legacy digest does not.
    QByteArray source = R"({"a":{"b":null,"y":"é\n"},"name":"N","z":[1,2.5,30]})";
    source += '\0';
    QByteArray legacy = source;
    source += QByteArray("blueprint.json\0", 15);
    source += R"({"id":"bp","n":1e-07})";
    source += '\0';
    legacy += R"({"id":"bp","n":1e-07})";
    legacy += '\0';
    const auto hex = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    };
    EXPECT_EQ(BlueprintFileCodecService::computeSignature({}, blueprint, {}, manifest, {}), hex(source));
    EXPECT_EQ(BlueprintFileCodecService::computeLegacySignature({}, blueprint, manifest), hex(legacy));
}

TEST(PackageJson, CanonicalTextIsStable)
{
    const QCborValue value = BlueprintJson::decode(R"({"b":[1.0,-0.0,0.1,1e21,123456789012],"a":"\u0001\"","B":true})");
    EXPECT_EQ(BlueprintPackageJson::canonical(value),
              QByteArray(R"({"B":true,"a":"\u0001\"","b":[1,0,0.1,1e+21,123456789012]})"));
    EXPECT_EQ(BlueprintPackageJson::indented(
                  QCborMap{{QStringLiteral("a"), QCborArray{1, 2.0}}, {QStringLiteral("e"), QCborMap()}}),
              QByteArray("{\n  \"a\": [\n    1,\n    2.0\n  ],\n  \"e\": {}\n}"));
}

TEST_F(PackageImportTest, EntryRolesIgnoreCaseAndFolders)
{
    const QCborMap document = smallDocument().toJson();
    const QByteArray archive = zipOf({
        {QStringLiteral("MANIFEST.JSON"), QByteArray(R"({"author":"Bo"})")},
        {QStringLiteral("pkg/Blueprint.json"), BlueprintJson::encode(document)},
        {QStringLiteral("pkg/assets/Logo.png"), QByteArray("L")},
        {QStringLiteral("assets/"), QByteArray(), true},
        {QStringLiteral("notes.json"), QByteArray("[1,2]")},
        {QStringLiteral("other.json"), QByteArray(R"({"x":1})")},
        {QStringLiteral("empty.txt"), QByteArray()},
    });
    const BlueprintDocument imported = codec.decodeDocumentBytes(archive);
    EXPECT_EQ(imported.nodes().size(), 2);
    EXPECT_EQ(imported.metadata().value(QStringLiteral("author")).toString(), QStringLiteral("Bo"));
    EXPECT_EQ(imported.metadata().value(QStringLiteral("assets")).toMap(),
              (QCborMap{{QStringLiteral("Logo.png"), QStringLiteral("TA==")}}));
}

TEST_F(PackageImportTest, FormatErrorsOfBrokenInput)
{
    const QByteArray document = BlueprintJson::encode(smallDocument().toJson());
    const struct {
        const char *what;
        QByteArray bytes;
        QString error; // a prefix of the message
    } cases[] = {
        {"readme that is no JSON",
         zipOf({{QStringLiteral("blueprint.json"), document}, {QStringLiteral("readme.txt"), QByteArray("hello")}}),
         QStringLiteral("FormatException")},
        {"zero-length blueprint", zipOf({{QStringLiteral("blueprint.json"), QByteArray()}}),
         QStringLiteral("蓝图文件格式错误：zip 中缺少 blueprint.json")},
        {"three bytes", QByteArray("PK\x03", 3), QStringLiteral("FormatException")},
        {"damaged archive", zipOf({{QStringLiteral("blueprint.json"), document}}).left(40),
         QStringLiteral("FormatException")},
        {"invalid UTF-8", QByteArray("{\"a\":\"\xff\"}"), QStringLiteral("FormatException")},
        {"array root", QByteArray("[1]"), QStringLiteral("蓝图文件格式错误：根节点不是对象")},
        {"no document", QByteArray(R"({"manifest":{}})"), QStringLiteral("蓝图文件格式错误：缺少 blueprint 字段")},
        {"manifest no object", QByteArray(R"({"manifest":[],"blueprint":{}})"), QStringLiteral("蓝图文件格式错误")},
        {"execution no object", QByteArray(R"({"manifest":{"execution":1},"blueprint":{}})"),
         QStringLiteral("type error")},
    };
    for (const auto &c : cases) {
        const QString error = importError(c.bytes);
        EXPECT_TRUE(!error.isEmpty() && error.startsWith(c.error)) << c.what << ": " << error.toStdString();
    }
}

TEST_F(PackageImportTest, BareDocumentsAndJsonPayloads)
{
    QCborMap bare = smallDocument(jsonMap(R"({"permissions":{"a":1},"note":"kept"})")).toJson();
    const BlueprintDocument plain = codec.decodeDocumentBytes(BlueprintJson::encode(bare));
    EXPECT_EQ(BlueprintJson::encode(plain.metadata()), QByteArray(R"({"note":"kept"})"));
    EXPECT_EQ(plain.nodes().size(), 2);

    // Preview and bundle without a manifest: the preview, and no bundle.
    QCborMap payload{{QStringLiteral("blueprintPreview"), BlueprintDocument().toJson()},
                     {QStringLiteral("runtimeBundle"), QCborMap{{QStringLiteral("format"), QStringLiteral("x")}}}};
    const BlueprintDocument preview = codec.decodeDocumentBytes(BlueprintJson::encode(payload));
    EXPECT_TRUE(preview.nodes().isEmpty());
    EXPECT_FALSE(preview.metadata().contains(QStringLiteral("runtimeBundle")));
}

TEST_F(PackageImportTest, JsonPackageDigestIsCheckedWhenPresent)
{
    const QByteArray json = codec.encodePackage(documentWithAssets(), BlueprintFileCodecService::PackageForm::json);
    EXPECT_EQ(importError(json), QString());
    QCborMap root = BlueprintJson::decode(json).toMap();
    QCborMap blueprint = root.value(QStringLiteral("blueprint")).toMap();
    blueprint.insert(QStringLiteral("name"), QStringLiteral("Changed"));
    root.insert(QStringLiteral("blueprint"), blueprint);
    EXPECT_EQ(importError(BlueprintJson::encode(root)), kMismatch);
    QCborMap manifest = root.value(QStringLiteral("manifest")).toMap();
    manifest.remove(QStringLiteral("signature"));
    root.insert(QStringLiteral("manifest"), manifest);
    EXPECT_EQ(importError(BlueprintJson::encode(root)), QString());
}

TEST_F(PackageImportTest, ManifestFieldsMoveIntoTheMetadata)
{
    const QCborMap document = smallDocument(jsonMap(R"({"packageType":"runtime","protectedMessage":"doc"})")).toJson();
    const auto importWith = [&](const char *manifestJson, const QCborMap &extra = {}) {
        QCborMap root{{QStringLiteral("manifest"), jsonMap(manifestJson)}, {QStringLiteral("blueprint"), document}};
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            root.insert(it.key(), it.value());
        return codec.decodeDocumentBytes(BlueprintJson::encode(root)).metadata();
    };
    QCborMap m = importWith(R"({"sourceAvailable":null,"protectedMessage":"  ","marketScope":" spot ",
        "execution":{"interval":" 1h ","accountKey":"  "},"parameterSchema":[1,{"id":"x"}]})");
    EXPECT_TRUE(m.value(QStringLiteral("sourceAvailable")).toBool());
    EXPECT_EQ(m.value(QStringLiteral("packageType")).toString(), QStringLiteral("source"));
    EXPECT_EQ(m.value(QStringLiteral("protectedMessage")).toString(), QStringLiteral("该蓝图受版权保护无法完整查看"));
    EXPECT_EQ(m.value(QStringLiteral("projectMarketScope")).toString(), QStringLiteral("spot"));
    EXPECT_EQ(m.value(QStringLiteral("interval")).toString(), QStringLiteral("1h"));
    EXPECT_FALSE(m.contains(QStringLiteral("accountKey")));
    EXPECT_EQ(m.value(QStringLiteral("customParameters")).toArray().size(), 1);

    m = importWith(R"({"author":"A"})");
    EXPECT_FALSE(m.value(QStringLiteral("sourceAvailable")).toBool(true)); // packageType "runtime" of the document
    EXPECT_EQ(m.value(QStringLiteral("protectedMessage")).toString(), QStringLiteral("doc"));
    EXPECT_EQ(m.value(QStringLiteral("visibility")).toString(), QStringLiteral("public"));

    m = importWith(R"({"sourceAvailable":true,"visibility":"public"})",
                   QCborMap{
                       {QStringLiteral("runtimeBundle"), QCborMap{{QStringLiteral("format"), QStringLiteral("x")}}}});
    EXPECT_EQ(m.value(QStringLiteral("visibility")).toString(), QStringLiteral("protected"));
    EXPECT_FALSE(m.value(QStringLiteral("sourceAvailable")).toBool(true));
    EXPECT_TRUE(m.value(QStringLiteral("runtimeBundle")).isMap());
}

TEST_F(PackageImportTest, OversizedArchivesAreRefused)
{
    const QString tooLarge = QStringLiteral("蓝图文件格式错误：zip 内容超出大小限制");
    const QByteArray document = BlueprintJson::encode(smallDocument().toJson());
    // Beyond the default cap of one entry: 33 MiB of zeros deflate to a few KiB.
    const QByteArray bomb = zipOf({{QStringLiteral("blueprint.json"), document},
                                   {QStringLiteral("assets/zeros.bin"), QByteArray(33 * 1024 * 1024, '\0')}});
    EXPECT_LT(bomb.size(), 200 * 1024);
    EXPECT_EQ(importError(bomb), tooLarge);

    BlueprintFileCodecService limited;
    limited.setZipLimits({.maxEntries = 3, .maxEntryBytes = 1000, .maxTotalBytes = document.size() + 1500});
    const auto limitedError = [&](const QList<BlueprintZipEntry> &entries) {
        try {
            limited.decodeDocumentBytes(zipOf(entries));
        } catch (const BlueprintPackageFormatError &error) {
            return error.message();
        }
        return QString();
    };
    const BlueprintZipEntry blueprint{QStringLiteral("blueprint.json"), document};
    EXPECT_EQ(limitedError({blueprint, {QStringLiteral("assets/a"), QByteArray(900, 'a')}}), QString());
    EXPECT_EQ(limitedError({blueprint, {QStringLiteral("assets/a"), QByteArray(1001, 'a')}}), tooLarge);
    EXPECT_EQ(limitedError({blueprint,
                            {QStringLiteral("assets/a"), QByteArray(900, 'a')},
                            {QStringLiteral("assets/b"), QByteArray(900, 'b')}}),
              tooLarge);
    EXPECT_EQ(limitedError({blueprint,
                            {QStringLiteral("a/"), {}, true},
                            {QStringLiteral("b/"), {}, true},
                            {QStringLiteral("c/"), {}, true}}),
              tooLarge);
}

TEST_F(PackageImportTest, ImportFromFileReadsTheChosenFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lmtb"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sourceZip());
    file.close();
    auto dialog = std::make_shared<ScriptedFileDialog>();
    dialog->answers = {path, std::nullopt};
    BlueprintFileCodecService withDialog(dialog);
    const std::optional<BlueprintDocument> imported = runTask(withDialog.importFromFile());
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->name(), QStringLiteral("Demo"));
    EXPECT_EQ(runTask(withDialog.importFromFile()), std::nullopt);
}
