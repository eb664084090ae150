#pragma once

#include "chart/src/core/lumtra_time_label_context.h"

#include <QList>

// One step of the time-axis tick ladder: every `step` units.
struct LumtraTimeAxisTickSpec {
    LumtraTimeAxisUnit unit = LumtraTimeAxisUnit::minute;
    int step = 1;

    qint64 lengthMs() const { return step * nominalLengthMs(unit); }

    // The 21 steps the axis chooses from, finest first.
    static const QList<LumtraTimeAxisTickSpec> &ladder();

    friend bool operator==(const LumtraTimeAxisTickSpec &, const LumtraTimeAxisTickSpec &) = default;
};
