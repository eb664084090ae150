#include "framework/bundled_module.h"

#include "framework/app_error.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

QString folderOfThisCode()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&folderOfThisCode), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace

QString bundledModulePath(const QString &file, const QString &buildFolder)
{
    const QString beside = QDir(folderOfThisCode()).filePath(file);
    if (QFileInfo::exists(beside))
        return beside;
    const QString built = QDir(buildFolder).filePath(file);
    return QFileInfo::exists(built) ? built : beside;
}

QFunctionPointer moduleSymbol(const QString &path, const char *symbol, QString &why)
{
    // An absolute path, which the loader opens without a search; local
    // binding, as QLibrary opens a library: its symbols stay its own.
    void *module = dlopen(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (void *address = module ? dlsym(module, symbol) : nullptr)
        return reinterpret_cast<QFunctionPointer>(address);
    why = QString::fromLocal8Bit(dlerror());
    return nullptr;
}

QFunctionPointer bundledModuleEntry(const QString &path, const char *symbol, const QString &feature)
{
    QString why;
    if (const QFunctionPointer entry = moduleSymbol(path, symbol, why))
        return entry;
    const QString failure = feature + QStringLiteral(" not loaded: ") + why;
    qCritical().noquote() << failure;
    throw AppError(failure);
}
