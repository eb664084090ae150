#include "core/shell/sound_cue.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_loading.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_title_bar.h"

#include "ui/kit/icon_widget.h"

#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class RecordingSoundCue : public SoundCue {
public:
    void playError() override { ++errors; }
    void playOpenPosition() override {}
    void playClosePosition() override {}
    int errors = 0;
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { previousCue = SoundCue::install(cue); }
    void TearDown() override { SoundCue::install(previousCue); }

    AppAlertDialog *alert() const { return ui.window->findChild<AppAlertDialog *>(); }

    UiFixtureWindow ui;
    std::shared_ptr<RecordingSoundCue> cue = std::make_shared<RecordingSoundCue>();
    std::shared_ptr<SoundCue> previousCue;
};

TEST_F(DialogTest, ConfirmYieldsTrueAfterTheExitTransitionAndRunsOnConfirm)
{
    int confirmed = 0;
    AppAlertDialog::Options options;
    options.onConfirm = [&] { ++confirmed; };
    Captured<std::optional<bool>> result;
    auto task = capture(AppAlertDialog::show(ui.window.get(), QStringLiteral("delete_it"), AppAlertType::Caution,
                                             options),
                        &result);
    ui.settle();
    ASSERT_NE(alert(), nullptr);
    alert()->confirmButton()->invokeTap();
    ui.settle(100);
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(result.done) << "the result waits for the exit transition";
    ui.settle(50);
    ASSERT_TRUE(result.done);
    EXPECT_EQ(result.value->value_or(false), true);
    EXPECT_TRUE(DialogRoute::routesOf(ui.window.get()).isEmpty() || DialogRoute::topOf(ui.window.get()) == nullptr);
}

TEST_F(DialogTest, CancelAndCloseYieldFalseWithoutOnConfirm)
{
    for (bool useClose : {false, true}) {
        int confirmed = 0;
        AppAlertDialog::Options options;
        options.onConfirm = [&] { ++confirmed; };
        Captured<std::optional<bool>> result;
        auto task = capture(AppAlertDialog::show(ui.window.get(), QStringLiteral("m"), AppAlertType::Caution, options),
                            &result);
        ui.settle();
        ButtonWidget *button = useClose ? alert()->closeButton() : alert()->cancelButton();
        ASSERT_NE(button, nullptr);
        button->invokeTap();
        ui.settle(150);
        ASSERT_TRUE(result.done);
        EXPECT_EQ(*result.value, std::optional<bool>(false));
        EXPECT_EQ(confirmed, 0);
        ui.settle();
    }
}

TEST_F(DialogTest, AWindowClosedUnderItsOpenAlertGivesNone)
{
    Captured<std::optional<bool>> result;
    auto task = capture(AppAlertDialog::show(ui.window.get(), QStringLiteral("m"), AppAlertType::Caution), &result);
    ui.settle();
    ASSERT_NE(alert(), nullptr);
    ui.window.reset();
    QCoreApplication::processEvents();
    ASSERT_TRUE(result.done) << "the caller is answered instead of waiting for ever";
    EXPECT_FALSE(result.value->has_value());
}

TEST_F(DialogTest, EnterConfirmsTheFrontAlert)
{
    Captured<std::optional<bool>> result;
    auto task = capture(AppAlertDialog::show(ui.window.get(), QStringLiteral("m"), AppAlertType::Success), &result);
    ui.settle();
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : ui.window.get();
    ui_events::key(target, Qt::Key_Return);
    ui.settle(150);
    ASSERT_TRUE(result.done);
    EXPECT_EQ(*result.value, std::optional<bool>(true));
}

// A window's own Escape shortcut (the order window closes on it) waits while
// a dialog shows over the window: the key, typed as the window system
// delivers it, answers the dialog first.
TEST_F(DialogTest, EscapeAnswersTheDialogBeforeTheWindowsOwnShortcut)
{
    int windowEscapes = 0;
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), ui.window.get());
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, [&] { ++windowEscapes; });
    Captured<std::optional<bool>> result;
    auto task = capture(AppAlertDialog::show(ui.window.get(), QStringLiteral("m"), AppAlertType::Caution), &result);
    ui.settle();
    QTest::keyClick(ui.window->windowHandle(), Qt::Key_Escape);
    ui.settle(150);
    ASSERT_TRUE(result.done) << "Escape left the dialog open";
    EXPECT_EQ(*result.value, std::optional<bool>(false));
    EXPECT_EQ(windowEscapes, 0) << "the window's shortcut took the dialog's Escape";
    QTest::keyClick(ui.window->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(windowEscapes, 1) << "without a dialog the window's own Escape runs";
}

// The keys go back where they were once a dialog closes: the window's own
// shortcuts answer at once, without a click into it first.
TEST_F(DialogTest, TheFocusReturnsToTheWidgetThatHadItBeforeTheDialog)
{
    auto *field = new QLineEdit(ui.window.get());
    field->show();
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    for (bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "closed by Escape" : "confirmed by its button");
        Captured<std::optional<bool>> result;
        auto task = capture(AppAlertDialog::show(ui.window.get(), QStringLiteral("m"), AppAlertType::Caution), &result);
        ui.settle();
        ASSERT_NE(alert(), nullptr);
        EXPECT_NE(QApplication::focusWidget(), field) << "the dialog did not take the keys";
        if (byEscape)
            QTest::keyClick(ui.window->windowHandle(), Qt::Key_Escape);
        else
            alert()->confirmButton()->invokeTap();
        ui.settle(150);
        ASSERT_TRUE(result.done);
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
}

TEST_F(DialogTest, ButtonsAndTitlesPerType)
{
    struct Case {
        AppAlertType type;
        std::optional<bool> showCancel;
        bool cancelShown;
        const char *title;
        int cues;
    };
    const Case cases[] = {{AppAlertType::Caution, std::nullopt, true, "confirm_action", 0},
                          {AppAlertType::Caution, false, false, "confirm_action", 0},
                          {AppAlertType::Error, true, true, "operation_failed", 1},
                          {AppAlertType::Warning, std::nullopt, false, "warning_title", 1},
                          {AppAlertType::Success, std::nullopt, false, "operation_success", 0}};
    for (const Case &c : cases) {
        cue->errors = 0;
        AppAlertDialog::Options options;
        options.showCancelButton = c.showCancel;
        options.title = QString();
        AppAlertDialog dialog(QStringLiteral("m"), c.type, options);
        EXPECT_EQ(dialog.cancelButton() != nullptr, c.cancelShown);
        EXPECT_EQ(dialog.resolvedTitle(), QString::fromLatin1(c.title));
        Captured<std::optional<bool>> result;
        auto task = capture(AppAlertDialog::show(ui.window.get(), QStringLiteral("m"), c.type, options), &result);
        EXPECT_EQ(cue->errors, c.cues);
        ui.settle();
        alert()->confirmButton()->invokeTap();
        ui.settle(150);
    }
}

TEST_F(DialogTest, CustomContentReplacesIconAndMessage)
{
    AppAlertDialog::Options options;
    options.content = new QLabel(QStringLiteral("custom"));
    AppAlertDialog dialog(QStringLiteral("hidden message"), AppAlertType::Success, options);
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("alertMessage")), nullptr);
    EXPECT_EQ(dialog.findChildren<IconWidget *>().size(), 1) << "only the close icon";
}

TEST_F(DialogTest, AlertOpensInTheFocusedWindowWhenGivenTheGlobalContext)
{
    QWidget secondary;
    secondary.resize(400, 300);
    auto *field = new QLineEdit(&secondary);
    secondary.show();
    QApplication::setActiveWindow(&secondary);
    field->setFocus();
    AppAlertDialog::setGlobalContext(ui.window.get());
    EXPECT_EQ(AppAlertDialog::resolveDialogContext(ui.window.get())->window(), &secondary);
    EXPECT_EQ(AppAlertDialog::resolveDialogContext(field)->window(), &secondary);
    QWidget hidden;
    EXPECT_EQ(AppAlertDialog::resolveDialogContext(&hidden)->window(), &secondary) << "a removed view is not used";
    field->clearFocus();
    QApplication::setActiveWindow(ui.window.get());
    ui.window->setFocus();
    EXPECT_EQ(AppAlertDialog::resolveDialogContext(nullptr), ui.window.get());
    AppAlertDialog::setGlobalContext(nullptr);
}

TEST_F(DialogTest, DismissibleBarrierClosesWithoutValueAndDoesNotDim)
{
    Captured<std::optional<QVariant>> result;
    AppDialog::ShowOptions options;
    options.barrierDismissible = true;
    auto task = capture(AppDialog::show(ui.window.get(), new QLabel(QStringLiteral("x")), QStringLiteral("title"), 300,
                                        options),
                        &result);
    ui.settle();
    DialogRoute *route = DialogRoute::topOf(ui.window.get());
    ASSERT_NE(route, nullptr);
    EXPECT_TRUE(route->testAttribute(Qt::WA_TranslucentBackground));
    ui_events::press(route, QPoint(5, 5));
    ui.settle(150);
    ASSERT_TRUE(result.done);
    EXPECT_FALSE(result.value->has_value());
}

TEST_F(DialogTest, NonDismissibleBarrierIgnoresClicks)
{
    Captured<std::optional<QVariant>> result;
    auto task = capture(AppDialog::show(ui.window.get(), new QLabel(QStringLiteral("x")), QStringLiteral("t"), 300),
                        &result);
    ui.settle();
    DialogRoute *route = DialogRoute::topOf(ui.window.get());
    ui_events::press(route, QPoint(5, 5));
    ui.settle(300);
    EXPECT_FALSE(result.done);
    route->pop(QVariant(42));
    ui.settle(150);
    ASSERT_TRUE(result.done);
    EXPECT_EQ(result.value->value_or(QVariant()).toInt(), 42);
}

TEST_F(DialogTest, AppDialogHeightFollowsContentOrIsFixed)
{
    auto *content = new QWidget;
    content->setFixedSize(200, 100);
    AppDialog fitted(nullptr, 300, QStringLiteral("t"), content);
    EXPECT_EQ(fitted.sizeHint().height(), WindowTitleBar::kHeight + 100 + 2) << "title bar, content and body border";
    AppDialog fixed(nullptr, 300, QStringLiteral("t"), new QWidget, 400.0);
    EXPECT_EQ(fixed.sizeHint().height(), 400);
}

TEST_F(DialogTest, DraggingTheTitleBarMovesTheDialogByThePointerMovement)
{
    Captured<std::optional<QVariant>> result;
    AppDialog::ShowOptions options;
    options.draggable = true;
    auto task = capture(AppDialog::show(ui.window.get(), new QLabel(QStringLiteral("x")), QStringLiteral("t"), 300,
                                        options),
                        &result);
    ui.settle();
    auto *dialog = ui.window->findChild<AppDialog *>();
    ASSERT_NE(dialog, nullptr);
    QWidget *page = DialogRoute::topOf(ui.window.get())->page();
    const QPoint start = page->pos();
    WindowTitleBar *bar = dialog->titleBar();
    const QPoint origin = bar->mapToGlobal(QPoint(40, 10));
    ui_events::atGlobal(bar, QEvent::MouseButtonPress, origin);
    ui_events::atGlobal(bar, QEvent::MouseMove, origin + QPoint(30, 20));
    ui_events::atGlobal(bar, QEvent::MouseMove, origin + QPoint(50, 30));
    ui_events::atGlobal(bar, QEvent::MouseButtonRelease, origin + QPoint(50, 30));
    EXPECT_EQ(page->pos() - start, QPoint(50, 30));
    ui_events::atGlobal(bar, QEvent::MouseButtonPress, origin + QPoint(50, 30));
    ui_events::atGlobal(bar, QEvent::MouseMove, origin + QPoint(40, 30));
    EXPECT_EQ(page->pos() - start, QPoint(40, 30));
    DialogRoute::maybePop(ui.window.get());
    ui.settle(150);
}

// The warnings Qt prints while the test runs.
class WarningLog {
public:
    WarningLog() : m_previous(qInstallMessageHandler(&WarningLog::record)) { s_lines.clear(); }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// A dialog with a shadow fades in and out over the window: every frame of
// either fade paints the dialog (Qt draws no widget effect inside another),
// and the shadow is back once the dialog stands.
TEST_F(DialogTest, EveryFrameOfTheFadesPaintsTheShadowedDialog)
{
    WarningLog warnings;
    Captured<std::optional<QVariant>> result;
    auto task = capture(AppDialog::show(ui.window.get(), new QLabel(QStringLiteral("body")), QStringLiteral("t"), 300),
                        &result);
    ui.settle();
    auto *dialog = ui.window->findChild<AppDialog *>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->graphicsEffect(), nullptr) << "the dialog casts a shadow";
    ui.window->grab();
    ui.settle(150);
    EXPECT_TRUE(dialog->graphicsEffect()->isEnabled()) << "the shadow is back once the fade is over";
    ui.window->grab();
    DialogRoute::maybePop(ui.window.get());
    ui.settle(50);
    ui.window->grab();
    ui.settle(150);
    ASSERT_TRUE(result.done);
    EXPECT_EQ(warnings.lines().join(u'\n').toStdString(), "");
}

TEST_F(DialogTest, LoadingDialogShowsAndGoesAtOnce)
{
    Captured<bool> result;
    auto task = capture(DialogLoading::show(ui.window.get(), QStringLiteral("loading_text")), &result);
    ui.settle();
    DialogRoute *route = DialogRoute::topOf(ui.window.get());
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->transitionMs(), 0);
    DialogRoute::maybePop(ui.window.get());
    ui.settle();
    ASSERT_TRUE(result.done);
    EXPECT_FALSE(*result.value);
}

} // namespace

namespace {

TEST_F(DialogTest, TabCyclesInsideTheDialog)
{
    auto *outside = new QLineEdit(ui.window.get());
    outside->show();
    auto *content = new QWidget;
    auto *first = new QLineEdit(content);
    auto *second = new QLineEdit(content);
    second->move(0, 30);
    Captured<std::optional<QVariant>> result;
    auto task = capture(AppDialog::show(ui.window.get(), content, QStringLiteral("t"), 300), &result);
    ui.settle(150);
    first->setFocus();
    ui_events::key(first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), second);
    ui_events::key(second, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first) << "focus wraps instead of leaving the dialog";
    DialogRoute::maybePop(ui.window.get());
    ui.settle(150);
}

} // namespace

namespace {

TEST(AlertWithoutWindow, GivesNoneInsteadOfCrashing)
{
    UiFixtureWindow ui;
    ui.window->hide();
    QApplication::setActiveWindow(nullptr);
    Captured<std::optional<bool>> result;
    auto task = capture(AppAlertDialog::show(nullptr, QStringLiteral("m"), AppAlertType::Error), &result);
    ui.settle();
    ASSERT_TRUE(result.done);
    EXPECT_FALSE(result.value->has_value());
}

} // namespace
