#include "ui/pages/blueprint/blueprint_canvas_controller.h"

#include "framework/clock.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/workspace/blueprint_quick_replay.h"
#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"

#include <QDateTime>

namespace {

constexpr double kZoomStep = 1.1;

// A node picked on the canvas brings the property panel to its property tab.
void showPropertiesOf(const QString &nodeId)
{
    if (nodeId.trimmed().isEmpty())
        return;
    if (auto *panel = ServiceLocator::instance().find<PropertyPanelController>())
        panel->switchBottomTab(BlueprintPropertyPanelTab::property);
}

} // namespace

BlueprintController &BlueprintCanvasController::editor() const
{
    return BlueprintController::to();
}

void BlueprintCanvasController::updateViewportSize(QSizeF size)
{
    editor().canvas().updateCanvasViewportSize(size);
}
bool BlueprintCanvasController::copySelectedNodes()
{
    return editor().canvas().copySelectedNodes();
}
bool BlueprintCanvasController::cutSelectedNodes()
{
    return editor().canvas().cutSelectedNodes();
}
bool BlueprintCanvasController::pasteClipboardNodes()
{
    return editor().canvas().pasteClipboardNodes();
}
void BlueprintCanvasController::undoGraphEdit()
{
    editor().documents().undoGraphEdit();
}
void BlueprintCanvasController::redoGraphEdit()
{
    editor().documents().redoGraphEdit();
}
void BlueprintCanvasController::removeCurrentSelection()
{
    editor().canvas().removeCurrentSelection();
}
void BlueprintCanvasController::removeSelectedNodes()
{
    editor().canvas().removeSelectedNodes();
}
void BlueprintCanvasController::removeConnection(const QString &id)
{
    editor().canvas().removeConnection(id);
}
void BlueprintCanvasController::removeConnectionsByNode(const QString &id)
{
    editor().canvas().removeConnectionsByNode(id);
}
void BlueprintCanvasController::selectNode(const QString &nodeId)
{
    showPropertiesOf(nodeId);
    editor().canvas().selectNode(nodeId);
}
void BlueprintCanvasController::toggleNodeSelection(const QString &nodeId)
{
    showPropertiesOf(nodeId);
    editor().canvas().toggleNodeSelection(nodeId);
}
void BlueprintCanvasController::selectConnection()
{
    editor().canvas().selectConnection({});
}
void BlueprintCanvasController::focusConnection(const QString &id)
{
    editor().canvas().focusConnection(id);
}

void BlueprintCanvasController::addNodeFromDropSchema(const QString &schemaId, QPointF canvasPoint)
{
    for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas())
        if (schema->id == schemaId) {
            editor().documents().addNodeFromSchema(schemaId, canvasPoint);
            return;
        }
}

bool BlueprintCanvasController::updateNodeParamValue(const QString &paramKey, const QString &nodeId,
                                                     const QCborValue &value)
{
    return editor().documents().updateNodeParamValue(paramKey, nodeId, value);
}

QPointF BlueprintCanvasController::commitCanvasPanOffset()
{
    return editor().canvas().commitCanvasPanOffset();
}
void BlueprintCanvasController::panCanvas(QPointF delta)
{
    editor().canvas().panCanvas(delta);
}
void BlueprintCanvasController::zoomCanvasAt(QPointF p, double z)
{
    editor().canvas().zoomCanvasAt(p, z);
}
bool BlueprintCanvasController::isNodeDragging() const
{
    return editor().canvas().isNodeDragging();
}
void BlueprintCanvasController::startNodeDrag(const QStringList &ids, const QString &group)
{
    editor().canvas().startNodeDrag(ids, group);
}
void BlueprintCanvasController::updateNodeDragOffset(QPointF delta)
{
    editor().canvas().updateNodeDragOffset(delta);
}
void BlueprintCanvasController::commitNodeDrag()
{
    editor().canvas().commitNodeDrag();
}
void BlueprintCanvasController::commitNodeDragToCanvasGroup(const QStringList &sources, const QString &drop)
{
    editor().canvas().commitNodeDragToCanvasGroup(sources, drop);
}
void BlueprintCanvasController::cancelNodeDrag()
{
    editor().canvas().cancelNodeDrag();
}
void BlueprintCanvasController::startConnectionFromOutput(const QString &n, const QString &k)
{
    editor().canvas().startConnectionFromPort(n, k);
}
void BlueprintCanvasController::startConnectionFromInput(const QString &n, const QString &k)
{
    editor().canvas().startConnectionFromInputPort(n, k);
}
void BlueprintCanvasController::updatePendingConnectionPreview(QPointF p)
{
    editor().canvas().updatePendingConnectionPreview(p);
}
bool BlueprintCanvasController::canConnectToInput(const QString &n, const QString &k) const
{
    return editor().canvas().canConnectToInput(n, k);
}
bool BlueprintCanvasController::canConnectToOutput(const QString &n, const QString &k) const
{
    return editor().canvas().canConnectToOutput(n, k);
}
void BlueprintCanvasController::completeConnectionToInput(const QString &n, const QString &k)
{
    editor().canvas().completeConnectionToInput(n, k);
}
void BlueprintCanvasController::completeConnectionFromOutput(const QString &n, const QString &k)
{
    editor().canvas().completeConnectionFromOutput(n, k);
}
void BlueprintCanvasController::cancelPendingConnection()
{
    editor().canvas().cancelPendingConnection();
}
void BlueprintCanvasController::startRewireConnection(const QString &id, BlueprintConnectionEndpoint end)
{
    editor().canvas().startRewireConnection(id, end);
}
void BlueprintCanvasController::updateRewireConnectionPreview(QPointF p)
{
    editor().canvas().updateRewireConnectionPreview(p);
}
bool BlueprintCanvasController::canReconnectToInput(const QString &n, const QString &k) const
{
    return editor().canvas().canReconnectToInput(n, k);
}
bool BlueprintCanvasController::canReconnectToOutput(const QString &n, const QString &k) const
{
    return editor().canvas().canReconnectToOutput(n, k);
}
void BlueprintCanvasController::completeRewireToInput(const QString &n, const QString &k)
{
    editor().canvas().completeRewireToInput(n, k);
}
void BlueprintCanvasController::completeRewireToOutput(const QString &n, const QString &k)
{
    editor().canvas().completeRewireToOutput(n, k);
}
void BlueprintCanvasController::cancelRewireConnection()
{
    editor().canvas().cancelRewireConnection();
}
void BlueprintCanvasController::startCanvasSelection(QPointF p)
{
    editor().canvas().startCanvasSelection(p);
}
void BlueprintCanvasController::updateCanvasSelection(QPointF p)
{
    editor().canvas().updateCanvasSelection(p);
}
void BlueprintCanvasController::finishCanvasSelection()
{
    editor().canvas().finishCanvasSelection();
}
void BlueprintCanvasController::clearCanvasSelection()
{
    editor().canvas().clearCanvasSelection();
}
void BlueprintCanvasController::startCanvasGroupCreateDrag(QPointF p)
{
    editor().canvas().startCanvasGroupCreateDrag(p);
}
void BlueprintCanvasController::updateCanvasGroupCreateDrag(QPointF p)
{
    editor().canvas().updateCanvasGroupCreateDrag(p);
}
bool BlueprintCanvasController::finishCanvasGroupCreateDrag()
{
    return editor().canvas().finishCanvasGroupCreateDrag();
}
void BlueprintCanvasController::clearCanvasGroupCreateDragPreview()
{
    editor().canvas().clearCanvasGroupCreateDragPreview();
}
void BlueprintCanvasController::toggleCanvasGroupCreateMode()
{
    editor().canvas().toggleCanvasGroupCreateMode();
}

void BlueprintCanvasController::zoomIn(QSizeF viewport)
{
    editor().canvas().zoomCanvasAt(QPointF(viewport.width() / 2, viewport.height() / 2),
                                   editor().canvas().zoom() * kZoomStep);
}

void BlueprintCanvasController::zoomOut(QSizeF viewport)
{
    editor().canvas().zoomCanvasAt(QPointF(viewport.width() / 2, viewport.height() / 2),
                                   editor().canvas().zoom() / kZoomStep);
}

void BlueprintCanvasController::resetZoom(QSizeF viewport)
{
    editor().canvas().zoomCanvasAt(QPointF(viewport.width() / 2, viewport.height() / 2), 1.0);
}

QCoro::Task<> BlueprintCanvasController::toggleToolbarBacktest()
{
    BlueprintController &controller = editor();
    if (controller.runs().backtestReplayRunning()) {
        co_await controller.runs().stopToolbarExecution();
        co_return;
    }
    if (backtestLaunching())
        co_return;
    backtestLaunching.set(true);
    struct Reset {
        Rx<bool> &flag;
        ~Reset() { flag.set(false); }
    } reset{backtestLaunching};
    co_await launchReplayWindow(false);
}

QCoro::Task<> BlueprintCanvasController::openDebugWindow()
{
    if (debugLaunching())
        co_return;
    debugLaunching.set(true);
    struct Reset {
        Rx<bool> &flag;
        ~Reset() { flag.set(false); }
    } reset{debugLaunching};
    co_await launchReplayWindow(true);
}

// The active blueprint, compiled, in a replay window with its own execution
// settings and the list's date rule.
QCoro::Task<> BlueprintCanvasController::launchReplayWindow(bool debug)
{
    BlueprintController &controller = editor();
    const std::optional<BlueprintDocument> document = controller.documents().activeDocument();
    if (!document || !co_await controller.validateBacktestLaunchCompile())
        co_return;
    auto *windows = ServiceLocator::instance().find<BlueprintResourceWindows>();
    if (!windows)
        co_return;
    const BacktestWindowRequest request =
        BlueprintQuickReplay::windowRequest(controller, *document,
                                            QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).date());
    if (debug)
        co_await windows->openDebugWindow(request);
    else
        co_await windows->openBacktestWindow(request);
}
