#include "ui/windowing/app_window_scene_factory.h"

#include "ui/windowing/app_window_placeholder_page.h"

void AppWindowSceneFactory::onInit()
{
    for (AppWindowSceneType scene : AppWindowScenes::all())
        if (!m_builders.contains(scene))
            m_builders.insert(scene, placeholderBuilder());
}

void AppWindowSceneFactory::registerSceneBuilder(Builder builder, AppWindowSceneType scene)
{
    m_builders.insert(scene, std::move(builder));
}

QWidget *AppWindowSceneFactory::buildScene(QWidget *context, const AppWindowEntry &entry) const
{
    const auto it = m_builders.constFind(entry.scene());
    if (it != m_builders.constEnd() && *it)
        return (*it)(context, entry);
    const Builder fallback = m_builders.value(AppWindowSceneType::Placeholder, placeholderBuilder());
    return fallback(context, entry);
}

AppWindowSceneFactory::Builder AppWindowSceneFactory::placeholderBuilder()
{
    return [](QWidget *context, const AppWindowEntry &entry) -> QWidget * {
        return new AppWindowPlaceholderPage(entry, context);
    };
}
