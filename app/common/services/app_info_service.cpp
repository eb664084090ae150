#include "common/services/app_info_service.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

const QString kUnknown = QStringLiteral("--");

QString orUnknown(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? kUnknown : trimmed;
}

AppInfoService::PackageInfo readApplication()
{
    return {QGuiApplication::applicationDisplayName(), QCoreApplication::applicationVersion(),
            qApp ? qApp->property("buildNumber").toString() : QString()};
}

} // namespace

AppInfoService::AppInfoService(PackageInfoReader reader) : m_reader(reader ? std::move(reader) : readApplication) {}

QCoro::Task<> AppInfoService::init()
{
    const PackageInfo info = m_reader();
    appName.set(orUnknown(info.appName));
    version.set(orUnknown(info.version));
    buildNumber.set(orUnknown(info.buildNumber));
    displayVersion.set(buildDisplayVersion(version(), buildNumber()));
    co_return;
}

QString AppInfoService::buildDisplayVersion(const QString &version, const QString &buildNumber)
{
    if (version == kUnknown)
        return kUnknown;
    if (buildNumber == kUnknown)
        return version;
    return version + u'+' + buildNumber;
}
