#include "strategy/codec/zip_module/quazip_archive_codec.h"

#include <QBuffer>
#include <QDateTime>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

namespace {

// Entry times are fixed (the first day of the ZIP date range, as written) so that
// a package's bytes depend only on its content.
QDateTime fixedEntryTime()
{
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0));
}

} // namespace

QByteArray QuaZipArchiveCodec::encode(const QList<BlueprintZipEntry> &entries) const
{
    QByteArray archive;
    QBuffer buffer(&archive);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot create the archive");
    for (const BlueprintZipEntry &entry : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(entry.name);
        info.dateTime = fixedEntryTime();
        info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                            | QFileDevice::ReadOther);
        if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
            throw std::runtime_error("cannot add an archive entry");
        if (file.write(entry.bytes) != entry.bytes.size())
            throw std::runtime_error("cannot write an archive entry");
        file.close();
        if (file.getZipError() != UNZ_OK)
            throw std::runtime_error("cannot close an archive entry");
    }
    zip.close();
    if (zip.getZipError() != 0)
        throw std::runtime_error("cannot finish the archive");
    return archive;
}

QList<BlueprintZipEntry> QuaZipArchiveCodec::decode(const QByteArray &archive, const BlueprintZipLimits &limits) const
{
    QByteArray bytes = archive;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        throw BlueprintZipDamagedError("not a readable archive");
    if (zip.getEntriesCount() > limits.maxEntries)
        throw BlueprintZipLimitError("too many entries");
    QList<BlueprintZipEntry> entries;
    qint64 total = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (entries.size() >= limits.maxEntries)
            throw BlueprintZipLimitError("too many entries");
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            throw BlueprintZipDamagedError("unreadable entry header");
        BlueprintZipEntry entry;
        entry.name = info.name;
        entry.isDirectory = info.name.endsWith(u'/');
        if (!entry.isDirectory) {
            QuaZipFile file(&zip);
            if (!file.open(QIODevice::ReadOnly))
                throw BlueprintZipDamagedError("unreadable entry");
            // The sizes in the headers are not trusted: read at most one byte
            // past the cap.
            const qint64 cap = std::min(limits.maxEntryBytes, limits.maxTotalBytes - total);
            bool failed = false;
            for (;;) {
                const QByteArray chunk = file.read(64 * 1024);
                failed = failed || file.getZipError() != UNZ_OK;
                if (chunk.isEmpty())
                    break;
                entry.bytes += chunk;
                if (entry.bytes.size() > cap)
                    throw BlueprintZipLimitError("entry too large");
            }
            file.close();
            // Closing checks the CRC of an entry that was read whole.
            if (failed || file.getZipError() != UNZ_OK)
                throw BlueprintZipDamagedError("damaged entry");
            total += entry.bytes.size();
        }
        entries.append(std::move(entry));
    }
    if (zip.getZipError() != UNZ_OK)
        throw BlueprintZipDamagedError("damaged directory");
    return entries;
}
