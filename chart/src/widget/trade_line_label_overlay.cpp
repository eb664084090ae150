#include "chart/src/widget/trade_line_label_overlay.h"

#include "chart/src/interaction/trade_line_interaction.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/widget/chart_icon_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QFont labelFont(const QWidget &widget)
{
    QFont font = widget.font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

// One label; its rectangles are relative to its own top-left corner.
class TradeLineLabel : public QWidget {
public:
    TradeLineLabel(TradeLineInteraction &tradeLines, QWidget *parent) : QWidget(parent), m_tradeLines(tradeLines)
    {
        setMouseTracking(true);
    }

    void show(int index, const LumtraTradeLinePtr &line, const LumtraTradeLineLabelLayout &layout, double opacity,
              bool interactive, QString text)
    {
        m_index = index;
        m_line = line;
        m_opacity = std::clamp(opacity, 0.0, 1.0);
        m_text = std::move(text);
        const QPointF origin = layout.boxRect.topLeft();
        m_drag = layout.hasDragHandle ? std::optional(layout.dragHandleRect.translated(-origin)) : std::nullopt;
        m_close = layout.hasCloseHandle ? std::optional(layout.closeHandleRect.translated(-origin)) : std::nullopt;
        m_textRect = layout.textRect.translated(-origin);
        setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
        setAccessibleName(m_text);
        setGeometry(layout.boxRect.toAlignedRect());
        QWidget::show();
        update();
    }

    bool isDragging() const { return m_dragging; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(m_opacity);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(box, QColor::fromRgba(m_line->color()));
        const QColor dim(255, 255, 255, 140);
        if (m_drag)
            paintChartIcon(p, QStringLiteral("drag"), centred(*m_drag), m_line->draggable() ? Qt::white : dim);
        if (m_close)
            paintChartIcon(p, QStringLiteral("close"), centred(*m_close),
                           m_tradeLines.onTradeLineRemoveRequested ? Qt::white : dim);
        p.setFont(labelFont(*this));
        p.setPen(Qt::white);
        p.setClipRect(m_textRect);
        p.drawText(m_textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressed = Press::none;
        const QPointF at = event->position();
        if (event->button() != Qt::LeftButton)
            return event->ignore();
        if (m_drag && m_drag->contains(at)) {
            if (m_line->draggable())
                m_pressed = Press::drag;
            return;
        }
        if (m_close && m_close->contains(at)) {
            if (m_tradeLines.onTradeLineRemoveRequested)
                m_pressed = Press::close;
            return;
        }
        if (!m_tradeLines.onTradeLineTap)
            return event->ignore();
        // A press just beside a handle is the handle's.
        if ((m_drag && m_drag->adjusted(-4, -4, 4, 4).contains(at))
            || (m_close && m_close->adjusted(-4, -4, 4, 4).contains(at)))
            return;
        m_tradeLines.tapAtIndex(m_index);
        m_tradeLines.updateHovered(mapToParent(at));
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPointF at = event->position();
        if (m_pressed == Press::drag) {
            if (!m_dragging)
                m_dragging = m_tradeLines.startLabelDrag(m_index);
            if (m_dragging)
                m_tradeLines.updateLabelDrag(mapToParent(at));
            return;
        }
        if (m_pressed == Press::none && !(event->buttons() & Qt::LeftButton)) {
            updateCursor(at);
            // The chart still follows the pointer (crosshair, hovered line).
            event->ignore();
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const Press pressed = std::exchange(m_pressed, Press::none);
        if (std::exchange(m_dragging, false))
            m_tradeLines.endLabelDrag();
        else if (pressed == Press::close && m_close && m_close->contains(event->position()))
            m_tradeLines.removeRequested(m_index);
    }

private:
    enum class Press { none, drag, close };

    static QRectF centred(const QRectF &rect) { return QRectF(rect.center() - QPointF(6, 6), QSizeF(12, 12)); }

    void updateCursor(QPointF at)
    {
        if (m_drag && m_drag->contains(at))
            setCursor(m_line->draggable() ? Qt::SizeVerCursor : Qt::ArrowCursor);
        else if (m_close && m_close->contains(at))
            setCursor(m_tradeLines.onTradeLineRemoveRequested ? Qt::PointingHandCursor : Qt::ArrowCursor);
        else
            setCursor(m_tradeLines.onTradeLineTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    TradeLineInteraction &m_tradeLines;
    int m_index = 0;
    LumtraTradeLinePtr m_line;
    double m_opacity = 1;
    QString m_text;
    std::optional<QRectF> m_drag;
    std::optional<QRectF> m_close;
    QRectF m_textRect;
    Press m_pressed = Press::none;
    bool m_dragging = false;
};

// The dashed vertical guide: 4 px dashes, 4 px gaps, down the middle.
class DragGuideLine : public QWidget {
public:
    using QWidget::QWidget;
    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(color, 1));
        const double x = width() / 2.0;
        for (double y = 0; y < height(); y += 8)
            p.drawLine(QPointF(x, y), QPointF(x, std::min<double>(y + 4, height())));
    }
};

// The price difference in white with a soft black shadow.
class DragGuideText : public QWidget {
public:
    using QWidget::QWidget;
    QString text;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(labelFont(*this));
        const QRectF box(rect());
        p.setPen(QColor(0, 0, 0, 0xDD));
        for (const QPointF offset : {QPointF(0, 1), QPointF(-0.6, 1.4), QPointF(0.6, 1.4)})
            p.drawText(box.translated(offset), Qt::AlignLeft | Qt::AlignVCenter, text);
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
};

} // namespace

TradeLineLabelOverlay::TradeLineLabelOverlay(TradeLineInteraction &tradeLines, QWidget *parent)
    : QWidget(parent), m_tradeLines(tradeLines)
{
    setObjectName(QStringLiteral("trade-line-label-overlay"));
    // Moves without buttons pass on to the chart only through widgets that
    // track the mouse (and ignore them, as QWidget does).
    setMouseTracking(true);
}

QList<QRectF> TradeLineLabelOverlay::labelRects() const
{
    QList<QRectF> rects;
    if (isHidden())
        return rects;
    for (const QPointer<QWidget> &label : m_labels)
        if (label && !label->isHidden())
            rects << QRectF(label->geometry());
    return rects;
}

void TradeLineLabelOverlay::sync(const LumtraChartStyle &style, bool mainPaneHidden)
{
    QHash<QString, QPointer<QWidget>> previous = std::exchange(m_labels, {});
    // The dragged line's label keeps its widget (and with it the pointer
    // grab) when a new list puts the line at another index.
    QPointer<QWidget> dragged;
    for (auto it = previous.begin(); it != previous.end(); ++it) {
        if (*it && static_cast<TradeLineLabel *>(it->data())->isDragging()) {
            dragged = *it;
            previous.erase(it);
            break;
        }
    }
    const std::optional<int> dragIndex = m_tradeLines.drag().index;
    if (!mainPaneHidden) {
        const int decimals = m_tradeLines.axisDecimals();
        for (const TradeLineDisplayEntry &entry : m_tradeLines.displayEntries()) {
            const std::optional<LumtraTradeLineLabelLayout> layout = m_tradeLines.labelLayout(*entry.line);
            if (!layout)
                continue;
            const QString key = QStringLiteral("trade-line-label-%1-%2")
                                    .arg(entry.index)
                                    .arg(entry.interactive ? QStringLiteral("preview") : QStringLiteral("origin"));
            // A label keeps its widget across updates, so a running drag keeps its press.
            QPointer<QWidget> label = entry.interactive && dragged && entry.index == dragIndex
                                          ? std::exchange(dragged, nullptr)
                                          : previous.take(key);
            if (!label)
                label = new TradeLineLabel(m_tradeLines, this);
            label->setObjectName(key);
            const QString text = entry.line->displayLabelPrefixWith(style.localizations()) + u' '
                                 + TradeLineInteraction::formatAxisPrice(decimals, entry.line->price());
            static_cast<TradeLineLabel *>(label.data())
                ->show(entry.index, entry.line, *layout, entry.line->opacity() * entry.opacityFactor, entry.interactive,
                       text);
            label->raise();
            m_labels.insert(key, label);
        }
    }
    if (dragged)
        previous.insert(QString(), dragged);
    for (const QPointer<QWidget> &stale : std::as_const(previous)) {
        if (stale) {
            stale->setObjectName(QString()); // its key may already name a live label
            stale->hide();
            stale->deleteLater();
        }
    }

    const std::optional<TradeLineDragGuide> guide = mainPaneHidden ? std::nullopt : m_tradeLines.dragGuide();
    // Hidden while it holds nothing: a full-size layer that Qt would
    // otherwise visit under every repainted part of the chart.
    setVisible(!m_labels.isEmpty() || guide);
    if (!guide) {
        if (m_guideLine)
            m_guideLine->hide();
        if (m_guideText)
            m_guideText->hide();
        return;
    }
    if (!m_guideLine) {
        m_guideLine = new DragGuideLine(this);
        m_guideLine->setObjectName(QStringLiteral("trade-line-drag-guide-line"));
        m_guideLine->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_guideText = new DragGuideText(this);
        m_guideText->setObjectName(QStringLiteral("trade-line-drag-guide-text"));
        m_guideText->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    static_cast<DragGuideLine *>(m_guideLine.data())->color = QColor::fromRgba(guide->color);
    static_cast<DragGuideText *>(m_guideText.data())->text = guide->text;
    m_guideLine->setGeometry(guide->line.toAlignedRect());
    m_guideText->setGeometry(guide->textRect.adjusted(-1, 0, 2, 2).toAlignedRect());
    for (QWidget *part : {m_guideLine.data(), m_guideText.data()}) {
        part->show();
        part->raise();
        part->update();
    }
}
