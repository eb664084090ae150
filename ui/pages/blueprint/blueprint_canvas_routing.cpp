#include "ui/pages/blueprint/blueprint_canvas_routing.h"

#include <algorithm>
#include <cmath>

namespace BlueprintCanvasRouting {

WheelAction routeWheel(const WheelRecord &wheel, double zoom)
{
    WheelAction action;
    if (wheel.zoomModifier) {
        const double factor = std::exp(std::clamp(-wheel.dy / 240.0, -0.35, 0.35));
        action.zoomTo = zoom * factor;
        action.at = wheel.position;
        return action;
    }
    action.panDelta = QPointF(0, -wheel.dy);
    return action;
}

std::optional<double> PinchTracker::update(double cumulativeScale)
{
    const double last = m_last > 0 ? m_last : 1.0;
    m_last = cumulativeScale;
    const double ratio = cumulativeScale / last;
    if (std::abs(ratio - 1.0) <= 0.001)
        return std::nullopt;
    return ratio;
}

ClickDownAction routeClickDown(const ClickRecord &click)
{
    if (click.groupCreateMode || click.spaceHeld)
        return {};
    if (click.pending == PendingKind::none) {
        if (click.line)
            return {ClickDownKind::focusLine, *click.line};
        if (click.node || click.group)
            return {};
        return {ClickDownKind::clearSelection, {}};
    }
    if (click.matchingPortUnder)
        return {};
    if (click.node)
        return {ClickDownKind::cancelSelectNode, *click.node};
    if (click.group)
        return {ClickDownKind::cancelSelectGroup, *click.group};
    if (click.line)
        return {};
    return {ClickDownKind::cancel, {}};
}

std::optional<QString> routeClickUp(const ClickRecord &click)
{
    if (click.groupCreateMode || click.spaceHeld || click.pending != PendingKind::none || click.node)
        return std::nullopt;
    return click.group;
}

SecondaryKind routeSecondaryClick(const ClickRecord &click)
{
    if (click.node || click.group)
        return SecondaryKind::nothing;
    return click.line ? SecondaryKind::connectionMenu : SecondaryKind::canvasMenu;
}

DragStartKind routeDragStart(const DragRecord &drag)
{
    if (drag.trackpadActive || drag.pendingConnection || drag.spaceHeld)
        return DragStartKind::nothing;
    if (drag.groupCreateMode)
        return DragStartKind::groupCreate;
    if (drag.rewire)
        return DragStartKind::rewirePreview;
    if (drag.onNode)
        return DragStartKind::nothing;
    if (drag.group) {
        if (drag.onGroupResizeZone)
            return DragStartKind::nothing;
        if (drag.onGroupTitle)
            return DragStartKind::groupDrag;
    }
    return drag.onLine ? DragStartKind::nothing : DragStartKind::rubberBand;
}

} // namespace BlueprintCanvasRouting
