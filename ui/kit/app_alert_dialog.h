#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

enum class AppAlertType { Success, Error, Warning, Caution };

struct AppAlertOptions {
    QString title;
    QString confirmText = QStringLiteral("confirm");
    QString cancelText = QStringLiteral("cancel");
    double width = 320;
    double minHeight = 180;
    QWidget *content = nullptr;
    std::function<void()> onConfirm;
    bool showCloseButton = true;
    std::optional<bool> showCancelButton;
};

// The system's one message box: success, error, warning or a confirmation.
// Error and warning alerts sound the error cue. The result is true when the
// user confirmed, false when they cancelled or closed it, none when the
// dialog went away otherwise.
class AppAlertDialog : public QWidget {
    Q_OBJECT
public:
    using Options = AppAlertOptions;

    AppAlertDialog(const QString &message, AppAlertType type, Options options, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<bool>> show(QWidget *context, const QString &message, AppAlertType type,
                                                 Options options = {});

    // The main window's context, used when a caller has no better one.
    static void setGlobalContext(QWidget *context);
    // The window an alert for `context` opens in (see show).
    static QWidget *resolveDialogContext(QWidget *context);

    static QString iconAsset(AppAlertType type);
    static QString defaultTitleKey(AppAlertType type);
    QString resolvedTitle() const;
    bool showsCancelButton() const;

    class ButtonWidget *confirmButton() const { return m_confirm; }
    class ButtonWidget *cancelButton() const { return m_cancel; }
    class ButtonWidget *closeButton() const { return m_close; }

    QSize sizeHint() const override;

private:
    void popDialog(bool value);

    QString m_message;
    AppAlertType m_type;
    Options m_options;
    class ButtonWidget *m_confirm = nullptr;
    class ButtonWidget *m_cancel = nullptr;
    class ButtonWidget *m_close = nullptr;
};
