#include "chart/src/core/chart_refresh_scheduler.h"
#include "chart/src/core/drawing_controller.h"
#include "chart/src/drawing/line_object.h"
#include "chart/src/drawing/measure_object.h"
#include "chart/src/drawing/pitchfork_object.h"
#include "chart/src/drawing/text_object.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/widget/controls/chart_color_picker_dropdown.h"
#include "chart/src/widget/drawing_toolbar.h"
#include "chart/src/widget/drawing_toolbar_dropdown.h"
#include "chart/src/widget/hidden_text_input.h"
#include "core/i18n/translation.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Id = DrawingToolbarActionId;

class DrawingToolbarWidgetTest : public ::testing::Test {
protected:
    DrawingToolbarWidgetTest()
    {
        toolbar->setBounds(bounds);
        line->update(20, 110);
        controller.addObject(line);
    }
    ~DrawingToolbarWidgetTest() override { delete toolbar; }

    void select(const DrawingObjectPtr &drawing)
    {
        controller.setSelectedObject(drawing);
        finishAnimation();
    }
    void finishAnimation()
    {
        QVariantAnimation &animation = toolbar->scaleAnimation();
        if (animation.state() == QAbstractAnimation::Running)
            animation.setCurrentTime(animation.direction() == QAbstractAnimation::Forward ? animation.duration() : 0);
        UiFixtureWindow::flush();
    }
    static QToolButton *trigger(QWidget *button)
    {
        if (auto *tool = qobject_cast<QToolButton *>(button))
            return tool;
        return button->findChild<QToolButton *>();
    }

    // Declared before the window: the toolbar, deleted with the window,
    // still reaches the controller and the style in its destructor.
    DrawingController controller;
    LumtraChartStyle style;
    UiFixtureWindow fixture{QSize(800, 600)};
    const QRectF bounds{0, 0, 800, 580};
    DrawingToolbar *toolbar = new DrawingToolbar(controller, style, fixture.window.get());
    std::shared_ptr<LineObject> line = std::make_shared<LineObject>(nullptr, 10, 100);
};

TEST_F(DrawingToolbarWidgetTest, ShowsTheSelectedDrawingsButtonsInTheTopRightCorner)
{
    EXPECT_FALSE(toolbar->isVisible());
    select(line);
    ASSERT_TRUE(toolbar->isVisible());
    EXPECT_TRUE(toolbar->grip());
    for (Id id : {Id::color, Id::width, Id::dashed, Id::lock, Id::deleteAction})
        EXPECT_TRUE(toolbar->button(id)) << toString(id).toStdString();
    EXPECT_FALSE(toolbar->button(Id::fontSize));
    EXPECT_EQ(toolbar->geometry().right() + 1, 800 - 6);
    EXPECT_EQ(toolbar->geometry().top(), 6);

    auto pitchfork = std::make_shared<PitchforkObject>(nullptr, 1, 1);
    controller.addObject(pitchfork);
    select(pitchfork);
    EXPECT_FALSE(toolbar->button(Id::color));
    EXPECT_TRUE(toolbar->button(Id::width));

    auto measure = std::make_shared<MeasureObject>(nullptr, 1, 1);
    controller.addObject(measure);
    select(measure);
    EXPECT_FALSE(toolbar->isVisible());
}

TEST_F(DrawingToolbarWidgetTest, WidthMenuSetsAndRemembersTheWidth)
{
    line->setStrokeWidth(2.7);
    select(line);
    auto *dropdown = qobject_cast<DrawingToolbarDropdown *>(toolbar->button(Id::width));
    ASSERT_TRUE(dropdown);
    EXPECT_EQ(trigger(dropdown)->text(), u"2px");
    ui_events::click(trigger(dropdown));
    UiFixtureWindow::flush();
    ASSERT_TRUE(dropdown->isOpen());
    controller.setHoveredObject(line); // a hover notice keeps the menu open
    UiFixtureWindow::flush();
    ASSERT_EQ(toolbar->button(Id::width), dropdown);
    ASSERT_TRUE(dropdown->isOpen());
    auto *row = dropdown->menu()->findChild<QToolButton *>(QStringLiteral("3px"));
    ASSERT_TRUE(row);
    const QRect menu(dropdown->menu()->geometry());
    EXPECT_GE(menu.left(), 8);
    EXPECT_LE(menu.bottom(), 600 - 8);
    ui_events::click(row);
    UiFixtureWindow::flush();
    EXPECT_EQ(line->strokeWidth(), 3);
    LineObject next(nullptr, 1, 1);
    controller.applyStyleToObject(next, 0xFFFFFFFF, 1);
    EXPECT_EQ(next.strokeWidth(), 3);
    finishAnimation();
    auto *rebuilt = qobject_cast<DrawingToolbarDropdown *>(toolbar->button(Id::width));
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(rebuilt->isOpen());
    EXPECT_EQ(trigger(rebuilt)->text(), u"3px");
}

TEST_F(DrawingToolbarWidgetTest, OpenMenuFollowsItsButtonAndStaysInsideAResizedWindow)
{
    select(line);
    toolbar->moveBy(QPointF(-400, 100));
    auto *dropdown = qobject_cast<DrawingToolbarDropdown *>(toolbar->button(Id::dashed));
    ASSERT_TRUE(dropdown);
    ui_events::click(trigger(dropdown));
    UiFixtureWindow::flush();
    ASSERT_TRUE(dropdown->isOpen());
    const auto buttonRect = [&] {
        return QRect(dropdown->mapTo(fixture.window.get(), QPoint(0, 0)), dropdown->size());
    };
    // Bottom-left of the button, 8 px lower.
    EXPECT_EQ(dropdown->menu()->pos(), buttonRect().bottomLeft() + QPoint(0, 1 + 8));

    toolbar->moveBy(QPointF(-50, 20)); // moved by code while the menu is open
    UiFixtureWindow::flush();
    EXPECT_EQ(dropdown->menu()->pos(), buttonRect().bottomLeft() + QPoint(0, 1 + 8));

    fixture.window->resize(buttonRect().left() + 40, 600);
    UiFixtureWindow::flush();
    ASSERT_TRUE(dropdown->isOpen());
    EXPECT_EQ(dropdown->menu()->geometry().right() + 1, fixture.window->width() - 8);
}

TEST_F(DrawingToolbarWidgetTest, ColourPanelOpensBelowTheButtonAndOnlyAPickedColourRestyles)
{
    line->baseColor = 0xFF2196F3;
    select(line);
    auto *dropdown = qobject_cast<DrawingToolbarDropdown *>(toolbar->button(Id::color));
    ASSERT_TRUE(dropdown);
    ui_events::click(trigger(dropdown));
    UiFixtureWindow::flush();
    ASSERT_TRUE(dropdown->isOpen());
    auto *panel = qobject_cast<ChartColorPickerPanel *>(dropdown->menu());
    ASSERT_TRUE(panel);
    // At most 360 x 520, its top 8 px below the button, centred under it unless that leaves the window.
    const QRect button(dropdown->mapTo(fixture.window.get(), QPoint(0, 0)), dropdown->size());
    const QRect menu = panel->geometry();
    EXPECT_LE(menu.width(), 360);
    EXPECT_LE(menu.height(), 520);
    EXPECT_EQ(menu.top(), button.bottom() + 1 + 8);
    EXPECT_LE(menu.right() + 1, 800 - 8);
    EXPECT_GE(menu.left(), 8);

    // A press elsewhere closes it without a change.
    panel->chooseSwatch(30);
    ui_events::pressAt(fixture.window.get(), QPoint(100, 500));
    UiFixtureWindow::flush();
    EXPECT_FALSE(dropdown->isOpen());
    EXPECT_EQ(line->baseColor, 0xFF2196F3);

    int notices = 0;
    const quint64 listener = controller.addListener([&notices] { ++notices; });
    ui_events::click(trigger(dropdown));
    UiFixtureWindow::flush();
    panel = qobject_cast<ChartColorPickerPanel *>(dropdown->menu());
    ASSERT_TRUE(panel);
    panel->chooseSwatch(30);
    const QRgb picked = panel->draftColor();
    ui_events::click(panel->findChild<QWidget *>(QStringLiteral("colorPickerConfirm")));
    UiFixtureWindow::flush();
    controller.removeListener(listener);
    EXPECT_EQ(line->baseColor, picked);
    EXPECT_EQ(notices, 1);
    // The new colour rebuilt the buttons: the colour button is a new one, closed.
    dropdown = qobject_cast<DrawingToolbarDropdown *>(toolbar->button(Id::color));
    ASSERT_TRUE(dropdown);
    EXPECT_FALSE(dropdown->isOpen());
    // Remembered for the next line.
    LineObject next(nullptr, 1, 1);
    controller.applyStyleToObject(next, 0xFFFFFFFF, 1);
    EXPECT_EQ(next.baseColor, picked);
}

TEST_F(DrawingToolbarWidgetTest, LockAndDeleteActOnTheDrawing)
{
    select(line);
    ui_events::click(trigger(toolbar->button(Id::lock)));
    UiFixtureWindow::flush();
    EXPECT_TRUE(line->locked);
    ui_events::click(trigger(toolbar->button(Id::deleteAction)));
    UiFixtureWindow::flush();
    EXPECT_TRUE(controller.objects().isEmpty());
    finishAnimation();
    EXPECT_FALSE(toolbar->isVisible());
}

TEST_F(DrawingToolbarWidgetTest, GripDragStopsAtTheRightEdgeAndThePositionSurvivesSelections)
{
    select(line);
    toolbar->moveBy(QPointF(-300, 100));
    const QRect moved = toolbar->geometry();
    toolbar->moveBy(QPointF(1000, 0));
    EXPECT_EQ(toolbar->geometry().right() + 1, 800);
    EXPECT_EQ(toolbar->geometry().top(), moved.top());
    controller.setSelectedObject(nullptr);
    finishAnimation();
    select(line);
    EXPECT_EQ(toolbar->geometry().right() + 1, 800);
}

TEST_F(DrawingToolbarWidgetTest, GrowsAsAScaledPictureAroundItsTopRightCorner)
{
    select(line);
    const QRect full = toolbar->geometry();
    const QImage rest = fixture.window->grab(full).toImage();
    controller.setSelectedObject(nullptr);
    finishAnimation();
    controller.setSelectedObject(line);
    QVariantAnimation &animation = toolbar->scaleAnimation();
    animation.setCurrentTime(30);
    UiFixtureWindow::flush();
    const double scale = animation.currentValue().toDouble();
    ASSERT_GT(scale, 0.2);
    ASSERT_LT(scale, 0.95);
    const QRect growing = toolbar->geometry();
    EXPECT_EQ(growing.right(), full.right());
    EXPECT_EQ(growing.top(), full.top());
    EXPECT_NEAR(growing.width(), full.width() * scale, 1);
    EXPECT_NEAR(growing.height(), full.height() * scale, 1);
    // The whole row shrunk, not cut off: the picture matches the row at rest
    // scaled down, and the window shows beside it.
    const QImage picture = fixture.window->grab(growing).toImage();
    const QImage expected = rest.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double difference = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            difference += std::abs(qGray(picture.pixel(x, y)) - qGray(expected.pixel(x, y)));
    EXPECT_LT(difference / (picture.width() * picture.height()), 4);
    EXPECT_GT(qGray(fixture.window->grab(QRect(growing.left() - 2, growing.center().y(), 1, 1)).toImage().pixel(0, 0)),
              160);
    finishAnimation();
    EXPECT_EQ(toolbar->geometry(), full);
    EXPECT_TRUE(toolbar->button(Id::lock)->isVisible());
}

TEST_F(DrawingToolbarWidgetTest, ShrinksWithTheLastDrawingAndIgnoresInputMeanwhile)
{
    select(line);
    controller.setSelectedObject(nullptr);
    UiFixtureWindow::flush();
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->shownDrawing(), line);
    EXPECT_TRUE(toolbar->testAttribute(Qt::WA_TransparentForMouseEvents));
    finishAnimation();
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_FALSE(toolbar->shownDrawing());
}

// The toolbar with its line-style menu, then its colour panel open, in both languages, for a look by eye.
TEST(DrawingToolbarPicture, LineStyleMenuAndColourPanelInBothLanguages)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/drawing_gallery");
    QDir().mkpath(dir);
    Translation::ensureRegistered();
    const std::optional<QString> previousLocale = Translation::currentLocale();
    for (const auto &[name, table] :
         {std::pair<const char *, const LumtraChartLocalizations *>{"en", &LumtraChartEnLocalizations::instance()},
          std::pair<const char *, const LumtraChartLocalizations *>{"zh", &LumtraChartZhCnLocalizations::instance()}}) {
        // The colour panel is the application's own and follows its language.
        Translation::setCurrentLocale(QLatin1String(name) == u"en" ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
        LumtraChartStyleOptions options;
        options.localizations = table;
        const LumtraChartStyle style(options);
        DrawingController controller;
        UiFixtureWindow fixture(QSize(640, 560)); // last: its toolbar goes first
        auto *toolbar = new DrawingToolbar(controller, style, fixture.window.get());
        toolbar->setBounds(QRectF(0, 0, 640, 540));
        auto line = std::make_shared<LineObject>(nullptr, 1, 1);
        line->baseColor = 0xFFFF5714;
        line->setStrokeWidth(2);
        controller.addObject(line);
        controller.setSelectedObject(line);
        toolbar->scaleAnimation().setCurrentTime(DrawingToolbar::kAnimationMs);
        UiFixtureWindow::flush();
        auto *dropdown = qobject_cast<DrawingToolbarDropdown *>(toolbar->button(Id::dashed));
        ASSERT_TRUE(dropdown);
        ui_events::click(dropdown->findChild<QToolButton *>());
        UiFixtureWindow::flush();
        ASSERT_TRUE(dropdown->isOpen());
        EXPECT_TRUE(dropdown->menu()->findChild<QToolButton *>(style.localizations().lineStyleDashed()));
        fixture.window->grab().save(dir + QStringLiteral("/toolbar_line_style_menu_%1.png").arg(QLatin1String(name)));
        dropdown->close();
        auto *color = qobject_cast<DrawingToolbarDropdown *>(toolbar->button(Id::color));
        ASSERT_TRUE(color);
        ui_events::click(color->findChild<QToolButton *>());
        UiFixtureWindow::flush();
        ASSERT_TRUE(color->isOpen());
        fixture.window->grab().save(dir + QStringLiteral("/toolbar_colour_panel_%1.png").arg(QLatin1String(name)));
    }
    Translation::setCurrentLocale(previousLocale);
}

// ---- hidden input ----

TEST(HiddenTextInputTest, TypingReachesTheDrawingAndReturnAddsALineBreak)
{
    UiFixtureWindow fixture;
    DrawingController controller;
    auto text = std::make_shared<TextObject>(nullptr, 1, 1);
    controller.addObject(text);
    auto *input = new HiddenTextInput(fixture.window.get());
    TextEditingHandler handler(controller, {}, *input, std::make_unique<QtChartRefreshScheduler>(),
                               std::make_unique<QtChartRefreshScheduler>());
    handler.startEditing(text);
    EXPECT_TRUE(input->isVisible());
    EXPECT_EQ(input->size(), QSize(1, 1));
    handler.requestFocus();
    UiFixtureWindow::flush();
    for (const auto &[key, character] :
         {std::pair{Qt::Key_A, QStringLiteral("a")}, std::pair{Qt::Key_Return, QStringLiteral("\r")},
          std::pair{Qt::Key_B, QStringLiteral("b")}}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, character);
        QApplication::sendEvent(input, &press);
    }
    EXPECT_EQ(text->text, u"a\nb");
    EXPECT_TRUE(handler.editingObject());
    handler.finishEditing();
    EXPECT_FALSE(input->isVisible());
    EXPECT_EQ(text->text, u"a\nb");
}

} // namespace
