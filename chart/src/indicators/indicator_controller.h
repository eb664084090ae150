#pragma once

#include "chart/src/core/chart_change_notifier.h"
#include "chart/src/indicators/indicator_instance.h"

#include <QList>

#include <memory>

class IndicatorRenderer;

// The ordered indicator instances of one chart: header rows of the main
// instances, panes top to bottom of the others. Notifies after every change.
class IndicatorController : public ChartChangeNotifier {
public:
    static constexpr double kMinPaneHeight = 30;
    static constexpr double kMaxPaneHeight = 600;

    explicit IndicatorController(QList<IndicatorInstancePtr> instances = {});
    static std::unique_ptr<IndicatorController> fromRenderers(
        const QList<std::shared_ptr<IndicatorRenderer>> &renderers);

    QList<IndicatorInstancePtr> items() const { return m_instances; }
    QList<IndicatorInstancePtr> mainIndicators() const;
    QList<IndicatorInstancePtr> paneIndicators() const;

    void toggleVisible(const IndicatorInstancePtr &instance);
    void remove(const IndicatorInstancePtr &instance);
    // Pane instances only: in front of the nearest pane instance before it.
    void moveUp(const IndicatorInstancePtr &instance);
    // Pane instances only: at most one pane is maximised.
    void toggleMaximized(const IndicatorInstancePtr &instance);
    // Pane instances only: height + delta within [30, 600].
    void adjustPaneHeight(const IndicatorInstancePtr &instance, double delta);

private:
    QList<IndicatorInstancePtr> m_instances;
};
