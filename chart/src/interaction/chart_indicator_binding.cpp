#include "chart/src/interaction/chart_indicator_binding.h"

#include "chart/src/indicators/indicator_renderer.h"

#include <algorithm>
#include <unordered_map>

#include <typeindex>

namespace {

// Identity of each renderer object, in order: an equal but distinct object
// counts as different.
QList<const IndicatorRenderer *> signatureOf(const ChartIndicatorBinding::Renderers &renderers)
{
    QList<const IndicatorRenderer *> signature;
    for (const auto &renderer : renderers)
        signature.append(renderer.get());
    return signature;
}

} // namespace

ChartIndicatorBinding::ChartIndicatorBinding(const Renderers &renderers)
    : m_controller(IndicatorController::fromRenderers(renderers)), m_signature(signatureOf(renderers))
{
    attach();
}

ChartIndicatorBinding::~ChartIndicatorBinding()
{
    detach();
    m_controller->dispose();
}

bool ChartIndicatorBinding::hasMaximizedPane() const
{
    const QList<IndicatorInstancePtr> panes = m_controller->paneIndicators();
    return std::any_of(panes.begin(), panes.end(), [](const IndicatorInstancePtr &pane) { return pane->maximized; });
}

bool ChartIndicatorBinding::setRenderers(const Renderers &renderers)
{
    QList<const IndicatorRenderer *> signature = signatureOf(renderers);
    if (signature == m_signature)
        return false;
    // Pane heights by renderer type; with two panes of one type the later wins.
    const auto typeOf = [](const IndicatorInstancePtr &pane) {
        const IndicatorRenderer &renderer = *pane->renderer();
        return std::type_index(typeid(renderer));
    };
    std::unordered_map<std::type_index, double> heights;
    for (const IndicatorInstancePtr &pane : m_controller->paneIndicators())
        heights.insert_or_assign(typeOf(pane), pane->height);
    detach();
    m_controller->dispose();
    m_controller = IndicatorController::fromRenderers(renderers);
    m_signature = std::move(signature);
    for (const IndicatorInstancePtr &pane : m_controller->paneIndicators()) {
        const auto found = heights.find(typeOf(pane));
        if (found != heights.end())
            pane->height = found->second;
    }
    attach();
    if (onChanged)
        onChanged();
    return true;
}

void ChartIndicatorBinding::attach()
{
    m_lastSeen = m_controller->items();
    m_listener = m_controller->addListener([this] { handleChange(); });
}

void ChartIndicatorBinding::detach()
{
    if (m_listener)
        m_controller->removeListener(std::exchange(m_listener, 0));
}

void ChartIndicatorBinding::handleChange()
{
    const QList<IndicatorInstancePtr> now = m_controller->items();
    // By object, not id: two instances made within one microsecond share an id.
    const QList<IndicatorInstancePtr> previous = std::exchange(m_lastSeen, now);
    if (onRemoved) {
        for (const IndicatorInstancePtr &instance : previous)
            if (!now.contains(instance))
                onRemoved(instance);
    }
    if (onChanged)
        onChanged();
}
