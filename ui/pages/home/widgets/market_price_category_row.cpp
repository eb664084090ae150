#include "ui/pages/home/widgets/market_price_category_row.h"

#include "ui/kit/app_colors.h"
#include "ui/pages/home/widgets/quote_item_view.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr double kTabGap = 12;
constexpr double kArrowWidth = 36;
constexpr double kUnderlineHeight = 2;
constexpr QRgb kPanelBackground = 0xFF262626;

} // namespace

MarketPriceCategoryRow::MarketPriceCategoryRow(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(30);
    setCursor(Qt::PointingHandCursor);
    m_underlineAnimation = new QVariantAnimation(this);
    m_underlineAnimation->setDuration(220);
    m_underlineAnimation->setEasingCurve(QEasingCurve::OutCubic);
    m_underlineAnimation->setStartValue(0.0);
    m_underlineAnimation->setEndValue(1.0);
    connect(m_underlineAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        m_underlineLeft = m_underlineFromLeft + (m_underlineTargetLeft - m_underlineFromLeft) * t;
        m_underlineWidth = m_underlineFromWidth + (m_underlineTargetWidth - m_underlineFromWidth) * t;
        update();
    });
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(160);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOffset(value.toDouble()); });
}

void MarketPriceCategoryRow::setTabs(const QStringList &texts, int activeIndex)
{
    if (texts != m_texts) {
        m_texts = texts;
        const QFontMetricsF metrics(pixelFont(this, 12));
        m_widths.clear();
        for (const QString &text : texts)
            m_widths.append(std::ceil(metrics.horizontalAdvance(text)));
        setOffset(std::min(m_offset, maxOffset()));
    }
    m_active = activeIndex;
    updateScrollIndicators();
    update();
}

QRectF MarketPriceCategoryRow::tabRect(int index) const
{
    double left = -m_offset;
    for (int i = 0; i < index && i < m_widths.size(); ++i)
        left += m_widths.at(i) + kTabGap;
    const double width = index >= 0 && index < m_widths.size() ? m_widths.at(index) : 0;
    return QRectF(left, (height() - 24) / 2.0, width, 24);
}

double MarketPriceCategoryRow::maxOffset() const
{
    double content = 0;
    for (int i = 0; i < m_widths.size(); ++i)
        content += m_widths.at(i) + (i + 1 < m_widths.size() ? kTabGap : 0);
    return std::max(0.0, content - width());
}

void MarketPriceCategoryRow::setOffset(double offset)
{
    const double clamped = std::clamp(offset, 0.0, maxOffset());
    if (std::abs(clamped - m_offset) < 1e-9)
        return;
    m_offset = clamped;
    updateScrollIndicators();
    update();
}

void MarketPriceCategoryRow::scrollPairs(double delta)
{
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(m_offset);
    m_scrollAnimation->setEndValue(std::clamp(m_offset + delta, 0.0, maxOffset()));
    m_scrollAnimation->start();
}

void MarketPriceCategoryRow::updateScrollIndicators()
{
    const bool left = m_offset > 1;
    const bool right = m_offset < maxOffset() - 1;
    if (left != m_showLeftArrow || right != m_showRightArrow) {
        m_showLeftArrow = left;
        m_showRightArrow = right;
        update();
    }
    updateActiveUnderline();
}

// The underline sits in content coordinates; it slides only when the
// active tab's box really moved (more than half a pixel).
void MarketPriceCategoryRow::updateActiveUnderline()
{
    if (m_active < 0 || m_active >= m_widths.size())
        return;
    const QRectF tab = tabRect(m_active);
    const double left = tab.left() + m_offset;
    const double width = tab.width();
    if (std::abs(left - m_underlineTargetLeft) <= 0.5 && std::abs(width - m_underlineTargetWidth) <= 0.5)
        return;
    m_underlineTargetLeft = left;
    m_underlineTargetWidth = width;
    if (m_underlineWidth <= 0 || !isVisible()) {
        m_underlineAnimation->stop();
        m_underlineLeft = left;
        m_underlineWidth = width;
        update();
        return;
    }
    m_underlineFromLeft = m_underlineLeft;
    m_underlineFromWidth = m_underlineWidth;
    m_underlineAnimation->stop();
    m_underlineAnimation->start();
}

void MarketPriceCategoryRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setOffset(std::min(m_offset, maxOffset()));
    updateScrollIndicators();
}

void MarketPriceCategoryRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(pixelFont(this, 12));
    for (int i = 0; i < m_texts.size(); ++i) {
        const QRectF tab = tabRect(i);
        if (tab.right() < 0 || tab.left() > width())
            continue;
        painter.setPen(QColor::fromRgba(i == m_active ? AppColors::white : AppColors::secondaryText));
        painter.drawText(tab, Qt::AlignCenter, m_texts.at(i));
    }
    if (m_underlineWidth > 0)
        painter.fillRect(QRectF(m_underlineLeft - m_offset, height() - kUnderlineHeight, m_underlineWidth,
                                kUnderlineHeight),
                         QColor::fromRgba(AppColors::accent));

    auto paintArrow = [&](bool isLeft) {
        const QRectF box(isLeft ? 0 : width() - kArrowWidth, 0, kArrowWidth, height());
        QLinearGradient fade(isLeft ? box.topLeft() : box.topRight(), isLeft ? box.topRight() : box.topLeft());
        fade.setColorAt(0, QColor::fromRgba(kPanelBackground));
        fade.setColorAt(0.55, QColor::fromRgba(kPanelBackground));
        fade.setColorAt(1, QColor(0x26, 0x26, 0x26, 0));
        painter.fillRect(box, fade);
        const QPointF center(isLeft ? box.left() + 10 : box.right() - 10, box.center().y());
        QPainterPath chevron;
        const double s = isLeft ? 1 : -1;
        chevron.moveTo(center + QPointF(3 * s, -5));
        chevron.lineTo(center + QPointF(-2 * s, 0));
        chevron.lineTo(center + QPointF(3 * s, 5));
        painter.setPen(QPen(QColor::fromRgba(AppColors::text), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(chevron);
    };
    if (m_showLeftArrow)
        paintArrow(true);
    if (m_showRightArrow)
        paintArrow(false);
}

void MarketPriceCategoryRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const double x = event->position().x();
    if (m_showLeftArrow && x < kArrowWidth)
        return scrollPairs(-80);
    if (m_showRightArrow && x > width() - kArrowWidth)
        return scrollPairs(80);
    for (int i = 0; i < m_texts.size(); ++i) {
        const QRectF tab = tabRect(i).adjusted(-kTabGap / 2, 0, kTabGap / 2, 0);
        if (x >= tab.left() && x < tab.right()) {
            if (onTabClicked)
                onTabClicked(i);
            return;
        }
    }
}

void MarketPriceCategoryRow::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    setOffset(m_offset - (delta.x() != 0 ? delta.x() : delta.y()) / 2.0);
    event->accept();
}
