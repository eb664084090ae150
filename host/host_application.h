#pragma once

#include <QApplication>

// The host's application object: exceptions thrown from event handlers go to
// the application's framework-error handler instead of ending the process.
class HostApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
