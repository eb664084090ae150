#pragma once

#include "strategy/model/blueprint_param_schema.h"

#include <QCborValue>
#include <QString>

// Display text of a select param's value: fixed English words for the order
// type and quantity mode ("Market", "Percent"), the trimmed value otherwise.
QString formatBlueprintSelectOptionLabel(const QString &value, const BlueprintParamSchema &param);

// "2.50" -> "2.5", "3." -> "3"; texts with an exponent and texts without a
// point are returned unchanged.
QString trimBlueprintTrailingZeros(const QString &text);

// A param value as the editors show it: empty for no value, plain decimals
// without trailing zeros for number and integer params, the text form otherwise
// ("true"/"false" for booleans).
QString formatBlueprintParamDisplayText(const BlueprintParamSchema &param, const QCborValue &value);

// A text-like param that holds a colour: its key contains "color" (any case) or
// its label contains "颜色". The editors also require the text type.
bool isMountColorParam(const BlueprintParamSchema &param);

// A colour as the params store it: "#" and eight upper-case hex digits AARRGGBB.
QString formatMountColorValue(quint32 argb);
