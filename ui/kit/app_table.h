#pragma once

#include <QMap>
#include <QMargins>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class LoadingBar;
class QScrollArea;

struct AppTableColumn {
    QString title;
    QString field;
    double width = 100;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::Alignment headerAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QMargins padding{12, 0, 12, 0};
    std::function<QWidget *(const QVariantMap &row, const QVariant &value)> cellBuilder;
    bool sortable = false;
    std::function<int(const QVariant &, const QVariant &)> compare;
    // Takes the view's spare width, and gives its own up down to `minWidth`
    // (never less than its title's) when the other columns need it; a text
    // it then cuts ends in an ellipsis and shows whole in the tooltip.
    bool stretch = false;
    double minWidth = 0;
};

struct AppTableOptions {
    QList<AppTableColumn> columns;
    QList<QVariantMap> rows;
    double headerHeight = 28;
    QColor headerColor = QColor::fromRgba(0xFF222222);
    double rowHeight = 34;
    std::function<QWidget *()> emptyView;
    bool showHeaderLoadingBar = false;
    // The last column stays in view at the right edge while the rest scrolls
    // sideways (a column of row actions).
    bool pinLastColumn = false;
    // Secondary-button press on a row: the row widget, its map and the global position.
    std::function<void(QWidget *rowWidget, const QVariantMap &row, QPoint globalPosition)> onRowSecondaryTapDown;
};

// The data grid of the home lists and result tables: a fixed header over a
// scrolling body; header and body scroll sideways together, columns stretch
// to fill a wide view (only the stretch columns, when there are any),
// sortable columns sort by a click on their header, and a plain-text cell
// too narrow for its text shows it whole in its tooltip.
// Only the rows in view (and a few around them) are built, as the body
// scrolls: refreshing 10,000 rows costs about what 100 do.
class AppTable : public QWidget {
    Q_OBJECT
public:
    using Options = AppTableOptions;

    explicit AppTable(Options options, QWidget *parent = nullptr);

    // A new configuration from the page (columns, rows, flags).
    void setOptions(Options options);
    void setRows(const QList<QVariantMap> &rows);

    struct ColumnLayout {
        QList<double> widths;
        double contentWidth = 0;
    };
    static ColumnLayout layoutColumns(const QList<AppTableColumn> &columns, double available);
    // The columns, each widened when needed to show its translated header
    // title whole (and a stretch column kept at least that wide).
    static QList<AppTableColumn> columnsFittingTitles(QList<AppTableColumn> columns);
    static constexpr int kHeaderTitlePixelSize = 12;
    static int defaultCompare(const QVariant &a, const QVariant &b);

    QList<QVariantMap> displayedRows() const;
    std::optional<QString> sortField() const { return m_sortField; }
    bool ascending() const { return m_ascending; }
    std::optional<int> highlightedIndex() const { return m_highlighted; }
    void toggleSort(int columnIndex);
    void highlight(int displayIndex);
    QColor rowColor(int displayIndex) const;
    // The plain text a body cell shows (before translation); empty for built cells.
    QString cellText(int displayIndex, int column) const;

    // The parts below are built at the first resize, or when first asked for.
    QScrollArea *header() const
    {
        ensureBuilt();
        return m_header;
    }
    QScrollArea *body() const
    {
        ensureBuilt();
        return m_body;
    }
    QWidget *emptyView() const
    {
        ensureBuilt();
        return m_emptyView;
    }
    LoadingBar *loadingBar() const
    {
        ensureBuilt();
        return m_loadingBar;
    }
    // The rows built, in display order (those in view and a few around them).
    QList<QWidget *> rowWidgets() const
    {
        ensureBuilt();
        return m_rowWidgets.values();
    }
    // The built row of a display index, or null.
    QWidget *rowWidget(int displayIndex) const
    {
        ensureBuilt();
        return m_rowWidgets.value(displayIndex);
    }
    // Rows built beyond each end of the view.
    static constexpr int kOverscanRows = 8;
    QList<QWidget *> headerCells() const
    {
        ensureBuilt();
        return m_headerCells;
    }
    const QList<AppTableColumn> &columns() const { return m_options.columns; }
    // Where the last column starts in content coordinates: its own place, or
    // the right edge of the view when pinned and the view is scrolled short of it.
    double lastColumnX() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    // Builds the header and rows now if no resize has built them yet.
    void ensureBuilt() const;
    // Rebuilds after a change, once the table has been built.
    void refresh();
    void rebuildHeader(const ColumnLayout &layout);
    void rebuildBody(const ColumnLayout &layout);
    // Builds the rows now in view and drops those far from it.
    void buildRowsInView();
    QWidget *buildRow(int displayIndex, QWidget *content);
    // Moves the pinned column of the header and the built rows to lastColumnX().
    void placePinnedColumn();
    double availableWidth() const;

    Options m_options;
    QScrollArea *m_header;
    QScrollArea *m_body;
    QPointer<QWidget> m_emptyView;
    LoadingBar *m_loadingBar = nullptr;
    QMap<int, QWidget *> m_rowWidgets; // by display index
    ColumnLayout m_layout;
    QList<QWidget *> m_headerCells;
    QList<QVariantMap> m_displayed;
    std::optional<QString> m_sortField;
    bool m_ascending = true;
    std::optional<int> m_highlighted;
    bool m_syncing = false;
    double m_laidOutWidth = -1;
    bool m_built = false;
};
