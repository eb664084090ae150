#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Text-shape markers: the one write path of labels, shapes and order-plot
// markers (suppression, anchor, stacking, replace or append, cap), marker
// placement at bars, and the pixel estimates that stack markers on one bar.
namespace BlueprintRuntimeChartMarkers {

// The node a marker's items go to and the params it takes them from.
struct MarkerNode {
    QString layerId;
    QString layerLabel;
    QString nodeId;
    // "pane", "visible", "zIndex", "layer" and "barsAgo".
    QCborMap params;
    // Whether its items may wait beside the scene while a backtest allows
    // held writes: for a node written bar after bar, not one written once.
    bool heldInBacktest = false;
};

// One item. Optional fields are written only when set.
struct MarkerItem {
    QString color;
    double size = 12.0;
    double value = 0.0;
    QString shape;
    QString text;
    QString textColor;
    std::optional<QCborMap> anchor;
    std::optional<double> yOffsetPx;
    bool disableStacking = false;
    QString replaceSlot;
    QString borderColor;
    std::optional<double> borderWidth;
    bool scaleWithBar = false;
    QString barBodyPlacement;
    QString barBodyHorizontalPlacement;
    std::optional<double> barBodyOutsideFraction;
    QString barExtremaPlacement;
    std::optional<double> rotationRadians;
};

// Writes the item; the passthrough with "_visualUpdated", or an empty map
// while side effects are suppressed.
QCborMap appendItem(const MarkerNode &node, const MarkerItem &item, qint64 nowMs, BlueprintRuntimeState &state);
// Drops the layer's oldest nodes beyond `cap` (trimLayerHead) and their
// entries in the markers' index, so a long run's dropped nodes leave nothing behind.
void trimMarkerLayerHead(BlueprintRuntimeState &state, const QString &layerId, qsizetype cap);

qint64 valueSlot(double value);
double halfExtentPx(const QString &shape, double size);
bool isSameVisualItem(const QCborMap &existing, const QCborMap &candidate);

// "abovebar", "belowbar", "absolute" or the cleaned text.
QString normalizeLocation(const QCborValue &value, const QString &fallback);
int locationDirection(const QString &location);

struct Placement {
    qint64 timeMs = 0;
    double value = 0.0;
};
std::optional<Placement> resolvePlacement(const QString &location, qint64 nowMs, qint64 offsetBars,
                                          BlueprintRuntimeState &state, const QCborValue &valueInput,
                                          bool valueConnected, double defaultValue, double valueShift);
Placement resolvePlacementAtTimestamp(qint64 timeMs, const QString &location, BlueprintRuntimeState &state,
                                      double price);

double stackYOffset(const QCborMap &anchor, const QString &extremaPlacement, const QString &pane,
                    const BlueprintRuntimeState &state, double requestedOffsetPx, double halfExtent, double value);
struct GroupMember {
    double halfExtentPx;
    double offsetPx;
};
double stackGroupDelta(const QCborMap &anchor, const QString &extremaPlacement, int direction,
                       const QList<GroupMember> &group, const QString &nodeId, const QString &pane, double value,
                       const BlueprintRuntimeState &state);

struct ShapeStyle {
    QString color;
    QString shape;
    double size = 12.0;
    QString textColor;
};
ShapeStyle resolveShapeStyle(const QString &color, const QString &defaultShape, const QString &fallbackTextColor,
                             const QCborValue &value, double size);
QList<ShapeStyle> resolveShapeStyles(const QString &color, const QCborValue &value, double size,
                                     const QString &fallbackTextColor = {});
QCborMap shapeStyleOutput(const ShapeStyle &style);

// The intent with the order-plot references of the order node's "plot"
// input merged into "extra" "plotRefs" (one per kind, node and template type).
QCborMap attachOrderPlotRefs(const QCborMap &inputs, const QCborMap &intent);
// The intent's extra with "plotTemplates": copies of the templates its
// references name, taken from this tick's node outputs (removed when none).
QCborMap hydrateOrderPlotTemplates(const QCborMap &extra, const QHash<QString, QCborMap> &outputs);
// The node ids the order-plot references of an intent's extra name, the
// only outputs hydrateOrderPlotTemplates reads (empty ids left out).
QStringList orderPlotNodeIds(const QCborMap &extra);

// Draws the order-plot templates attached to a filled intent (its map form)
// into the "orderPlots" layer; keeps the newest order-plot nodes only.
void renderAttachedOrderPlots(qint64 fillTimeMs, const QCborMap &intent, BlueprintRuntimeState &state,
                              double positionQtyBefore, double fillPrice);
QString defaultOrderPlotText(const QCborMap &intent, const QString &templateType, double positionQtyBefore);

} // namespace BlueprintRuntimeChartMarkers
