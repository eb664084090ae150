#pragma once

#include <QCoroTask>
#include <QWidget>

// A small box with the loading mug and a message, shown while a long
// operation runs. It never closes itself: the caller pops it (or hides the
// full-window mask it was shown in).
class DialogLoading : public QWidget {
    Q_OBJECT
public:
    explicit DialogLoading(const QString &text, QWidget *parent = nullptr);

    // Shows the box over the window of `context` at once, without a fade.
    // True when it was popped with true.
    static QCoro::Task<bool> show(QWidget *context, const QString &text);

protected:
    DialogLoading(const QString &title, const QString &text, QWidget *parent);
};
