#pragma once

#include "strategy/model/blueprint_types.h"

#include <QString>

// One input or output port of a node type. The key is unique within its list
// and is what connections name; the label is already in the language the
// schema was built in.
struct BlueprintPortSchema {
    QString key;
    QString label;
    BlueprintFlowKind flowKind = BlueprintFlowKind::data;
    BlueprintValueType valueType = BlueprintValueType::any;
    // An input with multi accepts any number of connections, else at most one.
    bool multi = false;

    friend bool operator==(const BlueprintPortSchema &, const BlueprintPortSchema &) = default;
};
