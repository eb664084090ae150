#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Replaces a file's content atomically: the bytes go to a temporary file in
// the same folder, are flushed to disk and then renamed over the target, so a
// reader sees either the old or the new content, never a torn file.
namespace AtomicFile {

// Throws AppError naming the file and the failed step (create, write, fsync,
// close, rename) when any step fails; the target is then left unchanged, so a
// full disk never leaves an empty or torn file behind.
// With `permissions`, the file has them before any byte is written.
void write(const QString &path, const QByteArray &bytes,
           std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace AtomicFile
