#pragma once

#include <QList>
#include <QRectF>
#include <QRegion>

// The rows of the chart's high and low marks that headers laid over the
// chart moved through. A mark's price moves along its own row past the
// headers that cover it, 8 px clear of the last one (or, in a row with no
// room, 2 px below it): its row is painted again when a header that moved
// now covers it, or when the header it stood clear of moved. Marks and
// headers in canvas coordinates; each row spans the canvas's whole width.
QRegion priceMarkRowsToRepaint(const QList<QRectF> &marks, const QList<QRectF> &headersBefore,
                               const QList<QRectF> &headersNow);
