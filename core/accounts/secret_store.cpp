#include "core/accounts/secret_store.h"

#include "framework/app_error.h"
#include "core/storage/atomic_file.h"
#include "core/storage/secrets/keychain_job.h"
#include "core/storage/secrets/keychain_master_key_provider.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

bool noKeychainService(const QKeychain::Job &job)
{
    return KeychainMasterKeyProvider::meansNoKeychainService(job.error(),
                                                             KeychainMasterKeyProvider::sessionBusAvailable());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString fallbackFolder) : m_fallbackFolder(std::move(fallbackFolder))
{
    if (m_fallbackFolder.isEmpty())
        m_fallbackFolder =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("secrets"));
}

QString KeychainSecretStore::fallbackPath(const QString &name) const
{
    // Entry names are the system's own constants, never user input.
    return QDir(m_fallbackFolder).filePath(name + QStringLiteral(".secret"));
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString name)
{
    QKeychain::ReadPasswordJob job(kKeychainService);
    job.setAutoDelete(false);
    job.setKey(name);
    co_await runKeychainJob(job);
    if (job.error() == QKeychain::NoError)
        co_return job.textData();
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (!noKeychainService(job))
        throw AppError(QStringLiteral("Cannot read the keychain entry %1: %2").arg(name, job.errorString()));
    QFile file(fallbackPath(name));
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read the secret file of %1").arg(name));
    co_return QString::fromUtf8(file.readAll());
}

QCoro::Task<> KeychainSecretStore::write(QString name, QString value)
{
    QKeychain::WritePasswordJob job(kKeychainService);
    job.setAutoDelete(false);
    job.setKey(name);
    job.setTextData(value);
    co_await runKeychainJob(job);
    if (job.error() == QKeychain::NoError)
        co_return;
    if (!noKeychainService(job))
        throw AppError(QStringLiteral("Cannot write the keychain entry %1: %2").arg(name, job.errorString()));
    QDir().mkpath(m_fallbackFolder);
    QFile::setPermissions(m_fallbackFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    AtomicFile::write(fallbackPath(name), value.toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QCoro::Task<> KeychainSecretStore::remove(QString name)
{
    QKeychain::DeletePasswordJob job(kKeychainService);
    job.setAutoDelete(false);
    job.setKey(name);
    co_await runKeychainJob(job);
    QFile::remove(fallbackPath(name));
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound && !noKeychainService(job))
        throw AppError(QStringLiteral("Cannot remove the keychain entry %1: %2").arg(name, job.errorString()));
}
