#include "chart/src/indicators/indicator_instance.h"

#include "chart/src/indicators/indicator_renderer.h"

#include <chrono>

IndicatorInstance::IndicatorInstance(QString id, QString name, std::shared_ptr<IndicatorRenderer> renderer,
                                     std::optional<QString> badge)
    : height(renderer->paneHeight()),
      m_id(std::move(id)),
      m_name(std::move(name)),
      m_badge(std::move(badge)),
      m_renderer(std::move(renderer)),
      m_isMain(m_renderer->isMain())
{
}

std::shared_ptr<IndicatorInstance> IndicatorInstance::fromRenderer(std::shared_ptr<IndicatorRenderer> renderer,
                                                                   std::optional<QString> name,
                                                                   std::optional<QString> badge)
{
    using namespace std::chrono;
    const QString resolvedName = name ? *name : renderer->shortName().value_or(fallbackName(*renderer));
    const qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QString id = resolvedName + u'_' + QString::number(micros);
    return std::make_shared<IndicatorInstance>(id, resolvedName, std::move(renderer), std::move(badge));
}

QString IndicatorInstance::fallbackName(const IndicatorRenderer &renderer)
{
    return renderer.className().remove(QStringLiteral("Renderer"));
}
