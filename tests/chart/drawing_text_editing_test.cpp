#include "tests/chart/drawing_test_support.h"

#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/drawing/note_object.h"
#include "chart/src/drawing/price_note_object.h"
#include "chart/src/drawing/text_editing_handler.h"
#include "chart/src/drawing/text_object.h"

namespace {

// A scheduler on a manual clock shared by both of the handler's schedulers.
struct ManualTime {
    qint64 now = 0;
};

class ManualScheduler final : public ChartRefreshScheduler {
public:
    explicit ManualScheduler(ManualTime &time) : m_time(time) {}
    qint64 nowMicros() const override { return m_time.now; }
    void schedule(qint64 delayMicros, std::function<void()> callback) override
    {
        m_due = m_time.now + delayMicros;
        m_callback = std::move(callback);
    }
    void cancel() override
    {
        m_due.reset();
        m_callback = {};
    }
    // Runs the pending callback when it is due by then.
    bool runUntil(qint64 time)
    {
        if (!m_due || *m_due > time)
            return false;
        m_time.now = *m_due;
        auto callback = std::move(m_callback);
        m_due.reset();
        callback();
        return true;
    }

private:
    ManualTime &m_time;
    std::optional<qint64> m_due;
    std::function<void()> m_callback;
};

class FakeInput final : public TextEditingInput {
public:
    QString text() const override { return value; }
    void setText(const QString &text) override { value = text; }
    bool hasFocus() const override { return focused; }
    bool canRequestFocus() const override { return onStage; }
    void requestFocus() override { focused = true; }
    void setOnStage(bool stage) override { onStage = stage; }

    void type(const QString &text)
    {
        value = text;
        textChanged();
    }
    void loseFocus()
    {
        focused = false;
        focusChanged();
    }

    QString value;
    bool focused = false;
    bool onStage = false;
};

class TextEditingTest : public ::testing::Test {
protected:
    TextEditingTest()
    {
        drawings.addListener([this] { ++notifications; });
        drawings.addObject(text);
        drawings.addObject(note);
    }

    // Lets time pass, running the caret ticks and the deferred checks on the way.
    void advance(qint64 micros)
    {
        const qint64 target = time.now + micros;
        while (caret->runUntil(target) || deferred->runUntil(target)) {}
        time.now = target;
    }
    void runDeferred() { deferred->runUntil(time.now); }

    ManualTime time;
    ManualScheduler *caret = new ManualScheduler(time);
    ManualScheduler *deferred = new ManualScheduler(time);
    DrawingController drawings;
    FakeInput input;
    int notifications = 0;
    int rebuilds = 0;
    std::shared_ptr<TextObject> text = std::make_shared<TextObject>(nullptr, 10, 100);
    std::shared_ptr<NoteObject> note = std::make_shared<NoteObject>(nullptr, 20, 100, QStringLiteral("old"));
    TextEditingHandler handler{drawings, [this] { ++rebuilds; }, input, std::unique_ptr<ChartRefreshScheduler>(caret),
                               std::unique_ptr<ChartRefreshScheduler>(deferred)};
};

TEST_F(TextEditingTest, PriceNotesAreNeverEdited)
{
    auto price = std::make_shared<PriceNoteObject>(nullptr, 1, 1);
    notifications = 0;
    handler.startEditing(price);
    EXPECT_FALSE(price->isEditing);
    EXPECT_FALSE(handler.editingObject());
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(TextEditingTest, TypedTextIsTrimmedOnCommitAndAnEmptyTextIsRemoved)
{
    handler.startEditing(note);
    EXPECT_TRUE(note->isEditing);
    EXPECT_EQ(input.value, u"old");
    EXPECT_TRUE(input.onStage);
    handler.requestFocus();
    EXPECT_TRUE(input.focused);
    input.type(QStringLiteral("  first\nsecond \n")); // Return inserts a line break; the edit goes on
    EXPECT_EQ(note->text, u"  first\nsecond \n");
    EXPECT_TRUE(handler.editingObject());
    input.editingComplete();
    input.editingComplete(); // the submit notice after editing-complete: one commit
    EXPECT_EQ(note->text, u"first\nsecond");
    EXPECT_FALSE(note->isEditing);
    EXPECT_FALSE(note->caretVisible);
    EXPECT_FALSE(input.onStage);
    EXPECT_EQ(rebuilds, 2);

    drawings.setSelectedObject(text);
    handler.startEditing(text);
    input.type(QStringLiteral(" \n "));
    handler.finishEditing();
    EXPECT_FALSE(drawings.objects().contains(text));
    EXPECT_FALSE(drawings.selectedObject());
}

TEST_F(TextEditingTest, FocusLossEndsTheEditAfterTheEventUnlessTheFocusComesBack)
{
    handler.startEditing(note);
    handler.requestFocus();
    input.type(QStringLiteral("kept"));
    input.loseFocus();
    input.focused = true; // back within the same event
    runDeferred();
    EXPECT_TRUE(handler.editingObject());

    input.loseFocus();
    input.loseFocus(); // a doubled notice schedules one check
    EXPECT_TRUE(handler.editingObject());
    const int before = rebuilds;
    runDeferred();
    EXPECT_FALSE(handler.editingObject());
    EXPECT_EQ(note->text, u"kept");
    EXPECT_EQ(rebuilds, before + 1);
}

TEST_F(TextEditingTest, CaretBlinksEveryHalfSecond)
{
    handler.startEditing(text);
    EXPECT_TRUE(text->caretVisible);
    advance(499'000);
    EXPECT_TRUE(text->caretVisible);
    advance(1'000);
    EXPECT_FALSE(text->caretVisible);
    advance(500'000);
    EXPECT_TRUE(text->caretVisible);
    input.type(QStringLiteral("a"));
    EXPECT_TRUE(text->caretVisible); // typing shows the current phase
    handler.finishEditing();
    advance(2'000'000);
    EXPECT_FALSE(text->caretVisible);
}

TEST_F(TextEditingTest, StartingAnotherEditFinishesTheRunningOne)
{
    handler.startEditing(note);
    input.type(QStringLiteral(" moved on "));
    handler.startEditing(text);
    EXPECT_EQ(note->text, u"moved on");
    EXPECT_FALSE(note->isEditing);
    EXPECT_FALSE(note->caretVisible);
    EXPECT_EQ(handler.editingObject(), text);
    EXPECT_TRUE(text->isEditing);

    // An empty running edit removes its drawing.
    handler.startEditing(note);
    EXPECT_FALSE(drawings.objects().contains(text));
}

TEST_F(TextEditingTest, DisposeFinishesTheRunningEdit)
{
    handler.startEditing(note);
    input.type(QStringLiteral("last words "));
    handler.dispose();
    EXPECT_EQ(note->text, u"last words");
    EXPECT_FALSE(note->isEditing);
    EXPECT_FALSE(note->caretVisible);
    handler.startEditing(text); // not used any more
    EXPECT_FALSE(text->isEditing);
}

} // namespace
