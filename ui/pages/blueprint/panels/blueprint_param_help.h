#pragma once

#include "strategy/model/blueprint_param_schema.h"

#include <QString>

// The texts the parameter editors show beside a node param: a one-line help
// under the editor, notes on chosen options and readable option labels. Every
// text is looked up in the current language when called.

// The param's description (or a generic one) and, when the value has one, a
// note on it: "Select the shape marker… Current: Current shape preview: ▲".
QString resolveBlueprintParamHelpText(const BlueprintParamSchema &param, const QString &valueText);

// A description for params that have none of their own; never empty.
QString resolveBlueprintGenericParamDescription(const BlueprintParamSchema &param);

// A note on the chosen option of the "layer", "pane" and "shape" params; empty otherwise.
QString resolveBlueprintOptionNote(const BlueprintParamSchema &param, const QString &valueText);
QString resolveBlueprintLayerOptionNote(const QString &valueText);
QString resolveBlueprintPaneOptionNote(const QString &valueText);

// The glyph drawn for a chart marker shape ("triangleUp" -> "▲"), or empty.
QString resolveBlueprintShapeGlyph(const QString &valueText);

// An option as a dropdown lists it: "triangleUp ▲" for shapes with a glyph,
// readable order-type and quantity-mode words, the trimmed option otherwise.
QString resolveBlueprintOptionDisplayText(const BlueprintParamSchema &param, const QString &option);
