#pragma once

#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class OutsidePressWatcher;
class InputWidget;
class QScrollArea;
class QVBoxLayout;

// One choice of a dropdown: a value (invalid when absent) and its label, a
// text key or a view built on demand.
struct AppDropdownItem {
    QVariant value;
    QString label;
    std::function<QWidget *()> view;
};

struct AppDropdownOptions {
    QList<AppDropdownItem> items;
    // Builds the whole list when the menu first opens, for lists that cost to
    // build; `items` holds what is known until then (the current choice).
    std::function<QList<AppDropdownItem>()> loadItems;
    std::function<void(const QVariant &)> onChanged;
    std::optional<double> menuWidth;
    double maxHeight = 800;
    double menuGap = 0;
    std::function<void(bool)> onOpenChanged;
    bool searchable = false;
    QString searchHintText;
    QString emptyText;
    std::function<QString(const AppDropdownItem &)> itemSearchText;
};

// Where a panel goes for a trigger in a window.
struct DropdownPlacement {
    bool below = true;
    double heightLimit = 0;
    double width = 0;  // fixed width, or the least width without menuWidth
    double widest = 0; // most width without menuWidth
    double left = 0;
    double anchorY = 0; // top edge below the trigger, or bottom edge above it
};

// A pop-up list anchored to a trigger view. A press on the trigger, released
// on it, opens the panel below it (above when there is no room below); a
// press dragged off the trigger before its release is cancelled and opens
// nothing. The open panel follows its trigger when the window is resized or
// the trigger moves. Choosing an item reports its value. At most one
// dropdown panel is open in the process.
class AppDropdown : public QWidget {
    Q_OBJECT
public:
    using Options = AppDropdownOptions;

    AppDropdown(QWidget *trigger, Options options, QWidget *parent = nullptr);
    ~AppDropdown() override;

    static DropdownPlacement place(const QRectF &trigger, const QSizeF &window, std::optional<double> menuWidth,
                                   double maxHeight, double menuGap);

    bool isMenuOpen() const;
    bool openFlag() const { return m_open; }
    QWidget *panel() const;
    std::optional<int> hoveredIndex() const { return m_hovered; }
    QList<AppDropdownItem> visibleItems() const;
    InputWidget *searchBox() const { return m_search; }
    const QString &query() const { return m_query; }
    // The row widgets of the visible items (an empty row when none is visible).
    QList<QWidget *> rows() const { return m_rows; }
    QWidget *trigger() const { return m_trigger; }

    void setItems(const QList<AppDropdownItem> &items);
    void showMenu();
    void closeMenu();

    // The dropdown whose panel is open, if any.
    static AppDropdown *openOwner();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    QRectF anchorRect() const;
    void buildRows();
    void updateHovered(std::optional<int> index);
    void handleSearchChanged(const QString &text);
    void choose(int index);
    void resizePanel();
    // Places the open panel again at the trigger's current place.
    void followTrigger();
    QString itemSearchText(const AppDropdownItem &item) const;

    QWidget *m_trigger;
    Options m_options;
    bool m_open = false;
    bool m_suppressNextPress = false;
    bool m_pressArmed = false; // a press on the trigger waiting for its release
    std::optional<int> m_hovered;
    QString m_query;
    DropdownPlacement m_placement;
    QPointer<QWidget> m_panel;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    InputWidget *m_search = nullptr;
    QList<QWidget *> m_rows;
    QPointer<OutsidePressWatcher> m_watcher;
    QList<QMetaObject::Connection> m_scrollConnections;
};
