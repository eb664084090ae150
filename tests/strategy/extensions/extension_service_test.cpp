// The extension market client against the harness as the vendor server: sign-in
// headers, the reply shapes it reads, the success rule, and the installation of
// a package into the market folder with every refusal leaving the folder as it was.
#include "core/accounts/auth_service.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/extensions/extension_service.h"
#include "strategy/model/blueprint_runtime_bundle.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/core/net/network_test_support.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/strategy/package_test_support.h"
#include "tests/support/fake_exchange_http_server.h"

#include <QCborArray>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class ExtensionServiceTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        m_previousClock = Clock::install(clock);
        ASSERT_TRUE(vendor.start());
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + QStringLiteral("/api")));
        auto &locator = ServiceLocator::instance();
        locator.put<HttpService>(
            std::make_unique<HttpService>(network_test::resolverFor(std::make_shared<network_test::ProxyInputs>())));
        network_test::runAdvancing(HttpService::to().init(), *clock);
        auth = &locator.put<AuthService>(
            std::make_unique<AuthService>(AuthServiceOptions{std::make_shared<MemorySecretStore>(),
                                                             folders.root.filePath(QStringLiteral("settings.ini"))}));
        locator.put<ExtensionService>(std::make_unique<ExtensionService>());
    }
    void TearDown() override
    {
        ServiceLocator::instance().reset();
        VendorEndpoints::setApiBaseUrl({});
        Clock::install(m_previousClock);
    }

    template <class T>
    T run(QCoro::Task<T> task)
    {
        return network_test::runAdvancing(std::move(task), *clock, nullptr, 1000);
    }

    // The database service owns the data folder the market folder lies in.
    void withDatabase()
    {
        ServiceLocator::instance().put<DatabaseService>(std::make_unique<DatabaseService>(options()));
        run([]() -> QCoro::Task<bool> {
            co_await DatabaseService::to().init();
            co_return true;
        }());
    }
    QString marketFolder() const { return QDir(dataFolder()).filePath(QStringLiteral("blueprint/market")); }
    QStringList marketFiles() const
    {
        return QDir(marketFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A runnable source package of a built-in template, under the given id.
    static QByteArray packageOf(const QString &id)
    {
        const BlueprintDocument document = BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate().copyWith(
            {.id = id});
        return BlueprintFileCodecService().encodePackage(document, BlueprintFileCodecService::PackageForm::zip);
    }
    // The market offers pid 42 with its package at /pkg/42.
    void offerPackage(const QByteArray &package, const QString &version = QStringLiteral("v1.2.0"))
    {
        vendor.route("GET", QStringLiteral("/api/user/extend/download/42"),
                     ScriptedHttpReply::json(
                         QJsonDocument(QJsonObject{{QStringLiteral("code"), 0},
                                                   {QStringLiteral("data"),
                                                    QJsonObject{{QStringLiteral("extend_pid"), QStringLiteral("42")},
                                                                {QStringLiteral("title"), QStringLiteral("My/Tool:X")},
                                                                {QStringLiteral("version"), version},
                                                                {QStringLiteral("download_url"),
                                                                 vendor.baseUrl() + QStringLiteral("/pkg/42")}}}})
                             .toJson()));
        vendor.route("GET", QStringLiteral("/pkg/42"),
                     ScriptedHttpReply{ScriptedHttpReply::Action::reply,
                                       200,
                                       package,
                                       {{"Content-Type", "application/zip"}},
                                       0});
    }
    static MarketExtension extension42(qint64 size = 0)
    {
        MarketExtension extension;
        extension.id = QStringLiteral("42");
        extension.pid = QStringLiteral("42");
        extension.title = QStringLiteral("My/Tool:X");
        extension.size = size;
        return extension;
    }
    std::optional<MarketExtensionDownloadedFile> install(const MarketExtension &extension, bool upgrade = false,
                                                         const QString &preserve = {})
    {
        return run(ExtensionService::to().downloadExtensionPackage(extension, upgrade, preserve));
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'760'000'000'000);
    std::shared_ptr<Clock> m_previousClock;
    FakeHttpServer vendor;
    AuthService *auth = nullptr;
};

TEST_F(ExtensionServiceTest, RequestsCarryTheSessionTokenInFourHeadersOnlyWhileSignedIn)
{
    vendor.route("GET", QStringLiteral("/api/extend/list"), ScriptedHttpReply::json("[]"));
    run(ExtensionService::to().fetchMarketExtensions());
    auth->token.set(QStringLiteral("abc"));
    run(ExtensionService::to().fetchMarketExtensions());
    auth->token.set(QStringLiteral("bearer abc"));
    run(ExtensionService::to().fetchMarketExtensions());

    ASSERT_EQ(vendor.requests().size(), 3);
    const RecordedHttpRequest &anonymous = vendor.requests().at(0);
    for (const QByteArray name : {"authorization", "x-auth-token", "access-token", "token"})
        EXPECT_FALSE(anonymous.headers.contains(name)) << name.constData();
    const RecordedHttpRequest &signedIn = vendor.requests().at(1);
    EXPECT_EQ(signedIn.header("Authorization"), "Bearer abc");
    EXPECT_EQ(signedIn.header("X-Auth-Token"), "abc");
    EXPECT_EQ(signedIn.header("access-token"), "abc");
    EXPECT_EQ(signedIn.header("token"), "abc");
    EXPECT_EQ(vendor.requests().at(2).header("Authorization"), "bearer abc");
    EXPECT_EQ(vendor.requests().at(2).header("token"), "bearer abc");
}

TEST_F(ExtensionServiceTest, ListRepliesAreFoundInEveryShapeTheServerSends)
{
    const QByteArray item = R"({"id":"e1","title":"One"})";
    const struct {
        const char *name;
        QByteArray body;
        int expected;
    } cases[] = {
        {"bare array", "[" + item + "]", 1},
        {"under data", R"({"data":[)" + item + "]}", 1},
        {"data then list", R"({"data":{"list":[)" + item + "]}}", 1},
        {"top-level rows", R"({"code":0,"rows":[)" + item + "]}", 1},
        {"three levels below", R"({"a":{"b":{"c":[)" + item + "]}}}", 1},
        {"four levels below", R"({"a":{"b":{"c":{"d":[)" + item + "]}}}}", 0},
        {"no id or pid dropped", R"([{"title":"x"},"text",)" + item + "]", 1},
    };
    for (const auto &c : cases) {
        vendor.route("GET", QStringLiteral("/api/extend/list"), ScriptedHttpReply::json(c.body));
        const QList<MarketExtension> list = run(ExtensionService::to().fetchMarketExtensions());
        EXPECT_EQ(list.size(), c.expected) << c.name;
        if (c.expected == 1)
            EXPECT_EQ(list.first().name(), QStringLiteral("One")) << c.name;
    }
}

TEST_F(ExtensionServiceTest, StateChangingCallsSucceedOnlyOnACodeOfZeroOrNone)
{
    const struct {
        ScriptedHttpReply reply;
        bool success;
    } cases[] = {
        {ScriptedHttpReply::json(R"({"code":0})"), true},
        {ScriptedHttpReply::json(R"({"code":"0"})"), true},
        {ScriptedHttpReply::json(R"({"msg":"ok"})"), true},
        {ScriptedHttpReply::text("", 204), true},
        {ScriptedHttpReply::json(R"({"code":401})"), false},
        {ScriptedHttpReply::json(R"({"code":"AUTH_FAILED"})"), false},
        {ScriptedHttpReply::json(R"({"code":0})", 500), false},
    };
    for (const auto &c : cases) {
        vendor.route("DELETE", QStringLiteral("/api/user/extend/delete/p%201"), c.reply);
        EXPECT_EQ(run(ExtensionService::to().uninstallExtension(QStringLiteral(" p 1 "))), c.success)
            << c.reply.body.constData() << " " << c.reply.status;
    }
    EXPECT_FALSE(run(ExtensionService::to().uninstallExtension(QStringLiteral("  "))));
    EXPECT_EQ(vendor.countOf(QStringLiteral("/api/user/extend/delete/p%201")), 7);
}

TEST_F(ExtensionServiceTest, ARatingIsClampedAndSentWithItsKeysInOrder)
{
    vendor.route("POST", QStringLiteral("/api/user/extend/score/save"), ScriptedHttpReply::json(R"({"code":0})"));
    EXPECT_TRUE(run(ExtensionService::to().saveExtensionScore(QStringLiteral(" nice "), QStringLiteral("p7"), 9)));
    EXPECT_FALSE(run(ExtensionService::to().saveExtensionScore(QStringLiteral("x"), QStringLiteral(" "), 3)));
    ASSERT_EQ(vendor.requests().size(), 1);
    EXPECT_EQ(vendor.requests().first().body, R"({"extend_pid":"p7","pid":"p7","score":5,"details":"nice"})");
}

TEST_F(ExtensionServiceTest, DownloadInformationMergesTheExtensionWithItsLatestVersion)
{
    vendor.route("GET", QStringLiteral("/api/user/extend/download/p7"),
                 ScriptedHttpReply::json(R"({"code":0,"data":{"extension":{"pid":"p7","title":"Ext","version":"1.0.0",
                     "download_url":"https://old"},"latest_version":{"version":"1.1.0","download_url":"https://new/p.zip"}}})"));
    const auto info = run(ExtensionService::to().fetchExtensionDownloadInfo(QStringLiteral("p7")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pid, QStringLiteral("p7"));
    EXPECT_EQ(info->title, QStringLiteral("Ext"));
    EXPECT_EQ(info->version, QStringLiteral("1.1.0"));
    EXPECT_EQ(info->downloadUrl, QStringLiteral("https://new/p.zip"));
}

TEST_F(ExtensionServiceTest, AnInstalledPackageIsStampedNamedAndWrittenWithoutSideFiles)
{
    withDatabase();
    const QByteArray package = packageOf(QStringLiteral("abc"));
    offerPackage(package);

    const auto installed = install(extension42());
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->version, QStringLiteral("1.2.0"));
    EXPECT_EQ(marketFiles(), QStringList{QStringLiteral("My_Tool_X-42-vv1.2.0.blueprint")});
    const BlueprintDocument written = BlueprintFileCodecService().decodeDocumentBytes(
        readBytes(QDir(marketFolder()).filePath(QStringLiteral("My_Tool_X-42-vv1.2.0.blueprint"))));
    EXPECT_EQ(written.id(), QStringLiteral("market_42"));
    EXPECT_EQ(written.version(), QStringLiteral("1.2.0"));
    const QCborMap &metadata = written.metadata();
    EXPECT_EQ(metadata.value(QStringLiteral("marketOriginalBlueprintId")).toString(), QStringLiteral("abc"));
    EXPECT_EQ(metadata.value(QStringLiteral("marketVersion")).toString(), QStringLiteral("v1.2.0"));
    EXPECT_EQ(metadata.value(QStringLiteral("marketExtendPid")).toString(), QStringLiteral("42"));
    EXPECT_EQ(metadata.value(QStringLiteral("marketPackageHash")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()));
    // The download of the package itself carries no sign-in headers.
    auth->token.set(QStringLiteral("abc"));
    ASSERT_TRUE(install(extension42(), true, QStringLiteral("market_42")));
    EXPECT_FALSE(vendor.requests().last().headers.contains("authorization"));
    EXPECT_EQ(marketFiles().size(), 1);
}

TEST_F(ExtensionServiceTest, AnUpgradeKeepsTheIdAndRemovesTheOlderVersionOnly)
{
    withDatabase();
    offerPackage(packageOf(QStringLiteral("abc")), QStringLiteral("1.0.0"));
    ASSERT_TRUE(install(extension42()));
    offerPackage(packageOf(QStringLiteral("abc")), QStringLiteral("1.1.0"));
    ASSERT_TRUE(install(extension42(), true, QStringLiteral("market_42")));

    EXPECT_EQ(marketFiles(), QStringList{QStringLiteral("My_Tool_X-42-v1.1.0.blueprint")});
    const BlueprintDocument written = BlueprintFileCodecService().decodeDocumentBytes(
        readBytes(QDir(marketFolder()).filePath(marketFiles().first())));
    EXPECT_EQ(written.id(), QStringLiteral("market_42"));
}

TEST_F(ExtensionServiceTest, RefusedPackagesWriteNothing)
{
    withDatabase();
    const QByteArray good = packageOf(QStringLiteral("abc"));
    const QList<BlueprintZipEntry> entries = unzipEntries(good);
    QList<BlueprintZipEntry> tampered = entries;
    for (BlueprintZipEntry &entry : tampered)
        if (entry.name == QStringLiteral("blueprint.json"))
            entry.bytes.replace("\"abc\"", "\"abd\"");
    QList<BlueprintZipEntry> escaping = entries;
    escaping.append({QStringLiteral("../x"), QByteArray("x")});
    // Entries a reader would take as the package's own, named outside it.
    QList<BlueprintZipEntry> escapingJson = entries;
    for (BlueprintZipEntry &entry : escapingJson)
        if (entry.name == QStringLiteral("manifest.json"))
            entry.name = QStringLiteral("../manifest.json");
    QList<BlueprintZipEntry> absoluteJson = entries;
    absoluteJson.append({QStringLiteral("/tmp/runtime.bundle.json"), QByteArray("{}")});
    const auto withoutSignature = [](QByteArray manifestJson) {
        QJsonObject manifest = QJsonDocument::fromJson(manifestJson).object();
        manifest.remove(QStringLiteral("signature"));
        return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
    };
    QList<BlueprintZipEntry> unsignedEntries = entries;
    for (BlueprintZipEntry &entry : unsignedEntries)
        if (entry.name == QStringLiteral("manifest.json"))
            entry.bytes = withoutSignature(entry.bytes);
    QList<BlueprintZipEntry> unsignedTampered = tampered;
    for (BlueprintZipEntry &entry : unsignedTampered)
        if (entry.name == QStringLiteral("manifest.json"))
            entry.bytes = withoutSignature(entry.bytes);
    const QByteArray sameLengthTampered = zipOf(tampered);
    const QByteArray sameLengthUnsignedTampered = zipOf(unsignedTampered);
    QJsonObject jsonPackage =
        QJsonDocument::fromJson(
            BlueprintFileCodecService().encodePackage(BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate(),
                                                      BlueprintFileCodecService::PackageForm::json))
            .object();
    QJsonObject jsonManifest = jsonPackage.value(QStringLiteral("manifest")).toObject();
    jsonManifest.remove(QStringLiteral("signature"));
    jsonPackage.insert(QStringLiteral("manifest"), jsonManifest);
    const QByteArray unsignedJsonPackage = QJsonDocument(jsonPackage).toJson();
    const BlueprintDocument broken = BlueprintDocument().copyWith({.id = QStringLiteral("abc")});
    QCborMap protectedMetadata{{QStringLiteral("sourceAvailable"), false}};
    const BlueprintDocument bundleless = broken.copyWith({.metadata = protectedMetadata});

    using Refusal = ExtensionService::PackageRefusal;
    const struct {
        const char *name;
        std::function<void()> arrange;
        qint64 size;
        Refusal refusal;
    } cases[] = {
        {"size unlike the market's", [&] { offerPackage(good); }, good.size() + 1, Refusal::size},
        {"tampered digest", [&] { offerPackage(zipOf(tampered)); }, 0, Refusal::integrity},
        {"entry escaping the archive", [&] { offerPackage(zipOf(escaping)); }, 0, Refusal::integrity},
        {"manifest named outside the archive", [&] { offerPackage(zipOf(escapingJson)); }, 0, Refusal::integrity},
        {"JSON entry at an absolute path", [&] { offerPackage(zipOf(absoluteJson)); }, 0, Refusal::integrity},
        {"archive with its signature removed", [&] { offerPackage(zipOf(unsignedEntries)); }, 0, Refusal::integrity},
        {"JSON package with its signature removed", [&] { offerPackage(unsignedJsonPackage); }, 0, Refusal::integrity},
        {"altered to the market's length", [&] { offerPackage(sameLengthTampered); }, sameLengthTampered.size(),
         Refusal::integrity},
        {"altered to the market's length, signature removed", [&] { offerPackage(sameLengthUnsignedTampered); },
         sameLengthUnsignedTampered.size(), Refusal::integrity},
        {"protected without a bundle", [&] { offerPackage(BlueprintJson::encode(bundleless.toJson())); }, 0,
         Refusal::integrity},
        {"connection dropped in the body",
         [&] {
             offerPackage(good);
             vendor.route("GET", QStringLiteral("/pkg/42"), ScriptedHttpReply::drop());
         },
         0, Refusal::unavailable},
        {"plain http to another machine",
         [&] {
             offerPackage(good);
             vendor.route("GET", QStringLiteral("/api/user/extend/download/42"),
                          ScriptedHttpReply::json(R"({"data":{"download_url":"http://example.invalid/p.zip"}})"));
         },
         0, Refusal::unavailable},
        {"larger than the download limit", [&] { offerPackage(QByteArray(33 * 1024 * 1024, 'x')); }, 0,
         Refusal::unavailable},
    };
    for (const auto &c : cases) {
        c.arrange();
        EXPECT_FALSE(install(extension42(c.size))) << c.name;
        EXPECT_TRUE(marketFiles().isEmpty()) << c.name << ": " << marketFiles().join(u',').toStdString();
        // A refusal by a check says which one, not that the network failed.
        EXPECT_EQ(ExtensionService::to().lastPackageRefusal(), c.refusal) << c.name;
    }
    EXPECT_NE(ExtensionService::refusalMessageKey(Refusal::size),
              ExtensionService::refusalMessageKey(Refusal::unavailable));
    EXPECT_NE(ExtensionService::refusalMessageKey(Refusal::integrity),
              ExtensionService::refusalMessageKey(Refusal::unavailable));
}

TEST_F(ExtensionServiceTest, ABundleIsAcceptedOnlyWhenTheGraphItDescribesCompiles)
{
    const BlueprintDocument trend = BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate();
    const BlueprintCompileResult compiled = BlueprintCompilerService().compile(trend);
    ASSERT_TRUE(compiled.ok);
    const QCborMap bundle = BlueprintRuntimeBundle::fromCompiled(*compiled.compiled).toJson();
    QCborMap metadata{{QStringLiteral("sourceAvailable"), false}, {QStringLiteral("runtimeBundle"), bundle}};
    EXPECT_TRUE(ExtensionService::isRunnableMarketBlueprint(trend.copyWith({.metadata = metadata})));

    QCborMap broken = bundle;
    QCborArray nodes = broken.value(QStringLiteral("nodes")).toArray();
    QCborMap first = nodes.at(0).toMap();
    first.insert(QStringLiteral("schemaId"), QStringLiteral("no.such.node"));
    nodes[0] = first;
    broken.insert(QStringLiteral("nodes"), nodes);
    metadata.insert(QStringLiteral("runtimeBundle"), broken);
    EXPECT_FALSE(ExtensionService::isRunnableMarketBlueprint(trend.copyWith({.metadata = metadata})));
}

TEST(MarketExtensionRecordTest, RecordsReadLenientlyAndCompareVersionsSemantically)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    const auto read = [](const char *json) {
        return MarketExtension::fromJson(QJsonDocument::fromJson(json).object());
    };
    const MarketExtension nested = read(R"({"id":99,"extend":{"id":7,"pid":"p7","title":"T"}})");
    EXPECT_EQ(nested.id, QStringLiteral("7"));
    EXPECT_EQ(nested.pid, QStringLiteral("p7"));
    EXPECT_EQ(nested.name(), QStringLiteral("T"));

    const MarketExtension flags = read(R"({"pid":"x","installed":"YES","enabled":2,"score":"4.5",
        "category_ids":[],"category":" 3 , 5 ,","market":"ALL"})");
    EXPECT_EQ(flags.id, QStringLiteral("x"));
    EXPECT_TRUE(flags.installed);
    EXPECT_TRUE(flags.enabled);
    EXPECT_EQ(flags.score, 4.5);
    EXPECT_EQ(flags.categoryIds, (QStringList{QStringLiteral("3"), QStringLiteral("5")}));
    EXPECT_EQ(flags.marketType(), QStringLiteral("Spot and Futures"));
    EXPECT_EQ(read(R"({"id":"a","enabled":"no"})").enabled, false);
    EXPECT_EQ(read(R"({"id":"a","category_title":"A / B/A"})").category(), QStringLiteral("A / B"));
    EXPECT_EQ(read(R"({"id":"a"})").category(), QStringLiteral("Uncategorized"));

    const auto withVersions = [&](const char *installed, const char *latest) {
        MarketExtension e = read(R"({"id":"a","installed":true})");
        return e.copyWith({.currentVersion = QString::fromLatin1(installed),
                           .latestVersion = MarketExtensionVersionInfo{.version = QString::fromLatin1(latest)}});
    };
    EXPECT_TRUE(withVersions("1.2.0", "1.10.0").hasUpdate());
    EXPECT_FALSE(withVersions("1.2", "1.3").hasUpdate());

    MarketExtensionComment owner;
    owner.role = QStringLiteral("Owner");
    owner.uid = QStringLiteral("u1");
    EXPECT_EQ(owner.displayAuthorName(), QStringLiteral("Author"));
    EXPECT_EQ(MarketExtensionComment().displayAuthorName(), QStringLiteral("Anonymous user"));
    EXPECT_EQ(MarketExtensionCategory::fromRaw(QJsonValue(12)).title, QStringLiteral("12"));
}

} // namespace
