#include "ui/pages/blueprint/blueprint_page.h"

#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/widget_background.h"
#include "ui/pages/blueprint/blueprint_canvas_page.h"
#include "ui/pages/blueprint/panels/my_blueprint_page.h"
#include "ui/pages/blueprint/panels/node_panel_page.h"
#include "ui/pages/blueprint/panels/property_panel_page.h"
#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"

#include <QHBoxLayout>
#include <QSplitter>

namespace {

template <class Controller>
Controller &pageController(BlueprintController &editor)
{
    auto &locator = ServiceLocator::instance();
    if (auto *existing = locator.find<Controller>())
        return *existing;
    return locator.put<Controller>(std::make_unique<Controller>(editor));
}

PropertyPanelController &propertyPanelController()
{
    auto &locator = ServiceLocator::instance();
    if (auto *existing = locator.find<PropertyPanelController>())
        return *existing;
    return locator.put<PropertyPanelController>(std::make_unique<PropertyPanelController>(),
                                                PutOptions{.permanent = true});
}

} // namespace

BlueprintPage::BlueprintPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("blueprintPage"));
    BlueprintController &editor = BlueprintController::to();
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setObjectName(QStringLiteral("blueprintPageSplitter"));
    m_splitter->setHandleWidth(1);
    m_splitter->setChildrenCollapsible(false);
    // A style sheet here would reach every panel below and override their palettes.
    fillWidgetBackground(m_splitter, AppColors::bodyBorder);

    m_myBlueprints = new MyBlueprintPage(pageController<MyBlueprintController>(editor));
    m_myBlueprints->setMinimumWidth(180);
    m_canvasArea = new BlueprintCanvasPage;
    m_canvasArea->setMinimumWidth(320);
    m_nodePanel = new NodePanelPage(pageController<NodePanelController>(editor));
    m_nodePanel->setMinimumWidth(260);
    m_propertyPanel = new PropertyPanelPage(propertyPanelController());
    m_sideSplitter = new QSplitter(Qt::Vertical);
    m_sideSplitter->setObjectName(QStringLiteral("blueprintPageSideSplitter"));
    m_sideSplitter->setHandleWidth(1);
    m_sideSplitter->setChildrenCollapsible(false);
    fillWidgetBackground(m_sideSplitter, AppColors::bodyBorder);
    m_nodePanel->setMinimumHeight(180);
    m_propertyPanel->setMinimumHeight(200);
    m_sideSplitter->addWidget(m_nodePanel);
    m_sideSplitter->addWidget(m_propertyPanel);
    m_sideSplitter->setStretchFactor(0, 2);
    m_sideSplitter->setStretchFactor(1, 3);

    m_splitter->addWidget(m_myBlueprints);
    m_splitter->addWidget(m_canvasArea);
    m_splitter->addWidget(m_sideSplitter);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    m_splitter->setSizes({240, 900, 300});

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
}
