#pragma once

#include "chart/src/core/chart_bounds.h"
#include "chart/src/core/chart_change_notifier.h"
#include "chart/src/core/kline_entity.h"
#include "chart/src/visuals/lumtra_visual_scene.h"

#include <QHash>
#include <QList>

#include <optional>

// Holds the scene a strategy run produced for one chart and answers the
// drawing code's questions about it. Nothing is cached: every query is
// computed from the scene; callers key their caches on sceneVersion.
class LumtraVisualController : public ChartChangeNotifier {
public:
    // Scenes come from strategies: indicator panes from this index on are
    // not laid out, so a document cannot make the chart build without end.
    static constexpr qint64 kMaxIndicatorPanes = 32;

    LumtraVisualController();

    const LumtraVisualScenePtr &scene() const { return m_scene; }
    qint64 sceneVersion() const { return m_sceneVersion; }

    // Always moves to the scene, raises the version and notifies.
    void setScene(LumtraVisualScenePtr scene);
    // Moves to the empty scene, only when the current one has layers.
    void clear();

    QList<LumtraVisualNodePtr> sortedVisibleNodes(LumtraVisualRenderLayer layer) const;
    QList<std::shared_ptr<const LumtraVisualTableNode>> tables() const;
    bool hasTables() const;
    bool hasCanvasContent() const;
    // One more than the largest indicator pane index of a visible canvas
    // node, counting indices below kMaxIndicatorPanes only.
    qint64 requiredIndicatorPaneCount() const;

    // Value range of the nodes on pane over bars [startIndex, endIndex).
    std::optional<ChartBounds> boundsForVisibleRange(const KLineList &bars, qint64 startIndex, qint64 endIndex,
                                                     const LumtraVisualPaneTarget &pane) const;
    std::optional<ChartBounds> priceBoundsForVisibleRange(const KLineList &bars, qint64 startIndex,
                                                          qint64 endIndex) const;
    // Range, with a margin, of the items that stay out of the pane's scale.
    std::optional<ChartBounds> auxiliaryBoundsForPane(const KLineList &bars, qint64 startIndex, qint64 endIndex,
                                                      const LumtraVisualPaneTarget &pane) const;
    QHash<qint64, LumtraVisualBarStyle> buildMainBarStyleMap(const KLineList &bars, qint64 startIndex,
                                                             qint64 endIndex) const;

private:
    enum class BoundsSelection { affectingScale, outsideScale };

    QList<LumtraVisualNodePtr> paintOrder() const;
    QList<LumtraVisualNodePtr> visibleCanvasNodes() const;
    std::optional<ChartBounds> collectBounds(const KLineList &bars, qint64 startIndex, qint64 endIndex,
                                             const LumtraVisualPaneTarget &pane, BoundsSelection selection) const;

    LumtraVisualScenePtr m_scene;
    qint64 m_sceneVersion = 0;
};
