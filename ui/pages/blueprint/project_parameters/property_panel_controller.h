#pragma once

#include "framework/service_locator.h"
#include "strategy/editor/blueprint_project_parameter_option.h"

#include <QCoroTask>
#include <QList>

class QWidget;

// The blueprint property panel's controller: a thin facade that looks the one
// editor controller up at every call and forwards to it. The project
// parameter window works through it.
class PropertyPanelController : public Service, public Locatable<PropertyPanelController> {
public:
    QList<BlueprintProjectParameterOption> projectParameterOptions() const;
    // Whether the editor controller applied the change.
    bool setProjectParameterExposed(const BlueprintProjectParameterOption &option, bool exposed);
    bool updateProjectParameterPresentation(const QString &description, const QString &label,
                                            const BlueprintProjectParameterOption &option);
    // The panel's "add parameter" action: the project parameter window over the calling window.
    QCoro::Task<> openProjectParameterWindow(QWidget *context);
};
