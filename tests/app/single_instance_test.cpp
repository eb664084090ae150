#include "app/single_instance.h"
#include "tests/support/fake_clock.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#if defined(Q_OS_LINUX)
#include <cstring>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QString lockPath() const { return folder.filePath(QStringLiteral("data/ombrix.lock")); }
    QString socketName() const { return folder.filePath(QStringLiteral("socket")); }

    QTemporaryDir folder;
    QList<QStringList> delivered;
};

// Two launches at the same moment: the lock lets exactly one run, the other
// hands its arguments to it.
TEST_F(SingleInstanceTest, OneLaunchRunsTheOtherHandsOver)
{
    SingleInstance first(lockPath(), socketName(), [this](const QStringList &a) { delivered << a; });
    SingleInstance second(lockPath(), socketName(), [this](const QStringList &a) { delivered << a; });
    EXPECT_EQ(first.start({}), SingleInstance::Outcome::Primary);
    const QStringList arguments{QStringLiteral("ombrix://extension/42"), QString(), QStringLiteral("é中")};
    EXPECT_EQ(second.start(arguments), SingleInstance::Outcome::HandedOver);
    testing_support::waitUntil([this] { return !delivered.isEmpty(); });
    EXPECT_EQ(delivered, QList<QStringList>{arguments});
}

// A holder that does not answer keeps its socket: a later launch gives up
// instead of deleting it and running beside it. Once the holder gives up the
// lock (a failed start-up), the next launch runs.
TEST_F(SingleInstanceTest, UnreachableHolderKeepsItsSocketAndReleaseLetsTheNextRun)
{
    SingleInstance holder(lockPath(), socketName(), [](const QStringList &) {});
    ASSERT_EQ(holder.start({}), SingleInstance::Outcome::Primary);
    SingleInstance late(lockPath(), QStringLiteral("ombrix-test-no-such-socket"), [](const QStringList &) {});
    EXPECT_EQ(late.start({QStringLiteral("x")}, 200), SingleInstance::Outcome::Unreachable);

    holder.release();
    SingleInstance next(lockPath(), socketName(), [](const QStringList &) {});
    EXPECT_EQ(next.start({}), SingleInstance::Outcome::Primary);
}

TEST_F(SingleInstanceTest, HandOverIsBoundedOnBothSides)
{
    // Too long to hand over: refused, not cut.
    SingleInstance holder(lockPath(), socketName(), [](const QStringList &) {});
    ASSERT_EQ(holder.start({}), SingleInstance::Outcome::Primary);
    SingleInstance late(lockPath(), socketName(), [](const QStringList &) {});
    const QStringList huge(2000, QString(100, u'a'));
    EXPECT_FALSE(SingleInstance::encode(huge));
    EXPECT_EQ(late.start(huge), SingleInstance::Outcome::TooLong);

    // The receiver checks the count and every length against the bytes.
    const QByteArray good = *SingleInstance::encode({QStringLiteral("ab")});
    EXPECT_EQ(SingleInstance::decode(good), QStringList{QStringLiteral("ab")});
    const QList<QByteArray> malformed{
        QByteArray::fromHex("ffffffff"),             // four billion arguments in four bytes
        QByteArray::fromHex("00000001ffffff00"),     // a length beyond the bytes
        QByteArray::fromHex("00000001000000030061"), // an odd UTF-16 length
        good + "x",                                  // bytes after the list
        good.left(good.size() - 1),                  // cut short
        QByteArray::fromHex("000000"),
    };
    for (const QByteArray &bytes : malformed)
        EXPECT_FALSE(SingleInstance::decode(bytes)) << bytes.toHex().constData();
}

// Another process of the same user floods the socket with connections that
// send nothing: the running instance keeps only a few open (the oldest give
// way), closes idle ones after the timeout, and still takes a real launch.
TEST_F(SingleInstanceTest, AFloodOfIdleConnectionsIsBoundedAndARealLaunchStillHandsOver)
{
    const auto clock = std::make_shared<FakeClock>();
    const std::shared_ptr<Clock> previousClock = Clock::install(clock);
    SingleInstance holder(lockPath(), socketName(), [this](const QStringList &a) { delivered << a; });
    ASSERT_EQ(holder.start({}), SingleInstance::Outcome::Primary);

    constexpr int kFlood = 300;
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    int mostOpen = 0;
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(socketName());
        ASSERT_TRUE(flood.back()->waitForConnected(2000)) << i;
        // The holder runs on this thread: let it accept now, or the listen
        // backlog fills while this loop keeps connecting (slow on a busy machine).
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        mostOpen = std::max(mostOpen, holder.openHandOvers());
    }
    const auto closedByHolder = [&] {
        return int(std::count_if(flood.begin(), flood.end(), [](const std::unique_ptr<QLocalSocket> &socket) {
            return socket->state() == QLocalSocket::UnconnectedState;
        }));
    };
    EXPECT_TRUE(testing_support::waitUntil([&] {
        return closedByHolder() == kFlood - SingleInstance::kMaxOpenHandOvers;
    })) << closedByHolder();
    EXPECT_LE(mostOpen, SingleInstance::kMaxOpenHandOvers);
    EXPECT_EQ(holder.openHandOvers(), SingleInstance::kMaxOpenHandOvers);

    SingleInstance late(lockPath(), socketName(), [](const QStringList &) {});
    EXPECT_EQ(late.start({QStringLiteral("ombrix://extension/7")}), SingleInstance::Outcome::HandedOver);
    EXPECT_TRUE(testing_support::waitUntil([this] { return !delivered.isEmpty(); }));
    EXPECT_EQ(delivered, QList<QStringList>{{QStringLiteral("ombrix://extension/7")}});

    // The ones still open are idle: closed once the timeout has passed.
    clock->advance(SingleInstance::kHandOverTimeout - std::chrono::milliseconds(1));
    EXPECT_GT(holder.openHandOvers(), 0);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(testing_support::waitUntil([&] { return closedByHolder() == kFlood; })) << closedByHolder();
    EXPECT_EQ(holder.openHandOvers(), 0);
    Clock::install(previousClock);
}

#if defined(Q_OS_LINUX)
// The names made in a folder while `run` runs.
QStringList namesMadeIn(const QString &folder, const std::function<void()> &run)
{
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO), 0);
    run();
    QStringList names;
    alignas(inotify_event) char buffer[4096];
    ssize_t length = 0;
    while ((length = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            names << QFile::decodeName(event->name);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return names;
}

// The socket is made where it is named and only its owner may connect,
// with every right of its owner's, whatever the umask takes away; nothing
// else is made beside it (no private folder to bind in and remove, which
// waits for the disk), later launches still hand over, and the holder's
// release takes the file away.
TEST_F(SingleInstanceTest, TheSocketIsMadeInPlaceForItsOwnerOnly)
{
    for (const mode_t umask : {mode_t(0), mode_t(0277)}) {
        SCOPED_TRACE(umask);
        const QString run = QStringLiteral("run%1").arg(umask, 0, 8);
        ASSERT_TRUE(QDir(folder.path()).mkpath(run));
        const QString socket = folder.filePath(run + QStringLiteral("/socket"));
        delivered.clear();
        SingleInstance holder(lockPath(), socket, [this](const QStringList &a) { delivered << a; });
        const QStringList made = namesMadeIn(folder.filePath(run), [&holder, umask] {
            const mode_t previous = ::umask(umask);
            EXPECT_EQ(holder.start({}), SingleInstance::Outcome::Primary);
            ::umask(previous);
        });
        EXPECT_EQ(made.join(u' ').toStdString(), "socket");
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(socket).constData(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, mode_t(S_IRWXU));

        SingleInstance late(lockPath(), socket, [](const QStringList &) {});
        EXPECT_EQ(late.start({QStringLiteral("ombrix://extension/3")}), SingleInstance::Outcome::HandedOver);
        EXPECT_TRUE(testing_support::waitUntil([this] { return !delivered.isEmpty(); }));
        EXPECT_EQ(delivered, QList<QStringList>{{QStringLiteral("ombrix://extension/3")}});

        holder.release();
        EXPECT_FALSE(QFile::exists(socket));
    }
}

// A run that crashed left its socket file: the next lock holder replaces it
// and takes the hand-overs of later launches.
TEST_F(SingleInstanceTest, ASocketLeftByACrashedRunIsReplaced)
{
    const QByteArray path = QFile::encodeName(socketName());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int crashed = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(crashed, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(crashed); // the file stays, with nobody listening on it

    SingleInstance holder(lockPath(), socketName(), [this](const QStringList &a) { delivered << a; });
    ASSERT_EQ(holder.start({}), SingleInstance::Outcome::Primary);
    SingleInstance late(lockPath(), socketName(), [](const QStringList &) {});
    EXPECT_EQ(late.start({QStringLiteral("after-crash")}), SingleInstance::Outcome::HandedOver);
    EXPECT_TRUE(testing_support::waitUntil([this] { return !delivered.isEmpty(); }));
    EXPECT_EQ(delivered, QList<QStringList>{{QStringLiteral("after-crash")}});
}
#endif

} // namespace
