#pragma once

#include <QCoroTask>
#include <QPointF>
#include <QVariant>
#include <QWidget>

#include <optional>

class DialogRoute;
class WindowTitleBar;

struct AppDialogShowOptions {
    std::optional<double> height;
    bool barrierDismissible = false;
    bool draggable = false;
};

// A framed dialog: title bar with a close button over a bordered body that
// holds any content; optionally dragged around by its title bar.
class AppDialog : public QWidget {
    Q_OBJECT
public:
    using ShowOptions = AppDialogShowOptions;

    AppDialog(DialogRoute *route, double width, const QString &title, QWidget *child,
              std::optional<double> height = std::nullopt, bool draggable = false);

    static QCoro::Task<std::optional<QVariant>> show(QWidget *context, QWidget *child, const QString &title,
                                                     double width, ShowOptions options = {});

    WindowTitleBar *titleBar() const { return m_titleBar; }
    QPointF offset() const { return m_offset; }

    QSize sizeHint() const override;

private:
    WindowTitleBar *m_titleBar;
    QPointF m_offset;
    double m_width;
    std::optional<double> m_height;
};
