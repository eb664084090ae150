#include "ui/windowing/stand_in_scene_page.h"

#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/window_body.h"
#include "ui/kit/window_title_bar.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_placeholder_page.h"
#include "ui/windowing/app_window_scene_factory.h"

#include <QVBoxLayout>

StandInScenePage::StandInScenePage(const AppWindowEntry &entry, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    WindowTitleBar::Options bar;
    bar.title = entry.title();
    bar.nativeDrag = true;
    bar.onClose = [id = entry.id()] {
        if (AppWindowManagerService *windows = ServiceLocator::instance().find<AppWindowManagerService>())
            runDetached(windows->closeWindow(id));
    };
    // A window with the native title bar closes through the native frame.
    if (!entry.chrome().showSystemTitleBar) {
        m_titleBar = new WindowTitleBar(bar);
        layout->addWidget(m_titleBar);
    }
    WindowBody::Options body;
    body.color = entry.chrome().backgroundColor;
    layout->addWidget(new WindowBody(new AppWindowPlaceholderPage(entry), body), 1);
}

void StandInScenePage::registerForSecondaryScenes()
{
    AppWindowSceneFactory *factory = ServiceLocator::instance().find<AppWindowSceneFactory>();
    if (!factory)
        return;
    const AppWindowSceneFactory::Builder builder = [](QWidget *context, const AppWindowEntry &entry) -> QWidget * {
        return new StandInScenePage(entry, context);
    };
    for (AppWindowSceneType scene : {AppWindowSceneType::Settings, AppWindowSceneType::Depth,
                                     AppWindowSceneType::CreateOrder, AppWindowSceneType::BlueprintTradeMount,
                                     AppWindowSceneType::BlueprintProjectParameter, AppWindowSceneType::Chart})
        factory->registerSceneBuilder(builder, scene);
}
