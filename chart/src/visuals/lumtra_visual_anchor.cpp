#include "chart/src/visuals/lumtra_visual_anchor.h"

#include <algorithm>

namespace {

// Distance between two timestamps without overflowing on extreme values.
quint64 timeDistance(qint64 a, qint64 b)
{
    return a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
}

} // namespace

std::optional<qint64> LumtraVisualAnchor::resolveIndex(const KLineList &bars) const
{
    if (index)
        return index;
    if (!timestamp || bars.isEmpty())
        return std::nullopt;
    const qint64 target = *timestamp;
    const qint64 n = bars.size();
    qint64 lo = 0;
    qint64 hi = n - 1;
    while (lo <= hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        const qint64 time = bars.at(mid).timestamp;
        if (time == target)
            return mid;
        if (time < target)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    switch (snap) {
    case LumtraVisualAnchorSnap::left:
        return std::max<qint64>(hi, 0);
    case LumtraVisualAnchorSnap::right:
        return lo == n ? n - 1 : lo;
    case LumtraVisualAnchorSnap::nearest: {
        const qint64 left = std::max<qint64>(hi, 0);
        const qint64 right = std::min(lo, n - 1);
        const bool rightCloser = timeDistance(bars.at(right).timestamp, target)
                                 < timeDistance(bars.at(left).timestamp, target);
        return rightCloser ? right : left;
    }
    case LumtraVisualAnchorSnap::exact:
        break;
    }
    return std::nullopt;
}
