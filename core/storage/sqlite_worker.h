#pragma once

#include "core/storage/sqlite_database.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// The one background connection of the database: a single worker thread
// owns the SQLite handle and runs jobs strictly in the order they are
// issued. The file is opened by the first job (through the opener); when the
// opening fails, that job and every later one fail with the same error.
class SqliteWorker {
public:
    using Opener = std::function<void(SqliteDatabase &)>;

    explicit SqliteWorker(Opener opener);
    ~SqliteWorker();
    SqliteWorker(const SqliteWorker &) = delete;
    SqliteWorker &operator=(const SqliteWorker &) = delete;

    // Runs the job on the worker thread; its result or failure comes back to
    // the awaiting coroutine.
    template <class T>
    QCoro::Task<T> run(std::function<T(SqliteDatabase &)> job)
    {
        using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
        struct Outcome {
            std::optional<Value> value;
            std::exception_ptr error;
        };
        QFuture<Outcome> future = QtConcurrent::run(&m_pool, [this, job = std::move(job)]() {
            Outcome outcome;
            try {
                SqliteDatabase &db = openedDatabase();
                if constexpr (std::is_void_v<T>) {
                    job(db);
                    outcome.value = true;
                } else {
                    outcome.value = job(db);
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        Outcome outcome = co_await future;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*outcome.value);
    }

    // Waits for the queued jobs, then closes the file; later jobs fail.
    void close();

private:
    SqliteDatabase &openedDatabase();

    QThreadPool m_pool;
    Opener m_opener;
    // Touched only on the worker thread (or after the pool is idle).
    SqliteDatabase m_db;
    std::exception_ptr m_openError;
    bool m_closed = false;
};
