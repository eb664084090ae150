#pragma once

#include <QAbstractScrollArea>
#include <QColor>

#include <functional>
#include <optional>

class QPainter;

// Paints an SVG asset into a box, tinted when a colour is given; pictures
// are cached per asset, pixel size and tint.
void paintSvgIcon(QPainter &painter, const QRectF &box, const QString &assetPath,
                  const std::optional<QColor> &tint = std::nullopt);

// The widget's font at a pixel size, medium weight when asked.
QFont pixelFont(const QWidget *widget, int size, bool medium = false);

// A vertically scrolling view of many equal items in rows of `columns`
// cells. Only the items in view are painted, so a market list of thousands
// of symbols costs what one screen of rows costs.
class QuoteItemView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Layout {
        int columns = 1;
        double itemHeight = 32;
        double spacing = 0; // between rows and between cells
    };
    using ItemPainter = std::function<void(QPainter &painter, int index, const QRectF &rect)>;
    // The item under the pointer, the point inside the item and the event.
    using ItemHandler = std::function<void(int index, QPointF local, QMouseEvent *event)>;

    explicit QuoteItemView(QWidget *parent = nullptr);

    void setItemPainter(ItemPainter painter) { m_painter = std::move(painter); }
    void setItemCount(int count);
    int itemCount() const { return m_count; }
    void setLayout(Layout layout);
    const Layout &itemLayout() const { return m_layout; }
    // Paints only the background where there are no items (text centred, grey).
    void setEmptyText(const QString &text);

    // When set, the number of columns follows the viewport's width.
    void setColumnsForWidth(std::function<int(double width)> columns);

    ItemHandler onPressed;
    ItemHandler onDoubleClicked;

    std::optional<int> itemAt(QPoint viewportPoint) const;
    QRectF itemRect(int index) const; // in viewport coordinates
    // Scrolls so that the item is in view.
    void ensureVisible(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void updateScrollRange();
    double rowPitch() const { return m_layout.itemHeight + m_layout.spacing; }
    int rowCount() const;
    void dispatch(const ItemHandler &handler, QMouseEvent *event);

    ItemPainter m_painter;
    std::function<int(double)> m_columnsForWidth;
    Layout m_layout;
    int m_count = 0;
    QString m_emptyText;
};
