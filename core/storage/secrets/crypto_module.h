#pragma once

#include "core/storage/secrets/crypto_functions.h"

#include <QString>

// The cryptography module's table, loaded at the first call from the module
// the terminal ships (bundledModulePath) and kept for the process.
const CryptoFunctions &cryptoFunctions();

// The table of the module at path, which stays loaded. Throws AppError naming
// the module and why when it cannot be loaded or is of another build, and
// logs the same; cryptoFunctions() tries again at its next call.
const CryptoFunctions &loadCryptoModule(const QString &path);
