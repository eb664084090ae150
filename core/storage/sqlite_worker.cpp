#include "core/storage/sqlite_worker.h"

#include <sqlite3.h>

SqliteWorker::SqliteWorker(Opener opener) : m_opener(std::move(opener))
{
    // One thread that never expires: jobs run one at a time, in order.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

SqliteWorker::~SqliteWorker()
{
    close();
}

void SqliteWorker::close()
{
    m_pool.waitForDone();
    m_closed = true;
    m_db.close();
}

SqliteDatabase &SqliteWorker::openedDatabase()
{
    if (m_closed)
        throw SqliteError(QStringLiteral("the database is closed"), SQLITE_MISUSE);
    if (m_openError)
        std::rethrow_exception(m_openError);
    if (!m_db.isOpen()) {
        try {
            m_opener(m_db);
        } catch (...) {
            m_db.close();
            m_openError = std::current_exception();
            throw;
        }
    }
    return m_db;
}
