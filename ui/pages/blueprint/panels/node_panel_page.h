#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_node_search.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class BlueprintController;
class InputWidget;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

// The node palette's page controller: a facade over the editor controller,
// which keeps the filter and adds the nodes.
class NodePanelController : public Locatable<NodePanelController> {
public:
    explicit NodePanelController(BlueprintController &editor) : m_editor(editor) {}

    QList<BlueprintNodeGroup> groupedNodes() const;
    void setKeyword(const QString &keyword);
    void setCategory(std::optional<BlueprintNodeCategory> category);
    // Adds a node of the schema at the centre of the canvas viewport.
    bool addNode(const BlueprintNodeSchema &schema);
    BlueprintNodeSearch &search();

private:
    BlueprintController &m_editor;
};

// The column of category tabs: "All" and the eleven categories, with an
// accent band that slides to the selected one.
class NodeCategoryTabs : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 34;
    static constexpr int kTopInset = 16;
    static constexpr int kAnimationMs = 180;

    explicit NodeCategoryTabs(QWidget *parent = nullptr);
    ~NodeCategoryTabs() override;

    // The tabs in order; index 0 is "All" (no category).
    static const QList<std::optional<BlueprintNodeCategory>> &categories();
    static int indexOf(std::optional<BlueprintNodeCategory> category);

    void setSelectedIndex(int index, bool animate = true);
    int selectedIndex() const { return m_selected; }
    double bandTop() const { return m_bandTop; }
    QRect tabRect(int index) const;

signals:
    void tabPressed(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_selected = 0;
    double m_bandTop = kTopInset;
    QVariantAnimation *m_band = nullptr;
    int m_localeListener = -1;
};

// The palette beside the canvas: search, category tabs and the node list.
// Tiles add a node at the canvas centre or drag their schema id onto it.
class NodePanelPage : public QWidget {
    Q_OBJECT
public:
    explicit NodePanelPage(NodePanelController &controller, QWidget *parent = nullptr);
    ~NodePanelPage() override;

    InputWidget *searchField() const { return m_search; }
    NodeCategoryTabs *tabs() const { return m_tabs; }
    QWidget *nodeList() const;

private:
    void rebuildList();

    NodePanelController &m_controller;
    InputWidget *m_search = nullptr;
    NodeCategoryTabs *m_tabs = nullptr;
    QScrollArea *m_scroll = nullptr;
    class TextWidget *m_title = nullptr;
    Subscription m_keywordSubscription;
    Subscription m_categorySubscription;
    int m_localeListener = -1;
};
