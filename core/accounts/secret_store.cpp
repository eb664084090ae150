#include "core/accounts/secret_store.h"

#include "core/storage/atomic_file.h"
#include "core/storage/secrets/keychain_job.h"
#include "core/storage/secrets/keychain_master_key_provider.h"
#include "framework/app_error.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// A keychain that cannot serve (no service, none on the bus, locked, refused)
// leaves the entry to the sealed files, as the master key does.
bool noKeychainService(const QKeychain::Job &job)
{
    return KeychainMasterKeyProvider::keychainFailed(job.error());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString fallbackFolder)
    : m_fallbackFolder(std::move(fallbackFolder)),
      m_cipher(std::make_shared<CredentialCipher>(std::make_shared<KeychainMasterKeyProvider>()))
{
    if (m_fallbackFolder.isEmpty())
        m_fallbackFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                               .filePath(QStringLiteral("secrets"));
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
    const QJsonObject sealed = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    if (!sealed.contains(QStringLiteral("cipher"))) {
        // A clear copy an earlier version wrote: dropped, never read.
        QFile::remove(fallbackPath(name));
        co_return std::nullopt;
    }
    EncryptedText encrypted{sealed.value(QStringLiteral("cipher")).toString(),
                            sealed.value(QStringLiteral("nonce")).toString(),
                            sealed.value(QStringLiteral("mac")).toString()};
    co_return co_await m_cipher->decrypt(std::move(encrypted));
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
    const EncryptedText encrypted = co_await m_cipher->encrypt(value);
    const QJsonObject sealed{{QStringLiteral("cipher"), encrypted.cipher},
                             {QStringLiteral("nonce"), encrypted.nonce},
                             {QStringLiteral("mac"), encrypted.mac}};
    QDir().mkpath(m_fallbackFolder);
    QFile::setPermissions(m_fallbackFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    AtomicFile::write(fallbackPath(name), QJsonDocument(sealed).toJson(QJsonDocument::Compact),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
