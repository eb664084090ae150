#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// The panel below a title bar that holds a window's or dialog's content.
class WindowBody : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool bordered = false;
        bool roundedBottom = false;
        std::optional<QColor> color;
    };

    WindowBody(QWidget *child, Options options, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
};
