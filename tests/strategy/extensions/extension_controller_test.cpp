// The market controller over the real client and the harness as the vendor,
// with the workspace read from the real market folder and scripted mounts and
// alerts: stale loads, what counts as installed, the guarded uninstall and
// upgrade, and ratings.
#include "core/accounts/auth_service.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/extensions/extension_controller.h"
#include "strategy/extensions/extension_service.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/core/net/network_test_support.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/strategy/extensions/extension_test_support.h"
#include "tests/strategy/package_test_support.h"
#include "tests/support/fake_exchange_http_server.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace extension_test;

class ExtensionControllerTest : public DatabaseFixture {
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
        run(HttpService::to().init());
        locator.put<AuthService>(
            std::make_unique<AuthService>(AuthServiceOptions{std::make_shared<MemorySecretStore>(),
                                                             folders.root.filePath(QStringLiteral("settings.ini"))}));
        locator.put<DatabaseService>(std::make_unique<DatabaseService>(options()));
        run(DatabaseService::to().init());
        QDir().mkpath(marketFolder());
        locator.put<ExtensionService>(std::make_unique<ExtensionService>());
        workspace = &static_cast<FolderWorkspace &>(
            locator.put<ExtensionWorkspace, FolderWorkspace>(std::make_unique<FolderWorkspace>(marketFolder())));
        mounts = &static_cast<ScriptedMounts &>(
            locator.put<ExtensionMounts, ScriptedMounts>(std::make_unique<ScriptedMounts>()));
        alerts = &static_cast<ScriptedAlerts &>(
            locator.put<ExtensionAlerts, ScriptedAlerts>(std::make_unique<ScriptedAlerts>()));
        controller = std::make_unique<ExtensionController>();
        vendor.route("GET", QStringLiteral("/api/user/extend/list"), ScriptedHttpReply::json("[]"));
        vendor.route("GET", QStringLiteral("/api/extend/category/list"), ScriptedHttpReply::json("[]"));
    }
    void TearDown() override
    {
        controller.reset();
        ServiceLocator::instance().reset();
        VendorEndpoints::setApiBaseUrl({});
        Clock::install(m_previousClock);
    }

    template <class T>
    T run(QCoro::Task<T> task)
    {
        return network_test::runAdvancing(std::move(task), *clock, nullptr, 1000);
    }
    void run(QCoro::Task<> task)
    {
        network_test::runAdvancing(
            [](QCoro::Task<> inner) -> QCoro::Task<bool> {
                co_await std::move(inner);
                co_return true;
            }(std::move(task)),
            *clock, nullptr, 1000);
    }

    QString marketFolder() const { return QDir(dataFolder()).filePath(QStringLiteral("blueprint/market")); }

    // The market lists blueprint extension 42 at a version, with its package.
    void offer(const QString &version)
    {
        const QByteArray item = QJsonDocument(QJsonObject{{QStringLiteral("id"), QStringLiteral("42")},
                                                          {QStringLiteral("pid"), QStringLiteral("42")},
                                                          {QStringLiteral("title"), QStringLiteral("Trend")},
                                                          {QStringLiteral("mode"), QStringLiteral("blueprint")},
                                                          {QStringLiteral("version"), version}})
                                    .toJson(QJsonDocument::Compact);
        vendor.route("GET", QStringLiteral("/api/extend/list"), ScriptedHttpReply::json("[" + item + "]"));
        vendor.route("GET", QStringLiteral("/api/extend/detail/42"), ScriptedHttpReply::json(item));
        const BlueprintDocument document = BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate().copyWith(
            {.id = QStringLiteral("abc")});
        const QByteArray package =
            BlueprintFileCodecService().encodePackage(document, BlueprintFileCodecService::PackageForm::zip);
        vendor.route("GET", QStringLiteral("/api/user/extend/download/42"),
                     ScriptedHttpReply::json(
                         QStringLiteral(R"({"code":0,"data":{"version":"%1","download_url":"%2/pkg"}})")
                             .arg(version, vendor.baseUrl())
                             .toUtf8()));
        vendor.route("GET", QStringLiteral("/pkg"),
                     ScriptedHttpReply{ScriptedHttpReply::Action::reply, 200, package, {}, 0});
    }
    MarketExtension listed() const { return controller->state.marketExtensions.value().value(0); }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'760'000'000'000);
    std::shared_ptr<Clock> m_previousClock;
    FakeHttpServer vendor;
    FolderWorkspace *workspace = nullptr;
    ScriptedMounts *mounts = nullptr;
    ScriptedAlerts *alerts = nullptr;
    std::unique_ptr<ExtensionController> controller;
};

TEST_F(ExtensionControllerTest, OnlyTheNewestOfOverlappingLoadsPublishes)
{
    vendor.route("GET", QStringLiteral("/api/extend/list"), ScriptedHttpReply::json(R"([{"id":"new"}])"));
    auto first = controller->loadMarket(false);
    EXPECT_TRUE(controller->state.loading.value());
    auto second = controller->loadMarket(false);
    run(std::move(first));
    run(std::move(second));
    // The superseded load stopped at its next stage: one market request in all.
    EXPECT_EQ(vendor.countOf(QStringLiteral("/api/extend/list")), 1);
    ASSERT_EQ(controller->state.marketExtensions.value().size(), 1);
    EXPECT_EQ(listed().id, QStringLiteral("new"));
    EXPECT_FALSE(controller->state.loading.value());
}

TEST_F(ExtensionControllerTest, InstallingMarksTheExtensionInstalledFromTheLocalFolder)
{
    offer(QStringLiteral("1.0.0"));
    run(controller->loadMarket(false));
    ASSERT_FALSE(listed().installed);
    run(controller->selectExtension(listed()));
    run(controller->installSelectedExtension());

    EXPECT_TRUE(listed().installed);
    EXPECT_EQ(listed().installedVersion(), QStringLiteral("1.0.0"));
    ASSERT_TRUE(controller->state.selectedExtension.value());
    EXPECT_TRUE(controller->state.selectedExtension.value()->installed);
    EXPECT_EQ(alerts->shown, QStringList{QStringLiteral("Install Successful: Installed successfully.")});
    EXPECT_FALSE(controller->state.actionLoading.value());
    // A fresh controller learns the same from the folder alone.
    ExtensionController fresh;
    run(fresh.loadMarket(false));
    EXPECT_TRUE(fresh.state.marketExtensions.value().value(0).installed);
}

TEST_F(ExtensionControllerTest, ARefusedPackageSaysWhichCheckRefusedIt)
{
    offer(QStringLiteral("1.0.0"));
    vendor.route("GET", QStringLiteral("/pkg"),
                 ScriptedHttpReply{ScriptedHttpReply::Action::reply, 200, QByteArray("not a package"), {}, 0});
    run(controller->loadMarket(false));
    run(controller->selectExtension(listed()));
    run(controller->installSelectedExtension());
    EXPECT_FALSE(listed().installed);
    EXPECT_EQ(alerts->shown, QStringList{QStringLiteral("Install Failed: The downloaded package failed its digest or "
                                                        "format check, so it was not installed.")});
}

TEST_F(ExtensionControllerTest, UninstallNamesTheStoppedMountsAndRemovesThemWithTheFiles)
{
    offer(QStringLiteral("1.0.0"));
    run(controller->loadMarket(false));
    run(controller->downloadAndInstallUserExtension(listed()));
    ASSERT_TRUE(listed().installed);
    workspace->ownCopies.append(BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate().copyWith(
        {.id = QStringLiteral("own"),
         .metadata = QCborMap{{QStringLiteral("marketExtendPid"), QStringLiteral("42")}}}));
    mounts->list = {{QStringLiteral("m1"), QStringLiteral("market_42"), false},
                    {QStringLiteral("m2"), QStringLiteral("market_42"), false},
                    {QStringLiteral("m3"), QStringLiteral("own"), false}};
    vendor.route("DELETE", QStringLiteral("/api/user/extend/delete/42"), ScriptedHttpReply::json(R"({"code":0})"));

    run(controller->uninstallUserExtension(listed()));

    ASSERT_EQ(alerts->confirmations.size(), 1);
    EXPECT_TRUE(alerts->confirmations.first().contains(QStringLiteral("has 3 stopped mounts")))
        << alerts->confirmations.first().toStdString();
    EXPECT_EQ(workspace->deletedMounts, (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_EQ(workspace->deleted, QStringList{QStringLiteral("market_42")});
    EXPECT_TRUE(QDir(marketFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(listed().installed);
    EXPECT_TRUE(controller->state.itemActionPid.value().isEmpty());
}

TEST_F(ExtensionControllerTest, AMountStartedDuringTheConfirmationStopsTheUninstall)
{
    offer(QStringLiteral("1.0.0"));
    run(controller->loadMarket(false));
    run(controller->downloadAndInstallUserExtension(listed()));
    mounts->list = {{QStringLiteral("m1"), QStringLiteral("market_42"), false}};
    alerts->duringConfirm = [this] { mounts->list.first().running = true; };
    alerts->shown.clear();

    run(controller->uninstallUserExtension(listed()));

    EXPECT_EQ(alerts->shown,
              QStringList{QStringLiteral(
                  "Extension In Use: This blueprint extension has running mounts. Stop them before uninstalling.")});
    EXPECT_EQ(vendor.countOf(QStringLiteral("/api/user/extend/delete/42")), 0);
    EXPECT_EQ(QDir(marketFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(ExtensionControllerTest, AnUpgradeKeepsTheBlueprintIdAndOnlyResyncsStoppedMounts)
{
    offer(QStringLiteral("1.0.0"));
    run(controller->loadMarket(false));
    run(controller->downloadAndInstallUserExtension(listed()));
    mounts->list = {{QStringLiteral("m1"), QStringLiteral("market_42"), false}};
    offer(QStringLiteral("1.1.0"));
    run(controller->loadMarket(true));
    ASSERT_TRUE(ExtensionController::canUpgradeExtension(listed()));

    run(controller->upgradeUserExtension(listed()));

    EXPECT_EQ(QDir(marketFolder()).entryList(QDir::Files), QStringList{QStringLiteral("Trend-42-v1.1.0.blueprint")});
    EXPECT_EQ(workspace->marketBlueprints().value(0).id(), QStringLiteral("market_42"));
    EXPECT_EQ(workspace->upgradedMounts, QStringList{QStringLiteral("m1")});
    EXPECT_EQ(listed().installedVersion(), QStringLiteral("1.1.0"));
    EXPECT_TRUE(alerts->confirmations.first().contains(QStringLiteral("from v1.0.0 to v1.1.0")));
}

TEST_F(ExtensionControllerTest, ASecondRatingWhileOneRunsSendsNothing)
{
    offer(QStringLiteral("1.0.0"));
    run(controller->loadMarket(false));
    vendor.route("POST", QStringLiteral("/api/user/extend/score/save"),
                 ScriptedHttpReply{ScriptedHttpReply::Action::reply, 200, R"({"code":0})", {}, 100});
    vendor.route("GET", QStringLiteral("/api/extend/comment/list/42"), ScriptedHttpReply::json("[]"));
    auto first = controller->submitExtensionScore(QStringLiteral("Great"), listed(), 5);
    const bool second = run(controller->submitExtensionScore(QStringLiteral("Again"), listed(), 4));
    EXPECT_FALSE(second);
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_EQ(vendor.countOf(QStringLiteral("/api/user/extend/score/save")), 1);
    // The server does not list it yet: the user's own comment is shown on top.
    ASSERT_EQ(controller->state.comments.value().size(), 1);
    EXPECT_EQ(controller->state.comments.value().first().details, QStringLiteral("Great"));
}

TEST_F(ExtensionControllerTest, FiltersAndSearchNarrowTheMarketOrderedByDownloads)
{
    vendor.route("GET", QStringLiteral("/api/extend/list"), ScriptedHttpReply::json(R"([
        {"id":"a","title":"Alpha","market":"现货","download_count":5,"score":1},
        {"id":"b","title":"Beta","market":"futures","download_count":9},
        {"id":"c","title":"Gamma","market":"all","download_count":5,"score":4}])"));
    run(controller->loadMarket(false));
    const auto ids = [&] {
        QStringList list;
        for (const MarketExtension &e : controller->visibleMarketExtensions())
            list << e.id;
        return list;
    };
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    controller->submitSearch(QStringLiteral("spot"));
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
    controller->submitSearch({});
    controller->setMarketType(QStringLiteral("Futures"));
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(controller->marketTypes(),
              (QStringList{MarketState::allFilter, QStringLiteral("Spot"), QStringLiteral("Futures")}));
}

} // namespace
