#include "ui/windowing/app_window_open_request.h"

#include "framework/clock.h"

AppWindowOpenRequest::AppWindowOpenRequest(AppWindowSceneType scene, const QString &title, Options options)
    : m_id(generateWindowId(AppWindowScenes::sceneId(scene))),
      m_scene(scene),
      m_title(title),
      m_options(std::move(options))
{
}

QString AppWindowOpenRequest::resolvedTitle() const
{
    const QString trimmed = m_title.trimmed();
    return trimmed.isEmpty() ? AppWindowScenes::fallbackTitle(m_scene) : trimmed;
}

QString AppWindowOpenRequest::generateWindowId(const QString &prefix)
{
    // Two requests within one microsecond would share an id: step past the last one.
    static qint64 last = 0;
    qint64 micros = Clock::current().nowMicros();
    if (micros <= last)
        micros = last + 1;
    last = micros;
    return prefix + QLatin1Char('_') + QString::number(micros);
}
