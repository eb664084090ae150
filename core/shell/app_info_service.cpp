#include "core/shell/app_info_service.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

const QString kUnknown = QStringLiteral("--");

QString orUnknown(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? kUnknown : trimmed;
}

#ifndef OMBRIX_BUILD_NUMBER
#define OMBRIX_BUILD_NUMBER ""
#endif

AppInfoService::PackageInfo readApplication()
{
    // The build sets the number; a host may still override it.
    // QCoreApplication, not qApp: with QGuiApplication included qApp casts the
    // instance to QGuiApplication, which a core-only process does not have.
    const QCoreApplication *application = QCoreApplication::instance();
    const QString hostBuild = application ? application->property("buildNumber").toString() : QString();
    return {QGuiApplication::applicationDisplayName(), QCoreApplication::applicationVersion(),
            hostBuild.isEmpty() ? QStringLiteral(OMBRIX_BUILD_NUMBER) : hostBuild};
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
