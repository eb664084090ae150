#pragma once

#include <QWidget>

class QScrollArea;

// The face shared by the pop-up menus (dropdown lists, context menus): a dark
// gradient with rounded corners and a faint inner white line.
class PopupPanel : public QWidget {
public:
    using QWidget::QWidget;

    // Puts `content` in a scroll area of the panel that paints nothing of its
    // own but a slim grey bar, so the panel face shows through.
    static void showThrough(QScrollArea *scroll, QWidget *content);

protected:
    void paintEvent(QPaintEvent *event) override;
};
