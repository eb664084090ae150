#pragma once

#include "chart/src/drawing/note_object.h"

// A note whose box shows the price of the point it points at, in the chart's
// price precision; never edited.
class PriceNoteObject : public NoteObject {
public:
    using NoteObject::NoteObject;

    QString displayText(const QString &placeholder) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override
    {
        return copyNote<PriceNoteObject>(index, price, startIndex, startPrice);
    }

protected:
    bool showsCaret() const override { return false; }
};
