#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

class CompletionEvent;

// Paths of the blueprint workspace. No path is built from a raw id or
// symbol: names keep only [A-Za-z0-9_.-] and every path is checked to lie
// inside its folder.
namespace BlueprintWorkspaceFiles {

// Characters outside [A-Za-z0-9_.-] become "_"; "." and ".." alone become "_".
QString sanitizeName(const QString &raw);
// The sanitised id, with "_2", "_3", … appended while it is taken.
QString uniqueId(const QString &raw, const QSet<QString> &taken);
// folder + "/" + name, or empty when the result would leave the folder.
QString pathInside(const QString &folder, const QString &name);

} // namespace BlueprintWorkspaceFiles

// Atomic writes of workspace files, one chain per file and coalesced: while a
// file's write is pending, a newer content replaces the pending one, so a burst
// of edits writes once with the newest content.
class BlueprintCoalescedFileWriter {
public:
    BlueprintCoalescedFileWriter();
    ~BlueprintCoalescedFileWriter();

    // Completes when the write carrying this content (or a newer one) has
    // finished; throws the write's error.
    QCoro::Task<> write(QString path, QByteArray bytes);
    int writesDone() const { return m_writesDone; }

private:
    struct Pending;
    void flush(const QString &path);

    QHash<QString, std::shared_ptr<Pending>> m_pending;
    int m_writesDone = 0;
    std::shared_ptr<bool> m_alive;
};
