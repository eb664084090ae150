// The extension market tab through its real widgets: the display texts, the
// panel widths, and the page, detail page and score dialog driven by mouse
// and keys over the real controller and client, with the harness as vendor.
#include "core/accounts/auth_service.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "framework/async.h"
#include "strategy/extensions/extension_controller.h"
#include "strategy/extensions/extension_service.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/core/net/network_test_support.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/strategy/extensions/extension_test_support.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/task_runner.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/extension/extension_details_page.h"
#include "ui/pages/extension/extension_display.h"
#include "ui/pages/extension/extension_page.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace extension_test;
using testing_support::waitUntil;

namespace {

class LocaleScope {
public:
    explicit LocaleScope(const QString &locale)
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(locale);
    }
    ~LocaleScope() { Translation::setCurrentLocale(QStringLiteral("en_US")); }
};

// ---- display texts ----

TEST(ExtensionDisplayTextTest, DownloadCountsRoundHalfUpWithTheLanguagesUnit)
{
    struct Case {
        const char *locale;
        qint64 count;
        const char *expected;
    };
    const Case cases[] = {
        {"en_US", 0, "0"},         {"en_US", 999, "999"},     {"en_US", 1000, "1.0k"},     {"en_US", 1234, "1.2k"},
        {"en_US", 1250, "1.3k"},   {"en_US", 9950, "9.9k"},   {"en_US", 9999, "10.0k"},    {"en_US", 10000, "10k"},
        {"en_US", 12345, "12k"},   {"en_US", 12500, "13k"},   {"en_US", 1234567, "1235k"}, {"zh_CN", 9999, "10.0k"},
        {"zh_CN", 10000, "1.0万"}, {"zh_CN", 12345, "1.2万"}, {"zh_CN", 99999, "10.0万"},  {"zh_CN", 123456, "12万"},
    };
    for (const Case &c : cases) {
        LocaleScope locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(formatExtensionInstalls(c.count), QString::fromUtf8(c.expected)) << c.locale << " " << c.count;
    }
    LocaleScope english(QStringLiteral("en_US"));
    EXPECT_EQ(formatExtensionDownloadText(1234), QStringLiteral("1.2k downloads"));
}

TEST(ExtensionDisplayTextTest, AccentsModeLabelsAndImageAddresses)
{
    LocaleScope english(QStringLiteral("en_US"));
    EXPECT_EQ(extensionAccentForType(QStringLiteral("Signal-RISK tool")), QColor::fromRgba(0xFFED201D));
    EXPECT_EQ(extensionAccentForType(QStringLiteral("Indicator")), QColor::fromRgba(0xFF32A5E4));
    EXPECT_EQ(extensionAccentForType(QStringLiteral("debugger")), QColor::fromRgba(0xFF00C2A8));
    EXPECT_EQ(extensionAccentForType(QStringLiteral("blueprint")), QColor::fromRgba(0xFFFF5714));
    EXPECT_EQ(extensionAccentForType(QString()), QColor::fromRgba(0xFF5ECC89));
    EXPECT_EQ(extensionModeLabel(QStringLiteral("  Blueprint ")), QStringLiteral("Blueprint"));
    EXPECT_EQ(extensionModeLabel(QStringLiteral("script")), QStringLiteral("Script"));
    EXPECT_EQ(extensionModeLabel(QStringLiteral("tool")), QString());
    ExtensionModePill none(QStringLiteral("tool"));
    EXPECT_TRUE(none.isHidden());

    ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(QStringLiteral("https://vendor.example:8443/api")));
    EXPECT_EQ(resolveExtensionApiImageUrl(QStringLiteral("  ")), QString());
    EXPECT_EQ(resolveExtensionApiImageUrl(QStringLiteral(" https://cdn.example/a.png ")),
              QStringLiteral("https://cdn.example/a.png"));
    EXPECT_EQ(resolveExtensionApiImageUrl(QStringLiteral("uploads/a.png")),
              QStringLiteral("https://vendor.example:8443/uploads/a.png"));
    EXPECT_EQ(resolveExtensionApiImageUrl(QStringLiteral("/uploads/a.png")),
              QStringLiteral("https://vendor.example:8443/uploads/a.png"));
    VendorEndpoints::setApiBaseUrl({});
}

TEST(ExtensionDisplayTextTest, RatingStarsClampAndHalve)
{
    using Star = MarketRatingStars::Star;
    const auto stars = [](double rating) {
        QString text;
        for (Star star : MarketRatingStars::starsFor(rating))
            text += star == Star::filled ? u'*' : star == Star::half ? u'/' : u'.';
        return text;
    };
    EXPECT_EQ(stars(3.7), QStringLiteral("***/."));
    EXPECT_EQ(stars(3.4), QStringLiteral("***.."));
    EXPECT_EQ(stars(4.5), QStringLiteral("****/"));
    EXPECT_EQ(stars(6), QStringLiteral("*****"));
    EXPECT_EQ(stars(-1), QStringLiteral("....."));
    EXPECT_EQ(stars(0.5), QStringLiteral("/...."));
    EXPECT_EQ(stars(0.49), QStringLiteral("....."));
}

TEST(ExtensionDetailTextTest, FileSizes)
{
    using extension_detail_texts::formatFileSize;
    EXPECT_EQ(formatFileSize(0), QStringLiteral("-"));
    EXPECT_EQ(formatFileSize(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(formatFileSize(1024), QStringLiteral("1.00 KB"));
    EXPECT_EQ(formatFileSize(10240), QStringLiteral("10.0 KB"));
    EXPECT_EQ(formatFileSize(1048575), QStringLiteral("1024.0 KB"));
    EXPECT_EQ(formatFileSize(1048576), QStringLiteral("1.00 MB"));
    EXPECT_EQ(formatFileSize(10485760), QStringLiteral("10.0 MB"));
    MarketExtension extension;
    extension.size = 2048;
    EXPECT_EQ(extension_detail_texts::sizeText(extension), QStringLiteral("2.00 KB"));
}

TEST(ExtensionDetailTextTest, MarketDatesCountCalendarDaysMonthsAndYears)
{
    using namespace extension_detail_texts;
    LocaleScope english(QStringLiteral("en_US"));
    const QDateTime now(QDate(2026, 12, 18), QTime(15, 30));
    const auto daysAgo = [&](int days) { return now.addDays(-days).toString(Qt::ISODate); };
    EXPECT_EQ(formatRelativeMarketDate(now.toString(Qt::ISODate), now), QStringLiteral("Today"));
    EXPECT_EQ(formatRelativeMarketDate(now.addDays(3).toString(Qt::ISODate), now), QStringLiteral("Today"));
    EXPECT_EQ(formatRelativeMarketDate(daysAgo(29), now), QStringLiteral("29d ago"));
    EXPECT_EQ(formatRelativeMarketDate(daysAgo(30), now), QStringLiteral("1mo ago"));
    EXPECT_EQ(formatRelativeMarketDate(QStringLiteral("2025-12-18 09:00"), now), QStringLiteral("1y ago"));
    EXPECT_EQ(formatRelativeMarketDate(QStringLiteral("2025-12-19"), now), QStringLiteral("11mo ago"));
    EXPECT_EQ(formatMarketElapsed(daysAgo(29), now), QStringLiteral("29d"));
    EXPECT_EQ(formatMarketElapsed(QStringLiteral("2025-12-18"), now), QStringLiteral("1y"));
    EXPECT_EQ(formatRelativeMarketDate(QStringLiteral("soon"), now), QStringLiteral("-"));
    EXPECT_EQ(formatRelativeMarketDate(QString(), now), QStringLiteral("-"));

    const qint64 seconds = QDateTime(QDate(2026, 12, 1), QTime(12, 0)).toSecsSinceEpoch();
    EXPECT_EQ(parseMarketDate(QString::number(seconds))->toSecsSinceEpoch(), seconds);
    EXPECT_EQ(parseMarketDate(QString::number(seconds * 1000))->toSecsSinceEpoch(), seconds);
    EXPECT_EQ(parseMarketDate(QStringLiteral("2026-12-01T12:00:00Z"))->toUTC(),
              QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc()));
    EXPECT_EQ(parseMarketDate(QStringLiteral("2026-12-01T14:30+02:30"))->toUTC(),
              QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc()));
    EXPECT_FALSE(parseMarketDate(QStringLiteral("2026-13-01")));
}

TEST(ExtensionDetailTextTest, DescriptionFallsBackAndMarkdownKeepsLineBreaks)
{
    using namespace extension_detail_texts;
    MarketExtension extension;
    extension.describe = QStringLiteral(" short ");
    EXPECT_EQ(descriptionText(extension), QStringLiteral("short"));
    extension.detail = QStringLiteral(" # Long ");
    EXPECT_EQ(descriptionText(extension), QStringLiteral("# Long"));
    EXPECT_EQ(withHardLineBreaks(QStringLiteral("one\ntwo\n\nthree")), QStringLiteral("one  \ntwo\n\nthree"));
    EXPECT_EQ(withHardLineBreaks(QStringLiteral("```\na\nb\n```")), QStringLiteral("```\na\nb\n```"));
}

TEST(ExtensionPanelBoundsTest, TheInstalledPanelStaysWithinItsBounds)
{
    struct Case {
        double pageWidth;
        double minLeft;
        double maxLeft;
    };
    for (const Case &c : {Case{1400, 260, 879}, Case{700, 260, 260}, Case{500, 190, 190}, Case{400, 190, 190}}) {
        const ExtensionPanelBounds bounds = ExtensionPanelBounds::forWidth(c.pageWidth);
        EXPECT_DOUBLE_EQ(bounds.minLeft, c.minLeft) << c.pageWidth;
        EXPECT_DOUBLE_EQ(bounds.maxLeft, c.maxLeft) << c.pageWidth;
    }
    EXPECT_DOUBLE_EQ(ExtensionPanelBounds::forWidth(1400).clamp(ExtensionPage::kInitialPanelWidth), 310);
    EXPECT_DOUBLE_EQ(ExtensionPanelBounds::forWidth(400).clamp(310), 190);
}

// ---- the page over the harness as vendor ----

QByteArray extensionJson(const QString &id, const QString &title, const QString &mode, const QString &market,
                         const QString &category, qint64 downloads, double score, const QString &version,
                         qint64 size = 48213)
{
    return QJsonDocument(
               QJsonObject{
                   {QStringLiteral("id"), id},
                   {QStringLiteral("pid"), id},
                   {QStringLiteral("title"), title},
                   {QStringLiteral("mode"), mode},
                   {QStringLiteral("market"), market},
                   {QStringLiteral("categories"),
                    QJsonArray{QJsonObject{{QStringLiteral("id"), category}, {QStringLiteral("title"), category}}}},
                   {QStringLiteral("download_count"), downloads},
                   {QStringLiteral("score"), score},
                   {QStringLiteral("version"), version},
                   {QStringLiteral("describe"), QStringLiteral("Trades %1 on a trend filter.").arg(title)},
                   {QStringLiteral("detail"), QStringLiteral("# %1\n\nEnters on a **cross** of two EMAs.\n"
                                                             "Exits on `ATR` stops.\n\n- spot\n- futures")
                                                  .arg(title)},
                   {QStringLiteral("author_info"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Ombrix Labs")},
                                                               {QStringLiteral("certified"), true}}},
                   {QStringLiteral("release_time"), QStringLiteral("2026-10-01")},
                   {QStringLiteral("size"), size},
               })
        .toJson(QJsonDocument::Compact);
}

class ExtensionPageTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        ExtensionThumbnail::clearCache();
        ASSERT_TRUE(vendor.start());
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + QStringLiteral("/api")));
        auto &locator = ServiceLocator::instance();
        locator.put<HttpService>(
            std::make_unique<HttpService>(network_test::resolverFor(std::make_shared<network_test::ProxyInputs>())));
        runTask(HttpService::to().init());
        locator.put<AuthService>(
            std::make_unique<AuthService>(AuthServiceOptions{std::make_shared<MemorySecretStore>(),
                                                             folders.root.filePath(QStringLiteral("settings.ini"))}));
        locator.put<DatabaseService>(std::make_unique<DatabaseService>(options()));
        runTask(DatabaseService::to().init());
        QDir().mkpath(marketFolder());
        locator.put<ExtensionService>(std::make_unique<ExtensionService>());
        workspace = &static_cast<FolderWorkspace &>(
            locator.put<ExtensionWorkspace, FolderWorkspace>(std::make_unique<FolderWorkspace>(marketFolder())));
        locator.put<ExtensionMounts, ScriptedMounts>(std::make_unique<ScriptedMounts>());
        alerts = &static_cast<ScriptedAlerts &>(
            locator.put<ExtensionAlerts, ScriptedAlerts>(std::make_unique<ScriptedAlerts>()));
        locator.put<ExtensionController>(std::make_unique<ExtensionController>());

        const BlueprintDocument document = BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate().copyWith(
            {.id = QStringLiteral("abc")});
        const QByteArray package =
            BlueprintFileCodecService().encodePackage(document, BlueprintFileCodecService::PackageForm::zip);
        const QByteArray trend = extensionJson("42", "Trend Rider", "blueprint", "futures", "Trend", 12345, 4.5,
                                               "1.2.0", package.size());
        const QByteArray list = "[" + trend + ","
                                + extensionJson("7", "Risk Guard", "script", "spot", "Risk", 980, 3.7, "0.9.1") + ","
                                + extensionJson("9", "Grid Pulse", "blueprint", "all", "Grid", 2500, 4.1, "2.0.0")
                                + "]";
        vendor.route("GET", QStringLiteral("/api/extend/list"), ScriptedHttpReply::json(list));
        vendor.route("GET", QStringLiteral("/api/user/extend/list"), ScriptedHttpReply::json("[]"));
        vendor.route(
            "GET", QStringLiteral("/api/extend/category/list"),
            ScriptedHttpReply::json(
                R"([{"id":"Trend","title":"Trend"},{"id":"Risk","title":"Risk"},{"id":"Grid","title":"Grid"}])"));
        vendor.route("GET", QStringLiteral("/api/extend/detail/42"), ScriptedHttpReply::json(trend));
        vendor.route("GET", QStringLiteral("/api/extend/comment/list/42"), ScriptedHttpReply::json(R"([
            {"uid":"u1","details":"Solid on BTC 1h.","score":5,"created_at":"2026-12-10",
             "replies":[{"role":"author","details":"Thanks!","created_at":"2026-12-11",
                         "replies":[{"uid":"u1","details":"Keep it up."}]}]},
            {"uid":"u2","details":"  ","score":0}])"));
        vendor.route("GET", QStringLiteral("/api/user/extend/download/42"),
                     ScriptedHttpReply::json(
                         QStringLiteral(R"({"code":0,"data":{"version":"1.2.0","download_url":"%1/pkg"}})")
                             .arg(vendor.baseUrl())
                             .toUtf8()));
        vendor.route("GET", QStringLiteral("/pkg"),
                     ScriptedHttpReply{ScriptedHttpReply::Action::reply, 200, package, {}, 300});
        vendor.route("POST", QStringLiteral("/api/user/extend/score/save"), ScriptedHttpReply::json(R"({"code":0})"));

        window = std::make_unique<QWidget>();
        window->resize(1400, 860);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor(0xFF262626));
        palette.setColor(QPalette::Base, QColor(0xFF262626));
        window->setPalette(palette);
        page = new ExtensionPage(window.get());
        page->setGeometry(window->rect());
        AppAlertDialog::setGlobalContext(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitUntil([this] { return marketItems().size() == 3; })) << marketItems().size();
    }

    void TearDown() override
    {
        AppAlertDialog::setGlobalContext(nullptr);
        window.reset();
        // A dialog still open answers its caller at the next turn of the loop.
        QCoreApplication::processEvents();
        ServiceLocator::instance().reset();
        VendorEndpoints::setApiBaseUrl({});
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }

    template <class T>
    void runTask(QCoro::Task<T> task)
    {
        bool done = false;
        runDetached([](QCoro::Task<T> inner, bool &flag) -> QCoro::Task<> {
            co_await std::move(inner);
            flag = true;
        }(std::move(task), done));
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    QString marketFolder() const { return QDir(dataFolder()).filePath(QStringLiteral("blueprint/market")); }
    ExtensionController &controller() const { return ExtensionController::to(); }

    QList<QWidget *> marketItems() const
    {
        QList<QWidget *> items;
        for (QWidget *item : page->findChildren<QWidget *>(QStringLiteral("extensionMarketItem")))
            if (item->isVisibleTo(page))
                items.append(item);
        return items;
    }
    QWidget *chip(const QString &value) const
    {
        for (QWidget *chip : page->findChildren<QWidget *>(QStringLiteral("extensionChip")))
            if (chip->property("value").toString() == value && chip->isVisibleTo(page))
                return chip;
        return nullptr;
    }
    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QTest::qWait(20); // a tap runs after the focused field lets go
    }
    static bool shows(QWidget *root, const QString &text)
    {
        for (TextWidget *label : root->window()->findChildren<TextWidget *>())
            if (label->isVisible() && label->displayText() == text)
                return true;
        return false;
    }
    bool rateReady() const
    {
        auto *rate = static_cast<ButtonWidget *>(visible(QStringLiteral("extensionRateButton")));
        return rate && rate->isActive();
    }
    template <class T = QWidget>
    T *visible(const QString &name) const
    {
        for (T *widget : window->findChildren<T *>(name))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    void savePng(const QString &name)
    {
        QTest::qWait(250); // dialogs fade in
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/extension_market");
        QDir().mkpath(folder);
        const QString locale = Translation::currentLocale().value_or(QStringLiteral("en_US"));
        EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/%1_%2.png").arg(name, locale)));
    }

    FakeHttpServer vendor;
    FolderWorkspace *workspace = nullptr;
    ScriptedAlerts *alerts = nullptr;
    std::unique_ptr<QWidget> window;
    ExtensionPage *page = nullptr;
};

TEST_F(ExtensionPageTest, FiltersAndSearchNarrowTheListOnlyWhenSubmitted)
{
    // Most downloads first.
    EXPECT_EQ(marketItems().first()->property("extensionId").toString(), QStringLiteral("42"));
    EXPECT_TRUE(page->showsFilterRail());
    savePng(QStringLiteral("market_wide"));

    click(chip(QStringLiteral("Risk")));
    ASSERT_TRUE(waitUntil([this] { return marketItems().size() == 1; }));
    EXPECT_EQ(marketItems().first()->property("extensionId").toString(), QStringLiteral("7"));
    click(chip(MarketState::allFilter));
    ASSERT_TRUE(waitUntil([this] { return marketItems().size() == 3; }));

    // Typing alone filters nothing; Enter submits.
    QLineEdit *field = page->searchField()->lineEdit();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("zzz"));
    QTest::qWait(50);
    EXPECT_EQ(marketItems().size(), 3);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return visible(QStringLiteral("extensionNoMatch")) != nullptr; }));
    EXPECT_TRUE(shows(page, QStringLiteral("No matching extensions")));

    // The Search button with an empty field drops the search.
    field->clear();
    click(visible(QStringLiteral("extensionSearchButton")));
    ASSERT_TRUE(waitUntil([this] { return marketItems().size() == 3; }));

    click(chip(QStringLiteral("futures")) ? chip(QStringLiteral("futures")) : chip(QStringLiteral("Futures")));
    ASSERT_TRUE(waitUntil([this] { return marketItems().size() == 2; })) << marketItems().size();
}

TEST_F(ExtensionPageTest, NarrowPagesStackTheFiltersAndCompactTheItems)
{
    window->resize(980, 760);
    page->setGeometry(window->rect());
    ASSERT_TRUE(waitUntil([this] { return !page->showsFilterRail(); }));
    ASSERT_TRUE(waitUntil([this] {
        return !marketItems().isEmpty()
               && marketItems().first()->property("compact").toBool() == (marketItems().first()->width() < 500);
    }));
    EXPECT_NE(chip(MarketState::allFilter), nullptr);
    savePng(QStringLiteral("market_narrow"));
}

TEST_F(ExtensionPageTest, DraggingTheDividerResizesThePanelWithinItsBounds)
{
    QWidget *handle = page->dividerHandle();
    EXPECT_EQ(page->installedPanel()->width(), 310);
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(100, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(100, 0));
    EXPECT_DOUBLE_EQ(page->storedPanelWidth(), 410);
    EXPECT_EQ(page->installedPanel()->width(), 410);

    // A drag past the bound stops at it; one that changes nothing redraws nothing.
    EXPECT_TRUE(page->resizeLeft(2000, page->width()));
    EXPECT_DOUBLE_EQ(page->storedPanelWidth(), 879);
    EXPECT_FALSE(page->resizeLeft(50, page->width()));
}

TEST_F(ExtensionPageTest, DetailInstallAndRatingThroughTheScreen)
{
    EXPECT_TRUE(visible(QStringLiteral("extensionEmptyMine")) != nullptr);
    click(marketItems().first());
    ASSERT_TRUE(waitUntil([this] { return page->detailsPage() && page->detailsPage()->isVisible(); }));
    ASSERT_TRUE(waitUntil([this] { return visible(QStringLiteral("extensionComment")) != nullptr; }));
    EXPECT_TRUE(shows(page, QStringLiteral("No comment provided")));
    EXPECT_TRUE(shows(page, QStringLiteral("Author")));
    EXPECT_TRUE(page->detailsPage()->markdownView()->toPlainText().contains(QStringLiteral("Enters on a cross")));
    EXPECT_TRUE(shows(page, extension_detail_texts::formatFileSize(page->detailsPage()->item().size)));
    // Not installed: only Install.
    EXPECT_NE(visible(QStringLiteral("extensionInstallButton")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("extensionRateButton")), nullptr);
    savePng(QStringLiteral("detail"));

    click(visible(QStringLiteral("extensionInstallButton")));
    ASSERT_TRUE(waitUntil([this] { return controller().state.actionLoading.value(); }));
    EXPECT_FALSE(static_cast<ButtonWidget *>(visible(QStringLiteral("extensionInstallButton")))->isActive());
    ASSERT_TRUE(waitUntil([this] { return rateReady(); }, std::chrono::seconds(15)))
        << alerts->shown.join(u'\n').toStdString();
    EXPECT_EQ(vendor.countOf(QStringLiteral("/api/user/extend/download/42")), 1);
    EXPECT_EQ(QDir(marketFolder()).entryList(QDir::Files).size(), 1);
    EXPECT_NE(visible(QStringLiteral("extensionUninstallButton")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("extensionInstallButton")), nullptr);
    ASSERT_TRUE(waitUntil([this] { return visible(QStringLiteral("extensionInstalledItem")) != nullptr; }));

    // Rate: both a star and a comment are required.
    click(visible(QStringLiteral("extensionRateButton")));

    ASSERT_TRUE(
        waitUntil([this] { return visible<ExtensionScoreDialog>(QStringLiteral("extensionScoreDialog")) != nullptr; }));
    auto *dialog = visible<ExtensionScoreDialog>(QStringLiteral("extensionScoreDialog"));
    click(dialog->submitButton());
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Please select a rating"));
    click(dialog->star(4));
    EXPECT_EQ(dialog->score(), 4);
    EXPECT_TRUE(dialog->errorText().isEmpty());
    click(dialog->submitButton());
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Please enter a comment"));
    QWidget *editor = dialog->commentInput()->editor();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("Clean entries."));
    EXPECT_TRUE(dialog->errorText().isEmpty());
    savePng(QStringLiteral("score_dialog"));
    EXPECT_EQ(vendor.countOf(QStringLiteral("/api/user/extend/score/save")), 0);
    click(dialog->submitButton());
    ASSERT_TRUE(waitUntil([this] { return vendor.countOf(QStringLiteral("/api/user/extend/score/save")) == 1; }));
    ASSERT_TRUE(waitUntil([this] { return shows(page, QStringLiteral("Rating Submitted")); }));
    EXPECT_EQ(visible<ExtensionScoreDialog>(QStringLiteral("extensionScoreDialog")), nullptr);
    const auto requests = vendor.requests();
    const auto saved = std::find_if(requests.cbegin(), requests.cend(),
                                    [](const RecordedHttpRequest &r) { return r.path.contains("score/save"); });
    ASSERT_NE(saved, requests.cend());
    EXPECT_TRUE(saved->body.contains("Clean entries.")) << saved->body.toStdString();

    // Back to the market.
    DialogRoute::maybePop(window.get());
    QTest::qWait(250);
    click(visible(QStringLiteral("extensionBackButton")));
    ASSERT_TRUE(waitUntil([this] { return !page->detailsPage() || !page->detailsPage()->isVisible(); }));
    EXPECT_FALSE(controller().state.selectedExtension.value().has_value());
}

TEST_F(ExtensionPageTest, TheInstalledItemShowsItsRunningAction)
{
    click(marketItems().first());
    ASSERT_TRUE(waitUntil([this] { return visible(QStringLiteral("extensionInstallButton")) != nullptr; }));
    click(visible(QStringLiteral("extensionInstallButton")));
    ASSERT_TRUE(waitUntil([this] { return visible(QStringLiteral("extensionUninstallItemButton")) != nullptr; },
                          std::chrono::seconds(15)));
    // The uninstall waits on the vendor: the item's button is busy, the item selected.
    vendor.route("DELETE", QStringLiteral("/api/user/extend/delete/42"),
                 ScriptedHttpReply{ScriptedHttpReply::Action::reply, 200, R"({"code":0})", {}, 800});
    click(visible(QStringLiteral("extensionUninstallItemButton")));
    ASSERT_TRUE(waitUntil([this] {
        auto *busy = static_cast<ButtonWidget *>(visible(QStringLiteral("extensionUninstallItemButton")));
        return !controller().state.itemActionPid.value().isEmpty() && busy && !busy->isActive();
    }));
    savePng(QStringLiteral("busy_item"));
    ASSERT_TRUE(waitUntil([this] { return controller().state.itemActionPid.value().isEmpty(); }));
    EXPECT_EQ(alerts->confirmations.size(), 1);
    ASSERT_TRUE(waitUntil([this] { return QDir(marketFolder()).entryList(QDir::Files).isEmpty(); }));
}

TEST_F(ExtensionPageTest, ThumbnailsComeFromTheVendorWithinTwoMebibytes)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    vendor.route("GET", QStringLiteral("/uploads/a.png"),
                 ScriptedHttpReply{ScriptedHttpReply::Action::reply, 200, png, {}, 0});
    vendor.route("GET", QStringLiteral("/uploads/big.png"),
                 ScriptedHttpReply{ScriptedHttpReply::Action::reply, 200, QByteArray(3 * 1024 * 1024, 'x'), {}, 0});
    vendor.route("GET", QStringLiteral("/uploads/broken.png"), ScriptedHttpReply::text("not a picture"));
    const auto thumbnail = [](const QString &path) {
        MarketExtension extension;
        extension.thumbnails = path;
        return std::make_unique<ExtensionThumbnail>(extension, 50, 50);
    };
    auto good = thumbnail(QStringLiteral("uploads/a.png"));
    auto big = thumbnail(QStringLiteral("/uploads/big.png"));
    auto broken = thumbnail(QStringLiteral("/uploads/broken.png"));
    auto none = thumbnail(QString());
    EXPECT_EQ(none->shows(), ExtensionThumbnail::Shows::generated);
    EXPECT_EQ(good->address(), vendor.baseUrl() + QStringLiteral("/uploads/a.png"));
    ASSERT_TRUE(waitUntil([&] { return good->shows() == ExtensionThumbnail::Shows::picture; }));
    ASSERT_TRUE(waitUntil([&] { return big->shows() == ExtensionThumbnail::Shows::generated; }));
    ASSERT_TRUE(waitUntil([&] { return broken->shows() == ExtensionThumbnail::Shows::generated; }));
    for (const RecordedHttpRequest &request : vendor.requests())
        if (request.path.startsWith(QLatin1String("/uploads/")))
            EXPECT_FALSE(request.headers.contains("authorization")) << request.path.toStdString();
}

TEST_F(ExtensionPageTest, ChinesePictures)
{
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    QTest::qWait(50);
    EXPECT_TRUE(shows(page, QStringLiteral("我的扩展")) || shows(page, i18n(QStringLiteral("extension_mine"))));
    savePng(QStringLiteral("market_wide"));
    click(marketItems().first());
    ASSERT_TRUE(waitUntil([this] { return visible(QStringLiteral("extensionComment")) != nullptr; }));
    savePng(QStringLiteral("detail"));
    click(visible(QStringLiteral("extensionInstallButton")));
    ASSERT_TRUE(waitUntil([this] { return rateReady(); }, std::chrono::seconds(15)));
    click(visible(QStringLiteral("extensionRateButton")));
    ASSERT_TRUE(
        waitUntil([this] { return visible<ExtensionScoreDialog>(QStringLiteral("extensionScoreDialog")) != nullptr; }));
    auto *dialog = visible<ExtensionScoreDialog>(QStringLiteral("extensionScoreDialog"));
    click(dialog->submitButton());
    EXPECT_EQ(dialog->errorText(), i18n(QStringLiteral("extension_score_required")));
    savePng(QStringLiteral("score_dialog"));
}

} // namespace
