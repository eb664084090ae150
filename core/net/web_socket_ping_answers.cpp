#include "core/net/web_socket_ping_answers.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>
#include <vector>

namespace {

struct Answers {
    QMutex mutex;
    std::vector<std::pair<QString, WebSocketPingAnswers::Answer>> byPrefix;
};

Answers &answers()
{
    static Answers instance;
    return instance;
}

} // namespace

void WebSocketPingAnswers::install(const QString &keyPrefix, Answer answer)
{
    QMutexLocker lock(&answers().mutex);
    auto &list = answers().byPrefix;
    const QString prefix = keyPrefix.toUpper();
    for (auto &[installed, existing] : list) {
        if (installed == prefix) {
            existing = std::move(answer);
            return;
        }
    }
    list.emplace_back(prefix, std::move(answer));
}

std::optional<QString> WebSocketPingAnswers::answerFor(const QString &key, const WsEvent &frame)
{
    Answer answer;
    {
        QMutexLocker lock(&answers().mutex);
        const QString upper = key.toUpper();
        for (const auto &[prefix, installed] : answers().byPrefix) {
            if (upper.startsWith(prefix)) {
                answer = installed;
                break;
            }
        }
    }
    return answer ? answer(frame) : std::nullopt;
}
