#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>

class OutsidePressWatcher;
class QWidget;

// The menu of a chart field (a select's face). At most one chart menu is
// open in the process: opening one closes the other. The menu hangs 5 px
// below the field, or above it when under 120 px are left below and more
// above; it is at most 800 px tall and scrolls beyond. A press outside the
// menu closes it; a press on the field that owns it closes it without
// reopening it.
class ChartDropdown : public QObject {
    Q_OBJECT
public:
    struct Options {
        QStringList items;
        std::function<void(int)> onChanged; // the chosen row, also the current one again
        std::function<void(bool)> onOpenChanged;
    };

    static constexpr int kMaxMenuHeight = 800;
    static constexpr int kGap = 5;
    static constexpr int kMargin = 8;

    ChartDropdown(QWidget *field, Options options);
    ~ChartDropdown() override;

    bool isOpen() const { return s_open == this; }
    QWidget *menu() const { return m_menu; }
    // A press on the field (the dropdown acts when the pointer goes down).
    void pressField();
    void closeMenu();

    // The menu's top-left and width in the window, as placed for a field.
    static QRect menuGeometry(const QRect &field, const QSize &window, int contentWidth, int contentHeight);
    static ChartDropdown *openDropdown() { return s_open; }

private:
    void showMenu();
    void choose(int row);

    static inline ChartDropdown *s_open = nullptr;

    QWidget *m_field;
    Options m_options;
    QPointer<QWidget> m_menu;
    QPointer<OutsidePressWatcher> m_watcher;
    QRect m_fieldRect; // global, when the menu opened
    bool m_suppressNextTap = false;
};
