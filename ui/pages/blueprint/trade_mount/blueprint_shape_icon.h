#pragma once

#include "strategy/model/blueprint_param_schema.h"

#include <QString>

class QWidget;

// The icon a "shape" parameter's option draws on the chart ("circle_sharp"),
// 16 px and white, with the option as its tooltip; none for other parameters
// and for options without an icon. The mount editor's and the property
// panel's selects show it for their choices and their value.
QWidget *buildBlueprintShapeIcon(const BlueprintParamSchema &param, const QString &option);
