#include "chart/src/drawing/price_note_object.h"

#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/utils/math_utils.h"

QString PriceNoteObject::displayText(const QString &) const
{
    const int precision = mapper() ? mapper()->style().pricePrecision() : 2;
    return MathUtils::groupedDecimal(precision, startPrice());
}
