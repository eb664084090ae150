#include "chart/src/widget/lumtra_visual_table_overlay.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/visuals/lumtra_visual_controller.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEdgeGap = 10;
constexpr double kTitleGap = 6;
constexpr double kCompactTitleGap = 3;
// Between two groups of rows side by side, a rule in the middle.
constexpr double kGroupGap = 9;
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

const LumtraVisualStyle &tableStyle()
{
    return LumtraVisualStyle::standard();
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

// The width a text needs so that no word of it breaks: its widest word. Wider
// words than their box would overflow it to the left when drawn right-aligned.
double widestWord(const QString &text, const QFont &font)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QFontMetricsF metrics(font);
    double widest = 0;
    for (const QString &word : text.split(space, Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return std::ceil(widest);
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

QFont LumtraVisualTableOverlay::Metrics::cellFont(bool emphasize) const
{
    ChartTextStyle style = tableStyle().tableTextStyle;
    style.fontSize = fontSize;
    return fontFor(style, emphasize);
}

LumtraVisualTableOverlay::Metrics LumtraVisualTableOverlay::metrics(bool compact) const
{
    if (!compact)
        return {m_style.tableTextStyle.fontSize, m_style.cellPadding, m_style.tablePadding, kTitleGap};
    // A point smaller with a third of the padding and no wider than its cells:
    // a six-row board fits a home tile.
    return {std::max(8.0, m_style.tableTextStyle.fontSize - 1), QMarginsF(6, 2, 6, 2), QMarginsF(4, 4, 4, 4),
            kCompactTitleGap, true};
}

double LumtraVisualTableOverlay::plotBottom() const
{
    // The chart content starts at the view's top; the time axis lies below it.
    const double contentBottom = m_frame.mapper ? std::min(double(height()), m_frame.mapper->chartContentHeight())
                                                : double(height());
    return contentBottom - kEdgeGap;
}

LumtraVisualTableOverlay::TableLayout LumtraVisualTableOverlay::layoutTable(
    const std::shared_ptr<const LumtraVisualTableNode> &node) const
{
    const QList<QRectF> keepClear = m_frame.keepClear ? m_frame.keepClear() : QList<QRectF>();
    // Its own side first, at its size, then tighter and only as wide as its
    // cells; then the other side, whose corner may be freer; then its rows
    // in two groups side by side, half as tall.
    struct Shape {
        bool compact;
        int groups;
    };
    const Shape whole[] = {{false, 1}, {true, 1}};
    for (const bool mirrored : {false, true}) {
        for (const Shape &shape : whole) {
            std::optional<TableLayout> table = measureTable(node, metrics(shape.compact), shape.groups);
            if (table && placeTable(*table, keepClear, mirrored))
                return *table;
        }
    }
    if (node->rows.size() > 1) {
        for (const bool mirrored : {false, true}) {
            std::optional<TableLayout> table = measureTable(node, metrics(true), 2);
            if (table && placeTable(*table, keepClear, mirrored))
                return *table;
        }
    }
    // Still no room: the last rows give way, counted in the title, in the
    // shape and on the side that show more of them, so that the table never
    // covers the time axis or what the chart shows.
    std::optional<TableLayout> fewer;
    const Shape tight[] = {{true, 1}, {true, 2}};
    for (const Shape &shape : tight) {
        for (const bool mirrored : {false, true}) {
            std::optional<TableLayout> shrunk = measureTable(node, metrics(true), shape.groups);
            if (!shrunk)
                continue;
            // Groups side by side keep a row each; a single one may keep none.
            while (shrunk->rows.size() > (shape.groups > 1 ? shape.groups : 0)) {
                shrunk->rows.removeLast();
                sizeTable(*shrunk);
                if (placeTable(*shrunk, keepClear, mirrored)) {
                    if (!fewer || shrunk->rows.size() > fewer->rows.size())
                        fewer = shrunk;
                    break;
                }
            }
        }
    }
    if (fewer)
        return *fewer;
    TableLayout table = *measureTable(node, metrics(true));
    table.rows.clear();
    sizeTable(table);
    placeTable(table, keepClear, false);
    return table;
}

std::optional<LumtraVisualTableOverlay::TableLayout> LumtraVisualTableOverlay::measureTable(
    const std::shared_ptr<const LumtraVisualTableNode> &node, const Metrics &metrics, int groups) const
{
    TableLayout table;
    table.node = node;
    table.metrics = metrics;
    table.groups = groups;
    const int columns = columnCount(*node);
    const QMarginsF &pad = metrics.cellPadding;
    const double frameWidth = 2 + metrics.tablePadding.left() + metrics.tablePadding.right();
    const double gaps = (groups - 1) * kGroupGap;
    // The room between the chart's edges.
    const double room = this->width() - m_frame.leftInset - m_frame.rightInset - 2 * kEdgeGap - frameWidth;
    double width = resolveMaxTableWidth(*node, m_frame.mapper ? m_frame.mapper->chartContentWidth() : 0.0);
    double inner = width - frameWidth;

    QList<double> needs(columns, 0.0);
    for (const LumtraVisualTableRow &row : node->rows) {
        for (qsizetype c = 0; c < row.cells.size(); ++c) {
            const LumtraVisualTableCell &cell = row.cells.at(c);
            needs[c] = std::max(needs[c],
                                widestWord(cell.text, metrics.cellFont(cell.emphasize)) + pad.left() + pad.right());
        }
    }
    double needed = 0;
    for (const double need : std::as_const(needs))
        needed += need;
    if (metrics.fitCells) {
        // Only as wide as its cells and its title (with room for a count) need.
        const QString title = node->title.value_or(QString()) + QStringLiteral("  +00");
        const double titleNeed = QFontMetricsF(metrics.cellFont(true)).horizontalAdvance(title) + pad.left()
                                 + pad.right();
        const double cells = std::ceil(std::max(needed * groups + gaps, titleNeed));
        // Groups side by side take the width they need, or do not fit.
        if (groups > 1 && cells > room)
            return std::nullopt;
        inner = groups > 1 ? cells : std::min(inner, cells);
        width = inner + frameWidth;
    }
    const double share = (inner - gaps) / groups / columns;
    table.columnWidths = QList<double>(columns, share);
    if (std::ranges::any_of(needs, [share](double need) { return need > share; })) {
        // A value wider than its share (six-digit prices) widens its column and,
        // when the columns together need more, the table, up to the room
        // between the chart's edges; past that the widest texts are elided.
        const double group = std::max((inner - gaps) / groups, std::min(needed, (room - gaps) / groups));
        inner = group * groups + gaps;
        width = inner + frameWidth;
        for (int c = 0; c < columns; ++c)
            table.columnWidths[c] = needed <= group ? needs[c] + (group - needed) / columns : needs[c] * group / needed;
    }

    for (const LumtraVisualTableRow &row : node->rows) {
        RowLayout layout;
        for (qsizetype c = 0; c < row.cells.size(); ++c) {
            const LumtraVisualTableCell &cell = row.cells.at(c);
            const double h = textHeight(cell.text, metrics.cellFont(cell.emphasize),
                                        table.columnWidths.at(c) - pad.left() - pad.right())
                             + pad.top() + pad.bottom();
            layout.cellHeights.append(h);
            layout.height = std::max(layout.height, h);
        }
        table.rows.append(layout);
    }
    table.rect.setWidth(width);
    sizeTable(table);
    return table;
}

int LumtraVisualTableOverlay::TableLayout::linesPerGroup() const
{
    return int((rows.size() + groups - 1) / groups);
}

QList<double> LumtraVisualTableOverlay::TableLayout::lineHeights() const
{
    const int lines = linesPerGroup();
    QList<double> heights(lines, 0.0);
    for (qsizetype r = 0; r < rows.size(); ++r)
        heights[r % lines] = std::max(heights[r % lines], rows.at(r).height);
    return heights;
}

double LumtraVisualTableOverlay::TableLayout::groupWidth() const
{
    double width = 0;
    for (const double column : columnWidths)
        width += column;
    return width;
}

void LumtraVisualTableOverlay::sizeTable(TableLayout &table) const
{
    const LumtraVisualTableNode &node = *table.node;
    const Metrics &metrics = table.metrics;
    const QMarginsF &pad = metrics.cellPadding;
    table.title = node.title.value_or(QString());
    if (const qsizetype hidden = node.rows.size() - table.rows.size(); hidden > 0)
        table.title += (table.title.isEmpty() ? QString() : QStringLiteral("  ")) + u'+' + QString::number(hidden);
    double height = 2 + metrics.tablePadding.top() + metrics.tablePadding.bottom();
    table.titleHeight = 0;
    if (!table.title.isEmpty()) {
        const double inner = table.rect.width() - 2 - metrics.tablePadding.left() - metrics.tablePadding.right();
        table.titleHeight = textHeight(table.title, metrics.cellFont(true), inner - pad.left() - pad.right())
                            + pad.top() + pad.bottom();
        height += table.titleHeight + metrics.titleGap;
    }
    for (const double line : table.lineHeights())
        height += line;
    table.rect.setHeight(height);
}

bool LumtraVisualTableOverlay::placeTable(TableLayout &table, const QList<QRectF> &keepClear, bool mirrored) const
{
    const Position position = positionFor(*table.node);
    const QSizeF size = table.rect.size();
    const double docked = position.left ? *position.left : this->width() - *position.right - size.width();
    // The other side keeps the same distance from the plot's other edge.
    const double x = mirrored ? m_frame.leftInset + this->width() - m_frame.rightInset - docked - size.width() : docked;
    const double dockedTop = position.top ? *position.top : this->height() - *position.bottom - size.height();
    // The table goes to the free place nearest its dock: up or down its
    // side, or along it, beside what the chart shows over the plot (the
    // legend, the quick-trade pad, badges, indicator headers), below, above
    // or next to it, inside the plot and never over the top bar's row or the
    // time axis.
    const double top = std::min(dockedTop, std::min(m_frame.topInset, m_frame.rowInset) + kEdgeGap);
    const double bottom = plotBottom();
    const double left = m_frame.leftInset + kEdgeGap;
    const double right = this->width() - m_frame.rightInset - kEdgeGap;
    const auto isFree = [&](QPointF at) {
        const QRectF rect(at, size);
        return at.y() >= top && rect.bottom() <= bottom && (at.x() == x || (at.x() >= left && rect.right() <= right))
               && std::ranges::none_of(keepClear, [&rect](const QRectF &shown) { return rect.intersects(shown); });
    };
    // Beside what the chart shows, or against the plot's edges.
    QList<double> columns{x, left, right - size.width()};
    QList<double> places{dockedTop, top, bottom - size.height()};
    for (const QRectF &shown : keepClear) {
        columns << shown.right() + kEdgeGap << shown.left() - kEdgeGap - size.width();
        places << shown.bottom() + kEdgeGap << shown.top() - kEdgeGap - size.height();
    }
    const auto away = [&](QPointF at) { return std::abs(at.x() - x) + std::abs(at.y() - dockedTop); };
    std::optional<QPointF> nearest;
    for (const double column : std::as_const(columns))
        for (const double y : std::as_const(places))
            if (const QPointF at(column, y); isFree(at) && (!nearest || away(at) < away(*nearest)))
                nearest = at;
    if (nearest) {
        table.rect = QRectF(*nearest, size);
        return true;
    }
    // No free place: below everything it meets, for the caller to shrink.
    double y = dockedTop;
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRectF &shown : keepClear) {
            if (QRectF(QPointF(x, y), size).intersects(shown)) {
                y = shown.bottom() + kEdgeGap;
                moved = true;
            }
        }
    }
    table.rect = QRectF(QPointF(x, y), size);
    return false;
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

QList<LumtraVisualTableOverlay::CellText> LumtraVisualTableOverlay::cellTexts() const
{
    QList<CellText> texts;
    for (const TableLayout &table : layoutTables())
        texts.append(cellTextsOf(table));
    return texts;
}

QStringList LumtraVisualTableOverlay::titleTexts() const
{
    QStringList titles;
    for (const TableLayout &table : layoutTables())
        titles.append(table.title);
    return titles;
}

QList<LumtraVisualTableOverlay::CellText> LumtraVisualTableOverlay::cellTextsOf(const TableLayout &table) const
{
    const LumtraVisualTableNode &node = *table.node;
    const QMarginsF &frame = table.metrics.tablePadding;
    const QRectF content = table.rect.adjusted(1 + frame.left(), 1 + frame.top(), -1 - frame.right(),
                                               -1 - frame.bottom());
    const double gridTop = content.top() + (table.titleHeight > 0 ? table.titleHeight + table.metrics.titleGap : 0);
    const QList<double> lines = table.lineHeights();
    QList<CellText> texts;
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const qsizetype group = r / lines.size();
        const qsizetype line = r % lines.size();
        double y = gridTop;
        for (qsizetype l = 0; l < line; ++l)
            y += lines.at(l);
        const QList<LumtraVisualTableCell> &cells = node.rows.at(r).cells;
        // Short rows keep their cells in the leading columns; the rest stay empty.
        double x = content.left() + group * (table.groupWidth() + kGroupGap);
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const LumtraVisualTableCell &cell = cells.at(c);
            const double cellWidth = table.columnWidths.at(c);
            CellText text{QRectF(x, y, cellWidth, lines.at(line)).marginsRemoved(table.metrics.cellPadding), cell.text,
                          table.metrics.cellFont(cell.emphasize)};
            if (widestWord(cell.text, text.font) > text.box.width())
                text.text = QFontMetricsF(text.font).elidedText(cell.text, Qt::ElideRight, text.box.width());
            texts.append(std::move(text));
            x += cellWidth;
        }
    }
    return texts;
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

    const QMarginsF &pad = table.metrics.cellPadding;
    const QMarginsF &inset = table.metrics.tablePadding;
    const QRectF content = table.rect.adjusted(1 + inset.left(), 1 + inset.top(), -1 - inset.right(),
                                               -1 - inset.bottom());
    painter.setPen(Qt::NoPen);
    if (table.titleHeight > 0) {
        const QRectF strip(content.left(), content.top(), content.width(), table.titleHeight);
        painter.setBrush(QColor::fromRgba(m_style.titleBackgroundColor));
        painter.drawRoundedRect(strip, kTitleRadius, kTitleRadius);
        painter.setFont(table.metrics.cellFont(true));
        painter.setPen(QColor::fromRgba(m_style.tableTextStyle.color));
        painter.drawText(strip.marginsRemoved(pad), kTextFlags | Qt::AlignLeft | Qt::AlignVCenter, table.title);
        painter.setPen(Qt::NoPen);
    }
    const double gridTop = content.top() + (table.titleHeight > 0 ? table.titleHeight + table.metrics.titleGap : 0);
    painter.setPen(QPen(QColor::fromRgba(node.borderColor.value_or(m_style.tableBorderColor)), 1));
    for (int g = 1; g < table.groups; ++g) {
        const double x = std::round(content.left() + g * (table.groupWidth() + kGroupGap) - kGroupGap / 2) + 0.5;
        painter.drawLine(QPointF(x, gridTop + 2), QPointF(x, content.bottom() - 2));
    }
    painter.setPen(Qt::NoPen);
    qsizetype index = 0;
    const QList<CellText> texts = cellTextsOf(table);
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        for (const LumtraVisualTableCell &cell : node.rows.at(r).cells) {
            const CellText &text = texts.at(index++);
            if (cell.backgroundColor) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor::fromRgba(*cell.backgroundColor));
                painter.drawRoundedRect(text.box.marginsAdded(pad), kCellRadius, kCellRadius);
            }
            painter.setFont(text.font);
            painter.setPen(QColor::fromRgba(cell.textColor.value_or(0xFFFFFFFF)));
            painter.drawText(text.box, kTextFlags | alignmentOf(cell.align), text.text);
        }
    }
}
