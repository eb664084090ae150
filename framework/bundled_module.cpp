#include "framework/bundled_module.h"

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
