#include "ui/kit/collapsible_tree.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char *kNodeKey = "treeNodeKey";
const char *kNodeDepth = "treeNodeDepth";

// Paints connector lines over its whole area, beneath its children.
class ConnectorBox : public QWidget {
public:
    ConnectorBox(int depth, bool last, QList<bool> ancestors, double step, CollapsibleTree::GapMode mode)
        : m_depth(depth), m_last(last), m_ancestors(std::move(ancestors)), m_step(step), m_mode(mode)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(QColor::fromRgba(AppColors::outline), 1));
        for (const QLineF &line :
             CollapsibleTree::connectorLines(m_depth, m_last, m_ancestors, m_step, height(), m_mode))
            painter.drawLine(line.translated(0.5, 0));
    }

private:
    int m_depth;
    bool m_last;
    QList<bool> m_ancestors;
    double m_step;
    CollapsibleTree::GapMode m_mode;
};

class SelectableRow : public ConnectorBox {
public:
    SelectableRow(bool selected, int depth, bool last, QList<bool> ancestors, double step)
        : ConnectorBox(depth, last, std::move(ancestors), step, CollapsibleTree::GapMode::None), m_selected(selected)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ConnectorBox::paintEvent(event);
        if (!m_selected)
            return;
        QPainter painter(this);
        BoxDecoration box;
        box.fill = AppColors::withOpacity(AppColors::accent, 0.1);
        box.border = QColor::fromRgba(AppColors::accent);
        box.paint(painter, rect());
    }

private:
    bool m_selected;
};

class ToggleButton : public QWidget {
public:
    ToggleButton(bool expanded, double size, std::function<void()> onPress, bool enabled)
        : m_onPress(std::move(onPress)), m_enabled(enabled)
    {
        setFixedSize(qRound(size), qRound(size));
        setObjectName(QStringLiteral("treeToggle"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        IconWidgetOptions icon;
        icon.size = 5;
        auto *glyph = IconWidget::svg(expanded ? QStringLiteral("assets/svg/decrease.svg")
                                               : QStringLiteral("assets/svg/add.svg"),
                                      icon, this);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(glyph, 0, Qt::AlignCenter);
        setProperty("expanded", expanded);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration box;
        box.fill = QColor::fromRgba(AppColors::body);
        box.border = AppColors::withOpacity(AppColors::secondaryText, 0.4);
        box.radii = CornerRadii::all(4);
        box.paint(painter, rect());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_enabled && m_onPress) {
            // The rebuild that follows removes this button: leave the event first.
            QTimer::singleShot(0, [onPress = m_onPress] { onPress(); });
        }
    }

private:
    std::function<void()> m_onPress;
    bool m_enabled;
};
} // namespace

CollapsibleTree::CollapsibleTree(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    syncNodes();
    rebuild();
}

double CollapsibleTree::levelStep() const
{
    return std::max(kConnectorAreaWidth + 6, m_options.indent);
}

QList<CollapsibleTreeNode> CollapsibleTree::effectiveChildren(const CollapsibleTreeNode &node, int depth)
{
    QList<CollapsibleTreeNode> children = node.children;
    if (depth == 0 && node.emptyChild)
        children.append(*node.emptyChild);
    return children;
}

QList<QLineF> CollapsibleTree::connectorLines(int depth, bool last, const QList<bool> &ancestorLast, double step,
                                              double height, GapMode mode)
{
    QList<QLineF> lines;
    auto column = [&](int level) { return level * step + kPaddingLeft + 6; };
    for (int i = 0; i < depth && i < ancestorLast.size(); ++i)
        if (!ancestorLast[i])
            lines.append(QLineF(column(i), 0, column(i), height));
    if (mode == GapMode::None) {
        if (depth > 0)
            lines.append(QLineF(column(depth), 0, column(depth), last ? height / 2 : height));
        lines.append(QLineF(column(depth), height / 2, depth * step + kPaddingLeft + kConnectorAreaWidth, height / 2));
    } else if (!(mode == GapMode::Bottom && last)) {
        lines.append(QLineF(column(depth), 0, column(depth), height));
    }
    return lines;
}

void CollapsibleTree::setNodes(const QList<CollapsibleTreeNode> &nodes)
{
    m_options.nodes = nodes;
    syncNodes();
    rebuild();
}

void CollapsibleTree::syncNodes()
{
    QSet<QString> seen;
    std::function<void(const QList<CollapsibleTreeNode> &, int)> walk = [&](const QList<CollapsibleTreeNode> &nodes,
                                                                            int currentDepth) {
        for (const CollapsibleTreeNode &node : nodes) {
            seen.insert(node.key);
            const auto it = m_expansion.find(node.key);
            if (it == m_expansion.end())
                m_expansion.insert(node.key, node.initiallyExpanded);
            else if (!*it && node.initiallyExpanded)
                *it = true;
            walk(effectiveChildren(node, currentDepth), currentDepth + 1);
        }
    };
    walk(m_options.nodes, 0);
    for (auto it = m_expansion.begin(); it != m_expansion.end();)
        it = seen.contains(it.key()) ? std::next(it) : m_expansion.erase(it);
    if (m_selected && !seen.contains(*m_selected))
        m_selected.reset();
}

bool CollapsibleTree::isExpanded(const QString &key) const
{
    return m_expansion.value(key, false);
}

void CollapsibleTree::toggle(const QString &key)
{
    m_expansion[key] = !m_expansion.value(key, false);
    rebuild();
}

void CollapsibleTree::select(const QString &key)
{
    if (m_selected == key)
        return;
    m_selected = key;
    // Rebuilt after the event so the pressed row is not deleted under it.
    QTimer::singleShot(0, this, [this] { rebuildOnceReleased(); });
}

// A press may start a drag, which the pressed row carries: its rows stay
// until the button is up again.
void CollapsibleTree::rebuildOnceReleased()
{
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        QTimer::singleShot(30, this, [this] { rebuildOnceReleased(); });
    else
        rebuild();
}

void CollapsibleTree::rebuild()
{
    m_rows.clear();
    m_innerRows.clear();
    m_nodeOf.clear();
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    const int count = int(m_options.nodes.size());
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        buildNode(column, m_options.nodes[i], 0, {}, last, last ? 0 : m_options.rootSpacing, 0);
    }
    layout()->addWidget(m_content);
    // At once, not on the layout's queued show: the old rows are already
    // hidden, so until then the tree would paint blank and take no clicks.
    m_content->show();
}

void CollapsibleTree::buildNode(QVBoxLayout *into, const CollapsibleTreeNode &node, int depth,
                                const QList<bool> &ancestors, bool last, double bottomGap, double topSpacing)
{
    const double step = levelStep();
    if (topSpacing > 0) {
        auto *gap = new ConnectorBox(depth, last, ancestors, step, GapMode::Top);
        gap->setFixedHeight(qRound(topSpacing));
        into->addWidget(gap);
    }
    into->addWidget(buildRow(node, depth, ancestors, last));
    const QList<CollapsibleTreeNode> children = effectiveChildren(node, depth);
    const bool expanded = m_expansion.value(node.key, node.initiallyExpanded);
    if (!children.isEmpty() && expanded) {
        QList<bool> childAncestors = ancestors;
        childAncestors.append(last);
        const double spacing = depth == 0 ? 10 : 7;
        for (int i = 0; i < children.size(); ++i) {
            const bool childLast = i == children.size() - 1;
            buildNode(into, children[i], depth + 1, childAncestors, childLast, childLast ? 0 : spacing,
                      i == 0 ? spacing : 0);
        }
    }
    if (bottomGap > 0) {
        auto *gap = new ConnectorBox(depth, last, ancestors, step, GapMode::Bottom);
        gap->setFixedHeight(qRound(bottomGap));
        into->addWidget(gap);
    }
}

QWidget *CollapsibleTree::buildRow(const CollapsibleTreeNode &node, int depth, const QList<bool> &ancestors, bool last)
{
    const bool selected = m_selected == node.key;
    auto *row = new SelectableRow(selected, depth, last, ancestors, levelStep());
    auto *outer = new QHBoxLayout(row);
    outer->setContentsMargins(qRound(kPaddingLeft + depth * levelStep()), 4, 15, 4);
    outer->setSpacing(0);

    auto *inner = new QWidget;
    inner->setProperty(kNodeKey, node.key);
    inner->setProperty(kNodeDepth, depth);
    inner->installEventFilter(this);
    auto *innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(0);
    auto *connectorArea = new QWidget;
    connectorArea->setFixedWidth(qRound(kConnectorAreaWidth));
    auto *areaLayout = new QHBoxLayout(connectorArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    const QList<CollapsibleTreeNode> children = effectiveChildren(node, depth);
    const bool hasChildren = !children.isEmpty();
    if (node.showToggle && (hasChildren || depth == 0)) {
        const bool expanded = hasChildren ? m_expansion.value(node.key, node.initiallyExpanded) : true;
        const QString key = node.key;
        QPointer<CollapsibleTree> self(this);
        areaLayout->addWidget(new ToggleButton(
                                  expanded, m_options.toggleSize,
                                  [self, key] {
                                      if (self)
                                          self->toggle(key);
                                  },
                                  hasChildren),
                              0, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        auto *empty = new QWidget;
        empty->setFixedSize(qRound(m_options.toggleSize), qRound(m_options.toggleSize));
        areaLayout->addWidget(empty, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    innerLayout->addWidget(connectorArea);
    innerLayout->addSpacing(6);
    if (!node.icon.isEmpty()) {
        innerLayout->addWidget(node.icon.create(), 0, Qt::AlignVCenter);
        innerLayout->addSpacing(8);
    }
    QWidget *label = selected && node.selectedLabel ? node.selectedLabel() : (node.label ? node.label() : new QWidget);
    innerLayout->addWidget(label, 1, Qt::AlignLeft | Qt::AlignVCenter);
    if (node.trailing) {
        innerLayout->addSpacing(8);
        innerLayout->addWidget(node.trailing(), 0, Qt::AlignVCenter);
    }
    QWidget *wrapped = node.rowBuilder ? node.rowBuilder(inner) : inner;
    outer->addWidget(wrapped, 1);
    m_rows.insert(node.key, row);
    m_innerRows.insert(node.key, inner);
    m_nodeOf.insert(inner, node);
    return row;
}

bool CollapsibleTree::eventFilter(QObject *watched, QEvent *event)
{
    const auto it = m_nodeOf.constFind(watched);
    if (it == m_nodeOf.cend())
        return QWidget::eventFilter(watched, event);
    const CollapsibleTreeNode node = *it;
    // Only mouse events are read as such (a cast of any other event would be
    // undefined behaviour).
    const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (!mouse)
            return false;
        select(node.key);
        if (mouse->button() == Qt::RightButton && node.onSecondaryTapDown)
            node.onSecondaryTapDown(mouse->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse && mouse->button() == Qt::LeftButton && node.onTap)
            node.onTap();
        return true;
    case QEvent::MouseButtonDblClick: {
        if (!effectiveChildren(node, watched->property(kNodeDepth).toInt()).isEmpty()) {
            const QString key = node.key;
            QTimer::singleShot(0, this, [this, key] { toggle(key); });
        } else if (node.onDoubleTap) {
            node.onDoubleTap();
        }
        return true;
    }
    default:
        return false;
    }
}
