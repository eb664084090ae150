#pragma once

#include <QWidget>

class BlueprintCanvasPage;
class MyBlueprintPage;
class NodePanelPage;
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
    BlueprintCanvasPage *canvas() const { return m_canvasArea; }
    QSplitter *splitter() const { return m_splitter; }

private:
    QSplitter *m_splitter = nullptr;
    MyBlueprintPage *m_myBlueprints = nullptr;
    BlueprintCanvasPage *m_canvasArea = nullptr;
    NodePanelPage *m_nodePanel = nullptr;
};
