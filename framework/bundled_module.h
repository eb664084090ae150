#pragma once

#include <QLibrary>
#include <QString>

// The path of a module the application loads when a feature first needs it:
// beside the binary holding this code (the application library in the
// terminal's folder), else in the folder the build wrote it to (programs that
// link the core from another folder, such as the tests). Finding the folder of
// this code searches its symbol table, so callers ask when they load.
QString bundledModulePath(const QString &file, const QString &buildFolder);

// The address of symbol in the library file at path, opened by that file
// alone (QLibrary tries other names first: the file in a folder named after
// the CPU, the name with ".so" added) and kept loaded for the process. Null
// when the file or the symbol cannot be found, with why naming the file.
QFunctionPointer moduleSymbol(const QString &path, const char *symbol, QString &why);

// moduleSymbol for a feature that cannot go on without it: when the module or
// the symbol cannot be found, logs and throws AppError "<feature> not loaded:
// <why>".
QFunctionPointer bundledModuleEntry(const QString &path, const char *symbol, const QString &feature);
