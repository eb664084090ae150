#include "core/accounts/session_token_source.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"
#include "tests/support/fake_exchange_http_server.h"
#include "ui/kit/dialog_route.h"
#include "ui/pages/feedback/feedback_controller.h"
#include "ui/pages/feedback/feedback_page.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Stands in for the sign-in service until it exists.
class FakeSession final : public SessionTokenSource {
public:
    QString sessionToken() const override { return token; }
    QString token;
};

struct Alert {
    QString content;
    AppAlertType type;
    QString title;
};

class FeedbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        auto &locator = ServiceLocator::instance();
        locator.reset();
        locator.put<HttpService>(std::make_unique<HttpService>(network_test::resolverFor(proxyInputs)));
        runTask(HttpService::to().init());
        auto fake = std::make_unique<FakeSession>();
        session = fake.get();
        session->token = QStringLiteral(" abc123 ");
        locator.put<SessionTokenSource, FakeSession>(std::move(fake));
        ASSERT_TRUE(vendor.start());
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + QStringLiteral("/api")));
        controller.setAlertSink([this](const QString &content, AppAlertType type, const QString &title) {
            alerts.append({content, type, title});
        });
        controller.attachDialog(nullptr, [this] { ++closes; });
    }
    void TearDown() override
    {
        VendorEndpoints::setApiBaseUrl(QString());
        ServiceLocator::instance().reset();
    }
    void fill(const QString &subject, const QString &content)
    {
        controller.subject.setText(subject);
        controller.content.setText(content);
    }
    void replyWith(const QByteArray &body, int status = 200)
    {
        vendor.route("POST", QStringLiteral("/api/user/feedback"), ScriptedHttpReply::json(body, status));
    }

    std::shared_ptr<network_test::ProxyInputs> proxyInputs = std::make_shared<network_test::ProxyInputs>();
    FakeHttpServer vendor;
    FakeSession *session = nullptr;
    FeedbackController controller;
    QList<Alert> alerts;
    int closes = 0;
};

TEST_F(FeedbackTest, SubmitsTrimmedTextsWithTheTokenHeaders)
{
    replyWith(R"({"code":"0"})");
    fill(QStringLiteral("  Chart lag "), QStringLiteral("\nIt stutters.\n"));
    runTask(controller.submit());
    ASSERT_EQ(vendor.requests().size(), 1);
    const RecordedHttpRequest &sent = vendor.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, QStringLiteral("/api/user/feedback"));
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body, (QJsonObject{{"subject", "Chart lag"}, {"content", "It stutters."}}));
    EXPECT_EQ(sent.header("Authorization"), "Bearer abc123");
    EXPECT_EQ(sent.header("X-Auth-Token"), "abc123");
    EXPECT_EQ(sent.header("access-token"), "abc123");
    EXPECT_EQ(sent.header("token"), "abc123");
    // Success: inputs cleared, dialog closed, success alert.
    EXPECT_EQ(controller.subject.text(), QString());
    EXPECT_EQ(controller.content.text(), QString());
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].content, QStringLiteral("feedback_submitted"));
    EXPECT_EQ(alerts[0].type, AppAlertType::Success);
    EXPECT_EQ(alerts[0].title, QStringLiteral("submit_success"));
    EXPECT_FALSE(controller.submitting());
}

TEST_F(FeedbackTest, BearerTokenIsNotPrefixedTwice)
{
    EXPECT_EQ(FeedbackController::tokenHeaders(QStringLiteral(" BEARER xyz ")).value("Authorization").toString(),
              QStringLiteral("BEARER xyz"));
    EXPECT_EQ(FeedbackController::tokenHeaders(QStringLiteral("bearerxyz")).value("Authorization").toString(),
              QStringLiteral("Bearer bearerxyz"));
}

TEST_F(FeedbackTest, ReplyTable)
{
    struct Case {
        QByteArray body;
        int status;
        bool success;
        QString message;
    };
    const QString fallback = Translation::text(QStringLiteral("feedback_submit_failed_retry_later"));
    const std::vector<Case> cases = {
        {R"({"code":0})", 200, true, {}},
        {R"({"code":" 0 "})", 200, true, {}},
        {R"({"code":0.0})", 200, false, fallback},
        {R"({"msg":"x"})", 200, false, QStringLiteral("x")},
        {R"({})", 200, false, fallback},
        {R"([1,2])", 200, false, fallback},
        {R"({"code":1001,"msg":"  too long  "})", 200, false, QStringLiteral("too long")},
        {R"({"code":"abc","msg":"bad"})", 200, false, QStringLiteral("bad")},
    };
    for (const Case &test : cases) {
        alerts.clear();
        closes = 0;
        replyWith(test.body, test.status);
        fill(QStringLiteral("s"), QStringLiteral("c"));
        runTask(controller.submit());
        ASSERT_EQ(alerts.size(), 1) << test.body.constData();
        EXPECT_EQ(closes, test.success ? 1 : 0) << test.body.constData();
        if (!test.success) {
            EXPECT_EQ(alerts[0].type, AppAlertType::Error) << test.body.constData();
            EXPECT_EQ(alerts[0].content, test.message) << test.body.constData();
            EXPECT_EQ(alerts[0].title, QStringLiteral("submit_failed"));
            EXPECT_EQ(controller.subject.text(), QStringLiteral("s")); // kept for a new attempt
        }
    }
}

TEST_F(FeedbackTest, ServerErrorAndNetworkFailureEndInAnErrorAlert)
{
    replyWith(R"({"code":500})", 500);
    fill(QStringLiteral("s"), QStringLiteral("c"));
    runTask(controller.submit());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].type, AppAlertType::Error);
    EXPECT_FALSE(alerts[0].content.isEmpty());
    EXPECT_FALSE(controller.submitting());

    // Nothing listens: the post fails before sending and is answered with status 0.
    alerts.clear();
    vendor.stop();
    VendorEndpoints::setApiBaseUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(network_test::refusingPort()));
    network_test::FakeClockScope clock;
    network_test::runAdvancing(
        [](FeedbackController *feedback) -> QCoro::Task<bool> {
            co_await feedback->submit();
            co_return true;
        }(&controller),
        clock.clock());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].content, Translation::text(QStringLiteral("network_unavailable_retry_later")));
}

TEST_F(FeedbackTest, BlankInputsOrNoSessionWarnBeforeSending)
{
    struct Case {
        QString subject, content, token, expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("  "), QStringLiteral("text"), QStringLiteral("t"),
         QStringLiteral("please_enter_feedback_subject")},
        {QStringLiteral("subj"), QStringLiteral(" \n "), QStringLiteral("t"),
         QStringLiteral("please_enter_feedback_content")},
        {QStringLiteral("subj"), QStringLiteral("text"), QStringLiteral("  "),
         QStringLiteral("login_before_submit_feedback")},
    };
    for (const Case &test : cases) {
        alerts.clear();
        session->token = test.token;
        fill(test.subject, test.content);
        runTask(controller.submit());
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0].content, test.expected);
        EXPECT_EQ(alerts[0].type, AppAlertType::Warning);
    }
    EXPECT_TRUE(vendor.requests().isEmpty());
}

TEST_F(FeedbackTest, ContactLinksOpenThroughTheDesktopNeverAShell)
{
    QList<QUrl> opened;
    controller.setUrlOpener([&](const QUrl &url) {
        opened << url;
        return url.scheme() != QLatin1String("mailto");
    });
    controller.openOfficialWebsite();
    controller.openTelegram();
    controller.openSupportEmail();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(FeedbackController::websiteUrl), QUrl(FeedbackController::telegramUrl),
                                   QUrl(QStringLiteral("mailto:") + FeedbackController::supportEmail)}));
    ASSERT_EQ(alerts.size(), 1); // the mail link could not be opened
    EXPECT_EQ(alerts[0].content, QStringLiteral("unable_open_browser_link"));
    EXPECT_EQ(alerts[0].title, QStringLiteral("open_failed"));
}

// Real dialogs over a real window.
TEST_F(FeedbackTest, EachDialogHasItsOwnControllerAndALateReplyTouchesNoOther)
{
    QWidget window;
    window.resize(1000, 700);
    window.show();
    vendor.route("POST", QStringLiteral("/api/user/feedback"),
                 ScriptedHttpReply{ScriptedHttpReply::Action::reply,
                                   200,
                                   R"({"code":0})",
                                   {{"Content-Type", "application/json"}},
                                   400});
    runDetached(FeedbackPage::show(&window));
    FeedbackPage *first = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (first = window.findChild<FeedbackPage *>()) != nullptr; }));
    const QString firstTag = first->controllerTag();
    FeedbackController *firstController = first->controller();
    ASSERT_NE(firstController, nullptr);
    firstController->setAlertSink([](const QString &, AppAlertType, const QString &) {});
    firstController->subject.setText(QStringLiteral("s"));
    firstController->content.setText(QStringLiteral("c"));
    runDetached(firstController->submit());
    ASSERT_TRUE(waitUntil([&] { return vendor.requests().size() == 1; }));

    // Close the first dialog while its request runs, open a second one.
    DialogRoute::maybePop(first);
    ASSERT_TRUE(waitUntil([&] { return !ServiceLocator::instance().isRegistered<FeedbackController>(firstTag); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(2)); // a distinct microsecond tag
    runDetached(FeedbackPage::show(&window));
    FeedbackPage *second = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (FeedbackPage *page : window.findChildren<FeedbackPage *>())
            if (page->controllerTag() != firstTag)
                second = page;
        return second != nullptr;
    }));
    FeedbackController *secondController = second->controller();
    ASSERT_NE(secondController, nullptr);
    QList<Alert> secondAlerts;
    secondController->setAlertSink([&](const QString &content, AppAlertType type, const QString &title) {
        secondAlerts.append({content, type, title});
    });
    secondController->subject.setText(QStringLiteral("draft"));

    // The first reply arrives: the second dialog stays open with its text.
    waitUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(secondController->subject.text(), QStringLiteral("draft"));
    EXPECT_TRUE(secondAlerts.isEmpty());

    // Both languages render.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/feedback_dialog");
    QDir().mkpath(dir);
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().save(dir + QStringLiteral("/feedback_") + locale + QStringLiteral(".png")));
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    const QString secondTag = second->controllerTag();
    DialogRoute::maybePop(second);
    // The call that showed the dialog returns once it is gone.
    ASSERT_TRUE(waitUntil([&] { return !ServiceLocator::instance().isRegistered<FeedbackController>(secondTag); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
}

} // namespace
