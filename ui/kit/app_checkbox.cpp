#include "ui/kit/app_checkbox.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/color_utils.h"
#include "ui/kit/icon_registry.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
class CheckBoxFace : public QWidget {
public:
    explicit CheckBoxFace(const double *amount) : m_amount(amount) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const double t = *m_amount;
        BoxDecoration box;
        box.fill = *ColorUtils::lerp(QColor::fromRgba(AppColors::fieldFill), QColor::fromRgba(AppColors::accent), t);
        box.border = *ColorUtils::lerp(QColor::fromRgba(AppColors::outline), QColor::fromRgba(AppColors::accent), t);
        box.radii = CornerRadii::all(4);
        box.paint(painter, rect());
        painter.setOpacity(t);
        painter.setFont(IconRegistry::materialFont(10.92));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, IconRegistry::glyphText(MaterialGlyph::Check));
    }

private:
    const double *m_amount;
};
} // namespace

AppCheckbox::AppCheckbox(bool value, std::function<void(bool)> onChanged, const QString &label, bool enabled,
                         std::optional<TextStyle> textStyle, QWidget *parent)
    : QWidget(parent),
      m_value(value),
      m_onChanged(std::move(onChanged)),
      m_enabled(enabled),
      m_animation(new QVariantAnimation(this)),
      m_amount(value ? 1.0 : 0.0)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    m_box = new CheckBoxFace(&m_amount);
    row->addWidget(m_box, 0, Qt::AlignVCenter);
    if (!label.trimmed().isEmpty()) {
        TextWidget::Options style;
        style.style = textStyle.value_or(TextStyle{QColor::fromRgba(AppColors::text), 12, 500});
        style.softWrap = false;
        m_label = new TextWidget(label, style, this);
        row->addWidget(m_label, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!enabled) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.55);
        setGraphicsEffect(effect);
    }
    m_animation->setDuration(120);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_amount = v.toDouble();
        m_box->update();
    });
}

void AppCheckbox::setValue(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    m_animation->stop();
    m_animation->setStartValue(m_amount);
    m_animation->setEndValue(value ? 1.0 : 0.0);
    m_animation->start();
}

void AppCheckbox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void AppCheckbox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (m_enabled && m_onChanged)
        m_onChanged(!m_value);
}
