#pragma once

#include "strategy/model/blueprint_param_schema.h"

#include <QString>

// Display text of a select param's value: fixed English words for the order
// type and quantity mode ("Market", "Percent"), the trimmed value otherwise.
QString formatBlueprintSelectOptionLabel(const QString &value, const BlueprintParamSchema &param);
