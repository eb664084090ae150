#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

// One entry of a package archive.
struct BlueprintZipEntry {
    QString name;
    QByteArray bytes;
    bool isDirectory = false;
};

// Caps applied while an archive is read: package bytes come from downloads
// and other users, and a small archive can inflate to gigabytes.
struct BlueprintZipLimits {
    int maxEntries = 2048;
    qint64 maxEntryBytes = 32LL * 1024 * 1024;
    qint64 maxTotalBytes = 128LL * 1024 * 1024;
};

// The archive cannot be read (damaged, truncated, not a ZIP archive).
class BlueprintZipDamagedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The archive holds more entries or more bytes than the limits allow.
class BlueprintZipLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes and reads whole ZIP archives in memory.
class BlueprintZipCodec {
public:
    virtual ~BlueprintZipCodec() = default;
    // Regular file entries in the given order, deflated, with a fixed entry
    // time so that the same entries always give the same bytes.
    virtual QByteArray encode(const QList<BlueprintZipEntry> &entries) const = 0;
    // Every entry in archive order. Throws BlueprintZipDamagedError or
    // BlueprintZipLimitError.
    virtual QList<BlueprintZipEntry> decode(const QByteArray &archive, const BlueprintZipLimits &limits) const = 0;
};

// The codec over QuaZip, from the module libombrix_zip.so (zip_module/), loaded
// at the first archive: a launch maps none of QuaZip before then. Without the
// module each call throws AppError naming the file and why.
class QuaZipBlueprintZipCodec : public BlueprintZipCodec {
public:
    QByteArray encode(const QList<BlueprintZipEntry> &entries) const override;
    QList<BlueprintZipEntry> decode(const QByteArray &archive, const BlueprintZipLimits &limits) const override;
};
