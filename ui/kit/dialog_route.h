#pragma once

#include "framework/clock_driven_timer.h"

#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsEffect;
class QGraphicsOpacityEffect;
class QVariantAnimation;

// One modal dialog over a window: a transparent barrier covering the window
// with the dialog page centred on it. Routes of a window stack; the last
// shown is on top. The route is removed only after its exit transition.
class DialogRoute : public QWidget {
    Q_OBJECT
public:
    DialogRoute(QWidget *window, bool barrierDismissible, int transitionMs);
    ~DialogRoute() override;

    // Takes the dialog page (any widget) and shows the route.
    void setPage(QWidget *page);
    QWidget *page() const { return m_page; }

    // Starts the exit transition; the first pop wins.
    void pop(std::optional<QVariant> value = std::nullopt);
    bool isPopping() const { return m_popping; }
    int transitionMs() const { return m_transitionMs; }

    // What a plain Escape does: the dialog's close button or Cancel; nothing
    // for a dialog that must be answered (none set).
    void setEscapeAction(std::function<void()> action) { m_escapeAction = std::move(action); }

    // Moves the page away from the centre (draggable dialogs).
    void setPageOffset(QPointF offset);
    QPointF pageOffset() const { return m_offset; }

    // The routes shown over `window`, bottom to top (popping ones included).
    static QList<DialogRoute *> routesOf(const QWidget *window);
    // The top route of the window `widget` lies in that is not popping.
    static DialogRoute *topOf(const QWidget *widget);
    // The route that holds `widget`, if any.
    static DialogRoute *enclosing(const QWidget *widget);
    // Pops the window's top route when there is one; false otherwise.
    static bool maybePop(const QWidget *widget, std::optional<QVariant> value = std::nullopt);

signals:
    // After the exit transition, just before the route goes away.
    void removed(const QVariant &value, bool hasValue);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void placePage();
    void fade(double from, double to);
    // Drops the route's fade and gives the page's effects back.
    void endFade();
    // Hides the route; the keys go back to the widget that had them before
    // it, while that still can take them.
    void hideAndReturnFocus();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_page;
    // Where the keys went before the dialog took them; they go back there.
    QPointer<QWidget> m_focusBefore;
    bool m_barrierDismissible;
    int m_transitionMs;
    QPointF m_offset;
    bool m_popping = false;
    std::function<void()> m_escapeAction;
    bool m_emitted = false;
    ClockDrivenTimer m_enterTimer;
    ClockDrivenTimer m_exitTimer;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QVariantAnimation *m_fade = nullptr;
    QList<QPointer<QGraphicsEffect>> m_restedEffects;
};
