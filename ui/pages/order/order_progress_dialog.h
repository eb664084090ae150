#pragma once

#include <QMetaObject>
#include <QPointer>

class DialogRoute;
class QWidget;

// The modal "Sending order to exchange..." box over an order window while an
// order is on its way. At most one at a time; a click beside it does nothing.
class OrderProgressDialog {
public:
    OrderProgressDialog() = default;
    ~OrderProgressDialog();
    OrderProgressDialog(const OrderProgressDialog &) = delete;
    OrderProgressDialog &operator=(const OrderProgressDialog &) = delete;

    // Shows the box over the window of `context`; nothing when the context is
    // gone or the box is already shown.
    void show(QWidget *context);
    // Removes the box at once (no closing fade); nothing when none is shown.
    void hide();
    // Forgets the box without touching it (its window is going away).
    void drop();
    bool isVisible() const { return m_visible; }
    DialogRoute *route() const;

private:
    bool m_visible = false;
    QPointer<DialogRoute> m_route;
    QMetaObject::Connection m_removed;
};
