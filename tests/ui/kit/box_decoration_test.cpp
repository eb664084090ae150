#include "ui/kit/box_decoration.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

struct InsetCase {
    const char *name;
    QRectF rect;
    CornerRadii radii;
    BoxShadow shadow;
};

QImage paintedWith(const std::function<void(QPainter &)> &paint)
{
    QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paint(painter);
    return image;
}

// The box's inset shadow through BoxDecoration.
QImage decorated(const InsetCase &box)
{
    return paintedWith([&box](QPainter &painter) {
        BoxDecoration decoration;
        decoration.radii = box.radii;
        decoration.insetShadows = {box.shadow};
        decoration.paint(painter, box.rect);
    });
}

// The same ring cut out here, anew each time.
QImage cutOut(const InsetCase &box)
{
    return paintedWith([&box](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = BoxDecoration::roundedPath(box.rect, box.radii);
        painter.setClipPath(shape, Qt::IntersectClip);
        const double spread = box.shadow.spread;
        const QRectF inner = box.rect.adjusted(spread, spread, -spread, -spread).translated(box.shadow.offset);
        painter.fillPath(shape.subtracted(BoxDecoration::roundedPath(inner, box.radii)), box.shadow.color);
    });
}

} // namespace

// Inset shadows of boxes alike but for one coordinate, corner, offset or
// spread, painted by turns, each show their own ring, as when it is cut out
// anew; the first round is painted on another thread, as the market switch's
// track is painted ahead of the first frame.
TEST(BoxDecoration, InsetShadowsPaintEachBoxsOwnRingByTurns)
{
    const QColor red(255, 0, 0, 200);
    const QList<InsetCase> cases{
        {"hairline below", QRectF(4, 4, 60, 24), CornerRadii::all(8), {red, QPointF(0, -0.49), 0, 0}},
        {"hairline above", QRectF(4, 4, 60, 24), CornerRadii::all(8), {red, QPointF(0, 0.49), 0, 0}},
        {"spread", QRectF(4, 4, 60, 24), CornerRadii::all(8), {red, QPointF(0, 0), 0, 3}},
        {"top corners", QRectF(4, 4, 60, 24), CornerRadii::top(8), {red, QPointF(0, 0), 0, 3}},
        {"moved", QRectF(6, 4, 60, 24), CornerRadii::top(8), {red, QPointF(0, 0), 0, 3}},
        {"narrower", QRectF(6, 4, 50.5, 24), CornerRadii::top(8), {red, QPointF(0, 0), 0, 3}},
    };
    std::thread([&] {
        for (const InsetCase &box : cases)
            EXPECT_EQ(decorated(box), cutOut(box)) << "ahead: " << box.name;
    }).join();
    for (int round = 0; round < 2; ++round)
        for (const InsetCase &box : cases)
            EXPECT_EQ(decorated(box), cutOut(box)) << box.name << ", round " << round;
}
