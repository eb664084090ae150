#pragma once

#include "framework/reactive.h"
#include "ui/kit/app_alert_dialog.h"

#include <QWidget>

#include <functional>

class InputWidget;
class TextController;
struct ButtonWidgetOptions;
class QVBoxLayout;
class WindowTitleBar;

// The frame the account dialogs share: a dark card with rounded corners and
// a drop shadow, the title bar (title key, close button) and a column for the
// content below it.
class AccountDialogCard : public QWidget {
    Q_OBJECT
public:
    AccountDialogCard(const QString &titleKey, std::function<void()> onClose, int width, QWidget *parent = nullptr);

    WindowTitleBar *titleBar() const { return m_titleBar; }
    QVBoxLayout *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WindowTitleBar *m_titleBar;
    QVBoxLayout *m_content;
};

// The options of a dialog button: the given height, the label centred
// without the kit's tall default padding.
ButtonWidgetOptions dialogButtonOptions(double height, bool fullWidth = true);

// A plain one-line input with its caption above it.
InputWidget *titledInput(const QString &titleKey, TextController *text);

// Shows an alert (content and title are translation keys or plain text) over
// the window of the control with the keyboard focus, else over `dialog`'s,
// without waiting for it; nothing when neither is on screen.
void showAccountAlert(QWidget *dialog, const QString &content, AppAlertType type, const QString &title);

// Gives a secret input its eye button: the text is hidden while `hidden`
// holds, and the button shows a crossed-out eye then, an open eye otherwise.
// A tap runs `toggle`. The returned button goes into the input's suffix.
QWidget *buildSecretVisibilityToggle(std::function<void()> toggle);
void bindSecretVisibility(InputWidget *input, QWidget *toggle, const Rx<bool> &hidden, SubscriptionBag &watchers);
