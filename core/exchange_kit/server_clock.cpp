#include "core/exchange_kit/server_clock.h"

#include "core/net/http_service.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"

#include <QHash>

#include <memory>

namespace {

struct State {
    QHash<QString, qint64> offsetMs;
    QHash<QString, std::shared_ptr<CompletionEvent>> inFlight;
};

State &state()
{
    static State instance;
    return instance;
}

} // namespace

namespace ServerClock {

qint64 nowMs(const QString &key)
{
    return Clock::current().nowMs() + state().offsetMs.value(key, 0);
}

qint64 offsetMs(const QString &key)
{
    return state().offsetMs.value(key, 0);
}

QCoro::Task<> resync(QString key, QString timeUrl, TimeReader read)
{
    if (const std::shared_ptr<CompletionEvent> running = state().inFlight.value(key)) {
        co_await *running;
        co_return;
    }
    const auto done = std::make_shared<CompletionEvent>();
    state().inFlight.insert(key, done);
    const qint64 sentAt = Clock::current().nowMs();
    try {
        const HttpServiceResponse<QJsonValue> response = co_await HttpService::to().get(timeUrl);
        const qint64 answeredAt = Clock::current().nowMs();
        const QVariant reply = response.data ? response.data->toVariant() : QVariant();
        if (const std::optional<qint64> serverMs = read(reply); serverMs && *serverMs > 0) {
            // The server read its clock about halfway through the round trip.
            const qint64 offset = *serverMs - (sentAt + (answeredAt - sentAt) / 2);
            state().offsetMs.insert(key, offset);
            debugPrint(QStringLiteral("[%1][time-sync] offset=%2 ms").arg(key).arg(offset));
        } else {
            debugPrint(QStringLiteral("[%1][time-sync] no server time in the reply").arg(key));
        }
    } catch (...) {
        debugPrint(
            QStringLiteral("[%1][time-sync][error] %2").arg(key, UnhandledErrors::describe(std::current_exception())));
    }
    if (state().inFlight.value(key) == done)
        state().inFlight.remove(key);
    done->complete();
}

void clear()
{
    state().offsetMs.clear();
    state().inFlight.clear();
}

} // namespace ServerClock
