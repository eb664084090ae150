#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"

#include "strategy/editor/blueprint_controller.h"
#include "ui/pages/blueprint/project_parameters/blueprint_project_parameter_dialog.h"

namespace {

BlueprintController *editor()
{
    return ServiceLocator::instance().find<BlueprintController>();
}

} // namespace

QList<BlueprintProjectParameterOption> PropertyPanelController::projectParameterOptions() const
{
    BlueprintController *controller = editor();
    return controller ? controller->projectParameterOptions() : QList<BlueprintProjectParameterOption>();
}

bool PropertyPanelController::setProjectParameterExposed(const BlueprintProjectParameterOption &option, bool exposed)
{
    BlueprintController *controller = editor();
    return controller && controller->setProjectParameterExposed(exposed, option.nodeId, option.param.key);
}

bool PropertyPanelController::updateProjectParameterPresentation(const QString &description, const QString &label,
                                                                 const BlueprintProjectParameterOption &option)
{
    BlueprintController *controller = editor();
    return controller
           && controller->updateProjectParameterPresentation(description, label, option.nodeId, option.param.key);
}

QCoro::Task<> PropertyPanelController::openProjectParameterWindow(QWidget *context)
{
    co_await BlueprintProjectParameterDialog::show(context);
}
