#include "core/shell/updater_backend.h"

namespace {

// Linux has no self-updater: packages are updated by the system.
class UnavailableUpdaterBackend final : public UpdaterBackend {
public:
    bool isAvailable() const override { return false; }
    void setListener(std::optional<UpdaterListener>) override {}
    void setFeedUrl(const QString &) override {}
    void setScheduledCheckInterval(int) override {}
    QCoro::Task<> checkForUpdates(bool) override { co_return; }
};

} // namespace

std::unique_ptr<UpdaterBackend> createUpdaterBackend()
{
    return std::make_unique<UnavailableUpdaterBackend>();
}
