#include "ui/kit/app_table.h"

#include "chart/src/utils/text_size_cache.h"
#include "core/i18n/translation.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/text_widget.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const char *kRowIndex = "tableRowIndex";
const char *kHeaderColumn = "tableHeaderColumn";

// The body's scroll bars: thin, without arrows. The sheet is on the bars
// themselves: on the scroll areas, every cell would match its rules when it
// is polished and painted.
QString scrollBarStyle()
{
    return QStringLiteral("QScrollBar { background: transparent; width: 6px; height: 6px; }"
                          "QScrollBar::handle { background: #5A5A5A; border-radius: 3px; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }");
}

class FilledBox : public QWidget {
public:
    explicit FilledBox(QColor color, QWidget *parent = nullptr) : QWidget(parent), m_color(color) {}
    void setColor(QColor color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

// One body row: its fill and the plain-text cells are painted; cells that a
// column builds itself are child views placed in their cell rectangles.
class TableRow : public FilledBox {
public:
    struct Cell {
        QRect rect;
        Qt::Alignment alignment;
        QString text;
        QWidget *view = nullptr;
    };

    TableRow(QColor color, QList<Cell> cells, QWidget *parent) : FilledBox(color, parent), m_cells(std::move(cells))
    {
        for (const Cell &cell : m_cells) {
            if (!cell.view)
                continue;
            cell.view->setParent(this);
            const QSize hint = cell.view->sizeHint().boundedTo(cell.rect.size());
            cell.view->setGeometry(QStyle::alignedRect(Qt::LeftToRight, cell.alignment, hint, cell.rect));
        }
    }

    QString cellText(int column) const { return m_cells.value(column).text; }

    // A plain-text cell cut short by its column shows its whole text.
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return FilledBox::event(event);
        const auto *help = static_cast<QHelpEvent *>(event);
        QFont font = QApplication::font();
        font.setPixelSize(11);
        const QFontMetrics metrics(font);
        for (const Cell &cell : std::as_const(m_cells)) {
            if (cell.view || !cell.rect.contains(help->pos()))
                continue;
            const QString text = i18n(cell.text);
            if (metrics.horizontalAdvance(text) > cell.rect.width()) {
                QToolTip::showText(help->globalPos(), text, this);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }

    // Puts the last cell at `x` (its padded rectangle moves with it), over a
    // backdrop in the row's colour that hides the cells scrolling beneath.
    void pinLastCell(int x, QMargins padding)
    {
        if (m_cells.isEmpty())
            return;
        Cell &cell = m_cells.last();
        const int shift = x + padding.left() - cell.rect.left();
        if (!m_backdrop)
            m_backdrop = new PinnedBackdrop(this);
        cell.rect.translate(shift, 0);
        m_backdrop->setGeometry(x, 0, width() - x, height());
        m_backdrop->text = cell.view ? QString() : cell.text;
        m_backdrop->textRect = cell.rect.translated(-x, 0);
        m_backdrop->alignment = cell.alignment;
        m_backdrop->show();
        m_backdrop->raise();
        if (cell.view) {
            cell.view->move(cell.view->pos() + QPoint(shift, 0));
            cell.view->raise();
        }
        m_backdrop->update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        FilledBox::paintEvent(event);
        QPainter painter(this);
        useCellFont(painter);
        for (const Cell &cell : m_cells)
            if (!cell.view)
                drawCellText(painter, cell.text, cell.rect, cell.alignment);
    }

private:
    static void useCellFont(QPainter &painter)
    {
        QFont font = QApplication::font();
        font.setPixelSize(11);
        font.setWeight(QFont::Normal);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(AppColors::text));
    }
    static void drawCellText(QPainter &painter, const QString &text, const QRect &rect, Qt::Alignment alignment)
    {
        if (text.isEmpty())
            return;
        const QString shown = painter.fontMetrics().elidedText(i18n(text), Qt::ElideRight, rect.width());
        painter.drawText(rect, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
    }

    // The pinned cell's ground: the row's colour, a divider on its left and
    // the cell's text when it has no view of its own.
    class PinnedBackdrop : public QWidget {
    public:
        explicit PinnedBackdrop(TableRow *row) : QWidget(row), m_row(row)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        QString text;
        QRect textRect;
        Qt::Alignment alignment;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), m_row->color());
            painter.fillRect(QRect(0, 0, 1, height()), QColor(0, 0, 0, 77));
            useCellFont(painter);
            drawCellText(painter, text, textRect, alignment);
        }

    private:
        TableRow *m_row;
    };

    QList<Cell> m_cells;
    PinnedBackdrop *m_backdrop = nullptr;
};

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}
} // namespace

AppTable::AppTable(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_header(new QScrollArea(this)), m_body(new QScrollArea(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both scroll areas show what lies under them.
    m_header->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_header->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_header->setFrameShape(QFrame::NoFrame);
    m_header->viewport()->setAutoFillBackground(false);
    column->addWidget(m_header);
    column->addWidget(new FilledBox(QColor(0, 0, 0, 77)));
    column->itemAt(1)->widget()->setFixedHeight(1);
    m_body->horizontalScrollBar()->setStyleSheet(scrollBarStyle());
    m_body->verticalScrollBar()->setStyleSheet(scrollBarStyle());
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_body->viewport()->setAutoFillBackground(false);
    column->addWidget(m_body, 1);

    connect(m_header->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_syncing)
            return;
        m_syncing = true;
        m_body->horizontalScrollBar()->setValue(value);
        m_syncing = false;
    });
    connect(m_body->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        placePinnedColumn();
        if (m_syncing)
            return;
        m_syncing = true;
        m_header->horizontalScrollBar()->setValue(value);
        m_syncing = false;
    });
    m_body->viewport()->installEventFilter(this);
    connect(m_body->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildRowsInView(); });
    // No build here: a table in a layout is built at its first resize, at its
    // real width, instead of once at a guessed width and again at that resize.
}

void AppTable::setOptions(Options options)
{
    m_options = std::move(options);
    bool sortColumnExists = false;
    for (const AppTableColumn &column : m_options.columns)
        if (column.sortable && m_sortField && column.field == *m_sortField)
            sortColumnExists = true;
    if (!sortColumnExists) {
        m_sortField.reset();
        m_ascending = true;
    }
    if (m_highlighted && *m_highlighted >= m_options.rows.size())
        m_highlighted.reset();
    refresh();
}

void AppTable::setRows(const QList<QVariantMap> &rows)
{
    Options options = m_options;
    options.rows = rows;
    setOptions(std::move(options));
}

AppTable::ColumnLayout AppTable::layoutColumns(const QList<AppTableColumn> &columns, double available)
{
    ColumnLayout layout;
    double total = 0;
    int stretching = 0;
    for (const AppTableColumn &column : columns) {
        total += column.width;
        stretching += column.stretch ? 1 : 0;
    }
    if (stretching > 0) {
        // The stretch columns share what the view has to spare, or to find.
        const double share = (available - total) / stretching;
        for (const AppTableColumn &column : columns) {
            layout.widths.append(column.stretch ? std::max(column.width + share, column.minWidth) : column.width);
            layout.contentWidth += layout.widths.last();
        }
        return layout;
    }
    const double scale = total > 0 && total < available ? available / total : 1.0;
    for (const AppTableColumn &column : columns)
        layout.widths.append(column.width * scale);
    layout.contentWidth = scale != 1.0 ? available : total;
    return layout;
}

int AppTable::defaultCompare(const QVariant &a, const QVariant &b)
{
    const bool aAbsent = !a.isValid() || a.isNull();
    const bool bAbsent = !b.isValid() || b.isNull();
    if (aAbsent && bAbsent)
        return 0;
    if (aAbsent)
        return 1;
    if (bAbsent)
        return -1;
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return a.toString().compare(b.toString(), Qt::CaseSensitive) < 0 ? -1 : (a.toString() == b.toString() ? 0 : 1);
}

QList<QVariantMap> AppTable::displayedRows() const
{
    QList<QVariantMap> rows = m_options.rows;
    if (!m_sortField)
        return rows;
    const AppTableColumn *sortColumn = nullptr;
    for (const AppTableColumn &column : m_options.columns)
        if (column.field == *m_sortField) {
            sortColumn = &column;
            break;
        }
    if (!sortColumn || !sortColumn->sortable)
        return rows;
    const auto compare = sortColumn->compare ? sortColumn->compare : &AppTable::defaultCompare;
    const QString field = *m_sortField;
    const bool ascending = m_ascending;
    std::stable_sort(rows.begin(), rows.end(), [&](const QVariantMap &x, const QVariantMap &y) {
        const int result = compare(x.value(field), y.value(field));
        return ascending ? result < 0 : result > 0;
    });
    return rows;
}

void AppTable::toggleSort(int columnIndex)
{
    if (columnIndex < 0 || columnIndex >= m_options.columns.size() || !m_options.columns[columnIndex].sortable)
        return;
    const QString field = m_options.columns[columnIndex].field;
    if (m_sortField == field) {
        m_ascending = !m_ascending;
    } else {
        m_sortField = field;
        m_ascending = true;
    }
    refresh();
}

QString AppTable::cellText(int displayIndex, int column) const
{
    ensureBuilt();
    if (QWidget *row = m_rowWidgets.value(displayIndex))
        return static_cast<TableRow *>(row)->cellText(column);
    // A row not built yet shows its value as text unless a builder makes the cell.
    if (displayIndex < 0 || displayIndex >= m_displayed.size() || column < 0 || column >= m_options.columns.size()
        || m_options.columns[column].cellBuilder)
        return {};
    const QVariant value = m_displayed[displayIndex].value(m_options.columns[column].field);
    return value.isValid() ? value.toString() : QString();
}

QColor AppTable::rowColor(int k) const
{
    if (m_highlighted == k)
        return QColor::fromRgba(0xFF3A3A3A);
    return k % 2 == 1 ? AppColors::withOpacity(0xFF303030, 0.45) : QColor::fromRgba(0xFF222222);
}

void AppTable::highlight(int displayIndex)
{
    if (m_highlighted == displayIndex)
        return;
    m_highlighted = displayIndex;
    for (auto it = m_rowWidgets.cbegin(); it != m_rowWidgets.cend(); ++it)
        static_cast<FilledBox *>(it.value())->setColor(rowColor(it.key()));
}

double AppTable::availableWidth() const
{
    if (width() > 0)
        return width();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().width() : 0;
}

void AppTable::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (std::abs(availableWidth() - m_laidOutWidth) > 0.5)
        rebuild();
    if (m_emptyView)
        m_emptyView->setGeometry(m_body->viewport()->rect());
    if (m_loadingBar)
        m_loadingBar->setGeometry(0, 0, m_body->viewport()->width(), 2);
}

QList<AppTableColumn> AppTable::columnsFittingTitles(QList<AppTableColumn> columns)
{
    QFont font = QApplication::font();
    font.setPixelSize(kHeaderTitlePixelSize);
    for (AppTableColumn &column : columns) {
        if (column.title.isEmpty())
            continue;
        const double glyph = column.sortable ? 2 + 16 : 0;
        const double needed = std::ceil(textAdvance(font, i18n(column.title))) + glyph + column.padding.left()
                              + column.padding.right();
        column.width = std::max(column.width, needed);
        column.minWidth = std::max(column.minWidth, needed);
    }
    return columns;
}

void AppTable::ensureBuilt() const
{
    // The build changes only the table's own child widgets, not what it shows.
    if (!m_built)
        const_cast<AppTable *>(this)->rebuild();
}

void AppTable::refresh()
{
    if (m_built)
        rebuild();
}

void AppTable::rebuild()
{
    m_built = true;
    m_laidOutWidth = availableWidth();
    // A title longer than its column's set width (often the case once
    // translated) widens the column rather than being cut; a narrow view
    // scrolls sideways instead.
    const ColumnLayout layout = layoutColumns(columnsFittingTitles(m_options.columns), m_laidOutWidth);
    m_displayed = displayedRows();
    rebuildHeader(layout);
    rebuildBody(layout);
}

void AppTable::rebuildHeader(const ColumnLayout &layout)
{
    auto *row = new QWidget;
    row->setFixedSize(qRound(layout.contentWidth), qRound(m_options.headerHeight));
    m_headerCells.clear();
    double x = 0;
    for (int i = 0; i < m_options.columns.size(); ++i) {
        const AppTableColumn &column = m_options.columns[i];
        auto *cell = new FilledBox(m_options.headerColor, row);
        cell->setGeometry(QRectF(x, 0, layout.widths[i], m_options.headerHeight).toRect());
        cell->setProperty(kHeaderColumn, i);
        auto *cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(column.padding);
        cellLayout->setSpacing(2);
        TextWidget::Options style;
        style.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), kHeaderTitlePixelSize, 400};
        style.softWrap = false;
        style.maxLines = 1;
        style.overflow = TextOverflow::Ellipsis;
        style.textAlign = column.headerAlignment & Qt::AlignHorizontal_Mask;
        auto *title = new TextWidget(column.title, style, cell);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        cellLayout->addWidget(title, column.sortable ? 1 : 0, column.headerAlignment);
        if (column.sortable) {
            const bool sorted = m_sortField == column.field;
            const MaterialGlyph glyph = !sorted
                                            ? MaterialGlyph::UnfoldMore
                                            : (m_ascending ? MaterialGlyph::ArrowDropUp : MaterialGlyph::ArrowDropDown);
            auto *icon = new IconWidget(
                glyph,
                IconWidgetOptions{16, {}, {}, QColor::fromRgba(sorted ? AppColors::text : AppColors::secondaryText)},
                cell);
            icon->setObjectName(QStringLiteral("sortIcon"));
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            cellLayout->addWidget(icon, 0, Qt::AlignVCenter);
            cell->setCursor(Qt::PointingHandCursor);
            cell->installEventFilter(this);
        }
        m_headerCells.append(cell);
        x += layout.widths[i];
    }
    const int offset = m_header->horizontalScrollBar()->value();
    delete m_header->takeWidget();
    m_header->setWidget(row);
    row->setAutoFillBackground(false);
    m_header->setFixedHeight(qRound(m_options.headerHeight));
    m_header->horizontalScrollBar()->setValue(offset);
}

void AppTable::rebuildBody(const ColumnLayout &layout)
{
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    const int rowHeight = qRound(m_options.rowHeight);
    content->setFixedSize(qRound(layout.contentWidth), rowHeight * int(m_displayed.size()));
    m_rowWidgets.clear();
    m_layout = layout;
    const int hOffset = m_body->horizontalScrollBar()->value();
    const int vOffset = m_body->verticalScrollBar()->value();
    delete m_body->takeWidget();
    m_body->setWidget(content);
    content->setAutoFillBackground(false);
    m_body->horizontalScrollBar()->setValue(hOffset);
    m_body->verticalScrollBar()->setValue(vOffset);
    buildRowsInView();

    if (m_emptyView)
        delete m_emptyView;
    if (m_displayed.isEmpty() && m_options.emptyView) {
        m_emptyView = m_options.emptyView();
        m_emptyView->setParent(m_body->viewport());
        m_emptyView->setGeometry(m_body->viewport()->rect());
        m_emptyView->show();
    }
    if (m_options.showHeaderLoadingBar && !m_loadingBar) {
        m_loadingBar = new LoadingBar(200, m_body->viewport());
    } else if (!m_options.showHeaderLoadingBar && m_loadingBar) {
        delete m_loadingBar;
        m_loadingBar = nullptr;
    }
    if (m_loadingBar) {
        m_loadingBar->setGeometry(0, 0, m_body->viewport()->width(), 2);
        m_loadingBar->show();
        m_loadingBar->raise();
    }
}

void AppTable::buildRowsInView()
{
    QWidget *content = m_body->widget();
    const int rowHeight = qRound(m_options.rowHeight);
    if (!content || rowHeight <= 0)
        return;
    const int top = m_body->verticalScrollBar()->value();
    const int viewHeight = std::max(m_body->viewport()->height(), rowHeight);
    const int first = std::max(0, top / rowHeight - kOverscanRows);
    const int last = std::min(int(m_displayed.size()) - 1, (top + viewHeight) / rowHeight + kOverscanRows);
    for (auto it = m_rowWidgets.begin(); it != m_rowWidgets.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->deleteLater();
            it = m_rowWidgets.erase(it);
        } else {
            ++it;
        }
    }
    for (int k = first; k <= last; ++k) {
        if (!m_rowWidgets.contains(k))
            m_rowWidgets.insert(k, buildRow(k, content));
    }
    placePinnedColumn();
}

double AppTable::lastColumnX() const
{
    if (m_layout.widths.isEmpty())
        return 0;
    const double natural = m_layout.contentWidth - m_layout.widths.last();
    if (!m_options.pinLastColumn)
        return natural;
    const double viewRight = m_body->horizontalScrollBar()->value() + m_body->viewport()->width();
    return std::clamp(viewRight - m_layout.widths.last(), 0.0, natural);
}

void AppTable::placePinnedColumn()
{
    if (!m_options.pinLastColumn || m_options.columns.isEmpty() || m_layout.widths.isEmpty())
        return;
    const int x = qRound(lastColumnX());
    const QMargins padding = m_options.columns.last().padding;
    for (QWidget *row : std::as_const(m_rowWidgets))
        static_cast<TableRow *>(row)->pinLastCell(x, padding);
    if (!m_headerCells.isEmpty()) {
        QWidget *cell = m_headerCells.last();
        cell->move(x, cell->y());
        cell->raise();
    }
}

QWidget *AppTable::buildRow(int k, QWidget *content)
{
    const int rowHeight = qRound(m_options.rowHeight);
    const QVariantMap &data = m_displayed[k];
    QList<TableRow::Cell> cells;
    double x = 0;
    for (int i = 0; i < m_options.columns.size(); ++i) {
        const AppTableColumn &column = m_options.columns[i];
        const QVariant value = data.value(column.field);
        TableRow::Cell cell;
        cell.rect = QRectF(x, 0, m_layout.widths[i], rowHeight).toRect().marginsRemoved(column.padding);
        cell.alignment = column.alignment;
        cell.view = column.cellBuilder ? column.cellBuilder(data, value) : nullptr;
        if (!cell.view)
            cell.text = value.isValid() ? value.toString() : QString();
        cells.append(cell);
        x += m_layout.widths[i];
    }
    auto *row = new TableRow(rowColor(k), cells, content);
    row->setGeometry(0, k * rowHeight, qRound(m_layout.contentWidth), rowHeight);
    row->setProperty(kRowIndex, k);
    row->installEventFilter(this);
    row->show();
    return row;
}

bool AppTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body->viewport() && event->type() == QEvent::Resize) {
        buildRowsInView(); // places the pinned column too
        if (m_emptyView)
            m_emptyView->setGeometry(m_body->viewport()->rect());
        if (m_loadingBar)
            m_loadingBar->setGeometry(0, 0, m_body->viewport()->width(), 2);
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QVariant header = watched->property(kHeaderColumn);
    if (header.isValid()) {
        if (mouse->button() == Qt::LeftButton)
            toggleSort(header.toInt());
        return true;
    }
    const QVariant rowIndex = watched->property(kRowIndex);
    if (rowIndex.isValid()) {
        const int k = rowIndex.toInt();
        highlight(k);
        if (mouse->button() == Qt::RightButton && m_options.onRowSecondaryTapDown && k < m_displayed.size())
            m_options.onRowSecondaryTapDown(static_cast<QWidget *>(watched), m_displayed[k],
                                            mouse->globalPosition().toPoint());
    }
    return false;
}
