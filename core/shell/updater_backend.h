#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One update of the self-updater's feed.
struct UpdaterItem {
    QString version;
    QString displayVersion;
    QString fileUrl;
};

// What the self-updater reports to its one listener.
struct UpdaterListener {
    std::function<void(const QString &error)> onError;
    std::function<void(int feedItems)> onChecking;
    std::function<void(const UpdaterItem &)> onUpdateAvailable;
    std::function<void(const std::optional<QString> &)> onNoUpdate;
    std::function<void(const UpdaterItem &)> onDownloaded;
    std::function<void(const UpdaterItem &)> onBeforeQuit;
};

// The platform's self-updater: fetches the appcast feed, verifies and
// installs an update with its own windows.
class UpdaterBackend {
public:
    virtual ~UpdaterBackend() = default;
    // False where the platform has no self-updater: nothing is checked,
    // downloaded or installed.
    virtual bool isAvailable() const = 0;
    virtual void setListener(std::optional<UpdaterListener> listener) = 0;
    virtual void setFeedUrl(const QString &url) = 0;
    virtual void setScheduledCheckInterval(int seconds) = 0;
    virtual QCoro::Task<> checkForUpdates(bool inBackground) = 0;
};

// The self-updater of this platform (on Linux: one that reports itself
// unavailable).
std::unique_ptr<UpdaterBackend> createUpdaterBackend();
