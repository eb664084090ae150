#include "tests/chart/chart_test_support.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/indicators/indicator_controller.h"

#include <gtest/gtest.h>

namespace {

// A drawing whose body covers the bar indices [from, to].
class FakeDrawing : public DrawingObject {
public:
    FakeDrawing(double from, double to) : m_from(from), m_to(to) {}

    void paint(QPainter &, const ToScreen &) override {}
    void paintSelection(QPainter &, const ToScreen &) override {}
    bool hitTest(double index, double) const override { return index >= m_from && index <= m_to; }
    std::optional<int> hitTestHandles(double, double, double, double, double) const override { return std::nullopt; }
    void updateHandle(int, double, double) override {}
    void startMoving(double index, double) override { movedFrom = index; }
    void updateMoving(double index, double) override { movedTo = index; }
    void finishMoving() override { finished = true; }
    void update(double, double) override {}
    std::shared_ptr<DrawingObject> copyWith(double, double, double, double) const override
    {
        return std::make_shared<FakeDrawing>(m_from, m_to);
    }
    double startIndex() const override { return m_from; }
    double startPrice() const override { return 0; }
    QList<DrawingToolbarActionId> toolbarActions() const override { return {}; }

    std::optional<double> movedFrom;
    std::optional<double> movedTo;
    bool finished = false;

private:
    double m_from;
    double m_to;
};

class OtherDrawing : public FakeDrawing {
public:
    using FakeDrawing::FakeDrawing;
};

class DrawingControllerTest : public ::testing::Test {
protected:
    DrawingControllerTest()
    {
        controller.addListener([this] { ++notifications; });
    }

    DrawingController controller;
    int notifications = 0;
};

TEST_F(DrawingControllerTest, HitTestSelectsTheTopmostAndNotifiesOnlyOnChange)
{
    auto lower = std::make_shared<FakeDrawing>(0, 10);
    auto upper = std::make_shared<FakeDrawing>(5, 15);
    controller.addObject(lower);
    controller.addObject(upper);
    notifications = 0;

    EXPECT_EQ(controller.hitTestData(7, 0), upper);
    EXPECT_TRUE(upper->selected);
    EXPECT_FALSE(lower->selected);
    EXPECT_EQ(notifications, 1);

    EXPECT_EQ(controller.hitTestData(8, 0), upper);
    EXPECT_EQ(notifications, 1);

    EXPECT_EQ(controller.hitTestData(2, 0), lower);
    EXPECT_EQ(notifications, 2);

    EXPECT_FALSE(controller.hitTestData(50, 0));
    EXPECT_FALSE(controller.selectedObject());
    EXPECT_FALSE(lower->selected);
    EXPECT_EQ(notifications, 3);
    EXPECT_FALSE(controller.hitTestData(50, 0));
    EXPECT_EQ(notifications, 3);
}

TEST_F(DrawingControllerTest, RemovingAndDeletingKeepTheSelectionConsistent)
{
    auto a = std::make_shared<FakeDrawing>(0, 1);
    auto b = std::make_shared<FakeDrawing>(2, 3);
    controller.addObject(a);
    controller.addObject(b);
    controller.setSelectedObject(a);
    controller.removeObject(b);
    EXPECT_EQ(controller.selectedObject(), a);
    controller.removeObject(a);
    EXPECT_FALSE(controller.selectedObject());
    notifications = 0;
    controller.removeObject(a); // absent: still notifies
    EXPECT_EQ(notifications, 1);
    controller.deleteSelected(); // nothing selected: silent
    EXPECT_EQ(notifications, 1);

    controller.addObject(b);
    controller.setSelectedObject(b);
    controller.deleteSelected();
    EXPECT_TRUE(controller.objects().isEmpty());
    EXPECT_FALSE(controller.selectedObject());
}

TEST_F(DrawingControllerTest, MovingSelectsAndForwardsToTheDrawing)
{
    auto drawing = std::make_shared<FakeDrawing>(0, 1);
    controller.addObject(drawing);
    controller.startMoving(drawing, 3, 0);
    controller.updateMoving(drawing, 4, 0);
    controller.finishMoving(drawing);
    EXPECT_EQ(drawing->movedFrom, 3);
    EXPECT_EQ(drawing->movedTo, 4);
    EXPECT_TRUE(drawing->finished);
    EXPECT_EQ(controller.selectedObject(), drawing);
}

TEST_F(DrawingControllerTest, StyleIsRememberedPerClassAcrossClear)
{
    FakeDrawing first(0, 1);
    controller.applyStyleToObject(first, 0xFF00FF00, 2);
    EXPECT_EQ(first.baseColor, 0xFF00FF00u);
    EXPECT_EQ(first.strokeWidth(), 2);

    FakeDrawing second(0, 1);
    controller.applyStyleToObject(second, 0xFFFF0000, 5);
    EXPECT_EQ(second.baseColor, 0xFF00FF00u);
    EXPECT_EQ(second.strokeWidth(), 2);
    EXPECT_EQ(second.style, LineStyle::solid);

    second.style = LineStyle::dotted;
    controller.rememberStyleFromObject(second);
    controller.clear();
    FakeDrawing third(0, 1);
    controller.applyStyleToObject(third, 0xFFFF0000, 5);
    EXPECT_EQ(third.style, LineStyle::dotted);

    OtherDrawing other(0, 1);
    controller.applyStyleToObject(other, 0xFFFF0000, 5);
    EXPECT_EQ(other.baseColor, 0xFFFF0000u);
}

TEST_F(DrawingControllerTest, HoverNotifiesOnlyOnChange)
{
    auto drawing = std::make_shared<FakeDrawing>(0, 1);
    controller.setHoveredObject(drawing);
    controller.setHoveredObject(drawing);
    controller.setHoveredObject(nullptr);
    EXPECT_EQ(notifications, 2);
}

class IndicatorControllerTest : public ::testing::Test {
protected:
    IndicatorInstancePtr pane(double height = 80)
    {
        return IndicatorInstance::fromRenderer(std::make_shared<FakeIndicatorRenderer>(false, height));
    }
    IndicatorInstancePtr main()
    {
        return IndicatorInstance::fromRenderer(std::make_shared<FakeIndicatorRenderer>(true, 0));
    }
};

TEST_F(IndicatorControllerTest, MoveUpSkipsMainInstances)
{
    const auto a = pane();
    const auto m = main();
    const auto b = pane();
    IndicatorController controller({a, m, b});
    int notifications = 0;
    controller.addListener([&] { ++notifications; });

    controller.moveUp(b);
    EXPECT_EQ(controller.items(), (QList<IndicatorInstancePtr>{b, a, m}));
    EXPECT_EQ(notifications, 1);
    controller.moveUp(b);
    controller.moveUp(m);
    EXPECT_EQ(notifications, 1);

    IndicatorController mainFirst({m, a});
    mainFirst.moveUp(a);
    EXPECT_EQ(mainFirst.items(), (QList<IndicatorInstancePtr>{m, a}));
    EXPECT_EQ(controller.mainIndicators(), QList<IndicatorInstancePtr>{m});
    EXPECT_EQ(controller.paneIndicators(), (QList<IndicatorInstancePtr>{b, a}));
}

TEST_F(IndicatorControllerTest, AtMostOnePaneIsMaximized)
{
    const auto a = pane();
    const auto b = pane();
    IndicatorController controller({a, b});
    controller.toggleMaximized(a);
    controller.toggleMaximized(a);
    EXPECT_FALSE(a->maximized);
    controller.toggleMaximized(a);
    controller.toggleMaximized(b);
    EXPECT_FALSE(a->maximized);
    EXPECT_TRUE(b->maximized);
}

TEST_F(IndicatorControllerTest, PaneHeightIsClamped)
{
    const auto a = pane(80);
    IndicatorController controller({a});
    int notifications = 0;
    controller.addListener([&] { ++notifications; });
    controller.adjustPaneHeight(a, -1000);
    EXPECT_EQ(a->height, 30);
    controller.adjustPaneHeight(a, -5);
    EXPECT_EQ(notifications, 1);
    controller.adjustPaneHeight(a, 1000);
    EXPECT_EQ(a->height, 600);
}

TEST_F(IndicatorControllerTest, InstancesTakeTheirNamesFromTheRenderer)
{
    const auto controller = IndicatorController::fromRenderers(
        {std::make_shared<FakeIndicatorRenderer>(false, 80, true, QStringLiteral("VOL")),
         std::make_shared<FakeIndicatorRenderer>(false, 80)});
    const auto items = controller->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->name(), "VOL");
    EXPECT_EQ(items.at(1)->name(), "RSI");
    EXPECT_TRUE(items.at(1)->id().startsWith("RSI_"));
    EXPECT_EQ(items.at(1)->height, 80);
    EXPECT_TRUE(items.at(1)->visible);
    EXPECT_EQ(IndicatorInstance::fromRenderer(items.at(0)->renderer(), QStringLiteral("Volume"))->name(), "Volume");
}

} // namespace
