#include "chart/src/indicators/indicator_controller.h"

#include <algorithm>

IndicatorController::IndicatorController(QList<IndicatorInstancePtr> instances) : m_instances(std::move(instances)) {}

std::unique_ptr<IndicatorController> IndicatorController::fromRenderers(
    const QList<std::shared_ptr<IndicatorRenderer>> &renderers)
{
    QList<IndicatorInstancePtr> instances;
    for (const auto &renderer : renderers)
        instances.append(IndicatorInstance::fromRenderer(renderer));
    return std::make_unique<IndicatorController>(std::move(instances));
}

QList<IndicatorInstancePtr> IndicatorController::mainIndicators() const
{
    QList<IndicatorInstancePtr> result;
    for (const auto &instance : m_instances) {
        if (instance->isMain())
            result.append(instance);
    }
    return result;
}

QList<IndicatorInstancePtr> IndicatorController::paneIndicators() const
{
    QList<IndicatorInstancePtr> result;
    for (const auto &instance : m_instances) {
        if (!instance->isMain())
            result.append(instance);
    }
    return result;
}

void IndicatorController::toggleVisible(const IndicatorInstancePtr &instance)
{
    if (!instance)
        return;
    instance->visible = !instance->visible;
    notifyListeners();
}

void IndicatorController::remove(const IndicatorInstancePtr &instance)
{
    m_instances.removeOne(instance);
    notifyListeners();
}

void IndicatorController::moveUp(const IndicatorInstancePtr &instance)
{
    if (!instance || instance->isMain())
        return;
    const qsizetype position = m_instances.indexOf(instance);
    if (position <= 0)
        return;
    for (qsizetype target = position - 1; target >= 0; --target) {
        if (!m_instances.at(target)->isMain()) {
            m_instances.move(position, target);
            notifyListeners();
            return;
        }
    }
}

void IndicatorController::toggleMaximized(const IndicatorInstancePtr &instance)
{
    if (!instance || instance->isMain())
        return;
    const bool wasMaximized = instance->maximized;
    for (const auto &other : std::as_const(m_instances)) {
        if (!other->isMain())
            other->maximized = false;
    }
    instance->maximized = !wasMaximized;
    notifyListeners();
}

void IndicatorController::adjustPaneHeight(const IndicatorInstancePtr &instance, double delta)
{
    if (!instance || instance->isMain())
        return;
    const double height = std::clamp(instance->height + delta, kMinPaneHeight, kMaxPaneHeight);
    if (height == instance->height)
        return;
    instance->height = height;
    notifyListeners();
}
