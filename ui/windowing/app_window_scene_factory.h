#pragma once

#include "framework/service_locator.h"
#include "ui/windowing/app_window_entry.h"

#include <QHash>

#include <functional>

class QWidget;

// The page of each scene type: a builder makes it from the window's entry,
// with `context` (the scene scope) as its parent.
class AppWindowSceneFactory : public Service, public Locatable<AppWindowSceneFactory> {
public:
    using Builder = std::function<QWidget *(QWidget *context, const AppWindowEntry &entry)>;

    // Every scene without a builder gets the placeholder page.
    void onInit() override;

    void registerSceneBuilder(Builder builder, AppWindowSceneType scene);
    bool hasBuilder(AppWindowSceneType scene) const { return m_builders.contains(scene); }
    // The page from the scene's builder, else from the placeholder's builder.
    QWidget *buildScene(QWidget *context, const AppWindowEntry &entry) const;

    static Builder placeholderBuilder();

private:
    QHash<AppWindowSceneType, Builder> m_builders;
};
