#include "framework/bundled_module.h"

#include "framework/app_error.h"

#include <QDebug>
#include <QDir>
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

QFunctionPointer bundledModuleEntry(const QString &path, const char *symbol, const QString &feature)
{
    QLibrary module(path);
    if (const QFunctionPointer entry = module.resolve(symbol))
        return entry;
    const QString failure = feature + QStringLiteral(" not loaded: ") + module.errorString();
    qCritical().noquote() << failure;
    throw AppError(failure);
}
