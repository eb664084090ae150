#pragma once

#include "ui/kit/app_dropdown.h"

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class IconWidget;
class QHBoxLayout;
class QVariantAnimation;
class TextWidget;

struct SelectWidgetOptions {
    QString label;
    QVariant value; // invalid: no value
    QList<AppDropdownItem> items;
    std::function<QList<AppDropdownItem>()> loadItems; // the whole list, built when it first opens
    std::function<void(const QVariant &)> onChanged;
    QString placeholder;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> menuWidth;
    double menuGap = 0;
    QMargins padding{10, 6, 10, 6};
    std::optional<QColor> backgroundColor;
    double fontSize = 12;
    std::optional<QColor> textColor;
    std::optional<QColor> placeholderColor;
    bool bordered = true;
    double borderRadius = 6;
    std::function<QString(const QVariant &)> displayTextBuilder;
    std::function<QWidget *(const QVariant &)> selectedBuilder;
    bool searchable = false;
    QString searchHintText;
    QString emptyText;
    std::function<QString(const AppDropdownItem &)> itemSearchText;
};

// A labelled select field: a filled box with the current value (or a
// placeholder) and a down arrow that turns while the list is open.
class SelectWidget : public QWidget {
    Q_OBJECT
public:
    using Options = SelectWidgetOptions;

    explicit SelectWidget(Options options, QWidget *parent = nullptr);

    // Draws the arrow's picture, which every select shares, on the calling
    // thread: a thread that starts early spares the first frame the icon
    // font's load at the arrow's size.
    static void drawArrowAhead();

    AppDropdown *dropdown() const { return m_dropdown; }
    bool isOpen() const { return m_open; }
    QString displayText() const;
    TextWidget *valueText() const { return m_valueText; }
    double arrowTurn() const { return m_turn; }

    // The owner's new value after a change.
    void setValue(const QVariant &value);

private:
    void showValueView();
    void refreshValue();

    Options m_options;
    AppDropdown *m_dropdown = nullptr;
    QWidget *m_box = nullptr;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_valueView = nullptr;
    TextWidget *m_valueText = nullptr;
    IconWidget *m_arrow = nullptr;
    QVariantAnimation *m_turnAnimation = nullptr;
    double m_turn = 0;
    bool m_open = false;
};
