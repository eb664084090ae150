#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QString>

// A request about a window that the manager could not act on itself.
struct AppWindowCommand {
    QString type; // "focus"
    QString windowId;
};

// A synchronous broadcast channel of window commands; closing the service
// closes the channel.
class AppWindowCommandBus : public Service, public Locatable<AppWindowCommandBus> {
public:
    void dispatch(const AppWindowCommand &command);
    bool isOpen() const { return m_open; }
    [[nodiscard]] Subscription listen(std::function<void(const AppWindowCommand &)> listener) const;
    void onClose() override { m_open = false; }

private:
    Broadcast<AppWindowCommand> m_commands;
    bool m_open = true;
};
