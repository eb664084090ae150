#pragma once

#include "ui/kit/icon_widget.h"

#include <QHash>
#include <QLineF>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

struct CollapsibleTreeNode {
    QString key;
    std::function<QWidget *()> label;
    std::function<QWidget *()> selectedLabel;
    IconSpec icon;
    std::function<QWidget *()> trailing;
    QList<CollapsibleTreeNode> children;
    std::shared_ptr<CollapsibleTreeNode> emptyChild; // top-level nodes only
    bool initiallyExpanded = false;
    bool showToggle = false;
    std::function<void()> onTap;
    std::function<void()> onDoubleTap;
    std::function<void(QPoint globalPosition)> onSecondaryTapDown;
    std::function<QWidget *(QWidget *row)> rowBuilder;
};

struct CollapsibleTreeOptions {
    QList<CollapsibleTreeNode> nodes;
    double indent = 16;
    double toggleSize = 12;
    double rootSpacing = 8;
};

// A hierarchy of rows with connector lines, plus/minus toggles and one
// selected row. The tree keeps expansion and selection by node key and
// reconciles them with every new node list.
class CollapsibleTree : public QWidget {
    Q_OBJECT
public:
    using Options = CollapsibleTreeOptions;
    static constexpr double kConnectorAreaWidth = 20;
    static constexpr double kPaddingLeft = 15;

    explicit CollapsibleTree(Options options, QWidget *parent = nullptr);

    void setNodes(const QList<CollapsibleTreeNode> &nodes);
    void toggle(const QString &key);
    bool isExpanded(const QString &key) const;
    std::optional<QString> selectedKey() const { return m_selected; }
    const QHash<QString, bool> &expansion() const { return m_expansion; }
    double levelStep() const;
    // The row widget of a key when it is shown.
    QWidget *rowFor(const QString &key) const { return m_rows.value(key); }
    // The inner row (gestures) of a key when it is shown.
    QWidget *innerRowFor(const QString &key) const { return m_innerRows.value(key); }

    static QList<CollapsibleTreeNode> effectiveChildren(const CollapsibleTreeNode &node, int depth);

    enum class GapMode { None, Top, Bottom };
    // Connector lines of a row (GapMode::None) or of the gap above or below it.
    static QList<QLineF> connectorLines(int depth, bool last, const QList<bool> &ancestorLast, double step,
                                        double height, GapMode mode = GapMode::None);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncNodes();
    void rebuild();
    void rebuildOnceReleased();
    void buildNode(QVBoxLayout *into, const CollapsibleTreeNode &node, int depth, const QList<bool> &ancestors,
                   bool last, double bottomGap, double topSpacing);
    QWidget *buildRow(const CollapsibleTreeNode &node, int depth, const QList<bool> &ancestors, bool last);
    void select(const QString &key);

    Options m_options;
    QHash<QString, bool> m_expansion;
    std::optional<QString> m_selected;
    QHash<QString, QWidget *> m_rows;
    QHash<QString, QWidget *> m_innerRows;
    QHash<QObject *, CollapsibleTreeNode> m_nodeOf;
    QWidget *m_content = nullptr;
};
