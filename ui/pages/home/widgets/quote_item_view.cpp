#include "ui/pages/home/widgets/quote_item_view.h"

#include "core/i18n/translation.h"
#include "ui/kit/icon_registry.h"

#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSvgRenderer>

#include <cmath>

namespace {

QByteArray svgBytes(const QString &assetPath)
{
    if (auto cached = IconRegistry::instance().cached(assetPath))
        return *cached;
    QFile file(IconRegistry::resourcePath(assetPath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QPixmap iconPixmap(const QString &assetPath, QSize pixelSize, const std::optional<QColor> &tint)
{
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2x%3|%4")
                            .arg(assetPath)
                            .arg(pixelSize.width())
                            .arg(pixelSize.height())
                            .arg(tint ? tint->name(QColor::HexArgb) : QString());
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svgBytes(assetPath));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
        if (tint) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), *tint);
        }
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace

QFont pixelFont(const QWidget *widget, int size, bool medium)
{
    QFont font = widget->font();
    font.setPixelSize(size);
    if (medium)
        font.setWeight(QFont::Medium);
    return font;
}

void paintSvgIcon(QPainter &painter, const QRectF &box, const QString &assetPath, const std::optional<QColor> &tint)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(std::max(1, int(std::ceil(box.width() * ratio))),
                       std::max(1, int(std::ceil(box.height() * ratio))));
    QPixmap pixmap = iconPixmap(assetPath, pixels, tint);
    pixmap.setDevicePixelRatio(ratio);
    painter.drawPixmap(box.topLeft(), pixmap);
}

QuoteItemView::QuoteItemView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void QuoteItemView::setItemCount(int count)
{
    m_count = std::max(0, count);
    updateScrollRange();
    viewport()->update();
}

void QuoteItemView::setLayout(Layout layout)
{
    layout.columns = std::max(1, layout.columns);
    m_layout = layout;
    updateScrollRange();
    viewport()->update();
}

void QuoteItemView::setColumnsForWidth(std::function<int(double width)> columns)
{
    m_columnsForWidth = std::move(columns);
    updateScrollRange();
    viewport()->update();
}

void QuoteItemView::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

int QuoteItemView::rowCount() const
{
    return (m_count + m_layout.columns - 1) / m_layout.columns;
}

void QuoteItemView::updateScrollRange()
{
    if (m_columnsForWidth)
        m_layout.columns = std::max(1, m_columnsForWidth(viewport()->width()));
    const int rows = rowCount();
    const double content = rows == 0 ? 0 : rows * rowPitch() - m_layout.spacing;
    const int range = std::max(0, int(std::ceil(content)) - viewport()->height());
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(int(std::max(1.0, m_layout.itemHeight)));
}

QRectF QuoteItemView::itemRect(int index) const
{
    const int row = index / m_layout.columns;
    const int column = index % m_layout.columns;
    const double width = viewport()->width();
    const double cellWidth = (width - m_layout.spacing * (m_layout.columns - 1)) / m_layout.columns;
    return QRectF(column * (cellWidth + m_layout.spacing), row * rowPitch() - verticalScrollBar()->value(), cellWidth,
                  m_layout.itemHeight);
}

std::optional<int> QuoteItemView::itemAt(QPoint viewportPoint) const
{
    if (m_count == 0)
        return std::nullopt;
    const double y = viewportPoint.y() + verticalScrollBar()->value();
    const int row = int(std::floor(y / rowPitch()));
    if (row < 0 || y - row * rowPitch() >= m_layout.itemHeight)
        return std::nullopt;
    for (int column = 0; column < m_layout.columns; ++column) {
        const int index = row * m_layout.columns + column;
        if (index >= m_count)
            break;
        if (itemRect(index).contains(viewportPoint))
            return index;
    }
    return std::nullopt;
}

void QuoteItemView::ensureVisible(int index)
{
    const QRectF rect = itemRect(index);
    if (rect.top() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::floor(rect.top())));
    else if (rect.bottom() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::ceil(rect.bottom()))
                                      - viewport()->height());
}

void QuoteItemView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_count == 0) {
        if (!m_emptyText.isEmpty()) {
            painter.setPen(QColor::fromRgba(0xFF808080));
            QFont font = painter.font();
            font.setPixelSize(13);
            painter.setFont(font);
            painter.drawText(viewport()->rect(), Qt::AlignCenter, i18n(m_emptyText));
        }
        return;
    }
    if (!m_painter)
        return;
    const int top = verticalScrollBar()->value();
    const int firstRow = std::max(0, int(std::floor(top / rowPitch())));
    const int lastRow = std::min(rowCount() - 1, int(std::floor((top + viewport()->height()) / rowPitch())));
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < m_layout.columns; ++column) {
            const int index = row * m_layout.columns + column;
            if (index >= m_count)
                break;
            painter.save();
            const QRectF rect = itemRect(index);
            painter.setClipRect(rect);
            m_painter(painter, index, rect);
            painter.restore();
        }
    }
}

void QuoteItemView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void QuoteItemView::dispatch(const ItemHandler &handler, QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const auto index = itemAt(point);
    if (!index || !handler)
        return;
    handler(*index, event->position() - itemRect(*index).topLeft(), event);
}

void QuoteItemView::mousePressEvent(QMouseEvent *event)
{
    dispatch(onPressed, event);
}

void QuoteItemView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dispatch(onDoubleClicked, event);
}
