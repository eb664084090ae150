#include "core/storage/secrets/master_key_file.h"

#include "core/storage/atomic_file.h"
#include "framework/app_error.h"
#include "framework/random_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace MasterKeyFile {

QByteArray loadOrCreate(const QString &path)
{
    QFile file(path);
    if (file.exists()) {
        // Every stored credential is encrypted under this key: a file that
        // cannot be read is kept for the user to restore, never replaced.
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Cannot read the credential key file %1: %2").arg(path, file.errorString()));
        const QByteArray key = QByteArray::fromBase64(file.readAll().trimmed());
        if (key.size() != 32)
            throw AppError(
                QStringLiteral("The credential key file %1 holds no valid key; it was kept unchanged").arg(path));
        return key;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw AppError(QStringLiteral("Cannot prepare the folder of %1").arg(path));
    const QByteArray key = RandomSource::current().bytes(32);
    AtomicFile::write(path, key.toBase64(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

} // namespace MasterKeyFile
