#include "ui/kit/button_widget.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/app_tooltip.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/default_dialog_action_scope.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/kit/text_widget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <limits>

namespace {
const BoxShadow kShadowA{QColor::fromRgba(0x80000000), QPointF(0, -0.49), 0, 0};
const BoxShadow kShadowB{QColor::fromRgba(0x0CFFFFFF), QPointF(0, 0.49), 0, 0};
const BoxShadow kShadowC{QColor::fromRgba(0xFF4D4D4D), QPointF(0, 0), 0, 0.97};

// The lightening layer over a disabled or loading button, above its content.
class DisabledOverlay : public QWidget {
public:
    DisabledOverlay(QWidget *parent, double radius) : QWidget(parent), m_radius(radius)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(BoxDecoration::roundedPath(rect(), CornerRadii::all(m_radius)), QColor(255, 255, 255, 77));
    }

private:
    double m_radius;
};

QMargins defaultPadding(ButtonWidgetType type)
{
    switch (type) {
    case ButtonWidgetType::Primary:
    case ButtonWidgetType::Secondary:
    case ButtonWidgetType::Custom:
        return QMargins(20, 15, 20, 15);
    default:
        return QMargins();
    }
}
} // namespace

ButtonWidget::ButtonWidget(ButtonWidgetType type, Options options, QWidget *parent)
    : QWidget(parent), m_type(type), m_options(std::move(options))
{
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_options.padding.value_or(defaultPadding(type)));
    layout->setSpacing(0);

    m_content = type == ButtonWidgetType::Icon && m_options.icon ? static_cast<QWidget *>(m_options.icon)
                                                                 : m_options.child;
    if (!m_content)
        m_content = new QWidget(this);
    QSizePolicy policy = m_content->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_content->setSizePolicy(policy);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_content, 0, Qt::AlignCenter);

    if (m_options.fullWidth)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else if (m_options.width)
        setFixedWidth(qRound(*m_options.width));
    if (m_options.height) {
        const double h = std::isinf(*m_options.height) ? QWIDGETSIZE_MAX : *m_options.height;
        setFixedHeight(static_cast<int>(std::min<double>(h, QWIDGETSIZE_MAX)));
    }
    if (!m_options.tooltip.isEmpty())
        AppTooltip::attach(this, m_options.tooltip);
    applyIconTint();
    refreshState();
}

ButtonWidget::~ButtonWidget()
{
    if (auto scope = m_scope.lock())
        scope->unregisterDefaultAction(this);
}

ButtonWidget *ButtonWidget::primary(const QString &text, Options options)
{
    options.text = text;
    options.child = TextWidget::button(options.textColor.value_or(Qt::white), text, options.textSize);
    options.loadingColor = QColor(Qt::white);
    options.loadingSize = 12;
    return new ButtonWidget(ButtonWidgetType::Primary, std::move(options));
}

ButtonWidget *ButtonWidget::secondary(const QString &text, std::function<void()> onTap, Options options)
{
    options.text = text;
    options.onTap = std::move(onTap);
    options.child = TextWidget::button(QColor::fromRgba(AppColors::text), text, options.textSize);
    options.fullWidth = false;
    return new ButtonWidget(ButtonWidgetType::Secondary, std::move(options));
}

ButtonWidget *ButtonWidget::custom(const QString &text, const QGradientStops &gradient, std::function<void()> onTap)
{
    Options options;
    options.text = text;
    options.gradient = gradient;
    options.onTap = std::move(onTap);
    options.height = 36;
    options.fullWidth = true;
    options.shadows = QList<BoxShadow>{kShadowA, kShadowB};
    options.child = TextWidget::button(Qt::white, text, 13);
    return new ButtonWidget(ButtonWidgetType::Custom, std::move(options));
}

bool ButtonWidget::isDefaultActionLabel(const QString &text)
{
    static const QStringList labels{QStringLiteral("confirm"), QStringLiteral("confirm_label"),
                                    QStringLiteral("save"),    QStringLiteral("确认"),
                                    QStringLiteral("确定"),    QStringLiteral("保存"),
                                    QStringLiteral("Confirm"), QStringLiteral("OK"),
                                    QStringLiteral("Save")};
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && labels.contains(trimmed);
}

int ButtonWidget::defaultActionPriority() const
{
    if (m_options.defaultDialogAction == true)
        return 100;
    return m_type == ButtonWidgetType::Primary ? 50 : 0;
}

void ButtonWidget::setEnabledState(bool enabled)
{
    m_options.isEnabled = enabled;
    refreshState();
}

void ButtonWidget::setLoading(bool loading)
{
    m_options.loading = loading;
    refreshState();
}

void ButtonWidget::setOnTap(std::function<void()> onTap)
{
    m_options.onTap = std::move(onTap);
    refreshState();
}

bool ButtonWidget::pointerDownMode() const
{
    return isActive() && m_type == ButtonWidgetType::Child && m_options.activateOnPointerDown;
}

double ButtonWidget::radius() const
{
    return m_options.borderRadius.value_or(4);
}

void ButtonWidget::refreshState()
{
    const bool active = isActive();
    if (!active)
        setHovering(false);
    setCursor(active ? Qt::PointingHandCursor : Qt::ForbiddenCursor);

    m_content->setVisible(!m_options.loading);
    if (m_options.loading && !m_spinner) {
        m_spinner = new CircularSpinner(m_options.loadingSize, m_options.loadingColor.value_or(Qt::white), 2, this);
    }
    if (m_spinner) {
        m_spinner->setVisible(m_options.loading);
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    }
    const bool overlay = !active && m_options.showDisabledOverlay;
    if (overlay && !m_disabledOverlay)
        m_disabledOverlay = new DisabledOverlay(this, radius());
    if (m_disabledOverlay) {
        m_disabledOverlay->setGeometry(rect());
        m_disabledOverlay->setVisible(overlay);
        m_disabledOverlay->raise();
    }
    syncDefaultDialogActionRegistration();
    update();
}

void ButtonWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_disabledOverlay)
        m_disabledOverlay->setGeometry(rect());
    if (m_spinner)
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void ButtonWidget::syncDefaultDialogActionRegistration()
{
    const auto scope = DefaultDialogActionScope::maybeOf(this);
    bool candidate = false;
    if (scope && isActive()) {
        if (m_options.defaultDialogAction)
            candidate = *m_options.defaultDialogAction;
        else
            candidate = m_type == ButtonWidgetType::Primary && isDefaultActionLabel(m_options.text);
    }
    auto remembered = m_scope.lock();
    if (remembered != scope) {
        if (remembered)
            remembered->unregisterDefaultAction(this);
        m_scope = scope;
        m_registered = false;
    }
    if (candidate) {
        scope->registerDefaultAction(
            this, true, [this] { invokeTap(); }, defaultActionPriority());
        m_registered = true;
    } else if (m_registered) {
        if (scope)
            scope->unregisterDefaultAction(this);
        m_registered = false;
    }
}

void ButtonWidget::invokeTap()
{
    if (!m_options.onTap)
        return;
    if (QWidget *focus = QApplication::focusWidget()) {
        // The focused field gives up its focus (and commits its edit) before
        // the action runs, right after the current event.
        focus->clearFocus();
        QTimer::singleShot(0, this, [onTap = m_options.onTap] { onTap(); });
        return;
    }
    const auto onTap = m_options.onTap;
    onTap();
}

void ButtonWidget::applyIconTint()
{
    if (m_type != ButtonWidgetType::Icon || !m_options.icon || (!m_options.iconColor && !m_options.hoverIconColor))
        return;
    m_options.icon->setColor(m_hovering ? m_options.hoverIconColor : m_options.iconColor);
}

void ButtonWidget::setHovering(bool hovering)
{
    if (hovering && !isActive())
        hovering = false;
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    applyIconTint();
    update();
}

bool ButtonWidget::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        setHovering(true);
        break;
    case QEvent::HoverLeave:
        setHovering(false);
        m_pressed = false;
        break;
    case QEvent::ParentChange:
    case QEvent::Show:
        syncDefaultDialogActionRegistration();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ButtonWidget::mousePressEvent(QMouseEvent *event)
{
    if (!isActive()) {
        event->accept();
        return;
    }
    if (pointerDownMode()) {
        if (event->buttons() == Qt::LeftButton)
            invokeTap();
        event->accept();
        return;
    }
    m_pressed = event->button() == Qt::LeftButton;
    update();
    event->accept();
}

void ButtonWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isActive()
        && !pointerDownMode())
        invokeTap();
    event->accept();
}

QGradientStops ButtonWidget::faceGradient() const
{
    if (!m_options.gradient.isEmpty())
        return m_options.gradient;
    if (m_options.backgroundColor)
        return {};
    if (m_type == ButtonWidgetType::Primary)
        return BoxDecoration::twoStops(0xFFFF661A, 0xFFFF4705);
    if (m_type == ButtonWidgetType::Secondary)
        return BoxDecoration::twoStops(0xFF444444, 0xFF303030);
    return {};
}

QColor ButtonWidget::faceColor() const
{
    switch (m_type) {
    case ButtonWidgetType::Primary:
        return m_options.backgroundColor.value_or(QColor::fromRgba(AppColors::accent));
    case ButtonWidgetType::Secondary:
        return m_options.backgroundColor.value_or(QColor::fromRgba(AppColors::secondaryText));
    case ButtonWidgetType::Custom:
        return Qt::transparent;
    default:
        return m_options.backgroundColor.value_or(Qt::transparent);
    }
}

QList<BoxShadow> ButtonWidget::faceShadows() const
{
    if (m_options.shadows)
        return *m_options.shadows;
    switch (m_type) {
    case ButtonWidgetType::Primary:
    case ButtonWidgetType::Custom:
        return {kShadowA, kShadowB};
    case ButtonWidgetType::Secondary:
        return {kShadowA, kShadowB, kShadowC};
    default:
        return {};
    }
}

void ButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BoxDecoration face;
    face.radii = CornerRadii::all(radius());
    face.gradient = faceGradient();
    if (face.gradient.isEmpty())
        face.fill = faceColor();
    face.insetShadows = faceShadows();
    if (m_options.border)
        face.border = m_options.borderColor.value_or(QColor::fromRgba(AppColors::accent));
    face.paint(painter, rect());

    if (!isActive() || !(m_hovering || m_pressed))
        return;
    QColor overlay;
    switch (m_type) {
    case ButtonWidgetType::Primary:
    case ButtonWidgetType::Secondary: {
        static const QColor primary = buildLumtraTheme().colorScheme.primary;
        overlay = primary;
        overlay.setAlphaF(m_pressed ? 0.1f : 0.08f);
        break;
    }
    case ButtonWidgetType::Icon:
    case ButtonWidgetType::Custom:
        overlay = QColor(255, 255, 255, 51);
        break;
    case ButtonWidgetType::Child:
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(BoxDecoration::roundedPath(rect(), CornerRadii::all(radius())), overlay);
}
