#pragma once

#include "chart/src/core/chart_candles.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "strategy/model/blueprint_runtime_state.h"

#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

// What the backtest and debug windows share: lenient readers of the replay's
// runtime state, the candle cache that follows the playback bar, the scene
// filter for the playback position, and the small rules of seeking, the
// timeline and the parameters panel. Widget-free.
namespace ReplayValues {

// An integer from a number or numeric text; the fallback otherwise.
qint64 toInt(const QCborValue &value, qint64 fallback);
// A double from a number or numeric text; NaN otherwise.
double toDouble(const QCborValue &value);
// Non-negative integers of a list (others dropped); empty when not a list.
QList<qint64> toIntList(const QCborValue &value);
// Finite numbers of a list (others dropped); empty when not a list.
QList<double> toDoubleList(const QCborValue &value);
bool toBool(const QCborValue &value);
// "futures" for empty, "futures", "future" and "contract"; else "spot".
QString normalizeMarketType(const QString &marketType);

} // namespace ReplayValues

// The symbol and candle interval of the run a replay window shows, as the
// run's state holds them; the window's own before any run. A symbol or
// interval picked since is the next run's, so the rows, the chart and its
// legend stay of one run.
namespace ReplayShownRun {

QString symbol(const BlueprintRuntimeState &state, const QString &windowSymbol);
QString interval(const BlueprintRuntimeState &state, const QString &windowInterval);

} // namespace ReplayShownRun

// The series of one symbol as the chart reads them, parsed once per run.
struct ReplaySeries {
    QList<qint64> times;
    QList<double> opens, highs, lows, closes;
    qsizetype length = 0; // the shortest of the required and present series

    static ReplaySeries read(const BlueprintRuntimeState &state, const QString &symbol);
    KLineEntity candleAt(qsizetype index) const;
};

// The candles from the run's first bar up to the playback bar, extended in
// place while playback moves forward.
class ReplayCandleCache {
public:
    // 0: no cap (the backtest chart); the debug chart keeps 7200.
    explicit ReplayCandleCache(int maxCandles = 0) : m_maxCandles(maxCandles) {}

    enum class Outcome { unchanged, appended, rebuilt, cleared };
    struct Result {
        Outcome outcome = Outcome::unchanged;
        QString failure; // why the cache was cleared, for the debug lines
    };

    // Brings the cache to the bar `endIndex` (-1: the last bar) of the state.
    Result sync(qint64 endIndex, bool force, const BlueprintRuntimeState &state, const QString &symbol);
    void reset();

    const std::shared_ptr<ChartCandles> &candles() const { return m_candles; }
    const KLineList &bars() const { return m_candles->bars(); }
    const QString &symbol() const { return m_symbol; }
    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }
    // The symbol's parsed series (parsed again only when the run changed).
    const ReplaySeries &seriesFor(const BlueprintRuntimeState &state, const QString &symbol);

private:
    int m_maxCandles;
    std::shared_ptr<ChartCandles> m_candles = std::make_shared<ChartCandles>();
    QString m_symbol;
    qint64 m_start = 0;
    qint64 m_end = -1;
    // Parsed series and what they were parsed from (the lists do not change during a run).
    ReplaySeries m_series;
    QString m_seriesKey;
    QString m_symbolParsed;
    QString m_keysSymbol, m_timeKey, m_closeKey;
    QCborArray m_parsedTimes, m_parsedCloses;
};

// The strategy's drawings at a playback position: only what was drawn by the
// bar, near the visible history, each list cut to its newest items. Reads the
// runtime's scene and returns a new one (shared values are never written).
namespace ReplaySceneFilter {

struct Position {
    qint64 index = -1; // I: bar index
    qint64 timeMs = 0; // T: bar time
    int historyBars = 720;
    qint64 windowIndex = 0;  // Ws
    qint64 windowTimeMs = 0; // Wt
};

// H from the chart's bar width and viewport (backtest 6 × visible in
// 240..1600, debug 10 × visible in 600..3600).
int historyBars(bool backtest, double barWidth, std::optional<double> viewportWidth);
// (Ws, Wt): H bars before I in the candle cache, or by index alone.
QPair<qint64, qint64> window(qint64 index, int historyBars, const KLineList &cache, qint64 cacheStart);
int itemLimit(int historyBars, const QString &kind, const QString &listKey);
bool isAnchorReached(const QCborValue &anchor, qint64 index, qint64 timeMs);
bool isVisibleAtPlayback(const QCborMap &item, qint64 index, qint64 timeMs);
bool isAnchorAtOrAfter(const QCborValue &anchor, qint64 windowIndex, qint64 windowTimeMs);
bool overlapsWindow(const QCborMap &item, qint64 windowIndex, qint64 windowTimeMs);
QCborArray filterItems(const QCborArray &items, const Position &position, const QString &kind, const QString &listKey);
bool isItemListKey(const QString &key);
QCborMap filterScene(const QCborMap &scene, const Position &position);

// A raw scene read once: each item's anchors kept as plain numbers, so a
// playback frame filters without re-reading the maps, and each item is
// converted to its variant form at most once. Gives exactly what
// filterScene gives (and its toVariantMap()).
class SceneIndex {
public:
    // Re-reads the scene only where its data changed: CBOR maps are
    // implicitly shared and the index holds a copy, so the same data means
    // the same content. Layers and nodes are matched by id; a matched list
    // keeps what was read of its items that are still there (appended items
    // and a dropped head cost what they hold), so a progress update costs
    // what it changed. The result is what indexing the scene afresh gives.
    void reset(const QCborMap &scene);
    void clear();
    bool isEmpty() const { return m_scene.isEmpty(); }
    QCborMap filter(const Position &position) const;
    QVariantMap filterToVariant(const Position &position);
    // The chart's scene at the position: what converting filterToVariant()
    // gives, built from node templates (each node's fields converted once,
    // each item when first kept) without a document in between.
    SceneBuildResult build(const Position &position, const KLineList &bars);

    struct Anchor {
        enum Kind : quint8 { absent, always, byIndex, byTime };
        Kind kind = absent;
        qint64 value = 0;
    };
    struct Item {
        bool read = false; // facts are read when a frame's walk first reaches the item
        bool isMap = false;
        bool fillPane = false;
        Anchor reach;   // absent: visible
        Anchor overlap; // absent: overlaps
    };
    struct List {
        qsizetype entry = 0; // position of the list's entry in its node
        QString key;
        QString kind;
        QCborArray items;
        // Facts are read from the end down: positions from `readFrom` on
        // are known, with the smallest index and time anchor that gate any
        // item from there to the end (the lowest value when one is not
        // gated), so a frame skips the unreached tail at once.
        mutable std::vector<Item> facts;
        mutable std::vector<qint64> minIndexFrom, minTimeFrom;
        mutable qsizetype readFrom = 0;
        // From `orderedFrom` to the end the read items are plain (maps, not
        // fill-pane, each anchor of one kind throughout) with anchors that
        // never decrease, so a frame finds what it keeps there by halving.
        mutable qsizetype orderedFrom = 0;
        // Once every item is read: the largest index and time anchor any
        // item up to a position may overlap the window with (the highest
        // value when not gated), so a walk stops where nothing older can show.
        mutable std::vector<qint64> maxIndexTo, maxTimeTo;
        QVariantList converted;    // invalid until an item is first kept
        mutable int limitFor = -1; // the history bars `limit` holds for
        mutable int limit = 0;
        mutable SceneNodeTemplate::ItemRuns kept; // the last frame's kept runs
    };
    struct Node {
        QCborMap source;
        QCborMap carried;           // every entry but the filtered lists
        QVariantMap carriedVariant; // the same, converted
        std::vector<List> lists;
        std::unique_ptr<SceneNodeTemplate> shape; // null: a kind the chart does not draw
        bool shapeMade = false;                   // `shape` was made from `carriedVariant`
        int drawnList = -1;                       // the list the shape draws, when filtered
    };
    struct Layer {
        QCborMap source;
        QCborMap carried; // every entry but "nodes"
        QVariantMap carriedVariant;
        std::vector<Node> nodes;
        LumtraVisualLayer shell;
        bool shellMade = false;
    };

private:
    void index();
    // Brings the index to a changed scene, keeping what still holds.
    void update(const QCborMap &scene);
    // Converts the nodes' and layers' own fields once per scene.
    void prepareShapes();
    QCborMap m_scene;
    bool m_indexed = false;
    QCborMap m_carried;
    QVariantMap m_carriedVariant;
    std::vector<Layer> m_layers;
    bool m_shaped = false;
    QString m_shapeError;
};

} // namespace ReplaySceneFilter

namespace ReplayPlayback {

// Bars a fast forward or rewind moves: 12 up to 240 bars, 48 up to 2400,
// 160 up to 24000, else 400 (1 without frames).
int seekStep(bool hasFrames, qint64 first, qint64 last);
// The frame nearest to the target bar by the binary search rule (only the
// frame after the last probe is compared). -1 without frames.
int nearestFrame(const QList<qint64> &sourceIndexes, qint64 target);
// Frames kept before they are thinned.
constexpr int kMaxFrames = 20000;
// Past kMaxFrames, every second frame of the older half goes (the first and
// the last frame stay). Returns the kept positions, ascending.
QList<int> thinnedPositions(int count);

} // namespace ReplayPlayback

namespace ReplayLayout {

// The parameters panel's width range and the drag rule.
double largestPanelWidth(double workspaceWidth);
double panelWidth(double stored, double workspaceWidth);
double resizedPanelWidth(double stored, double movement, double workspaceWidth);
double handleLeft(double panelWidth, double workspaceWidth);

} // namespace ReplayLayout

namespace ReplayTimeline {

// At most ten ticks over n entries, first and last included.
QList<int> tickIndexes(int n);

struct Geometry {
    double trackLeft = 0;
    double trackWidth = 0;
    double width = 0;
    double positionOf(double ratio) const;
    double ratioOf(double x) const;
};
// Aligns the track with the chart's plot area.
Geometry geometry(double rowWidth, std::optional<double> chartContentWidth, double leftAxisWidth);
// The offset a pointer at x seeks (halves away from zero).
int offsetAt(const Geometry &geometry, double x, int n);

} // namespace ReplayTimeline
