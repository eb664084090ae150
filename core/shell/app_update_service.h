#pragma once

#include "core/shell/updater_backend.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

// One candidate build named by the update metadata.
struct RemoteAutoUpdateConfig {
    QString version;      // display version
    int shortVersion = 0; // build number, compared with the local one
    bool mandatory = false;
    QString platform;
    QString feedUrl; // empty when none

    bool operator==(const RemoteAutoUpdateConfig &) const = default;
};

// Finds out whether a newer build exists (the vendor's update metadata) and
// hands installing it to the platform's self-updater. The watcher checks 60 s
// after it starts and every 10 minutes after that.
class AppUpdateService : public Service, public Locatable<AppUpdateService> {
public:
    static constexpr std::chrono::milliseconds firstCheckDelay{60'000};
    static constexpr std::chrono::milliseconds checkInterval{600'000};

    // `platform`: the metadata's platform name of this build ("macos" on
    // macOS, "linux" on Linux).
    explicit AppUpdateService(std::unique_ptr<UpdaterBackend> backend = createUpdaterBackend(),
                              QString platform = buildPlatform());
    ~AppUpdateService() override;

    static QString buildPlatform();

    Rx<bool> checking{false};
    Rx<bool> updateAvailable{false};
    Rx<QString> availableVersion;
    Rx<bool> mandatory{false};
    Rx<QString> configuredFeedUrl;

    int remoteShortVersion() const { return m_remoteShortVersion; }
    bool watcherStarted() const { return m_watcherStarted; }
    bool listenerAttached() const { return m_listenerAttached; }
    const QString &platform() const { return m_platform; }

    QCoro::Task<AppUpdateService *> init();
    void startWatcher();
    // One metadata check, then a background check of the self-updater when a
    // feed is known. Never fails.
    QCoro::Task<> refreshUpdateState();
    // A fresh metadata check, then an interactive check of the self-updater;
    // true when the self-updater was asked.
    QCoro::Task<bool> openUpdateFlow();
    bool canOpenUpdateFlow() const { return canOpenNativeUpdateFlow(); }
    bool canOpenNativeUpdateFlow() const;
    void onClose() override;

    // The candidate of a metadata reply for `platform` that is newer than
    // `currentBuild`, if any. Throws on a reply that is not a JSON object.
    static std::optional<RemoteAutoUpdateConfig> resolveCandidate(const QByteArray &body, const QString &platform,
                                                                  int currentBuild, const QString &apiBase);
    // An absolute https feed address, resolved against the API base address
    // when relative; empty when there is none or it is not https.
    static QString normalizeFeedUrl(const QString &text, const QString &apiBase);
    static QString truncateForLog(QString text);

private:
    QString buildUpdaterUri() const;
    QCoro::Task<std::optional<RemoteAutoUpdateConfig>> resolveRemoteConfig(QString url);
    void applyRemoteState(const RemoteAutoUpdateConfig &config);
    void clearRemoteState();
    void ensureFeedConfigured(const QString &url);
    QCoro::Task<> runNativeCheck(bool inBackground, QString reason);
    QString currentVersion() const;
    int currentBuildNumber() const;
    void attachListener();
    void handleAvailable(const UpdaterItem &item, const char *event);

    std::unique_ptr<UpdaterBackend> m_backend;
    QString m_platform;
    int m_remoteShortVersion = 0;
    bool m_watcherStarted = false;
    bool m_listenerAttached = false;
    bool m_nativeCheckRunning = false;
    ClockDrivenTimer m_firstCheckTimer;
    ClockDrivenTimer m_periodicTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
