#pragma once

#include "chart/src/drawing/editable_text_object.h"

#include <QRectF>

// A label box joined by a connector to the point it comments on (the
// anchor). The box stands beside the label point, on the side away from the
// anchor. Handles: 0 the anchor, 1 the label point, 2 the box.
class NoteObject : public EditableTextObject {
public:
    static constexpr int kMaxLines = 3;

    NoteObject(MapperPtr mapper, double index, double price, QString text = {}, double fontSize = 12);

    ChartDataPoint anchor() const { return m_anchor; }
    ChartDataPoint label() const { return m_label; }
    // The text the box shows: the trimmed text, or placeholder when it is empty.
    virtual QString displayText(const QString &placeholder) const;
    // The label box in pixels for the anchor and label point in pixels.
    QRectF labelBox(QPointF anchor, QPointF label, const QString &shown) const;

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    void updateHandle(int handle, double index, double price) override;
    void update(double index, double price) override { m_label = {index, price}; }
    void finishMoving() override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    double startIndex() const override { return m_anchor.index; }
    double startPrice() const override { return m_anchor.price; }

protected:
    QList<ChartDataPoint *> movableAnchors() override { return {&m_anchor, &m_label}; }
    virtual bool showsCaret() const { return true; }

    template <class T>
    std::shared_ptr<DrawingObject> copyNote(double index, double price, double startIndex, double startPrice) const
    {
        auto copy = std::make_shared<T>(mapper(), startIndex, startPrice);
        copy->update(index, price);
        copyTextInto(*copy);
        return copy;
    }

private:
    ChartDataPoint m_anchor;
    ChartDataPoint m_label;
    // Pointer minus label point, recorded when a press grabs the box.
    mutable std::optional<QPointF> m_labelGrabOffset;
};
