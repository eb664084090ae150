#include "tests/chart/drawing_test_support.h"

#include "chart/src/drawing/drawing_interaction.h"
#include "chart/src/drawing/note_object.h"
#include "chart/src/drawing/note_tool.h"
#include "chart/src/drawing/price_note_object.h"
#include "chart/src/drawing/price_note_tool.h"
#include "chart/src/drawing/text_object.h"
#include "chart/src/drawing/text_tool.h"

namespace {

// Text boxes measured by the fixed metrics: 6 px a character, font size + 2 a line.
class TextDrawingTest : public DrawingTest {
protected:
    TextDrawingTest() { DrawingObject::setTextPainter(text); }

    ChartDataPoint dataAtCanvas(QPointF pixel) const { return dataAt(pixel); }
    bool hits(const DrawingObject &drawing, QPointF pixel) const
    {
        const ChartDataPoint point = dataAt(pixel);
        return drawing.hitTest(point.index, point.price);
    }

    std::shared_ptr<BoxTextPainter> text = std::make_shared<BoxTextPainter>();
};

TEST_F(TextDrawingTest, FreeTextShowsFiveLinesAndIsHitAroundItsRectangle)
{
    TextObject label(mapper, 20, 104, QStringLiteral("a\nbb\nc\nd\ne\nf\ng"));
    paint(label);
    ASSERT_EQ(text->drawn.size(), 1);
    EXPECT_EQ(text->drawn.first().text, u"a\nbb\nc\nd\ne");
    const QPointF anchor = canvas(20, 104);
    EXPECT_EQ(text->drawn.first().rect.topLeft(), anchor);
    EXPECT_TRUE(hits(label, anchor + QPointF(12 + 5.5, 5))); // 2 characters wide, 6 px margin
    EXPECT_FALSE(hits(label, anchor + QPointF(12 + 6.5, 5)));
    EXPECT_TRUE(hits(label, anchor + QPointF(1, 5 * 16 + 5.5))); // five lines of 16 px

    // An empty text is still hit around its empty rectangle at the anchor.
    const TextObject empty(mapper, 20, 104);
    EXPECT_TRUE(hits(empty, anchor + QPointF(-5.5, 5.5)));
    EXPECT_FALSE(hits(empty, anchor + QPointF(7, 0)));
    EXPECT_EQ(empty.fontSize, 14);
    EXPECT_EQ(empty.hitTestHandles(20, 104, 3, 100, 0), std::nullopt);
}

TEST_F(TextDrawingTest, CopiesKeepTextFontColourAndOnlyADashedStyle)
{
    TextObject label(mapper, 20, 104, QStringLiteral("hello"), 18);
    label.baseColor = 0xFF00FF00;
    label.style = LineStyle::dashed;
    label.isEditing = true;
    const auto copy = std::dynamic_pointer_cast<TextObject>(label.copyWith(99, 99, 21, 105));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text, u"hello");
    EXPECT_EQ(copy->fontSize, 18);
    EXPECT_EQ(copy->baseColor, 0xFF00FF00u);
    EXPECT_EQ(copy->style, LineStyle::dashed);
    EXPECT_TRUE(copy->isEditing);
    EXPECT_DOUBLE_EQ(copy->startIndex(), 21);

    NoteObject note(mapper, 20, 104, QStringLiteral("n"));
    note.style = LineStyle::dotted;
    const auto noteCopy = std::dynamic_pointer_cast<NoteObject>(note.copyWith(30, 106, 20, 104));
    ASSERT_TRUE(noteCopy);
    EXPECT_EQ(noteCopy->style, LineStyle::solid);
    EXPECT_DOUBLE_EQ(noteCopy->label().index, 30);
    EXPECT_TRUE(std::dynamic_pointer_cast<PriceNoteObject>(PriceNoteObject(mapper, 1, 1).copyWith(2, 2, 1, 1)));
}

TEST_F(TextDrawingTest, NoteBoxStandsBesideItsLabelPointAwayFromTheAnchor)
{
    NoteObject note(mapper, 20, 104, QStringLiteral("  up\n"));
    note.update(20, 106); // straight above: the box goes right
    const QPointF a = canvas(20, 104);
    const QPointF l = canvas(20, 106);
    const QRectF box = note.labelBox(a, l, note.displayText(QStringLiteral(" ")));
    EXPECT_EQ(note.displayText(QStringLiteral(" ")), u"up");
    EXPECT_DOUBLE_EQ(box.left(), l.x() + 6);
    EXPECT_DOUBLE_EQ(box.width(), 12 + 16);
    EXPECT_DOUBLE_EQ(box.height(), 14 + 12);
    EXPECT_DOUBLE_EQ(box.center().y(), l.y());
    note.update(15, 106);
    EXPECT_DOUBLE_EQ(note.labelBox(a, canvas(15, 106), QStringLiteral("up")).right(), canvas(15, 106).x() - 6);

    paint(note);
    ASSERT_EQ(text->drawn.size(), 1);
    EXPECT_EQ(text->drawn.first().style.color, 0xFFFFFFFFu); // white on the filled box
}

TEST_F(TextDrawingTest, EmptyNoteIsHitInABoxSizedForTheWordNote)
{
    NoteObject note(mapper, 20, 104);
    note.update(25, 104);
    const QPointF l = canvas(25, 104);
    EXPECT_TRUE(hits(note, l + QPointF(6 + 24 + 16 + 5.5, 0))); // "Note" is 24 px wide
    EXPECT_FALSE(hits(note, l + QPointF(6 + 24 + 16 + 6.5, 0)));
    EXPECT_TRUE(hits(note, canvas(22.5, 104) + QPointF(0, 5.5))); // near the connector
}

TEST_F(TextDrawingTest, NoteHandlesPreferTheAnchorAndTheBoxFollowsThePointer)
{
    NoteObject note(mapper, 20, 104, QStringLiteral("abc"));
    note.update(21, 104); // anchor and label point 8 px apart
    const auto handleAt = [&](QPointF pixel) {
        const ChartDataPoint point = dataAt(pixel);
        return note.hitTestHandles(point.index, point.price, 3, 100, 0.05);
    };
    EXPECT_EQ(handleAt(canvas(20.5, 104)), 0); // within 8 px of both
    EXPECT_EQ(handleAt(canvas(21, 104) + QPointF(7.9, 0)), 1);
    const QPointF grab = canvas(21, 104) + QPointF(20, 3);
    ASSERT_EQ(handleAt(grab), 2);
    const ChartDataPoint moved = dataAt(grab + QPointF(40, -24));
    note.updateHandle(2, moved.index, moved.price);
    EXPECT_NEAR(canvas(note.label().index, note.label().price).x(), canvas(21, 104).x() + 40, 1e-6);
    EXPECT_NEAR(canvas(note.label().index, note.label().price).y(), canvas(21, 104).y() - 24, 1e-6);
    EXPECT_EQ(NoteObject(nullptr, 1, 1).hitTestHandles(1, 1, 3, 1, 0), std::nullopt);
}

TEST_F(TextDrawingTest, PriceNoteShowsTheAnchorPriceInThePricePrecision)
{
    LumtraChartStyleOptions options;
    options.pricePrecision = 4;
    h.useStyle(options);
    relayout();
    const PriceNoteObject note(mapper, 20, 1234.5, QStringLiteral("ignored"));
    EXPECT_EQ(note.displayText({}), u"1,234.5000");
    EXPECT_EQ(PriceNoteObject(nullptr, 20, 1234.5).displayText({}), u"1,234.50");
    EXPECT_EQ(note.fontSize, 12);
    EXPECT_FALSE(opensTextEditor(note));
    EXPECT_TRUE(opensTextEditor(NoteObject(nullptr, 1, 1)));
    EXPECT_TRUE(opensTextEditor(TextObject(nullptr, 1, 1)));
}

TEST_F(TextDrawingTest, CaretStandsAfterTheLastShownCharacterWhileItBlinksOn)
{
    TextObject label(mapper, 20, 104, QStringLiteral("ab"));
    label.baseColor = 0xFFFF0000;
    label.isEditing = true;
    label.caretVisible = true;
    const QImage image = paint(label);
    const QPointF caret = canvas(20, 104) + QPointF(12, 8);
    EXPECT_TRUE(anyNear(image, caret.x(), caret.y(), 0xFFFF0000, 1, 100));
    label.caretVisible = false;
    const QImage hidden = paint(label);
    EXPECT_NE(hidden.pixel(int(caret.x()), int(caret.y())), image.pixel(int(caret.x()), int(caret.y())));
}

class TextPlacementTest : public TextDrawingTest {
protected:
    TextPlacementTest()
    {
        interaction.setMapper(mapper);
        interaction.placement().editText = [this](const DrawingObjectPtr &drawing) { edited.append(drawing); };
    }
    DrawingController drawings;
    DrawingInteraction interaction{h.controller, drawings};
    QList<DrawingObjectPtr> edited;
};

TEST_F(TextPlacementTest, TextsAndNotesOpenForEditingButPriceNotesDoNot)
{
    h.controller.setTool(std::make_shared<TextTool>());
    interaction.press(canvas(20, 104));
    ASSERT_EQ(edited.size(), 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<TextObject>(edited.first()));

    h.controller.setTool(std::make_shared<NoteTool>());
    interaction.press(canvas(30, 104));
    interaction.press(canvas(30, 106)); // the same bar is allowed
    ASSERT_EQ(edited.size(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<NoteObject>(edited.last()));

    h.controller.setTool(std::make_shared<PriceNoteTool>());
    interaction.press(canvas(40, 104));
    interaction.press(canvas(42, 106));
    EXPECT_EQ(edited.size(), 2);
    EXPECT_EQ(drawings.objects().size(), 3);

    // A double tap on the text opens it again.
    std::dynamic_pointer_cast<TextObject>(edited.first())->text = QStringLiteral("x");
    EXPECT_TRUE(interaction.doubleTap(canvas(20, 104) + QPointF(2, 2)));
    EXPECT_EQ(edited.size(), 3);
    EXPECT_FALSE(interaction.doubleTap(canvas(42, 106) + QPointF(-4, 0))); // the price note's label point
}

} // namespace
