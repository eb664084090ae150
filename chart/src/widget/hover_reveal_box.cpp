#include "chart/src/widget/hover_reveal_box.h"

#include <QGraphicsOpacityEffect>

HoverRevealBox::HoverRevealBox(QWidget *content, int fadeMs, int growMs, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("hover-reveal-box"));
    setMouseTracking(true);
    content->setParent(this);
    content->adjustSize();
    content->move(0, 0);
    if (fadeMs > 0) {
        m_effect = new QGraphicsOpacityEffect(content);
        content->setGraphicsEffect(m_effect);
    }
    m_fade.setDuration(fadeMs);
    m_grow.setDuration(growMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOpacity(v.toDouble()); });
    connect(&m_grow, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { setRevealedWidth(v.toInt()); });
    connect(&m_fade, &QVariantAnimation::finished, this, &HoverRevealBox::settle);
    connect(&m_grow, &QVariantAnimation::finished, this, &HoverRevealBox::settle);
    setOpacity(0);
    setRevealedWidth(0);
    settle();
}

void HoverRevealBox::reveal(bool shown, bool animate)
{
    m_shown = shown;
    m_content->adjustSize();
    const int width = shown ? m_content->width() : 0;
    const double opacity = shown ? 1 : 0;
    m_fade.stop();
    m_grow.stop();
    if (shown) {
        m_content->show();
        show();
    }
    if (!animate) {
        setOpacity(opacity);
        setRevealedWidth(width);
        settle();
        return;
    }
    if (m_effect) {
        m_fade.setStartValue(this->opacity());
        m_fade.setEndValue(opacity);
        m_fade.start();
    }
    m_grow.setStartValue(m_width);
    m_grow.setEndValue(width);
    m_grow.start();
}

double HoverRevealBox::opacity() const
{
    if (!m_effect)
        return m_content->isVisible() ? 1 : 0;
    return m_effect->opacity();
}

QSize HoverRevealBox::sizeHint() const
{
    return {m_width, m_content->sizeHint().height()};
}

void HoverRevealBox::setOpacity(double opacity)
{
    if (!m_effect)
        return;
    m_effect->setOpacity(opacity);
    // Fully opaque controls paint directly, without the effect's off-screen pass.
    m_effect->setEnabled(opacity < 1);
}

void HoverRevealBox::setRevealedWidth(int width)
{
    m_width = width;
    setFixedSize(width, m_content->sizeHint().height());
    updateGeometry();
    if (onResized)
        onResized();
}

void HoverRevealBox::settle()
{
    if (m_shown || m_fade.state() == QAbstractAnimation::Running || m_grow.state() == QAbstractAnimation::Running)
        return;
    m_content->hide();
    hide();
    if (onResized)
        onResized();
}
