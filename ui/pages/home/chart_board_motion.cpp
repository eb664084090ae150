#include "ui/pages/home/chart_board_motion.h"

#include <algorithm>

namespace {

double lerp(double from, double to, double t)
{
    return from + (to - from) * t;
}

} // namespace

TileFrame interpolate(const TileFrame &from, const TileFrame &to, double t)
{
    const QRectF a = from.rect;
    const QRectF b = to.rect;
    return {QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t),
                   lerp(a.height(), b.height(), t)),
            lerp(from.scale, to.scale, t), lerp(from.opacity, to.opacity, t)};
}

void TileMotions::moveTo(const QString &key, const TileFrame &target, TileMotionKind kind, qint64 nowMs)
{
    auto it = m_tracks.find(key);
    if (it != m_tracks.end() && it->to == target)
        return;
    if (it == m_tracks.end() || kind == TileMotionKind::immediate) {
        m_tracks.insert(key, Track{target, target, target, nowMs, nowMs, QEasingCurve()});
        return;
    }
    const bool arranging = kind == TileMotionKind::arrange;
    const auto duration = arranging ? kArrangeDuration : kDockDuration;
    *it = Track{it->now,
                target,
                it->now,
                nowMs,
                nowMs + duration.count(),
                QEasingCurve(arranging ? QEasingCurve::OutCubic : QEasingCurve::InOutCubic)};
}

void TileMotions::retarget(const QString &key, const TileFrame &target, qint64 nowMs)
{
    auto it = m_tracks.find(key);
    if (it == m_tracks.end() || it->endMs <= nowMs || it->to == target)
        return;
    it->from = it->now;
    it->to = target;
    it->startMs = nowMs;
}

std::optional<TileFrame> TileMotions::frame(const QString &key) const
{
    const auto it = m_tracks.constFind(key);
    return it == m_tracks.cend() ? std::nullopt : std::optional<TileFrame>(it->now);
}

std::optional<TileFrame> TileMotions::target(const QString &key) const
{
    const auto it = m_tracks.constFind(key);
    return it == m_tracks.cend() ? std::nullopt : std::optional<TileFrame>(it->to);
}

bool TileMotions::isMoving(const QString &key) const
{
    const auto it = m_tracks.constFind(key);
    return it != m_tracks.cend() && !(it->now == it->to);
}

bool TileMotions::isMoving() const
{
    for (const Track &track : m_tracks)
        if (!(track.now == track.to))
            return true;
    return false;
}

QStringList TileMotions::advance(qint64 nowMs)
{
    QStringList changed;
    for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it) {
        Track &track = it.value();
        if (track.now == track.to)
            continue;
        const double span = double(track.endMs - track.startMs);
        const double progress = span <= 0 ? 1 : std::clamp((nowMs - track.startMs) / span, 0.0, 1.0);
        track.now = progress >= 1 ? track.to
                                  : interpolate(track.from, track.to, track.curve.valueForProgress(progress));
        changed.append(it.key());
    }
    return changed;
}
