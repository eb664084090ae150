#include "core/storage/app_data_directory.h"

#include "framework/app_error.h"
#include "core/shell/startup_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

AppDataDirectory::AppDataDirectory(QString baseFolder, QString tempRoot)
    : m_baseFolder(std::move(baseFolder)), m_tempRoot(std::move(tempRoot))
{
}

AppDataDirectory AppDataDirectory::standard()
{
    return AppDataDirectory(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QDir::tempPath());
}

QString AppDataDirectory::configFolder() const
{
    if (canWriteDirectory(m_baseFolder, QStringLiteral(".lumtra_write_probe")))
        return m_baseFolder;
    return announceFallback(privateTempFolder());
}

QString AppDataDirectory::dataFolder() const
{
    const QString candidate = joinPathSegments({m_baseFolder, QStringLiteral("data")});
    if (canWriteDirectory(candidate, QStringLiteral(".lumtra_db_write_probe")))
        return candidate;
    return announceFallback(joinPathSegments({privateTempFolder(), QStringLiteral("data")}));
}

QString AppDataDirectory::announceFallback(const QString &folder)
{
    // The system may clear the temporary folder: the user must know.
    StartupNotices::add(QStringLiteral("startup_data_in_temp_folder"),
                        {{QStringLiteral("path"), QDir::toNativeSeparators(folder)}});
    return folder;
}

QString AppDataDirectory::privateTempFolder() const
{
    const QString folder = joinPathSegments({m_tempRoot, QStringLiteral("lumtra")});
    const QByteArray native = QFile::encodeName(folder);
    // mkdir with 0700 either creates a private folder or finds one that
    // already exists, which must then be ours and is made private again.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw AppError(QStringLiteral("Cannot create the temporary data folder %1").arg(folder));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw AppError(QStringLiteral("The temporary data folder %1 is not a folder").arg(folder));
    if (info.st_uid != ::geteuid())
        throw AppError(QStringLiteral("The temporary data folder %1 belongs to another user").arg(folder));
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw AppError(QStringLiteral("Cannot make the temporary data folder %1 private").arg(folder));
    return folder;
}

bool AppDataDirectory::canWriteDirectory(const QString &folder, const QString &probeName)
{
    if (folder.trimmed().isEmpty() || !QDir().mkpath(folder))
        return false;
    QFile probe(QDir(folder).filePath(probeName));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Written through to the file system: a full disk fails the flush, not
    // the buffered write.
    const bool written = probe.write("probe") == 5 && probe.flush();
    probe.close();
    if (probe.exists())
        probe.remove();
    return written;
}

QString AppDataDirectory::joinPathSegments(const QStringList &segments)
{
    static const QRegularExpression edges(QStringLiteral("^[/\\\\]+|[/\\\\]+$"));
    QString result;
    bool first = true;
    for (const QString &raw : segments) {
        const QString segment = raw.trimmed();
        if (segment.isEmpty())
            continue;
        if (first) {
            result = segment;
            first = false;
            continue;
        }
        QString part = segment;
        part.remove(edges);
        if (part.isEmpty())
            continue;
        if (!result.endsWith(u'/') && !result.endsWith(u'\\'))
            result += u'/';
        result += part;
    }
    return result;
}

QStringList AppDataDirectory::splitPath(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]+"));
    QStringList parts;
    for (const QString &part : path.split(separators, Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts;
}
