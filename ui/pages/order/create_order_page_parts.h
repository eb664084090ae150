#pragma once

#include "ui/kit/text_widget.h"

#include <QBoxLayout>
#include <QColor>
#include <QWidget>

#include <initializer_list>

// Small layout pieces shared by the order window's form files.
namespace create_order_parts {

// The form's width inside the 400 px window (15 px margins).
constexpr double kFormWidth = 370;
constexpr QRgb kFormBackground = 0xFF1F1F1F;
constexpr QRgb kBoxFill = 0xFF2A2A2A;
constexpr QRgb kLabelColor = 0xFF8A8A8A;
constexpr QRgb kBuyTop = 0xFF2BA0E1;
constexpr QRgb kBuyBottom = 0xFF0C73AC;
constexpr QRgb kSellTop = 0xFFEF2726;
constexpr QRgb kSellBottom = 0xFFA81F22;
constexpr QRgb kRoundingNoteColor = 0xFFF0B90B;

inline TextWidget *styledText(const QString &text, const TextStyle &style)
{
    TextWidget::Options options;
    options.style = style;
    options.softWrap = false;
    return new TextWidget(text, options);
}

// A grey 12 px caption (a translation key).
inline TextWidget *label(const QString &key, double size = 12)
{
    return styledText(key, {QColor::fromRgba(kLabelColor), size, 400});
}

inline QWidget *box(QBoxLayout::Direction direction, std::initializer_list<QWidget *> children, int spacing)
{
    auto *widget = new QWidget;
    auto *layout = new QBoxLayout(direction, widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *child : children)
        layout->addWidget(child);
    return widget;
}

inline QWidget *hbox(std::initializer_list<QWidget *> children, int spacing)
{
    return box(QBoxLayout::LeftToRight, children, spacing);
}

inline QWidget *vbox(std::initializer_list<QWidget *> children, int spacing)
{
    return box(QBoxLayout::TopToBottom, children, spacing);
}

// A column that the form sections append to, with explicit gaps.
class Column {
public:
    Column() : m_widget(new QWidget), m_layout(new QVBoxLayout(m_widget))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }
    Column &add(QWidget *child)
    {
        m_layout->addWidget(child);
        return *this;
    }
    Column &gap(int height)
    {
        m_layout->addSpacing(height);
        return *this;
    }
    QWidget *widget() const { return m_widget; }
    QVBoxLayout *layout() const { return m_layout; }

private:
    QWidget *m_widget;
    QVBoxLayout *m_layout;
};

} // namespace create_order_parts
