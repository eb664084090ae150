#include "strategy/editor/blueprint_workspace_files.h"

#include "core/storage/atomic_file.h"
#include "framework/completion_event.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <exception>

namespace BlueprintWorkspaceFiles {

QString sanitizeName(const QString &raw)
{
    QString name = raw.trimmed();
    for (QChar &c : name)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-'
              || c == u'.'))
            c = u'_';
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("_");
    return name;
}

QString uniqueId(const QString &raw, const QSet<QString> &taken)
{
    const QString base = sanitizeName(raw);
    QString id = base;
    for (int n = 2; taken.contains(id); ++n)
        id = base + QStringLiteral("_%1").arg(n);
    return id;
}

QString pathInside(const QString &folder, const QString &name)
{
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(QDir(root).absoluteFilePath(name));
    if (!path.startsWith(root + QLatin1Char('/')) || QFileInfo(path).dir().absolutePath() != root)
        return {};
    return path;
}

} // namespace BlueprintWorkspaceFiles

struct BlueprintCoalescedFileWriter::Pending {
    QByteArray bytes;
    std::shared_ptr<CompletionEvent> done = std::make_shared<CompletionEvent>();
    std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();
};

BlueprintCoalescedFileWriter::BlueprintCoalescedFileWriter() : m_alive(std::make_shared<bool>(true)) {}

BlueprintCoalescedFileWriter::~BlueprintCoalescedFileWriter()
{
    *m_alive = false;
    // Nothing is lost at shutdown: what is still pending is written now.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        try {
            AtomicFile::write(it.key(), it.value()->bytes);
        } catch (...) {
            *it.value()->failure = std::current_exception();
        }
        it.value()->done->complete();
    }
}

QCoro::Task<> BlueprintCoalescedFileWriter::write(QString path, QByteArray bytes)
{
    std::shared_ptr<Pending> pending = m_pending.value(path);
    if (pending) {
        pending->bytes = std::move(bytes); // the newest content rides on the pending write
    } else {
        pending = std::make_shared<Pending>();
        pending->bytes = std::move(bytes);
        m_pending.insert(path, pending);
        const std::shared_ptr<bool> alive = m_alive;
        QTimer::singleShot(0, [this, alive, path] {
            if (*alive)
                flush(path);
        });
    }
    const std::shared_ptr<CompletionEvent> done = pending->done;
    const std::shared_ptr<std::exception_ptr> failure = pending->failure;
    co_await *done;
    if (*failure)
        std::rethrow_exception(*failure);
}

void BlueprintCoalescedFileWriter::flush(const QString &path)
{
    const std::shared_ptr<Pending> pending = m_pending.take(path);
    if (!pending)
        return;
    try {
        AtomicFile::write(path, pending->bytes);
        ++m_writesDone;
    } catch (...) {
        *pending->failure = std::current_exception();
    }
    pending->done->complete();
}
