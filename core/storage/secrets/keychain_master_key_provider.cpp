#include "core/storage/secrets/keychain_master_key_provider.h"

#include "core/storage/secrets/keychain_job.h"
#include "core/storage/secrets/master_key_file.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include "framework/random_source.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QByteArray decodeKey(const QString &text)
{
    const QByteArray key = QByteArray::fromBase64(text.trimmed().toLatin1());
    return key.size() == 32 ? key : QByteArray();
}

void logKeychainFailure(int error)
{
    const bool noService =
        KeychainMasterKeyProvider::meansNoKeychainService(error, KeychainMasterKeyProvider::sessionBusAvailable());
    debugPrint(QStringLiteral("[credentials] %1 (keychain error %2); the master key is kept in a private file")
                   .arg(noService ? QStringLiteral("no keychain service") : QStringLiteral("the keychain refused"))
                   .arg(error));
}

Broadcast<QString> &keyFileServedStream()
{
    static Broadcast<QString> stream;
    return stream;
}

} // namespace

KeychainMasterKeyProvider::KeychainMasterKeyProvider(QString fallbackFile) : m_fallbackFile(std::move(fallbackFile))
{
    if (m_fallbackFile.isEmpty())
        m_fallbackFile = defaultKeyFile();
}

QString KeychainMasterKeyProvider::defaultKeyFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("master.key"));
}

const Broadcast<QString> &KeychainMasterKeyProvider::keyFileServed()
{
    return keyFileServedStream();
}

bool KeychainMasterKeyProvider::meansNoKeychainService(int error, bool sessionBusAvailable)
{
    if (error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented)
        return true;
    return error == QKeychain::OtherError && !sessionBusAvailable;
}

bool KeychainMasterKeyProvider::keychainFailed(int error)
{
    return error != QKeychain::NoError && error != QKeychain::EntryNotFound;
}

bool KeychainMasterKeyProvider::sessionBusAvailable()
{
#ifdef Q_OS_MACOS
    return true;
#else
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
#endif
}

QCoro::Task<QByteArray> KeychainMasterKeyProvider::masterKey()
{
    if (!m_key.isEmpty()) {
        // A copy: GCC 12 moves from a member named in co_return.
        const QByteArray cached = m_key;
        co_return cached;
    }
    bool keychainAvailable = !QFileInfo::exists(m_fallbackFile);
    QByteArray key = keychainAvailable ? co_await loadFromKeychain(keychainAvailable) : QByteArray();
    if (!keychainAvailable) {
        key = MasterKeyFile::loadOrCreate(m_fallbackFile);
        keyFileServedStream().publish(QDir::toNativeSeparators(QFileInfo(m_fallbackFile).absoluteFilePath()));
    }
    m_key = key;
    co_return key;
}

QCoro::Task<QByteArray> KeychainMasterKeyProvider::loadFromKeychain(bool &keychainAvailable)
{
    const QString entry = QString::fromLatin1(kEntryName);
    QKeychain::ReadPasswordJob read(kKeychainService);
    read.setAutoDelete(false);
    read.setKey(entry);
    co_await runKeychainJob(read);
    if (read.error() == QKeychain::NoError) {
        const QByteArray key = decodeKey(read.textData());
        if (!key.isEmpty())
            co_return key;
    } else if (keychainFailed(read.error())) {
        logKeychainFailure(read.error());
        keychainAvailable = false;
        co_return QByteArray();
    }

    const QByteArray key = RandomSource::current().bytes(32);
    QKeychain::WritePasswordJob write(kKeychainService);
    write.setAutoDelete(false);
    write.setKey(entry);
    write.setTextData(QString::fromLatin1(key.toBase64()));
    co_await runKeychainJob(write);
    if (write.error() != QKeychain::NoError) {
        logKeychainFailure(write.error());
        keychainAvailable = false;
        co_return QByteArray();
    }
    co_return key;
}
