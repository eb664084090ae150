#include "core/i18n/translation.h"
#include "core/storage/startup_notices.h"
#include "tests/core/storage/database_test_support.h"

#include <QFile>
#include <QFileInfo>

#include <thread>

using testing_support::runTask;

namespace {

// Runs the opening on a thread of its own and waits for it, as the host's
// preload thread would have finished it before the service's init.
std::thread::id openAheadOnAThread(const DatabaseOptions &options)
{
    std::thread::id ranOn;
    DatabaseService::openAhead(options, [&ranOn](std::function<void()> work) {
        std::thread([&ranOn, work = std::move(work)] {
            ranOn = std::this_thread::get_id();
            work();
        }).join();
    });
    return ranOn;
}

// What a start-up sees of the service's start: the failure of init and of a
// later job, the problem it reports, the notices and the stored settings, with
// the folder's path written <base> so that two folders compare.
struct StartOutcome {
    QString initError;
    QString laterError;
    QString openProblem;
    QStringList notices;
    QStringList configKeys;

    bool operator==(const StartOutcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const StartOutcome &outcome)
{
    return out << "init error: " << outcome.initError.toStdString()
               << "\nlater error: " << outcome.laterError.toStdString()
               << "\nproblem: " << outcome.openProblem.toStdString()
               << "\nnotices: " << outcome.notices.join(u'|').toStdString()
               << "\nconfig keys: " << outcome.configKeys.join(u',').toStdString();
}

// A start in a folder of its own, described.
struct DescribedStart : DatabaseFolder {
    StartOutcome startAndDescribe()
    {
        StartOutcome outcome;
        const auto described = [this](const std::exception &error) {
            return QString::fromUtf8(error.what()).replace(folders.root.path(), QStringLiteral("<base>"));
        };
        service = std::make_unique<DatabaseService>(options());
        try {
            runTask(service->init());
        } catch (const std::exception &error) {
            outcome.initError = described(error);
        }
        try {
            for (const Config &row : runTask(service->getConfigs()))
                outcome.configKeys << row.key;
            outcome.configKeys.sort();
        } catch (const std::exception &error) {
            outcome.laterError = described(error);
        }
        outcome.openProblem = service->openProblem();
        outcome.openProblem.replace(folders.root.path(), QStringLiteral("<base>"));
        service.reset();
        for (const StartupNotices::Notice &notice : StartupNotices::take())
            outcome.notices << StartupNotices::text(notice).replace(folders.root.path(), QStringLiteral("<base>"));
        return outcome;
    }
};

class DatabaseOpenedAheadTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        StartupNotices::take();
    }
};

// The service takes the connection opened ahead instead of opening the file
// itself: with another file put in its place after the opening, the service
// still reads the file that was opened.
TEST_F(DatabaseOpenedAheadTest, TheServiceTakesTheConnectionOpenedAhead)
{
    const std::thread::id ranOn = openAheadOnAThread(options());
    EXPECT_NE(ranOn, std::this_thread::get_id());
    ASSERT_TRUE(QFile::rename(databasePath(), databasePath() + QStringLiteral(".opened")));
    seed(schemaScript(13)
         + QStringLiteral("INSERT INTO configs (key, value, updated_at) VALUES ('put in its place', '', 0);"));

    DatabaseService &db = start();
    QStringList keys;
    for (const Config &row : runTask(db.getConfigs()))
        keys << row.key;
    EXPECT_FALSE(keys.contains(QStringLiteral("put in its place")));
    EXPECT_EQ(keys.size(), 5); // the default rows the opening wrote
}

// Only a service of the same data folder and busy timeout takes it; one of
// other options opens its own file, and the opening is dropped.
TEST_F(DatabaseOpenedAheadTest, AServiceOfOtherOptionsOpensItsOwnFile)
{
    openAheadOnAThread(options(5000));
    ASSERT_TRUE(QFile::rename(databasePath(), databasePath() + QStringLiteral(".moved")));
    start(1000);
    service.reset();
    EXPECT_TRUE(QFileInfo::exists(databasePath()));
    ASSERT_TRUE(QFile::remove(databasePath()));
    start(5000);
    service.reset();
    EXPECT_TRUE(QFileInfo::exists(databasePath()));
}

// Whatever the file, a start that opened it ahead sees what one that opens it
// itself sees: the same failures from init and from the later jobs, the same
// problem, the same notices in the same order, the same rows.
TEST_F(DatabaseOpenedAheadTest, EveryStartEndsAsItWouldWithoutTheOpeningAhead)
{
    struct Case {
        const char *name;
        std::function<void(DescribedStart &)> prepare;
    };
    const std::vector<Case> cases{
        {"first start", [](DescribedStart &) {}},
        {"newer schema",
         [](DescribedStart &t) { t.seed(schemaScript(13) + QStringLiteral("PRAGMA user_version = 15;")); }},
        {"write-protected file",
         [](DescribedStart &t) {
             t.seed(schemaScript(13));
             QFile::setPermissions(t.databasePath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
         }},
        {"not a database", [](DescribedStart &t) { writeAll(t.databasePath(), QByteArray(4096, 'x')); }},
        {"failed upgrade",
         [](DescribedStart &t) {
             t.seed(schemaScript(13)
                    + QStringLiteral("ALTER TABLE api_accounts ADD COLUMN api_secret TEXT NOT NULL DEFAULT '';"));
         }},
        {"data folder blocked",
         [](DescribedStart &t) {
             // A file where the data folder should be: the data goes to the
             // temporary folder, and the user is told.
             writeAll(t.dataFolder(), "not a folder");
         }},
    };
    for (const Case &each : cases) {
        StartOutcome outcomes[2];
        for (const bool ahead : {false, true}) {
            DescribedStart start;
            each.prepare(start);
            if (ahead)
                openAheadOnAThread(start.options());
            outcomes[ahead] = start.startAndDescribe();
            QFile::setPermissions(start.databasePath(), QFile::ReadOwner | QFile::WriteOwner);
        }
        EXPECT_EQ(outcomes[true], outcomes[false]) << each.name;
    }
}

// The notices the opening adds wait for the service's first job: until then
// the start-up's own notices come first, as when the service opens the file.
TEST_F(DatabaseOpenedAheadTest, TheOpeningsNoticesWaitForTheHandOver)
{
    writeAll(dataFolder(), "not a folder");
    openAheadOnAThread(options());
    EXPECT_TRUE(StartupNotices::take().isEmpty());
    StartupNotices::add(QStringLiteral("startup_config_reset"), {{QStringLiteral("path"), QStringLiteral("x")}});
    start();
    const QList<StartupNotices::Notice> notices = StartupNotices::take();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.at(0).key, QStringLiteral("startup_config_reset"));
    EXPECT_EQ(notices.at(1).key, QStringLiteral("startup_data_in_temp_folder"));
}

} // namespace
