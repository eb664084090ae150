#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QRectF>
#include <QStringList>

#include <chrono>
#include <optional>

// Where and how a board tile is drawn: its top-left corner and unscaled
// size, a scale anchored at that corner, and its opacity.
struct TileFrame {
    QRectF rect;
    double scale = 1;
    double opacity = 1;

    // The box the tile covers on the board once scaled.
    QRectF visualRect() const { return {rect.topLeft(), rect.size() * scale}; }
    // Drawn as itself, neither shrunk nor faded.
    bool isPlain() const { return scale == 1 && opacity == 1; }
    bool operator==(const TileFrame &other) const
    {
        return rect == other.rect && qFuzzyCompare(scale, other.scale) && qFuzzyCompare(opacity + 1, other.opacity + 1);
    }
};

// The frame a share `t` (0..1) of the way from `from` to `to`.
TileFrame interpolate(const TileFrame &from, const TileFrame &to, double t);

// How a tile reaches a new frame: at once, as part of an arrangement (280 ms,
// easing out) or flying into or out of its strip tab (320 ms, easing in and out).
enum class TileMotionKind { immediate, arrange, dock };

// The frames of the board's tiles over time. Pure: the caller passes "now"
// (the injectable clock's) and draws what `advance` reports as changed.
class TileMotions {
public:
    static constexpr std::chrono::milliseconds kArrangeDuration{280};
    static constexpr std::chrono::milliseconds kDockDuration{320};

    // Sends the tile towards `target` from where it is drawn now. A tile seen
    // for the first time, or an immediate move, takes the target at once; a
    // target the tile already heads for changes nothing.
    void moveTo(const QString &key, const TileFrame &target, TileMotionKind kind, qint64 nowMs);
    // Points a running motion at a new target without moving its end time
    // (a strip tab that got its box after the tile began flying to it).
    void retarget(const QString &key, const TileFrame &target, qint64 nowMs);
    void forget(const QString &key) { m_tracks.remove(key); }

    std::optional<TileFrame> frame(const QString &key) const;
    std::optional<TileFrame> target(const QString &key) const;
    bool isMoving() const;
    bool isMoving(const QString &key) const;
    // Moves every running motion on to `nowMs`; answers the keys whose frame changed.
    QStringList advance(qint64 nowMs);

private:
    struct Track {
        TileFrame from;
        TileFrame to;
        TileFrame now;
        qint64 startMs = 0;
        qint64 endMs = 0;
        QEasingCurve curve;
    };

    QHash<QString, Track> m_tracks;
};
