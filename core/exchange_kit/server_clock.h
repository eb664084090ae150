#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// The offset between an exchange's clock and ours, for the venues whose
// signed requests carry a timestamp checked against a window. Our own clock
// is used until the exchange refuses a request for its timestamp; then the
// offset is measured once from its public time endpoint (concurrent callers
// share one request) and kept. Keys are chosen by the caller (an exchange, or
// an exchange and host where hosts keep their own clocks). Wall time comes
// from Clock::current(); UI thread only.
namespace ServerClock {

// Reads the server's epoch milliseconds from the decoded time reply.
using TimeReader = std::function<std::optional<qint64>(const QVariant &reply)>;

// Our clock corrected by the key's offset.
qint64 nowMs(const QString &key);
qint64 offsetMs(const QString &key);
// Measures the offset again from timeUrl; a failed measurement keeps the old one.
QCoro::Task<> resync(QString key, QString timeUrl, TimeReader read);
// Forgets every offset (tests).
void clear();

} // namespace ServerClock
