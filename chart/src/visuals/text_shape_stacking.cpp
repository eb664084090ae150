#include "chart/src/visuals/text_shape_stacking.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kNotFiniteValueSlot = 2147483647;

struct LayoutItem {
    QString nodeId;
    qint64 itemIndex = 0;
    int direction = 1;
    double baseOffset = 0;
    double halfExtent = 0;
    bool isText = false;

    double startDistanceFromBar() const { return baseOffset * direction - halfExtent; }
    double endDistanceFromBar() const { return baseOffset * direction + halfExtent; }
};

struct LayoutBlock {
    QString nodeId;
    QList<LayoutItem> items;

    double minVisibleDistanceFromBar() const
    {
        if (items.isEmpty())
            return 0;
        double result = items.first().startDistanceFromBar();
        for (const LayoutItem &item : items)
            result = std::min(result, item.startDistanceFromBar());
        return result;
    }
    double representativeVisibleDistanceFromBar() const { return minVisibleDistanceFromBar(); }
    double maxVisibleDistanceFromBar() const
    {
        if (items.isEmpty())
            return 0;
        double result = items.first().endDistanceFromBar();
        for (const LayoutItem &item : items)
            result = std::max(result, item.endDistanceFromBar());
        return result;
    }
};

using ItemKey = std::pair<QString, qint64>;

// A total order on doubles: numeric, negative zero before positive zero and
// not-a-number after everything, so sorting stays well defined for any input.
int compareDoubles(double a, double b)
{
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan)
        return aNan == bNan ? 0 : (aNan ? 1 : -1);
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    const bool aNegative = std::signbit(a);
    const bool bNegative = std::signbit(b);
    return aNegative == bNegative ? 0 : (aNegative ? -1 : 1);
}

int compareLayoutItems(const LayoutItem &a, const LayoutItem &b)
{
    if (const int byDistance = compareDoubles(a.startDistanceFromBar(), b.startDistanceFromBar()))
        return byDistance;
    if (a.isText != b.isText)
        return a.isText ? 1 : -1;
    return a.itemIndex < b.itemIndex ? -1 : (a.itemIndex > b.itemIndex ? 1 : 0);
}

int compareLayoutBlocks(const LayoutBlock &a, const LayoutBlock &b)
{
    if (const int byDistance = compareDoubles(a.representativeVisibleDistanceFromBar(),
                                              b.representativeVisibleDistanceFromBar()))
        return byDistance;
    return a.nodeId.compare(b.nodeId);
}

QString paneKey(const LumtraVisualPaneTarget &pane)
{
    switch (pane.kind) {
    case LumtraVisualPaneKind::chart:
        return QStringLiteral("chart");
    case LumtraVisualPaneKind::main:
        return QStringLiteral("main");
    case LumtraVisualPaneKind::volume:
        return QStringLiteral("volume");
    case LumtraVisualPaneKind::indicator:
        return QStringLiteral("indicator_") + QString::number(pane.indicatorIndex.value_or(0));
    }
    return QStringLiteral("main");
}

qint64 valueSlot(double value)
{
    if (!std::isfinite(value))
        return kNotFiniteValueSlot;
    const double scaled = std::round(value * 1000000.0);
    // Saturate instead of overflowing the conversion.
    if (scaled >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (scaled <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(scaled);
}

QString stackSlotKey(const LumtraVisualTextShapeItem &item)
{
    const QString extremaKey = item.barExtremaPlacement.value_or(QString()).trimmed().toLower();
    if (!extremaKey.isEmpty())
        return QStringLiteral("extrema:") + extremaKey;
    return QStringLiteral("value:") + QString::number(valueSlot(item.value));
}

int directionOf(double yOffsetPx)
{
    return !std::isnan(yOffsetPx) && std::signbit(yOffsetPx) ? -1 : 1;
}

// The stacks in the order they were first met, each its items in order.
class StackCollector {
public:
    void add(const QString &key, LayoutItem item)
    {
        auto found = m_indexByKey.constFind(key);
        if (found == m_indexByKey.constEnd()) {
            found = m_indexByKey.insert(key, m_stacks.size());
            m_stacks.append(QList<LayoutItem>());
        }
        m_stacks[*found].append(std::move(item));
    }
    const QList<QList<LayoutItem>> &stacks() const { return m_stacks; }

private:
    QHash<QString, qsizetype> m_indexByKey;
    QList<QList<LayoutItem>> m_stacks;
};

void layOutStack(const QList<LayoutItem> &stack, QHash<ItemKey, double> &offsets)
{
    QList<LayoutBlock> blocks;
    QHash<QString, qsizetype> blockByNode;
    for (const LayoutItem &item : stack) {
        auto found = blockByNode.constFind(item.nodeId);
        if (found == blockByNode.constEnd()) {
            found = blockByNode.insert(item.nodeId, blocks.size());
            blocks.append({item.nodeId, {}});
        }
        blocks[*found].items.append(item);
    }
    for (LayoutBlock &block : blocks) {
        std::sort(block.items.begin(), block.items.end(),
                  [](const LayoutItem &a, const LayoutItem &b) { return compareLayoutItems(a, b) < 0; });
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const LayoutBlock &a, const LayoutBlock &b) { return compareLayoutBlocks(a, b) < 0; });

    std::optional<double> previousFar;
    for (const LayoutBlock &block : blocks) {
        const int blockDirection = block.items.isEmpty() ? 1 : block.items.first().direction;
        const double shift = previousFar ? std::max(0.0, *previousFar + TextShapeStacking::kStackGapPx
                                                             - block.minVisibleDistanceFromBar())
                                         : 0.0;
        for (const LayoutItem &item : block.items)
            offsets.insert({item.nodeId, item.itemIndex}, (item.baseOffset * item.direction + shift) * blockDirection);
        previousFar = block.maxVisibleDistanceFromBar() + shift;
    }
}

bool offsetChanged(double offset, double current)
{
    return std::isnan(offset) || std::isnan(current) || offset != current;
}

} // namespace

std::optional<TextShapeAnchorSlot> TextShapeStacking::textShapeRenderedAnchorSlot(const LumtraVisualAnchor &anchor,
                                                                                  const KLineList &bars)
{
    if (anchor.index)
        return TextShapeAnchorSlot{QStringLiteral("index"), *anchor.index};
    if (!anchor.timestamp)
        return std::nullopt;
    if (bars.isEmpty())
        return TextShapeAnchorSlot{QStringLiteral("time"), *anchor.timestamp};
    const auto index = anchor.resolveIndex(bars);
    if (!index)
        return std::nullopt;
    if (*index >= 0 && *index < bars.size())
        return TextShapeAnchorSlot{QStringLiteral("time"), bars.at(*index).timestamp};
    return TextShapeAnchorSlot{QStringLiteral("time"), *anchor.timestamp};
}

double TextShapeStacking::estimateTextShapeHalfExtentPx(const LumtraVisualTextShapeItem &item)
{
    const double s = item.size <= 0 ? 10.0 : item.size;
    // Written so that a size that is not a number gives not-a-number, as
    // every other arithmetic on it does.
    const auto atLeast = [](double value, double floor) { return std::isnan(value) ? value : std::max(value, floor); };
    switch (item.shape) {
    case LumtraVisualTextShape::circle:
    case LumtraVisualTextShape::square:
        return atLeast(0.6 * s, 4);
    case LumtraVisualTextShape::diamond:
        return atLeast(0.8 * s, 4);
    case LumtraVisualTextShape::text:
        return atLeast(0.5 * s, 4);
    case LumtraVisualTextShape::icon:
        return atLeast(1.8 * s, 8) / 2;
    case LumtraVisualTextShape::triangleUp:
    case LumtraVisualTextShape::triangleDown:
    case LumtraVisualTextShape::arrowUp:
    case LumtraVisualTextShape::arrowDown:
    case LumtraVisualTextShape::labelUp:
    case LumtraVisualTextShape::labelDown:
    case LumtraVisualTextShape::flag:
        return atLeast(s, 4);
    }
    return atLeast(s, 4);
}

QList<LumtraVisualLayer> TextShapeStacking::normalizeTextShapeScene(const QList<LumtraVisualLayer> &layers,
                                                                    const KLineList &bars)
{
    StackCollector collector;
    for (const LumtraVisualLayer &layer : layers) {
        for (const LumtraVisualNodePtr &node : layer.nodes) {
            const auto *shapes = visualNodeAs<LumtraVisualTextShapeNode>(*node);
            if (!shapes)
                continue;
            for (qsizetype k = 0; k < shapes->items.size(); ++k) {
                const LumtraVisualTextShapeItem &item = shapes->items.at(k);
                const auto slot = textShapeRenderedAnchorSlot(item.anchor, bars);
                if (!slot)
                    continue;
                LayoutItem layout;
                layout.nodeId = node->id;
                layout.itemIndex = k;
                layout.direction = directionOf(item.yOffsetPx);
                layout.baseOffset = item.yOffsetPx;
                layout.halfExtent = estimateTextShapeHalfExtentPx(item);
                layout.isText = item.shape == LumtraVisualTextShape::text;
                const QString key = paneKey(node->pane) + u'|' + slot->anchorKind + u'|'
                                    + QString::number(slot->anchorValue) + u'|' + stackSlotKey(item) + u'|'
                                    + QString::number(layout.direction);
                collector.add(key, std::move(layout));
            }
        }
    }

    QHash<ItemKey, double> offsets;
    for (const QList<LayoutItem> &stack : collector.stacks())
        layOutStack(stack, offsets);

    QList<LumtraVisualLayer> result;
    result.reserve(layers.size());
    for (const LumtraVisualLayer &layer : layers) {
        LumtraVisualLayer rebuilt = layer;
        for (LumtraVisualNodePtr &node : rebuilt.nodes) {
            const auto *shapes = visualNodeAs<LumtraVisualTextShapeNode>(*node);
            if (!shapes)
                continue;
            auto copy = std::make_shared<LumtraVisualTextShapeNode>(*shapes);
            for (qsizetype k = 0; k < copy->items.size(); ++k) {
                const auto found = offsets.constFind({copy->id, k});
                LumtraVisualTextShapeItem &item = copy->items[k];
                if (found != offsets.constEnd() && offsetChanged(*found, item.yOffsetPx))
                    item.yOffsetPx = *found;
            }
            node = std::move(copy);
        }
        result.append(std::move(rebuilt));
    }
    return result;
}
