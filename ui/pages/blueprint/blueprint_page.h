#pragma once

#include <QWidget>

class BlueprintCanvasPage;
class MyBlueprintPage;
class NodePanelPage;
class PropertyPanelPage;
class QSplitter;

// The blueprint tab: my blueprints on the left, the canvas in the middle, the
// node palette and the property panel on the right, with draggable dividers.
// The page controllers live in the service locator, created on first use, so
// their state outlives the page.
class BlueprintPage : public QWidget {
    Q_OBJECT
public:
    explicit BlueprintPage(QWidget *parent = nullptr);

    MyBlueprintPage *myBlueprints() const { return m_myBlueprints; }
    NodePanelPage *nodePanel() const { return m_nodePanel; }
    PropertyPanelPage *propertyPanel() const { return m_propertyPanel; }
    BlueprintCanvasPage *canvas() const { return m_canvasArea; }
    QSplitter *splitter() const { return m_splitter; }
    // The right column: the node palette above the property panel.
    QSplitter *sideSplitter() const { return m_sideSplitter; }

private:
    QSplitter *m_splitter = nullptr;
    MyBlueprintPage *m_myBlueprints = nullptr;
    BlueprintCanvasPage *m_canvasArea = nullptr;
    NodePanelPage *m_nodePanel = nullptr;
    QSplitter *m_sideSplitter = nullptr;
    PropertyPanelPage *m_propertyPanel = nullptr;
};
