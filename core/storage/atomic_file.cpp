#include "core/storage/atomic_file.h"

#include "framework/app_error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Qt keeps the owner, group and other bits as hex digits (0x7000, 0x70, 0x7).
mode_t modeOf(QFileDevice::Permissions permissions)
{
    const unsigned bits = permissions.toInt();
    return mode_t(((bits >> 12) & 07) << 6 | ((bits >> 4) & 07) << 3 | (bits & 07));
}

// The temporary file of one write; removed unless it was renamed over the
// target.
class TemporaryFile {
public:
    explicit TemporaryFile(const QString &target)
        : m_name(QFile::encodeName(QFileInfo(target).absolutePath() + QStringLiteral("/.")
                                   + QFileInfo(target).fileName() + QStringLiteral(".XXXXXX")))
    {
        m_fd = ::mkstemp(m_name.data());
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            ::unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const char *name() const { return m_name.constData(); }
    // close() reports delayed write errors (NFS, quota): it is checked too.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }
    void markRenamed() { m_renamed = true; }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_renamed = false;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

void write(const QString &path, const QByteArray &bytes, std::optional<QFileDevice::Permissions> permissions)
{
    const auto fail = [&path](const QString &step, int error) {
        throw AppError(QStringLiteral("Cannot write %1 (%2): %3").arg(path, step, systemError(error)));
    };
    TemporaryFile temporary(path);
    if (!temporary.isOpen())
        fail(QStringLiteral("create"), errno);

    // The new file keeps the target's mode; a new target gets the usual
    // 0644 unless a mode is asked for. mkstemp made it 0600 meanwhile, so no
    // byte is ever readable by others before the mode is final.
    mode_t mode = 0644;
    struct stat existing {};
    if (permissions)
        mode = modeOf(*permissions);
    else if (::stat(QFile::encodeName(path).constData(), &existing) == 0)
        mode = existing.st_mode & 07777;
    if (::fchmod(temporary.fd(), mode) != 0)
        fail(QStringLiteral("chmod"), errno);

    if (!writeAll(temporary.fd(), bytes))
        fail(QStringLiteral("write"), errno);
    if (::fsync(temporary.fd()) != 0)
        fail(QStringLiteral("fsync"), errno);
    if (temporary.close() != 0)
        fail(QStringLiteral("close"), errno);
    if (::rename(temporary.name(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("rename"), errno);
    temporary.markRenamed();

    // Makes the rename itself durable; a folder that cannot be synced (some
    // file systems refuse) does not undo a complete write.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace AtomicFile
