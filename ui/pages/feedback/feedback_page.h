#pragma once

#include "framework/reactive.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class ButtonWidget;
class DialogRoute;
class FeedbackController;

// The feedback dialog: subject and content for the vendor service, and the
// vendor's contact links. Each opening registers its own controller under
// "feedback_<microseconds>" and removes it when the dialog goes away.
class FeedbackPage : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackPage(DialogRoute *route, QWidget *parent = nullptr);
    ~FeedbackPage() override;

    // Opens the dialog over the window of `context`; completes when it closed.
    static QCoro::Task<> show(QWidget *context);

    const QString &controllerTag() const { return m_controllerTag; }
    FeedbackController *controller() const;
    ButtonWidget *submitButton() const { return m_submit; }

private:
    QWidget *buildDialogCard();
    QWidget *buildFeedbackForm();
    QWidget *buildContactColumn();
    QWidget *buildContactItem(const QString &labelKey, const QString &address, void (FeedbackController::*open)());

    QString m_controllerTag;
    QPointer<DialogRoute> m_route;
    ButtonWidget *m_submit = nullptr;
    Subscription m_submittingWatch;
    QList<std::function<void()>> m_localeRefreshers; // the contact links
    int m_localeListener = 0;
};
