#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>

class OutsidePressWatcher;
class QHBoxLayout;

struct DrawingToolbarDropdownOptions {
    // Builds the button; calling toggle opens or closes the menu.
    std::function<QWidget *(std::function<void()> toggle, bool isOpen)> buttonBuilder;
    // Builds the menu; calling close closes it.
    std::function<QWidget *(std::function<void()> close)> menuBuilder;
    QPointF offset{0, 8};
    Qt::Alignment targetAnchor = Qt::AlignLeft | Qt::AlignBottom;
    Qt::Alignment followerAnchor = Qt::AlignLeft | Qt::AlignTop;
    double screenMargin = 8;
};

// A button that opens a menu over its window: the menu's follower anchor
// sits on the button's target anchor, 8 px lower, shifted to stay 8 px
// inside the window, also when the window or the toolbar changes meanwhile.
// A press anywhere else, a second press on the button or a chosen row closes it.
class DrawingToolbarDropdown : public QWidget {
    Q_OBJECT
public:
    using Options = DrawingToolbarDropdownOptions;

    explicit DrawingToolbarDropdown(Options options, QWidget *parent = nullptr);
    ~DrawingToolbarDropdown() override;

    bool isOpen() const { return m_menu != nullptr; }
    QWidget *menu() const { return m_menu; }
    void toggle();
    void open();
    void close(bool notify = true);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void rebuildButton();
    // Follows the button while the menu is open: the menu is placed again
    // whenever the button or one of its parents moves or the window resizes.
    void trackButton(bool on);
    void placeMenu();

    Options m_options;
    QHBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_button;
    QPointer<QWidget> m_menu;
    QPointer<OutsidePressWatcher> m_watcher;
};
