#include "tests/support/fake_clock.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/default_dialog_action_scope.h"
#include "ui/kit/input_widget.h"

#include "tests/ui/kit/ui_events.h"
#include <QLineEdit>

#include <QApplication>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class DialogActionScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<FakeClock>();
        previous = Clock::install(clock);
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
    }
    void TearDown() override
    {
        window.reset();
        Clock::install(previous);
    }

    // A scope in the window holding the given buttons.
    DefaultDialogActionScope *addScope(const QList<QWidget *> &children)
    {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        for (QWidget *child : children)
            layout->addWidget(child);
        auto *scope = new DefaultDialogActionScope(content, window.get());
        scope->setGeometry(0, 0, 400, 300);
        window->show();
        scope->show();
        return scope;
    }

    ButtonWidget *primary(const QString &label, int *counter, ButtonWidget::Options options = {})
    {
        options.onTap = [counter] { ++*counter; };
        return ButtonWidget::primary(label, options);
    }

    void pressEnter(Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(target, &event);
        // A focused field gives up its focus first; the action follows the event.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<Clock> previous;
    std::unique_ptr<QWidget> window;
};

TEST_F(DialogActionScopeTest, MarkedButtonBeatsLabelledOne)
{
    int confirm = 0, save = 0;
    ButtonWidget::Options marked;
    marked.defaultDialogAction = true;
    addScope({primary(QStringLiteral("confirm"), &confirm), primary(QStringLiteral("anything"), &save, marked)});
    pressEnter();
    EXPECT_EQ(confirm, 0);
    EXPECT_EQ(save, 1);
}

TEST_F(DialogActionScopeTest, EqualPriorityLatestRegistrationWins)
{
    int first = 0, second = 0;
    auto *a = primary(QStringLiteral("confirm"), &first);
    auto *b = primary(QStringLiteral("save"), &second);
    addScope({a, b});
    a->setEnabledState(true); // a rebuild registers again
    pressEnter();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(DialogActionScopeTest, LabelRuleQualifiesOnlyPrimaryButtons)
{
    struct Case {
        QString label;
        bool primary;
        bool qualifies;
    };
    const Case cases[] = {{QStringLiteral(" save "), true, true},
                          {QStringLiteral("OK"), true, true},
                          {QStringLiteral("确定"), true, true},
                          {QStringLiteral("delete"), true, false},
                          {QStringLiteral("confirm"), false, false}};
    for (const Case &c : cases) {
        int taps = 0;
        ButtonWidget *button = c.primary ? primary(c.label, &taps)
                                         : ButtonWidget::secondary(c.label, [&taps] { ++taps; });
        auto *scope = addScope({button});
        pressEnter();
        EXPECT_EQ(taps, c.qualifies ? 1 : 0) << c.label.toStdString();
        delete scope;
        clock->advance(std::chrono::milliseconds(200));
    }
}

TEST_F(DialogActionScopeTest, DisabledOnlyCandidateLetsEnterThrough)
{
    int taps = 0;
    ButtonWidget::Options disabled;
    disabled.isEnabled = false;
    disabled.defaultDialogAction = true;
    auto *button = primary(QStringLiteral("confirm"), &taps, disabled);
    auto *scope = addScope({button});
    EXPECT_FALSE(button->isDefaultActionRegistered());
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(scope->state()->handleKeyEvent(event, window.get()));
    EXPECT_EQ(taps, 0);
}

TEST_F(DialogActionScopeTest, ModifiedEnterDoesNothing)
{
    int taps = 0;
    addScope({primary(QStringLiteral("confirm"), &taps)});
    for (auto modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier})
        pressEnter(modifier);
    EXPECT_EQ(taps, 0);
    pressEnter(Qt::KeypadModifier);
    EXPECT_EQ(taps, 1);
}

TEST_F(DialogActionScopeTest, RunsOnceWithin180Ms)
{
    int taps = 0;
    addScope({primary(QStringLiteral("confirm"), &taps)});
    pressEnter();
    clock->advance(std::chrono::milliseconds(100));
    pressEnter();
    pressEnter(Qt::NoModifier, true);
    EXPECT_EQ(taps, 1);
    clock->advance(std::chrono::milliseconds(80));
    pressEnter();
    EXPECT_EQ(taps, 2);
}

TEST_F(DialogActionScopeTest, TextFieldsKeepEnterWhenItBreaksLinesOrMovesFocus)
{
    struct Case {
        int maxLines;
        TextInputAction action;
        bool confirms;
    };
    const Case cases[] = {{1, TextInputAction::Done, true},
                          {1, TextInputAction::None, true},
                          {3, TextInputAction::None, false},
                          {1, TextInputAction::Next, false}};
    for (const Case &c : cases) {
        int taps = 0;
        InputWidget::Options options;
        options.maxLines = c.maxLines;
        options.textInputAction = c.action;
        auto *input = new InputWidget(InputWidgetType::Text, options);
        auto *scope = addScope({input, primary(QStringLiteral("confirm"), &taps)});
        QApplication::setActiveWindow(window.get());
        input->editor()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), input->editor());
        pressEnter();
        EXPECT_EQ(taps, c.confirms ? 1 : 0) << c.maxLines;
        delete scope;
        clock->advance(std::chrono::milliseconds(200));
    }
}

TEST_F(DialogActionScopeTest, LastMountedScopeIsFrontAndPressBringsScopeForward)
{
    int below = 0, above = 0;
    auto *first = addScope({primary(QStringLiteral("confirm"), &below)});
    auto *second = addScope({primary(QStringLiteral("confirm"), &above)});
    window->setFocus();
    pressEnter();
    EXPECT_EQ(above, 1);
    clock->advance(std::chrono::milliseconds(200));

    ui_events::press(first, QPoint(5, 5));
    EXPECT_TRUE(first->state()->isTopScope());
    pressEnter();
    EXPECT_EQ(below, 1);
    EXPECT_EQ(above, 1);
    (void)second;
}

TEST_F(DialogActionScopeTest, FocusInsideAScopeWinsOverTheFrontScope)
{
    int inner = 0, front = 0;
    auto *input = new InputWidget(InputWidgetType::Text, {});
    addScope({input, primary(QStringLiteral("confirm"), &inner)});
    addScope({primary(QStringLiteral("confirm"), &front)});
    QApplication::setActiveWindow(window.get());
    input->editor()->setFocus();
    pressEnter();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(front, 0);
}

TEST_F(DialogActionScopeTest, ButtonUnregistersWhenRemoved)
{
    int taps = 0;
    auto *button = primary(QStringLiteral("confirm"), &taps);
    auto *scope = addScope({button});
    EXPECT_TRUE(scope->state()->hasRegistration(button));
    delete button;
    EXPECT_FALSE(scope->state()->hasRegistration(button));
}

// Enter typed into another window (focused or not) never confirms the
// dialog of this one; in the dialog's own window it still does.
TEST_F(DialogActionScopeTest, EnterActsOnlyInTheScopesOwnWindow)
{
    int taps = 0;
    addScope({primary(QStringLiteral("confirm"), &taps)});
    QWidget other;
    other.resize(300, 200);
    auto *field = new QLineEdit(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    const auto enterTo = [](QObject *target) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
    };
    enterTo(&other);
    field->setFocus();
    enterTo(field);
    enterTo(other.windowHandle()); // as the window system delivers it
    EXPECT_EQ(taps, 0);

    QApplication::setActiveWindow(window.get());
    enterTo(window.get());
    EXPECT_EQ(taps, 1);
}

} // namespace
