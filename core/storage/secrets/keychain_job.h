#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QString>

#include <qt6keychain/keychain.h>

// The keychain service name of every entry of this application.
inline const QString kKeychainService = QStringLiteral("app.ombrix.terminal");

// Starts a keychain job and waits for its end, also when it ends before the
// wait begins.
inline QCoro::Task<> runKeychainJob(QKeychain::Job &job)
{
    bool finished = false;
    const QMetaObject::Connection watch = QObject::connect(&job, &QKeychain::Job::finished,
                                                           [&finished] { finished = true; });
    job.start();
    if (!finished)
        co_await qCoro(&job, &QKeychain::Job::finished);
    QObject::disconnect(watch);
}
