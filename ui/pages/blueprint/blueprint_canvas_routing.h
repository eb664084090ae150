#pragma once

#include <QPointF>
#include <QString>

#include <optional>

// What a pointer event on empty canvas means, decided from plain records of
// the event and of what lies under it. The canvas widget fills the records
// and carries the decision out; nothing here touches a widget.
namespace BlueprintCanvasRouting {

struct WheelRecord {
    double dy = 0; // vertical scroll in view pixels, positive = content up
    QPointF position;
    bool zoomModifier = false; // Alt or Meta held
};

struct WheelAction {
    std::optional<double> zoomTo; // zoom about `at`
    QPointF at;
    QPointF panDelta; // pan (committed at once) when no zoom
};

// Zoom by e^clamp(−dy / 240, −0.35, 0.35) with the modifier, else pan up by dy.
WheelAction routeWheel(const WheelRecord &wheel, double zoom);

// A trackpad pinch reports cumulative scales; each update zooms by its ratio
// to the previous one unless that ratio is within 0.001 of 1.
class PinchTracker {
public:
    void start() { m_last = 1.0; }
    std::optional<double> update(double cumulativeScale);
    void end() { m_last = 1.0; }

private:
    double m_last = 1.0;
};

enum class PendingKind { none, fromOutput, fromInput, rewireTo, rewireFrom };

struct ClickRecord {
    bool groupCreateMode = false;
    bool spaceHeld = false;
    PendingKind pending = PendingKind::none;
    std::optional<QString> node;
    std::optional<QString> group;
    std::optional<QString> line;
    bool matchingPortUnder = false; // a port that would finish the pending connection or rewire
};

enum class ClickDownKind {
    nothing,
    focusLine,
    clearSelection,
    cancel, // the pending connection or rewire
    cancelSelectGroup,
    cancelSelectNode,
};

struct ClickDownAction {
    ClickDownKind kind = ClickDownKind::nothing;
    QString id;
};

ClickDownAction routeClickDown(const ClickRecord &click);

// Primary release on a click: the group under the point gets selected.
std::optional<QString> routeClickUp(const ClickRecord &click);

enum class SecondaryKind { nothing, canvasMenu, connectionMenu };
SecondaryKind routeSecondaryClick(const ClickRecord &click);

struct DragRecord {
    bool trackpadActive = false;
    bool pendingConnection = false;
    bool spaceHeld = false;
    bool groupCreateMode = false;
    bool rewire = false;
    bool onNode = false;
    std::optional<QString> group;
    bool onGroupResizeZone = false;
    bool onGroupTitle = false;
    bool onLine = false;
};

enum class DragStartKind { nothing, groupCreate, rewirePreview, groupDrag, rubberBand };
DragStartKind routeDragStart(const DragRecord &drag);

} // namespace BlueprintCanvasRouting
