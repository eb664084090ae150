#pragma once

#include <QByteArray>
#include <QString>

// The master key kept in a file readable only by the user (Base64 of 32
// bytes), for machines where no keychain service runs.
namespace MasterKeyFile {

// Reads the key; when the file is missing, draws a new one from the current
// random source and stores it with mode 0600 inside a folder of mode 0700.
// Throws AppError when the key cannot be stored, or when an existing file
// cannot be read or holds no valid key (the file is then left as it is).
QByteArray loadOrCreate(const QString &path);

} // namespace MasterKeyFile
