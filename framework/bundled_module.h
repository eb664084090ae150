#pragma once

#include <QLibrary>
#include <QString>

// The path of a module the application loads when a feature first needs it:
// beside the binary holding this code (the application library in the
// terminal's folder), else in the folder the build wrote it to (programs that
// link the core from another folder, such as the tests). Finding the folder of
// this code searches its symbol table, so callers ask when they load.
QString bundledModulePath(const QString &file, const QString &buildFolder);

// The address of symbol in the module at path, which stays loaded for the
// process (a QLibrary unloads only when asked). When the module or the symbol
// cannot be found, logs and throws AppError "<feature> not loaded: <why>",
// the why naming the file.
QFunctionPointer bundledModuleEntry(const QString &path, const char *symbol, const QString &feature);
