#pragma once

#include "ui/windowing/app_window_chrome_config.h"
#include "ui/windowing/app_window_types.h"
#include "ui/windowing/window_arguments.h"

#include <QSizeF>
#include <QString>

#include <optional>

struct AppWindowOpenRequestOptions {
    WindowArguments arguments;
    std::optional<QString> singletonKey;
    std::optional<QString> parentWindowId;
    std::optional<QSizeF> preferredSize;
    std::optional<QSizeF> minSize;
    AppWindowContainerType containerType = AppWindowContainerType::Regular;
    AppWindowChromeConfig chrome;
};

// What an opening operation asks the window manager for. Every request gets
// a new window id at construction.
class AppWindowOpenRequest {
public:
    using Options = AppWindowOpenRequestOptions;

    AppWindowOpenRequest(AppWindowSceneType scene, const QString &title, Options options = {});

    const QString &id() const { return m_id; }
    AppWindowSceneType scene() const { return m_scene; }
    const QString &title() const { return m_title; }
    const WindowArguments &arguments() const { return m_options.arguments; }
    const std::optional<QString> &singletonKey() const { return m_options.singletonKey; }
    const std::optional<QString> &parentWindowId() const { return m_options.parentWindowId; }
    const std::optional<QSizeF> &preferredSize() const { return m_options.preferredSize; }
    const std::optional<QSizeF> &minSize() const { return m_options.minSize; }
    AppWindowContainerType containerType() const { return m_options.containerType; }
    const AppWindowChromeConfig &chrome() const { return m_options.chrome; }

    // The trimmed title, or the scene's fallback title when that is empty.
    QString resolvedTitle() const;

    // prefix + "_" + the current time in microseconds since the epoch.
    static QString generateWindowId(const QString &prefix);

private:
    QString m_id;
    AppWindowSceneType m_scene;
    QString m_title;
    Options m_options;
};
