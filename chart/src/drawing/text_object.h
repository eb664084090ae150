#pragma once

#include "chart/src/drawing/editable_text_object.h"

// A free text whose top-left corner sits on its anchor; up to five lines,
// shown as typed. It has no handles; a press within 6 px of it grabs it.
class TextObject : public EditableTextObject {
public:
    static constexpr int kMaxLines = 5;

    TextObject(MapperPtr mapper, double index, double price, QString text = {}, double fontSize = 14);

    ChartDataPoint anchor() const { return m_anchor; }

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    // A 1-px frame 4 px around the text.
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double, double, double, double, double) const override { return std::nullopt; }
    void updateHandle(int, double, double) override {}
    void update(double index, double price) override { m_anchor = {index, price}; }
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    double startIndex() const override { return m_anchor.index; }
    double startPrice() const override { return m_anchor.price; }

protected:
    QList<ChartDataPoint *> movableAnchors() override { return {&m_anchor}; }

private:
    QRectF textRect(QPointF anchor) const;

    ChartDataPoint m_anchor;
};
