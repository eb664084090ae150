#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_node_schema.h"
#include "strategy/model/blueprint_types.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The editor state types of the node canvas and the one node geometry that
// the controller, the canvas painters and the hit tests all share.

enum class BlueprintConnectionEndpoint { from, to };

// A connection being drawn: from an output (source set) or from an input
// (target set), never both.
struct BlueprintPendingConnection {
    QString sourceNodeId;
    QString sourcePortKey;
    QString targetNodeId;
    QString targetPortKey;
    BlueprintFlowKind flowKind = BlueprintFlowKind::data;
    BlueprintValueType valueType = BlueprintValueType::any;

    bool fromOutput() const { return !sourceNodeId.isEmpty(); }
    bool fromInput() const { return !targetNodeId.isEmpty(); }
    friend bool operator==(const BlueprintPendingConnection &, const BlueprintPendingConnection &) = default;
};

// One end of an existing connection being moved; the other end stays fixed.
struct BlueprintPendingConnectionRewire {
    QString connectionId;
    BlueprintConnectionEndpoint end = BlueprintConnectionEndpoint::to;
    QString fixedNodeId;
    QString fixedPortKey;
    BlueprintFlowKind flowKind = BlueprintFlowKind::data;
    BlueprintValueType valueType = BlueprintValueType::any;
    friend bool operator==(const BlueprintPendingConnectionRewire &,
                           const BlueprintPendingConnectionRewire &) = default;
};

enum class BlueprintCanvasGroupResizeHandle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

// The live edges of a group being resized: frame edges for a framed group,
// else its four paddings.
struct BlueprintCanvasGroupResizeState {
    QString groupId;
    BlueprintCanvasGroupResizeHandle handle = BlueprintCanvasGroupResizeHandle::right;
    bool framed = false;
    double left = 0; // frame left edge, or left padding
    double top = 0;
    double right = 0; // frame right edge, or right padding
    double bottom = 0;
    friend bool operator==(const BlueprintCanvasGroupResizeState &, const BlueprintCanvasGroupResizeState &) = default;
};

struct BlueprintNodeClipboard {
    QList<BlueprintNodeInstance> nodes;
    QList<BlueprintConnection> connections;
};

// Runs deferred work once per drawn frame. Pan and drag deltas are buffered
// and applied in one step per frame, however many pointer events arrive.
class BlueprintFrameScheduler {
public:
    virtual ~BlueprintFrameScheduler() = default;
    // Asks for one call of `callback` at the next frame; repeated requests
    // before that frame run each callback once.
    virtual void requestFrame(std::function<void()> callback) = 0;
};

// The frame of the event loop: about 60 per second.
class BlueprintTimerFrameScheduler final : public BlueprintFrameScheduler {
public:
    void requestFrame(std::function<void()> callback) override;

private:
    std::shared_ptr<std::vector<std::function<void()>>> m_pending =
        std::make_shared<std::vector<std::function<void()>>>();
};

// Frames that only a test advances.
class BlueprintManualFrameScheduler final : public BlueprintFrameScheduler {
public:
    void requestFrame(std::function<void()> callback) override { m_pending.push_back(std::move(callback)); }
    // Runs the callbacks requested so far; returns how many ran.
    int tick();
    int pendingCount() const { return static_cast<int>(m_pending.size()); }

private:
    std::vector<std::function<void()>> m_pending;
};

// Node geometry in canvas units.
namespace BlueprintNodeGeometry {
inline constexpr double width = 228.0;
inline constexpr double rowHeight = 22.0;
inline constexpr double portInset = 13.0;
// 51 with a note that is not blank, else 36.
double titleHeight(const BlueprintNodeInstance &node);
int rowCount(const BlueprintNodeSchema *schema);
// Title height + rows × 22 + 10.
double height(const BlueprintNodeInstance &node, const BlueprintNodeSchema *schema);
QRectF rect(const BlueprintNodeInstance &node, const BlueprintNodeSchema *schema);
// The anchor of the port at `index`, from the stored position.
QPointF portAnchor(const BlueprintNodeInstance &node, int index, bool output);
} // namespace BlueprintNodeGeometry

// The editor's one colour reader: "#" or "0x" then 6 (opaque) or 8 (AARRGGBB)
// hex digits; anything else gives the fallback.
quint32 parseBlueprintColor(const QString &text, quint32 fallback = 0xFFFF5714u);
// "#AARRGGBB", upper case.
QString blueprintColorToHex(quint32 argb);

// The parameter that holds an input's typed constant, or empty.
QString blueprintInlineConstParamKey(const QString &inputKey, const QString &schemaId);
