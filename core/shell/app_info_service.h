#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// The application's name, version and build number, read once at start-up.
class AppInfoService : public Service, public Locatable<AppInfoService> {
public:
    struct PackageInfo {
        QString appName;
        QString version;
        QString buildNumber;
    };
    using PackageInfoReader = std::function<PackageInfo()>;

    // Reads the application object's name, version and "buildNumber"
    // property when no reader is given.
    explicit AppInfoService(PackageInfoReader reader = {});

    Rx<QString> displayVersion{QStringLiteral("--")};
    Rx<QString> version{QStringLiteral("--")};
    Rx<QString> buildNumber{QStringLiteral("--")};
    Rx<QString> appName{QStringLiteral("--")};

    QCoro::Task<> init();

    // "--" without a version; the version alone without a build number;
    // else "version+build".
    static QString buildDisplayVersion(const QString &version, const QString &buildNumber);

private:
    PackageInfoReader m_reader;
};
