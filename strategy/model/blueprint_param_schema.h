#pragma once

#include "strategy/model/blueprint_types.h"

#include <QCborValue>
#include <QString>
#include <QStringList>

#include <optional>

// One parameter of a node type: the key of its value in a node's params, the
// translated label and help text, its type, and the value a new node gets.
//
// The default is a JSON-like value and keeps the number kind it was written
// with: 20 is an integer and 1.0 a floating-point number, also in a param of
// type number, and an empty text in a number param means "no constant set".
struct BlueprintParamSchema {
    QString key;
    QString label;
    BlueprintParamType type = BlueprintParamType::text;
    QCborValue defaultValue;
    QString description;
    // Bounds that the editor offers and the compiler accepts; none when unset.
    std::optional<double> min;
    std::optional<double> max;
    // The values a select param may take, in display order.
    QStringList options;

    friend bool operator==(const BlueprintParamSchema &, const BlueprintParamSchema &) = default;
};
