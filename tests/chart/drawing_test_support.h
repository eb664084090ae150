#pragma once

#include "tests/chart/painter_test_support.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/drawing/drawing_object.h"

#include <gtest/gtest.h>

// A laid-out chart for drawings: 100 one-minute candles over 800 x 400 px
// (8 px a bar, the oldest candle at the left edge), a mapper built from it
// and helpers between data points and the canvas the drawings paint on.
class DrawingTest : public ::testing::Test {
protected:
    DrawingTest()
    {
        QList<std::pair<double, double>> openClose;
        for (int i = 0; i < 100; ++i)
            openClose.append({100.0 + i % 10, 100.5 + i % 10});
        h.bars = makeCandles(openClose);
        relayout();
    }
    ~DrawingTest() override { DrawingObject::setTextPainter(nullptr); }

    void relayout() { mapper = h.mapper(); }
    void useLeftAxis()
    {
        LumtraChartStyleOptions options;
        options.priceAxisAlignment = PriceAxisAlignment::left;
        h.useStyle(options);
        relayout();
    }

    QPointF canvas(double index, double price) const { return mapper->dataToCanvas(index, price); }
    // The data point under a canvas pixel.
    ChartDataPoint dataAt(QPointF canvasPixel) const
    {
        return mapper->localToData(canvasPixel + QPointF(mapper->axisLeft(), 0));
    }
    // The data point dy px below (index, price).
    double priceBelow(double index, double price, double dy) const
    {
        return dataAt(canvas(index, price) + QPointF(0, dy)).price;
    }

    // The painter's own mapping, for drawings without a mapper.
    DrawingObject::ToScreen toScreen() const
    {
        return [this](double index, double price) { return canvas(index, price); };
    }

    QImage paint(DrawingObject &drawing)
    {
        QImage image(h.size.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        drawing.paint(painter, toScreen());
        return image;
    }

    PainterHarness h;
    std::shared_ptr<ChartCoordinateMapper> mapper;
};
