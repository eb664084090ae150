#include "ui/kit/dialog_route.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariantAnimation>

DialogRoute::DialogRoute(QWidget *window, bool barrierDismissible, int transitionMs)
    : QWidget(window), m_window(window), m_barrierDismissible(barrierDismissible), m_transitionMs(transitionMs)
{
    setObjectName(QStringLiteral("dialogRoute"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
}

DialogRoute::~DialogRoute()
{
    if (!m_emitted) {
        m_emitted = true;
        emit removed(QVariant(), false);
    }
}

void DialogRoute::setPage(QWidget *page)
{
    m_page = page;
    page->setParent(this);
    placePage();
    show();
    raise();
    page->show();
    if (QWidget *before = QApplication::focusWidget(); before && before != this && !isAncestorOf(before))
        m_focusBefore = before;
    setFocus(Qt::OtherFocusReason);
    if (m_transitionMs > 0) {
        fade(0.0, 1.0);
        // The fade ends on the process clock too, so the dialog is fully
        // shown once its transition time has passed.
        m_enterTimer.startSingleShot(std::chrono::milliseconds(m_transitionMs), [this] {
            if (m_popping || !m_opacity)
                return;
            m_fade->stop();
            endFade();
        });
    }
}

void DialogRoute::fade(double from, double to)
{
    if (!m_opacity) {
        // Qt paints no widget effect inside another: the page's own effects
        // (its shadow) rest while the route fades, or the page loses frames.
        QList<QWidget *> shown = m_page ? m_page->findChildren<QWidget *>() : QList<QWidget *>();
        if (m_page)
            shown.prepend(m_page);
        for (QWidget *widget : std::as_const(shown))
            if (QGraphicsEffect *effect = widget->graphicsEffect(); effect && effect->isEnabled()) {
                effect->setEnabled(false);
                m_restedEffects.append(effect);
            }
        m_opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_opacity);
        m_fade = new QVariantAnimation(this);
        connect(m_fade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { m_opacity->setOpacity(value.toDouble()); });
        connect(m_fade, &QVariantAnimation::finished, this, [this] {
            if (!m_popping)
                endFade();
        });
    }
    m_fade->stop();
    m_fade->setDuration(m_transitionMs);
    m_fade->setStartValue(from);
    m_fade->setEndValue(to);
    m_opacity->setOpacity(from);
    m_fade->start();
}

void DialogRoute::endFade()
{
    setGraphicsEffect(nullptr); // the effect owned m_opacity
    m_opacity = nullptr;
    for (const QPointer<QGraphicsEffect> &effect : std::as_const(m_restedEffects))
        if (effect)
            effect->setEnabled(true);
    m_restedEffects.clear();
}

void DialogRoute::pop(std::optional<QVariant> value)
{
    if (m_popping)
        return;
    m_popping = true;
    m_enterTimer.cancel();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_transitionMs > 0)
        fade(m_opacity ? m_opacity->opacity() : 1.0, 0.0);
    m_exitTimer.startSingleShot(std::chrono::milliseconds(m_transitionMs), [this, value] {
        hideAndReturnFocus();
        if (!m_emitted) {
            m_emitted = true;
            emit removed(value.value_or(QVariant()), value.has_value());
        }
        deleteLater();
    });
}

void DialogRoute::hideAndReturnFocus()
{
    QWidget *focus = QApplication::focusWidget();
    const bool keysHere = !focus || focus == this || isAncestorOf(focus);
    hide();
    // Only into the top layer: a dialog shown over the window since keeps them.
    if (keysHere && m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled()
        && enclosing(m_focusBefore) == topOf(m_focusBefore))
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}

void DialogRoute::setPageOffset(QPointF offset)
{
    m_offset = offset;
    placePage();
}

void DialogRoute::placePage()
{
    if (!m_page)
        return;
    QSize size = m_page->sizeHint();
    if (m_page->hasHeightForWidth())
        size.setHeight(m_page->heightForWidth(size.width()));
    size = size.expandedTo(m_page->minimumSize()).boundedTo(m_page->maximumSize());
    const QPointF centre((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    m_page->setGeometry(QRect((centre + m_offset).toPoint(), size));
}

namespace {

bool isPlainEscape(const QKeyEvent &key)
{
    return key.key() == Qt::Key_Escape && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

bool DialogRoute::event(QEvent *event)
{
    // Escape belongs to the dialog: a shortcut of the window below (the
    // order window closes on Escape) must not take it first.
    if (event->type() == QEvent::ShortcutOverride && isPlainEscape(*static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool DialogRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        setGeometry(m_window->rect());
    if (watched == m_page && event->type() == QEvent::LayoutRequest)
        placePage();
    return QWidget::eventFilter(watched, event);
}

void DialogRoute::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePage();
}

void DialogRoute::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (m_page && m_page->geometry().contains(event->position().toPoint()))
        return;
    if (m_barrierDismissible)
        pop();
}

bool DialogRoute::focusNextPrevChild(bool next)
{
    // Tab cycles inside the dialog and never reaches the window beneath.
    QList<QWidget *> chain;
    if (m_page)
        for (QWidget *w : m_page->findChildren<QWidget *>())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
                chain.append(w);
    if (chain.isEmpty())
        return true;
    const qsizetype current = chain.indexOf(QApplication::focusWidget());
    const qsizetype count = chain.size();
    const qsizetype target = current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void DialogRoute::keyPressEvent(QKeyEvent *event)
{
    // Keys stop at the route so that the window below does not see them.
    event->accept();
    if (isPlainEscape(*event) && m_escapeAction && !m_popping && !event->isAutoRepeat())
        m_escapeAction();
}

QList<DialogRoute *> DialogRoute::routesOf(const QWidget *window)
{
    QList<DialogRoute *> routes;
    if (!window)
        return routes;
    for (QObject *child : window->children())
        if (auto *route = qobject_cast<DialogRoute *>(child))
            routes.append(route);
    return routes;
}

DialogRoute *DialogRoute::topOf(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    const QList<DialogRoute *> routes = routesOf(widget->window());
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
        if (!(*it)->isPopping())
            return *it;
    return nullptr;
}

DialogRoute *DialogRoute::enclosing(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *route = qobject_cast<const DialogRoute *>(w))
            return const_cast<DialogRoute *>(route);
    return nullptr;
}

bool DialogRoute::maybePop(const QWidget *widget, std::optional<QVariant> value)
{
    DialogRoute *route = topOf(widget);
    if (!route)
        return false;
    route->pop(std::move(value));
    return true;
}
