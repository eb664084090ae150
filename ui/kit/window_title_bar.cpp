#include "ui/kit/window_title_bar.h"

#include "core/shell/window_control_service.h"
#include "framework/async.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/text_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {
constexpr int kPadLeft = 15;
constexpr int kPadRight = 8;
} // namespace

WindowTitleBar::WindowTitleBar(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    if (!m_options.title.isEmpty()) {
        TextWidget::Options style;
        style.style = TextStyle{QColor::fromRgba(AppColors::text), 13, 500};
        style.softWrap = false;
        style.maxLines = 1;
        style.overflow = TextOverflow::Ellipsis;
        m_leading = new TextWidget(m_options.title, style, this);
    } else {
        m_leading = new QWidget(this);
        m_leading->resize(0, 0);
    }
    if (m_options.center) {
        m_center = m_options.center;
        m_center->setParent(this);
    } else if (!m_options.centerTitle.isEmpty()) {
        TextWidget::Options style;
        style.style = TextStyle{Qt::white, 13, 500};
        style.softWrap = false;
        style.maxLines = 1;
        style.overflow = TextOverflow::Ellipsis;
        m_center = new TextWidget(m_options.centerTitle, style, this);
    }
    if (m_options.onClose) {
        IconWidget::Options icon;
        icon.size = 10;
        ButtonWidget::Options button;
        button.icon = IconWidget::svg(QStringLiteral("assets/svg/close.svg"), icon);
        button.iconColor = QColor::fromRgba(AppColors::secondaryText);
        button.hoverIconColor = QColor(Qt::white);
        button.tooltip = QStringLiteral("close_label");
        button.width = 18;
        button.height = 18;
        button.onTap = m_options.onClose;
        m_closeButton = new ButtonWidget(ButtonWidgetType::Icon, button, this);
    }
    placeChildren();
}

QSize WindowTitleBar::sizeHint() const
{
    return QSize(200, kHeight);
}

void WindowTitleBar::placeChildren()
{
    ++m_layoutCount;
    const int inner = std::max(0, width() - kPadLeft - kPadRight);
    if (m_leading) {
        const int w = std::min(m_leading->sizeHint().width(), inner);
        const int h = std::max(0, m_leading->sizeHint().height());
        m_leading->setGeometry(kPadLeft, (kHeight - h) / 2, w, h);
    }
    if (m_closeButton) {
        const QSize size = m_closeButton->size();
        m_closeButton->move(width() - kPadRight - size.width(), (kHeight - size.height()) / 2);
    }
    if (m_center) {
        const int pad = static_cast<int>(std::ceil(std::max(m_leadingWidth, m_trailingWidth)));
        const int available = std::max(0, inner - 2 * pad);
        const QSize hint = m_center->sizeHint();
        const int w = std::min(hint.width(), available);
        const int h = std::min(std::max(hint.height(), 0), kHeight);
        m_center->setGeometry(kPadLeft + pad + (available - w) / 2, (kHeight - h) / 2, w, h);
    }
    scheduleMeasure();
}

void WindowTitleBar::scheduleMeasure()
{
    if (m_measureScheduled)
        return;
    m_measureScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_measureScheduled = false;
        measure();
    });
}

void WindowTitleBar::measure()
{
    const double leading = m_leading ? m_leading->width() : 0;
    const double trailing = m_closeButton ? m_closeButton->width() : 0;
    if (std::abs(leading - m_leadingWidth) > 0.5 || std::abs(trailing - m_trailingWidth) > 0.5) {
        m_leadingWidth = leading;
        m_trailingWidth = trailing;
        placeChildren();
    }
}

bool WindowTitleBar::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest)
        placeChildren();
    return QWidget::event(event);
}

void WindowTitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void WindowTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BoxDecoration bar;
    bar.fill = QColor::fromRgba(AppColors::titleBar);
    bar.radii = CornerRadii::top(m_options.topRadius);
    bar.insetShadows = {BoxDecoration::hairlineLight(), BoxDecoration::hairlineDark()};
    bar.paint(painter, rect());
}

void WindowTitleBar::mousePressEvent(QMouseEvent *event)
{
    m_pointerDownPosition = event->globalPosition();
    m_pointerDownButtons = event->buttons();
    m_lastDragPosition.reset();
    m_panning = false;
    event->accept();
}

void WindowTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pointerDownPosition || event->buttons() == Qt::NoButton)
        return;
    const QPointF global = event->globalPosition();
    if (!m_panning) {
        if ((global - *m_pointerDownPosition).manhattanLength() < QApplication::startDragDistance())
            return;
        m_panning = true;
        if (m_options.nativeDrag) {
            startNativeWindowDrag(m_pointerDownButtons, *m_pointerDownPosition);
            return;
        }
        m_lastDragPosition = *m_pointerDownPosition;
    }
    if (m_options.nativeDrag || !m_options.onDrag || !m_lastDragPosition)
        return;
    const QPointF delta = global - *m_lastDragPosition;
    m_lastDragPosition = global;
    m_options.onDrag(delta);
}

void WindowTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_panning = false;
    m_lastDragPosition.reset();
    event->accept();
}

void WindowTitleBar::startNativeWindowDrag(Qt::MouseButtons buttons, QPointF globalPosition)
{
    if (!(buttons & Qt::LeftButton))
        return;
    if (m_closeButton) {
        const QRect box(m_closeButton->mapToGlobal(QPoint(0, 0)), m_closeButton->size());
        if (globalPosition.x() >= box.left() && globalPosition.y() >= box.top()
            && globalPosition.x() < box.left() + box.width() && globalPosition.y() < box.top() + box.height())
            return;
    }
    const QVariant viewId = window() ? window()->property("ombrixViewId") : QVariant();
    if (viewId.isValid())
        runDetached(
            WindowControlService::startCurrentWindowDrag(globalPosition.x(), globalPosition.y(), viewId.toInt()));
    else
        runDetached(WindowControlService::startCurrentWindowDrag(globalPosition.x(), globalPosition.y()));
}
