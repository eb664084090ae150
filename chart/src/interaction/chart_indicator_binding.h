#pragma once

#include "chart/src/indicators/indicator_controller.h"

#include <QList>

#include <functional>
#include <memory>

class IndicatorRenderer;

// The chart view's own indicator controller, made from the renderers the
// embedding screen hands in. It survives rebuilds while the renderer objects
// stay the same (so visibility, maximised state and pane heights survive);
// a different renderer list makes a new controller, carrying pane heights
// over by renderer type. Instances that disappear from the controller (for
// example removed from a pane header) are reported once each.
class ChartIndicatorBinding {
public:
    using Renderers = QList<std::shared_ptr<IndicatorRenderer>>;

    explicit ChartIndicatorBinding(const Renderers &renderers);
    ~ChartIndicatorBinding();

    // An instance left the controller (not called when the controller is replaced).
    std::function<void(const IndicatorInstancePtr &)> onRemoved;
    // The controller changed (also called after a replacement).
    std::function<void()> onChanged;

    IndicatorController &controller() { return *m_controller; }
    const IndicatorController &controller() const { return *m_controller; }
    bool hasMaximizedPane() const;

    // A new configuration: replaces the controller when the renderer objects
    // differ. True when it did.
    bool setRenderers(const Renderers &renderers);

private:
    void attach();
    void detach();
    void handleChange();

    std::unique_ptr<IndicatorController> m_controller;
    QList<const IndicatorRenderer *> m_signature;
    QList<IndicatorInstancePtr> m_lastSeen;
    quint64 m_listener = 0;
};
