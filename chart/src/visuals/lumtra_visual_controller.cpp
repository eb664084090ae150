#include "chart/src/visuals/lumtra_visual_controller.h"

#include <algorithm>
#include <cmath>

namespace {

struct SortEntry {
    qint64 layerZ;
    LumtraVisualNodePtr node;
    qint64 order;
};

// Minimum and maximum of the values counted so far.
class RangeAccumulator {
public:
    void add(double value)
    {
        if (!m_bounds) {
            m_bounds = ChartBounds{value, value};
            return;
        }
        m_bounds->max = std::max(m_bounds->max, value);
        m_bounds->min = std::min(m_bounds->min, value);
    }
    const std::optional<ChartBounds> &bounds() const { return m_bounds; }

private:
    std::optional<ChartBounds> m_bounds;
};

class RangeTests {
public:
    RangeTests(const KLineList &bars, qint64 startIndex, qint64 endIndex)
        : m_bars(bars), m_start(startIndex), m_end(endIndex)
    {
    }

    bool point(const LumtraVisualAnchor &anchor) const
    {
        const auto index = anchor.resolveIndex(m_bars);
        return index && *index >= m_start && *index < m_end;
    }

    bool span(qint64 a, qint64 b) const { return !(std::max(a, b) < m_start || std::min(a, b) >= m_end); }

    std::optional<std::pair<qint64, qint64>> resolveSpan(const LumtraVisualAnchor &a, const LumtraVisualAnchor &b) const
    {
        const auto first = a.resolveIndex(m_bars);
        const auto second = b.resolveIndex(m_bars);
        if (!first || !second || !span(*first, *second))
            return std::nullopt;
        return std::make_pair(*first, *second);
    }

    // A level spans the visible range where its anchors are missing.
    bool level(const LumtraVisualLevelLine &level) const
    {
        if (level.fullWidth)
            return true;
        const auto start = level.start ? level.start->resolveIndex(m_bars) : std::nullopt;
        const auto end = level.end ? level.end->resolveIndex(m_bars) : std::nullopt;
        return span(start.value_or(m_start), end.value_or(m_end - 1));
    }

    // Values of the segment at the two ends of the visible range, clipped to the segment.
    void addClippedSegment(const LumtraVisualLineSegment &segment, qint64 s, qint64 e, RangeAccumulator &range) const
    {
        const double start = double(s);
        const double end = double(e);
        const double lo = std::min(start, end);
        const double hi = std::max(start, end);
        const double dx = end - start;
        if (std::abs(dx) < 1e-9) {
            range.add(segment.endValue);
            range.add(segment.endValue);
            return;
        }
        for (const double x : {std::clamp(double(m_start), lo, hi), std::clamp(double(m_end - 1), lo, hi)})
            range.add(segment.startValue + (segment.endValue - segment.startValue) * (x - start) / dx);
    }

private:
    const KLineList &m_bars;
    qint64 m_start;
    qint64 m_end;
};

bool matchesPane(const LumtraVisualNode &node, const LumtraVisualPaneTarget &pane)
{
    return node.pane == pane;
}

} // namespace

LumtraVisualController::LumtraVisualController() : m_scene(LumtraVisualScene::empty()) {}

void LumtraVisualController::setScene(LumtraVisualScenePtr scene)
{
    m_scene = scene ? std::move(scene) : LumtraVisualScene::empty();
    ++m_sceneVersion;
    notifyListeners();
}

void LumtraVisualController::clear()
{
    if (m_scene->layers.isEmpty())
        return;
    setScene(LumtraVisualScene::empty());
}

QList<LumtraVisualNodePtr> LumtraVisualController::paintOrder() const
{
    std::vector<SortEntry> entries;
    qint64 order = 0;
    for (const LumtraVisualLayer &layer : m_scene->layers) {
        if (!layer.visible)
            continue;
        for (const LumtraVisualNodePtr &node : layer.nodes)
            entries.push_back({layer.zIndex, node, order++});
    }
    std::sort(entries.begin(), entries.end(), [](const SortEntry &a, const SortEntry &b) {
        if (a.layerZ != b.layerZ)
            return a.layerZ < b.layerZ;
        if (a.node->zIndex != b.node->zIndex)
            return a.node->zIndex < b.node->zIndex;
        return a.order < b.order;
    });
    QList<LumtraVisualNodePtr> nodes;
    nodes.reserve(qsizetype(entries.size()));
    for (SortEntry &entry : entries)
        nodes.append(std::move(entry.node));
    return nodes;
}

QList<LumtraVisualNodePtr> LumtraVisualController::visibleCanvasNodes() const
{
    QList<LumtraVisualNodePtr> nodes = paintOrder();
    nodes.removeIf(
        [](const LumtraVisualNodePtr &node) { return !node->visible || node->kind() == LumtraVisualNodeKind::table; });
    return nodes;
}

QList<LumtraVisualNodePtr> LumtraVisualController::sortedVisibleNodes(LumtraVisualRenderLayer layer) const
{
    QList<LumtraVisualNodePtr> nodes = paintOrder();
    nodes.removeIf([layer](const LumtraVisualNodePtr &node) { return !node->visible || node->layer != layer; });
    return nodes;
}

QList<std::shared_ptr<const LumtraVisualTableNode>> LumtraVisualController::tables() const
{
    QList<std::shared_ptr<const LumtraVisualTableNode>> result;
    for (const LumtraVisualNodePtr &node : paintOrder()) {
        if (node->visible && node->kind() == LumtraVisualNodeKind::table)
            result.append(std::static_pointer_cast<const LumtraVisualTableNode>(node));
    }
    return result;
}

bool LumtraVisualController::hasTables() const
{
    return !tables().isEmpty();
}

bool LumtraVisualController::hasCanvasContent() const
{
    return !visibleCanvasNodes().isEmpty();
}

qint64 LumtraVisualController::requiredIndicatorPaneCount() const
{
    qint64 count = 0;
    for (const LumtraVisualNodePtr &node : visibleCanvasNodes()) {
        const LumtraVisualPaneTarget &pane = node->pane;
        if (pane.kind == LumtraVisualPaneKind::indicator && pane.indicatorIndex && *pane.indicatorIndex >= 0
            && *pane.indicatorIndex < kMaxIndicatorPanes)
            count = std::max(count, *pane.indicatorIndex + 1);
    }
    return count;
}

std::optional<ChartBounds> LumtraVisualController::boundsForVisibleRange(const KLineList &bars, qint64 startIndex,
                                                                         qint64 endIndex,
                                                                         const LumtraVisualPaneTarget &pane) const
{
    return collectBounds(bars, startIndex, endIndex, pane, BoundsSelection::affectingScale);
}

std::optional<ChartBounds> LumtraVisualController::priceBoundsForVisibleRange(const KLineList &bars, qint64 startIndex,
                                                                              qint64 endIndex) const
{
    return boundsForVisibleRange(bars, startIndex, endIndex, LumtraVisualPaneTarget::mainPane());
}

std::optional<ChartBounds> LumtraVisualController::auxiliaryBoundsForPane(const KLineList &bars, qint64 startIndex,
                                                                          qint64 endIndex,
                                                                          const LumtraVisualPaneTarget &pane) const
{
    std::optional<ChartBounds> bounds = collectBounds(bars, startIndex, endIndex, pane, BoundsSelection::outsideScale);
    if (!bounds)
        return std::nullopt;
    const double range = std::abs(bounds->max - bounds->min);
    const double margin = range >= 1e-9 ? 0.08 * range : std::max(0.08 * std::abs(bounds->max), 1.0);
    return ChartBounds{bounds->max + margin, bounds->min - margin};
}

std::optional<ChartBounds> LumtraVisualController::collectBounds(const KLineList &bars, qint64 startIndex,
                                                                 qint64 endIndex, const LumtraVisualPaneTarget &pane,
                                                                 BoundsSelection selection) const
{
    const RangeTests tests(bars, startIndex, endIndex);
    RangeAccumulator range;
    const bool scale = selection == BoundsSelection::affectingScale;
    for (const LumtraVisualNodePtr &node : visibleCanvasNodes()) {
        if (!matchesPane(*node, pane))
            continue;
        if (const auto *plot = visualNodeAs<LumtraVisualPlotNode>(*node)) {
            if (!scale)
                continue;
            for (const LumtraVisualValuePoint &point : plot->points) {
                if (tests.point(point.anchor))
                    range.add(point.value);
            }
        } else if (const auto *shapes = visualNodeAs<LumtraVisualTextShapeNode>(*node)) {
            if (!scale || !shapes->affectsBounds)
                continue;
            for (const LumtraVisualTextShapeItem &item : shapes->items) {
                if (tests.point(item.anchor))
                    range.add(item.value);
            }
        } else if (const auto *fill = visualNodeAs<LumtraVisualFillNode>(*node)) {
            if (fill->affectsBounds != scale)
                continue;
            for (const LumtraVisualFillPoint &point : fill->points) {
                if (tests.point(point.anchor)) {
                    range.add(point.upper);
                    range.add(point.lower);
                }
            }
        } else if (const auto *boxes = visualNodeAs<LumtraVisualBoxNode>(*node)) {
            if (boxes->affectsBounds != scale)
                continue;
            for (const LumtraVisualBoxItem &box : boxes->boxes) {
                if (tests.resolveSpan(box.left, box.right)) {
                    range.add(box.top);
                    range.add(box.bottom);
                }
            }
        } else if (const auto *lines = visualNodeAs<LumtraVisualLineNode>(*node)) {
            if (lines->affectsBounds != scale)
                continue;
            for (const LumtraVisualLineSegment &segment : lines->lines) {
                if (const auto span = tests.resolveSpan(segment.start, segment.end))
                    tests.addClippedSegment(segment, span->first, span->second, range);
            }
        } else if (const auto *levels = visualNodeAs<LumtraVisualLevelNode>(*node)) {
            for (const LumtraVisualLevelLine &level : levels->levels) {
                if (level.affectsBounds == scale && tests.level(level))
                    range.add(level.value);
            }
        }
    }
    return range.bounds();
}

QHash<qint64, LumtraVisualBarStyle> LumtraVisualController::buildMainBarStyleMap(const KLineList &bars,
                                                                                 qint64 startIndex,
                                                                                 qint64 endIndex) const
{
    QHash<qint64, LumtraVisualBarStyle> styles;
    for (const LumtraVisualNodePtr &node : paintOrder()) {
        const auto *barColors = visualNodeAs<LumtraVisualBarColorNode>(*node);
        if (!barColors || !node->visible || node->pane.kind != LumtraVisualPaneKind::main)
            continue;
        for (const LumtraVisualBarColorPoint &point : barColors->points) {
            const auto index = point.anchor.resolveIndex(bars);
            if (!index || *index < startIndex || *index >= endIndex)
                continue;
            const auto existing = styles.constFind(*index);
            const LumtraVisualBarStyle &current = existing == styles.constEnd() ? LumtraVisualBarStyle::base()
                                                                                : *existing;
            styles.insert(*index, current.merge(point.style));
        }
    }
    return styles;
}
