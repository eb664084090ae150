#include "chart/src/widget/lumtra_visual_table_overlay.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/visuals/lumtra_visual_controller.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr double kEdgeGap = 10;
constexpr double kTitleGap = 6;
constexpr double kTitleRadius = 8;
constexpr double kCellRadius = 6;
constexpr int kTextFlags = Qt::TextWordWrap;

QFont fontFor(const ChartTextStyle &style, bool bold)
{
    QFont font;
    if (!style.family.isEmpty())
        font.setFamily(style.family);
    font.setPixelSize(std::max(1, int(std::lround(style.fontSize))));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

int columnCount(const LumtraVisualTableNode &node)
{
    qsizetype columns = 1;
    for (const LumtraVisualTableRow &row : node.rows)
        columns = std::max(columns, row.cells.size());
    return int(columns);
}

Qt::Alignment alignmentOf(LumtraVisualTextAlign align)
{
    switch (align) {
    case LumtraVisualTextAlign::center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case LumtraVisualTextAlign::end:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LumtraVisualTextAlign::start:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

double textHeight(const QString &text, const QFont &font, double width)
{
    const QFontMetricsF metrics(font);
    if (text.isEmpty())
        return metrics.height();
    return metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), kTextFlags, text).height();
}

} // namespace

LumtraVisualTableOverlay::LumtraVisualTableOverlay(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void LumtraVisualTableOverlay::setFrame(Frame frame)
{
    m_frame = std::move(frame);
    update();
}

double LumtraVisualTableOverlay::resolveMaxTableWidth(const LumtraVisualTableNode &node, double chartContentWidth)
{
    return std::min(std::max(180.0, 108.0 * columnCount(node)), std::max(220.0, 0.82 * chartContentWidth));
}

LumtraVisualTableOverlay::Position LumtraVisualTableOverlay::positionFor(const LumtraVisualTableNode &node) const
{
    const double contentHeight = m_frame.mapper ? m_frame.mapper->chartContentHeight() : 0.0;
    const double bottomInset = std::max(0.0, m_frame.availableHeight - contentHeight);
    const double left = m_frame.leftInset + kEdgeGap;
    const double right = m_frame.rightInset + kEdgeGap;
    const double top = m_frame.topInset + kEdgeGap;
    const Position topLeft{.left = left, .top = top};
    switch (node.placement) {
    case LumtraVisualTablePlacement::topLeft:
        return topLeft;
    case LumtraVisualTablePlacement::topRight:
        return {.top = top, .right = right};
    case LumtraVisualTablePlacement::bottomLeft:
        return {.left = left, .bottom = bottomInset + kEdgeGap};
    case LumtraVisualTablePlacement::bottomRight:
        return {.right = right, .bottom = bottomInset + kEdgeGap};
    case LumtraVisualTablePlacement::paneHeaderStart:
    case LumtraVisualTablePlacement::paneHeaderEnd: {
        const QList<QRectF> headers = m_frame.mapper ? m_frame.mapper->paneHeaderRects() : QList<QRectF>();
        const std::optional<qint64> index = node.pane.indicatorIndex;
        // Only indicator panes have a header; anything else docks top-left.
        if (node.pane.kind != LumtraVisualPaneKind::indicator || !index || *index < 0 || *index >= headers.size())
            return topLeft;
        const QRectF header = headers.at(*index);
        if (node.placement == LumtraVisualTablePlacement::paneHeaderStart)
            return {.left = m_frame.leftInset + header.left() + kEdgeGap, .top = header.top() + kEdgeGap};
        return {.top = header.top() + kEdgeGap, .right = right};
    }
    }
    return topLeft;
}

LumtraVisualTableOverlay::TableLayout LumtraVisualTableOverlay::layoutTable(
    const std::shared_ptr<const LumtraVisualTableNode> &node) const
{
    TableLayout table;
    table.node = node;
    table.columns = columnCount(*node);
    const double width = resolveMaxTableWidth(*node, m_frame.mapper ? m_frame.mapper->chartContentWidth() : 0.0);
    const double inner = width - 2 - m_style.tablePadding.left() - m_style.tablePadding.right();
    const QMarginsF &pad = m_style.cellPadding;
    double height = 2 + m_style.tablePadding.top() + m_style.tablePadding.bottom();
    if (node->title && !node->title->isEmpty()) {
        table.titleHeight = textHeight(*node->title, fontFor(m_style.tableTextStyle, true),
                                       inner - pad.left() - pad.right())
                            + pad.top() + pad.bottom();
        height += table.titleHeight + kTitleGap;
    }
    const double cellWidth = inner / table.columns;
    for (const LumtraVisualTableRow &row : node->rows) {
        RowLayout layout;
        for (const LumtraVisualTableCell &cell : row.cells) {
            const double h = textHeight(cell.text, fontFor(m_style.tableTextStyle, cell.emphasize),
                                        cellWidth - pad.left() - pad.right())
                             + pad.top() + pad.bottom();
            layout.cellHeights.append(h);
            layout.height = std::max(layout.height, h);
        }
        height += layout.height;
        table.rows.append(layout);
    }

    const Position position = positionFor(*node);
    const double x = position.left ? *position.left : this->width() - *position.right - width;
    const double y = position.top ? *position.top : this->height() - *position.bottom - height;
    table.rect = QRectF(x, y, width, height);
    return table;
}

QList<LumtraVisualTableOverlay::TableLayout> LumtraVisualTableOverlay::layoutTables() const
{
    QList<TableLayout> tables;
    if (!m_frame.controller)
        return tables;
    for (const auto &node : m_frame.controller->tables())
        tables.append(layoutTable(node));
    return tables;
}

QList<QRectF> LumtraVisualTableOverlay::tableRects() const
{
    QList<QRectF> rects;
    for (const TableLayout &table : layoutTables())
        rects.append(table.rect);
    return rects;
}

void LumtraVisualTableOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Later tables lie on top of earlier ones.
    for (const TableLayout &table : layoutTables())
        paintTable(painter, table);
}

void LumtraVisualTableOverlay::paintTable(QPainter &painter, const TableLayout &table) const
{
    const LumtraVisualTableNode &node = *table.node;
    const QRectF frame = table.rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor::fromRgba(node.borderColor.value_or(m_style.tableBorderColor)), 1));
    painter.setBrush(QColor::fromRgba(node.backgroundColor.value_or(m_style.tableBackgroundColor)));
    painter.drawRoundedRect(frame, m_style.tableRadius, m_style.tableRadius);

    const QMarginsF &pad = m_style.cellPadding;
    const QRectF content = table.rect.adjusted(1 + m_style.tablePadding.left(), 1 + m_style.tablePadding.top(),
                                               -1 - m_style.tablePadding.right(), -1 - m_style.tablePadding.bottom());
    double y = content.top();
    painter.setPen(Qt::NoPen);
    if (table.titleHeight > 0) {
        const QRectF strip(content.left(), y, content.width(), table.titleHeight);
        painter.setBrush(QColor::fromRgba(m_style.titleBackgroundColor));
        painter.drawRoundedRect(strip, kTitleRadius, kTitleRadius);
        painter.setFont(fontFor(m_style.tableTextStyle, true));
        painter.setPen(QColor::fromRgba(m_style.tableTextStyle.color));
        painter.drawText(strip.marginsRemoved(pad), kTextFlags | Qt::AlignLeft | Qt::AlignVCenter, *node.title);
        painter.setPen(Qt::NoPen);
        y += table.titleHeight + kTitleGap;
    }
    const double cellWidth = content.width() / table.columns;
    for (qsizetype r = 0; r < node.rows.size(); ++r) {
        const RowLayout &layout = table.rows.at(r);
        const QList<LumtraVisualTableCell> &cells = node.rows.at(r).cells;
        // Short rows keep their cells in the leading columns; the rest stay empty.
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const LumtraVisualTableCell &cell = cells.at(c);
            const QRectF box(content.left() + c * cellWidth, y, cellWidth, layout.height);
            if (cell.backgroundColor) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor::fromRgba(*cell.backgroundColor));
                painter.drawRoundedRect(box, kCellRadius, kCellRadius);
            }
            painter.setFont(fontFor(m_style.tableTextStyle, cell.emphasize));
            painter.setPen(QColor::fromRgba(cell.textColor.value_or(0xFFFFFFFF)));
            painter.drawText(box.marginsRemoved(pad), kTextFlags | alignmentOf(cell.align), cell.text);
        }
        y += layout.height;
    }
}
