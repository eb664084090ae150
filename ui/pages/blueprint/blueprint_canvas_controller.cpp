#include "ui/pages/blueprint/blueprint_canvas_controller.h"

#include "framework/clock.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_controller.h"

namespace {

std::function<QCoro::Task<>()> &debugOpener()
{
    static std::function<QCoro::Task<>()> opener;
    return opener;
}

constexpr double kZoomStep = 1.1;

} // namespace

void BlueprintCanvasController::setDebugWindowOpener(std::function<QCoro::Task<>()> opener)
{
    debugOpener() = std::move(opener);
}

BlueprintController &BlueprintCanvasController::editor() const
{
    return BlueprintController::to();
}

void BlueprintCanvasController::updateViewportSize(QSizeF size)
{
    editor().updateCanvasViewportSize(size);
}
bool BlueprintCanvasController::copySelectedNodes()
{
    return editor().copySelectedNodes();
}
bool BlueprintCanvasController::cutSelectedNodes()
{
    return editor().cutSelectedNodes();
}
bool BlueprintCanvasController::pasteClipboardNodes()
{
    return editor().pasteClipboardNodes();
}
void BlueprintCanvasController::undoGraphEdit()
{
    editor().undoGraphEdit();
}
void BlueprintCanvasController::redoGraphEdit()
{
    editor().redoGraphEdit();
}
void BlueprintCanvasController::removeCurrentSelection()
{
    editor().removeCurrentSelection();
}
void BlueprintCanvasController::removeSelectedNodes()
{
    editor().removeSelectedNodes();
}
void BlueprintCanvasController::removeConnection(const QString &id)
{
    editor().removeConnection(id);
}
void BlueprintCanvasController::removeConnectionsByNode(const QString &id)
{
    editor().removeConnectionsByNode(id);
}
void BlueprintCanvasController::selectNode(const QString &nodeId)
{
    editor().selectNode(nodeId);
}
void BlueprintCanvasController::toggleNodeSelection(const QString &nodeId)
{
    editor().toggleNodeSelection(nodeId);
}
void BlueprintCanvasController::selectConnection()
{
    editor().selectConnection({});
}
void BlueprintCanvasController::focusConnection(const QString &id)
{
    editor().focusConnection(id);
}

void BlueprintCanvasController::addNodeFromDropSchema(const QString &schemaId, QPointF canvasPoint)
{
    for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas())
        if (schema->id == schemaId) {
            editor().addNodeFromSchema(schemaId, canvasPoint);
            return;
        }
}

bool BlueprintCanvasController::updateNodeParamValue(const QString &paramKey, const QString &nodeId,
                                                     const QCborValue &value)
{
    return editor().updateNodeParamValue(paramKey, nodeId, value);
}

QPointF BlueprintCanvasController::commitCanvasPanOffset()
{
    return editor().commitCanvasPanOffset();
}
void BlueprintCanvasController::panCanvas(QPointF delta)
{
    editor().panCanvas(delta);
}
void BlueprintCanvasController::zoomCanvasAt(QPointF p, double z)
{
    editor().zoomCanvasAt(p, z);
}
bool BlueprintCanvasController::isNodeDragging() const
{
    return editor().isNodeDragging();
}
void BlueprintCanvasController::startNodeDrag(const QStringList &ids, const QString &group)
{
    editor().startNodeDrag(ids, group);
}
void BlueprintCanvasController::updateNodeDragOffset(QPointF delta)
{
    editor().updateNodeDragOffset(delta);
}
void BlueprintCanvasController::commitNodeDrag()
{
    editor().commitNodeDrag();
}
void BlueprintCanvasController::commitNodeDragToCanvasGroup(const QStringList &sources, const QString &drop)
{
    editor().commitNodeDragToCanvasGroup(sources, drop);
}
void BlueprintCanvasController::cancelNodeDrag()
{
    editor().cancelNodeDrag();
}
void BlueprintCanvasController::startConnectionFromOutput(const QString &n, const QString &k)
{
    editor().startConnectionFromPort(n, k);
}
void BlueprintCanvasController::startConnectionFromInput(const QString &n, const QString &k)
{
    editor().startConnectionFromInputPort(n, k);
}
void BlueprintCanvasController::updatePendingConnectionPreview(QPointF p)
{
    editor().updatePendingConnectionPreview(p);
}
bool BlueprintCanvasController::canConnectToInput(const QString &n, const QString &k) const
{
    return editor().canConnectToInput(n, k);
}
bool BlueprintCanvasController::canConnectToOutput(const QString &n, const QString &k) const
{
    return editor().canConnectToOutput(n, k);
}
void BlueprintCanvasController::completeConnectionToInput(const QString &n, const QString &k)
{
    editor().completeConnectionToInput(n, k);
}
void BlueprintCanvasController::completeConnectionFromOutput(const QString &n, const QString &k)
{
    editor().completeConnectionFromOutput(n, k);
}
void BlueprintCanvasController::cancelPendingConnection()
{
    editor().cancelPendingConnection();
}
void BlueprintCanvasController::startRewireConnection(const QString &id, BlueprintConnectionEndpoint end)
{
    editor().startRewireConnection(id, end);
}
void BlueprintCanvasController::updateRewireConnectionPreview(QPointF p)
{
    editor().updateRewireConnectionPreview(p);
}
bool BlueprintCanvasController::canReconnectToInput(const QString &n, const QString &k) const
{
    return editor().canReconnectToInput(n, k);
}
bool BlueprintCanvasController::canReconnectToOutput(const QString &n, const QString &k) const
{
    return editor().canReconnectToOutput(n, k);
}
void BlueprintCanvasController::completeRewireToInput(const QString &n, const QString &k)
{
    editor().completeRewireToInput(n, k);
}
void BlueprintCanvasController::completeRewireToOutput(const QString &n, const QString &k)
{
    editor().completeRewireToOutput(n, k);
}
void BlueprintCanvasController::cancelRewireConnection()
{
    editor().cancelRewireConnection();
}
void BlueprintCanvasController::startCanvasSelection(QPointF p)
{
    editor().startCanvasSelection(p);
}
void BlueprintCanvasController::updateCanvasSelection(QPointF p)
{
    editor().updateCanvasSelection(p);
}
void BlueprintCanvasController::finishCanvasSelection()
{
    editor().finishCanvasSelection();
}
void BlueprintCanvasController::clearCanvasSelection()
{
    editor().clearCanvasSelection();
}
void BlueprintCanvasController::startCanvasGroupCreateDrag(QPointF p)
{
    editor().startCanvasGroupCreateDrag(p);
}
void BlueprintCanvasController::updateCanvasGroupCreateDrag(QPointF p)
{
    editor().updateCanvasGroupCreateDrag(p);
}
bool BlueprintCanvasController::finishCanvasGroupCreateDrag()
{
    return editor().finishCanvasGroupCreateDrag();
}
void BlueprintCanvasController::clearCanvasGroupCreateDragPreview()
{
    editor().clearCanvasGroupCreateDragPreview();
}
void BlueprintCanvasController::toggleCanvasGroupCreateMode()
{
    editor().toggleCanvasGroupCreateMode();
}

void BlueprintCanvasController::zoomIn(QSizeF viewport)
{
    editor().zoomCanvasAt(QPointF(viewport.width() / 2, viewport.height() / 2), editor().zoom() * kZoomStep);
}

void BlueprintCanvasController::zoomOut(QSizeF viewport)
{
    editor().zoomCanvasAt(QPointF(viewport.width() / 2, viewport.height() / 2), editor().zoom() / kZoomStep);
}

void BlueprintCanvasController::resetZoom(QSizeF viewport)
{
    editor().zoomCanvasAt(QPointF(viewport.width() / 2, viewport.height() / 2), 1.0);
}

QCoro::Task<> BlueprintCanvasController::toggleToolbarBacktest()
{
    BlueprintController &controller = editor();
    if (controller.backtestReplayRunning()) {
        co_await controller.stopToolbarExecution();
        co_return;
    }
    if (backtestLaunching())
        co_return;
    backtestLaunching.set(true);
    struct Reset {
        Rx<bool> &flag;
        ~Reset() { flag.set(false); }
    } reset{backtestLaunching};
    const std::optional<BlueprintDocument> document = controller.activeDocument();
    if (!document || !co_await controller.validateBacktestLaunchCompile())
        co_return;
    auto *windows = ServiceLocator::instance().find<BlueprintResourceWindows>();
    if (!windows)
        co_return;
    const qint64 end = Clock::current().nowMs();
    BacktestWindowRequest request{.blueprintId = document->id(),
                                  .blueprintName = controller.blueprintDisplayName(*document),
                                  .symbol = controller.backtestChartSymbolFor(document->id()),
                                  .marketType = controller.activeExecutionMarketType(),
                                  .contractMode = controller.activeExecutionContractMode(),
                                  .interval = controller.activeExecutionInterval(),
                                  .startTimeMs = end - 30LL * 24 * 3600 * 1000,
                                  .endTimeMs = end,
                                  .initialCapital = controller.activeExecutionInitialCapital(),
                                  .leverage = double(controller.activeExecutionLeverage()),
                                  .margin = controller.activeExecutionMargin()};
    co_await windows->openBacktestWindow(request);
}

QCoro::Task<> BlueprintCanvasController::openDebugWindow()
{
    if (debugLaunching() || !debugOpener())
        co_return;
    debugLaunching.set(true);
    struct Reset {
        Rx<bool> &flag;
        ~Reset() { flag.set(false); }
    } reset{debugLaunching};
    co_await debugOpener()();
}
