// A trader installs a blueprint from the extension market: the vendor's
// market list served by the harness, Install on its detail page, then on the
// blueprint tab it sits under Extensions in the tree and opens on the canvas
// read-only, the author's graph kept from view and from edits.

#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/blueprint/panels/node_panel_page.h"
#include "ui/pages/blueprint/panels/property_panel_page.h"
#include "ui/pages/extension/extension_details_page.h"
#include "ui/pages/extension/extension_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace journey;

class ExtensionMarketJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return QStringLiteral("extension_market"); }

    static QByteArray listing(const QString &id, const QString &title, const QString &mode, qint64 size)
    {
        return QJsonDocument(QJsonObject{
                                 {QStringLiteral("id"), id},
                                 {QStringLiteral("pid"), id},
                                 {QStringLiteral("title"), title},
                                 {QStringLiteral("mode"), mode},
                                 {QStringLiteral("market"), QStringLiteral("futures")},
                                 {QStringLiteral("categories"),
                                  QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("Grid")},
                                                         {QStringLiteral("title"), QStringLiteral("Grid")}}}},
                                 {QStringLiteral("download_count"), 2500},
                                 {QStringLiteral("score"), 4.1},
                                 {QStringLiteral("version"), QStringLiteral("2.0.0")},
                                 {QStringLiteral("describe"), QStringLiteral("%1 trades a price grid.").arg(title)},
                                 {QStringLiteral("detail"),
                                  QStringLiteral("# %1\n\nBuys the dips of a grid, sells the rips.").arg(title)},
                                 {QStringLiteral("author_info"),
                                  QJsonObject{{QStringLiteral("name"), QStringLiteral("Ombrix Labs")},
                                              {QStringLiteral("certified"), true}}},
                                 {QStringLiteral("release_time"), QStringLiteral("2026-10-01")},
                                 {QStringLiteral("size"), size},
                             })
            .toJson(QJsonDocument::Compact);
    }

    // The vendor's market: a protected grid blueprint (its graph shipped as a
    // compiled bundle only) and a script beside it.
    void serveMarket()
    {
        BlueprintDocument grid = BlueprintTemplateLibrary::buildDemoGridTradingTemplate().copyWith(
            {.id = QStringLiteral("grid_pulse"), .name = QStringLiteral("Grid Pulse")});
        QCborMap metadata = grid.metadata();
        metadata.insert(QStringLiteral("visibility"), QStringLiteral("protected"));
        grid = grid.copyWith({.metadata = metadata});
        const QByteArray package =
            BlueprintFileCodecService().encodePackage(grid, BlueprintFileCodecService::PackageForm::zip);
        const QByteArray gridListing = listing(QStringLiteral("9"), QStringLiteral("Grid Pulse"),
                                               QStringLiteral("blueprint"), package.size());
        vendor.route("GET", QStringLiteral("/api/extend/list"),
                     ScriptedHttpReply::json(
                         "[" + gridListing + ","
                         + listing(QStringLiteral("7"), QStringLiteral("Risk Guard"), QStringLiteral("script"), 980)
                         + "]"));
        vendor.route("GET", QStringLiteral("/api/user/extend/list"), ScriptedHttpReply::json("[]"));
        vendor.route("GET", QStringLiteral("/api/extend/category/list"),
                     ScriptedHttpReply::json(R"([{"id":"Grid","title":"Grid"},{"id":"Risk","title":"Risk"}])"));
        vendor.route("GET", QStringLiteral("/api/extend/detail/9"), ScriptedHttpReply::json(gridListing));
        vendor.route("GET", QStringLiteral("/api/extend/comment/list/9"), ScriptedHttpReply::json("[]"));
        vendor.route("GET", QStringLiteral("/api/user/extend/download/9"),
                     ScriptedHttpReply::json(
                         QStringLiteral(R"({"code":0,"data":{"version":"2.0.0","download_url":"%1/pkg/9"}})")
                             .arg(vendor.baseUrl())
                             .toUtf8()));
        vendor.route("GET", QStringLiteral("/pkg/9"),
                     ScriptedHttpReply{ScriptedHttpReply::Action::reply, 200, package, {}, 0});
    }

    ExtensionPage *extensionPage() const { return mainWindow->findChild<ExtensionPage *>(); }

    QWidget *marketItem(const QString &id) const
    {
        ExtensionPage *page = extensionPage();
        if (!page)
            return nullptr;
        for (QWidget *item : page->findChildren<QWidget *>(QStringLiteral("extensionMarketItem")))
            if (item->isVisible() && item->property("extensionId").toString() == id)
                return item;
        return nullptr;
    }

    // The visible text widgets under `root` showing exactly `text`.
    static bool shows(QWidget *root, const QString &text)
    {
        for (TextWidget *label : root->findChildren<TextWidget *>())
            if (label->isVisible() && label->displayText() == text)
                return true;
        return false;
    }

    void installAndOpenReadOnly();
    void signInReloadsTheMarket();
};

// Signing in from the prompt reloads the extension market for the trader:
// its list and the trader's own installed extensions are asked again.
void ExtensionMarketJourney::signInReloadsTheMarket()
{
    serveMarket();
    vendor.route("POST", QStringLiteral("/api/auth/login"),
                 ScriptedHttpReply::json(R"({"code":0,"data":{"accessToken":"tok-1","email":"trader@mail.io"}})"));
    vendor.route("GET", QStringLiteral("/api/user/info"),
                 ScriptedHttpReply::json(R"({"code":0,"data":{"email":"trader@mail.io"}})"));
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_extensions")));
    settleUntil([&] { return marketItem(QStringLiteral("9")) != nullptr; });
    ASSERT_NE(marketItem(QStringLiteral("9")), nullptr);
    const int lists = vendor.countOf(QStringLiteral("/api/extend/list"));
    const int installed = vendor.countOf(QStringLiteral("/api/user/extend/list"));

    // The trade tab's order key asks a signed-out trader to sign in first.
    clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_trade_nav")));
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));
    pressKey(Qt::Key_N, Qt::ControlModifier);
    auto *login = visible<LoginDialog>();
    ASSERT_NE(login, nullptr);
    fillSignIn(login);
    clickOn(login->loginButton());
    settleUntil([&] { return !visible<LoginDialog>(); });
    settleUntil([&] { return vendor.countOf(QStringLiteral("/api/extend/list")) > lists; });
    picture(QStringLiteral("signed_in"));
    EXPECT_EQ(visible<LoginDialog>(), nullptr);
    EXPECT_GT(vendor.countOf(QStringLiteral("/api/extend/list")), lists);
    EXPECT_GT(vendor.countOf(QStringLiteral("/api/user/extend/list")), installed);
}

void ExtensionMarketJourney::installAndOpenReadOnly()
{
    serveMarket();
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });

    // The market tab from the navigation lists the vendor's extensions.
    clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_extensions")));
    settleUntil([&] { return marketItem(QStringLiteral("9")) != nullptr; }, 300);
    ASSERT_NE(marketItem(QStringLiteral("9")), nullptr) << "the market list shows no Grid Pulse";
    EXPECT_NE(marketItem(QStringLiteral("7")), nullptr);
    EXPECT_GE(vendor.countOf(QStringLiteral("/api/extend/list")), 1);
    settle(100);
    picture(QStringLiteral("market"));

    // Its detail page, then Install: the package is fetched and Uninstall takes Install's place.
    clickOn(marketItem(QStringLiteral("9")));
    ExtensionPage *page = extensionPage();
    settleUntil([&] { return page->detailsPage() && page->detailsPage()->isVisible(); }, 200);
    ASSERT_TRUE(page->detailsPage() && page->detailsPage()->isVisible()) << "the item opened no detail page";
    QWidget *install = nullptr;
    settleUntil([&] { return (install = visible<QWidget>(QStringLiteral("extensionInstallButton"))) != nullptr; }, 200);
    ASSERT_NE(install, nullptr) << "no Install offered";
    picture(QStringLiteral("detail"));
    clickOn(install);
    settleUntil([&] { return visible<QWidget>(QStringLiteral("extensionUninstallButton")) != nullptr; }, 500);
    ASSERT_NE(visible<QWidget>(QStringLiteral("extensionUninstallButton")), nullptr) << "the install did not finish";
    EXPECT_EQ(visible<QWidget>(QStringLiteral("extensionInstallButton")), nullptr);
    EXPECT_EQ(vendor.countOf(QStringLiteral("/api/user/extend/download/9")), 1);
    EXPECT_EQ(vendor.countOf(QStringLiteral("/pkg/9")), 1);
    settleUntil([&] { return visible<QWidget>(QStringLiteral("extensionInstalledItem")) != nullptr; }, 200);
    EXPECT_NE(visible<QWidget>(QStringLiteral("extensionInstalledItem")), nullptr) << "not among the installed";
    // The install says it succeeded; the trader confirms.
    AppAlertDialog *done = nullptr;
    settleUntil([&] { return (done = visible<AppAlertDialog>()) != nullptr; }, 200);
    ASSERT_NE(done, nullptr) << "the install said nothing";
    settle(20);
    picture(QStringLiteral("installed"));
    clickOn(done->confirmButton());
    settleUntil([&] { return !visible<AppAlertDialog>(); }, 200);
    ASSERT_EQ(visible<AppAlertDialog>(), nullptr);

    // On the blueprint tab it sits under Extensions, not among the trader's own.
    openBlueprintTab();
    CollapsibleTree *tree = blueprintPage()->myBlueprints()->tree();
    BlueprintController &editor = BlueprintController::to();
    QString installedId;
    for (const BlueprintDocument &document : editor.files().blueprints()())
        if (document.name() == QLatin1String("Grid Pulse"))
            installedId = document.id();
    ASSERT_FALSE(installedId.isEmpty()) << "the installed blueprint is not in the workspace";
    EXPECT_TRUE(editor.files().isMarketBlueprint(installedId));
    QWidget *row = tree->innerRowFor(QStringLiteral("blueprint_") + installedId);
    ASSERT_TRUE(row && row->isVisible()) << "the installed blueprint is not in the tree";
    EXPECT_TRUE(shows(row, QStringLiteral("Grid Pulse")));
    // Under the Extensions folder: below its row, the Local folder above both.
    QWidget *extensions = tree->innerRowFor(QStringLiteral("my_blueprints_market"));
    QWidget *local = tree->innerRowFor(QStringLiteral("my_blueprints_local"));
    ASSERT_TRUE(extensions && local);
    EXPECT_TRUE(shows(extensions, i18n(QStringLiteral("extensions"))));
    const auto top = [tree](QWidget *w) { return w->mapTo(tree, QPoint(0, 0)).y(); };
    EXPECT_LT(top(local), top(extensions));
    EXPECT_LT(top(extensions), top(row));
    EXPECT_GT(row->mapTo(tree, QPoint(0, 0)).x(), extensions->mapTo(tree, QPoint(0, 0)).x()) << "not indented";
    picture(QStringLiteral("tree_extensions"));

    // A double-click opens it on the canvas.
    ASSERT_TRUE(inView(row, row->rect().center()) || dragScrollBarToShow(row)) << "the row cannot be brought into view";
    QTest::mouseDClick(row->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       row->mapTo(row->window(), row->rect().center()));
    settleUntil([&] { return canvasShows(QStringLiteral("Grid Pulse")); }, 200);
    ASSERT_TRUE(canvasShows(QStringLiteral("Grid Pulse"))) << "the double-click opened nothing";
    settle(10);
    picture(QStringLiteral("opened"));

    // Protected: the runtime settings say so and offer no parameter editing,
    // and adding a node from the node panel leaves the graph as it came.
    PropertyPanelPage *properties = blueprintPage()->propertyPanel();
    clickOnNamed(properties, QStringLiteral("propertyTab:runtime"));
    QWidget *hint = nullptr;
    settleUntil([&] { return (hint = visible<QWidget>(QStringLiteral("runtimeProtectedHint"))) != nullptr; }, 100);
    ASSERT_NE(hint, nullptr) << "the runtime settings do not say the blueprint is protected";
    const std::optional<BlueprintDocument> opened = BlueprintController::to().documents().activeDocument();
    ASSERT_TRUE(opened.has_value());
    const QString message = opened->metadata().value(QStringLiteral("protectedMessage")).toString();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_TRUE(shows(hint, message)) << "the author's protected message is not shown";
    auto *addParameter = qobject_cast<ButtonWidget *>(visible<QWidget>(QStringLiteral("runtimeAddParameter")));
    ASSERT_NE(addParameter, nullptr);
    EXPECT_FALSE(addParameter->isActive()) << "parameters of a protected blueprint can be added";
    picture(QStringLiteral("protected_settings"));

    const std::optional<BlueprintDocument> before = BlueprintController::to().documents().activeDocument();
    ASSERT_TRUE(before.has_value());
    NodePanelPage *nodes = blueprintPage()->nodePanel();
    ASSERT_TRUE(nodes && nodes->isVisible()) << "no node panel beside the canvas";
    QWidget *add = nullptr;
    for (QWidget *button : nodes->findChildren<QWidget *>(QStringLiteral("nodeTileAdd")))
        if (!add && button->isVisible())
            add = button;
    ASSERT_NE(add, nullptr);
    clickOn(add);
    settle(10);
    const std::optional<BlueprintDocument> after = BlueprintController::to().documents().activeDocument();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->nodes().size(), before->nodes().size()) << "a node was added to a protected blueprint";
    EXPECT_EQ(*after, *before);
    EXPECT_TRUE(canvasShows(QStringLiteral("Grid Pulse")));
    picture(QStringLiteral("edit_refused"));
}

TEST_F(ExtensionMarketJourney, AnInstalledMarketBlueprintOpensReadOnlyUnderExtensions)
{
    installAndOpenReadOnly();
}

TEST_F(ExtensionMarketJourney, SigningInReloadsTheMarket)
{
    signInReloadsTheMarket();
}

class ExtensionMarketJourneyInChinese : public ExtensionMarketJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(ExtensionMarketJourneyInChinese, AnInstalledMarketBlueprintOpensReadOnlyUnderExtensions)
{
    installAndOpenReadOnly();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
