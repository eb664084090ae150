#include "common/services/keychain_master_key_provider.h"

#include "common/framework/app_error.h"
#include "common/framework/debug_printer.h"
#include "common/framework/random_source.h"
#include "common/services/atomic_file.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <qt6keychain/keychain.h>

#include <sys/stat.h>

namespace {

const QString kService = QStringLiteral("app.ombrix.terminal");

QByteArray decodeKey(const QString &text)
{
    const QByteArray key = QByteArray::fromBase64(text.trimmed().toLatin1());
    return key.size() == 32 ? key : QByteArray();
}

bool isMissingBackend(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
           || error == QKeychain::OtherError || error == QKeychain::AccessDenied;
}

} // namespace

KeychainMasterKeyProvider::KeychainMasterKeyProvider(QString fallbackFile) : m_fallbackFile(std::move(fallbackFile))
{
    if (m_fallbackFile.isEmpty())
        m_fallbackFile = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                             .filePath(QStringLiteral("master.key"));
}

QCoro::Task<QByteArray> KeychainMasterKeyProvider::masterKey()
{
    if (!m_key.isEmpty()) {
        // A copy: GCC 12 moves from a member named in co_return.
        const QByteArray cached = m_key;
        co_return cached;
    }
    bool keychainAvailable = true;
    QByteArray key = co_await loadFromKeychain(keychainAvailable);
    if (!keychainAvailable) {
        debugPrint(QStringLiteral("[credentials] no keychain service; the master key is kept in a private file"));
        key = loadFromFallbackFile();
    }
    m_key = key;
    co_return key;
}

QCoro::Task<QByteArray> KeychainMasterKeyProvider::loadFromKeychain(bool &keychainAvailable)
{
    const QString entry = QString::fromLatin1(kEntryName);
    QKeychain::ReadPasswordJob read(kService);
    read.setAutoDelete(false);
    read.setKey(entry);
    read.start();
    co_await qCoro(&read, &QKeychain::Job::finished);
    if (read.error() == QKeychain::NoError) {
        const QByteArray key = decodeKey(read.textData());
        if (!key.isEmpty())
            co_return key;
    } else if (read.error() != QKeychain::EntryNotFound) {
        keychainAvailable = !isMissingBackend(read.error());
        if (keychainAvailable)
            throw AppError(QStringLiteral("Cannot read the credential key: %1").arg(read.errorString()));
        co_return QByteArray();
    }

    const QByteArray key = RandomSource::current().bytes(32);
    QKeychain::WritePasswordJob write(kService);
    write.setAutoDelete(false);
    write.setKey(entry);
    write.setTextData(QString::fromLatin1(key.toBase64()));
    write.start();
    co_await qCoro(&write, &QKeychain::Job::finished);
    if (write.error() != QKeychain::NoError) {
        keychainAvailable = !isMissingBackend(write.error());
        if (keychainAvailable)
            throw AppError(QStringLiteral("Cannot store the credential key: %1").arg(write.errorString()));
        co_return QByteArray();
    }
    co_return key;
}

QByteArray KeychainMasterKeyProvider::loadFromFallbackFile()
{
    QFile file(m_fallbackFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = decodeKey(QString::fromLatin1(file.readAll()));
        if (!key.isEmpty())
            return key;
    }
    const QByteArray key = RandomSource::current().bytes(32);
    const QString folder = QFileInfo(m_fallbackFile).absolutePath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    AtomicFile::write(m_fallbackFile, key.toBase64(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}
