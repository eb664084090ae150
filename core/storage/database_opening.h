#pragma once

#include "core/storage/app_data_directory.h"
#include "core/storage/sqlite_database.h"
#include "core/storage/startup_notices.h"

#include <QString>

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>

// What opening database.db and checking its tables found.
struct DatabaseOpened {
    bool readOnly = false;
    int version = 0;
    QString path;
};

namespace DatabaseOpening {

// Opens database.db in the data folder (read-only when the file is
// write-protected or of a newer schema), with its connection settings, and
// creates or upgrades its schema.
void open(SqliteDatabase &db, const AppDataDirectory &directory, int busyTimeoutMs);
// The connection settings again, then every table and default row in one
// transaction (stamped `nowSeconds`): a start that finds them in place writes
// nothing, a first start commits once.
DatabaseOpened checkTables(SqliteDatabase &db, int busyTimeoutMs, qint64 nowSeconds);

} // namespace DatabaseOpening

// database.db opened and its tables checked on another thread before the
// DatabaseService that uses it exists, as that service's first job would do:
// the service's worker then takes the connection, and each failure is raised
// where it would have been (the opening's by the first job and every later
// one, the check's by init). The notices the opening adds (the data folder in
// the temporary one) are added at the hand-over, in their turn.
class DatabaseOpenedAhead {
public:
    using RunElsewhere = std::function<void(std::function<void()>)>;

    // Starts the opening through `runElsewhere`, which runs it on another
    // thread; the next service of this folder and busy timeout takes it.
    static void start(const AppDataDirectory &directory, int busyTimeoutMs, const RunElsewhere &runElsewhere);
    // The opening started for this folder and busy timeout, once; none when
    // none was, or one for other options was (which is then dropped).
    static std::shared_ptr<DatabaseOpenedAhead> take(const AppDataDirectory &directory, int busyTimeoutMs);

    DatabaseOpenedAhead(AppDataDirectory directory, int busyTimeoutMs);

    // On the database's worker, in place of opening: waits for the opening,
    // adds its notices, then gives `db` the connection or raises its error.
    void handOver(SqliteDatabase &db);
    // What checking the tables found, or the error it raised.
    DatabaseOpened checked() const;

private:
    void run(qint64 nowSeconds);

    const AppDataDirectory m_directory;
    const int m_busyTimeoutMs;
    std::promise<void> m_finished;
    std::shared_future<void> m_done = m_finished.get_future().share();
    // Written by the opening's thread before m_done is ready.
    SqliteDatabase m_db;
    QList<StartupNotices::Notice> m_notices;
    std::exception_ptr m_openError;
    std::optional<DatabaseOpened> m_checked;
    std::exception_ptr m_checkError;
};
