#include "core/storage/app_data_directory.h"

#include "core/storage/startup_notices.h"
#include "framework/app_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the folder with all parents, writes and removes a probe file: why
// the folder cannot be written (the system's words), none when it can.
std::optional<QString> writeProblem(const QString &folder, const QString &probeName)
{
    if (folder.trimmed().isEmpty())
        return QStringLiteral("no folder");
    errno = 0;
    if (!QDir().mkpath(folder))
        return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("cannot create the folder");
    QFile probe(QDir(folder).filePath(probeName));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return probe.errorString();
    // Written through to the file system: a full disk fails the flush, not
    // the buffered write.
    const bool written = probe.write("probe") == 5 && probe.flush();
    const QString error = probe.errorString();
    probe.close();
    if (probe.exists())
        probe.remove();
    return written ? std::nullopt : std::optional<QString>(error);
}

} // namespace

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
    announceFallback(m_baseFolder);
    return privateTempFolder();
}

QString AppDataDirectory::dataFolder() const
{
    const QString candidate = joinPathSegments({m_baseFolder, QStringLiteral("data")});
    if (canWriteDirectory(candidate, QStringLiteral(".lumtra_db_write_probe")))
        return candidate;
    announceFallback(candidate);
    return joinPathSegments({privateTempFolder(), QStringLiteral("data")});
}

QString AppDataDirectory::announceFallback(const QString &folder)
{
    // The data goes to the temporary folder, which the system may clear: the
    // user must know, and which folder of theirs to mend.
    const QString reason =
        writeProblem(folder, QStringLiteral(".lumtra_write_probe")).value_or(QStringLiteral("unknown"));
    StartupNotices::add(QStringLiteral("startup_data_in_temp_folder"),
                        {{QStringLiteral("path"), QDir::toNativeSeparators(folder)},
                         {QStringLiteral("reason"), reason}});
    return reason;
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
    return !writeProblem(folder, probeName);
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
