#pragma once

#include <QHash>
#include <QString>

#include <optional>

// A pair of optional date patterns that the application's time-format
// options carry; the chart module keeps it but reads neither pattern.
struct LumtraTimeFormat {
    std::optional<QString> axisPattern;
    std::optional<QString> crosshairPattern;

    friend bool operator==(const LumtraTimeFormat &, const LumtraTimeFormat &) = default;
};

inline size_t qHash(const LumtraTimeFormat &format, size_t seed = 0)
{
    return qHashMulti(seed, format.axisPattern.value_or(QString()), format.axisPattern.has_value(),
                      format.crosshairPattern.value_or(QString()), format.crosshairPattern.has_value());
}
