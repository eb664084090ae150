#pragma once

#include "framework/reactive.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>

// Tells whether a blueprint file lies in the market folder of the workspace
// (blueprints installed from the extension market) or elsewhere (the user's
// own).
namespace BlueprintMarketPaths {

// Both taken in absolute form ("." and ".." not resolved); equal, or the path
// starts with the directory and "/".
inline bool isPathInsideDirectory(const QString &path, const QString &directory)
{
    const QString absolutePath = QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path);
    QString absoluteDirectory = QDir::isAbsolutePath(directory) ? directory : QDir::current().filePath(directory);
    if (absolutePath == absoluteDirectory)
        return true;
    if (!absoluteDirectory.endsWith(u'/'))
        absoluteDirectory += u'/';
    return absolutePath.startsWith(absoluteDirectory);
}

// Inside the market folder, or anywhere below consecutive folders
// "blueprint" then "market".
inline bool isInsideMarketDirectory(const QString &path, const std::optional<QString> &marketDirectory)
{
    if (marketDirectory && isPathInsideDirectory(path, *marketDirectory))
        return true;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]+"));
    const QString absolutePath = QDir::isAbsolutePath(path) ? path : QDir::current().filePath(path);
    const QStringList parts = absolutePath.split(separators, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        if (parts.at(i) == u"blueprint" && parts.at(i + 1) == u"market")
            return true;
    return false;
}

} // namespace BlueprintMarketPaths

// The blueprint id of a document: its id() accessor or its id field.
template <class Document>
QString blueprintDocumentId(const Document &document)
{
    if constexpr (requires { document.id(); })
        return document.id();
    else
        return document.id;
}

// The in-memory registry of the workspace's blueprint documents: the list,
// the file of each document and a version counter that screens watch. It
// reads and writes no file.
template <class Document>
class BlueprintWorkspaceRegistry {
public:
    RxList<Document> documents;
    Rx<int> version{0};
    std::optional<QString> marketDirectory;

    void replaceAll(const QList<Document> &newDocuments, const QMap<QString, QString> &paths)
    {
        m_filePaths = paths;
        documents.set(newDocuments);
        notifyChanged();
    }

    void notifyChanged() { version.set(version() + 1); }

    void addDocument(const Document &document)
    {
        documents.mutate([&](QList<Document> &list) { list.append(document); });
        notifyChanged();
    }

    void removeDocumentsWhere(const std::function<bool(const Document &)> &test)
    {
        QList<Document> kept;
        for (const Document &document : documents())
            if (!test(document))
                kept << document;
        if (kept.size() == documents().size())
            return;
        documents.set(kept);
        notifyChanged();
    }

    // False when the id already has this path.
    bool setFilePath(const QString &id, const QString &path, bool notify = true)
    {
        const auto found = m_filePaths.constFind(id);
        if (found != m_filePaths.constEnd() && *found == path)
            return false;
        m_filePaths.insert(id, path);
        if (notify)
            notifyChanged();
        return true;
    }

    std::optional<QString> filePathFor(const QString &id) const
    {
        const auto found = m_filePaths.constFind(id);
        return found == m_filePaths.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }

    std::optional<QString> removeFilePath(const QString &id)
    {
        std::optional<QString> removed = filePathFor(id);
        m_filePaths.remove(id);
        return removed;
    }

    bool isMarketBlueprint(const QString &id) const
    {
        const std::optional<QString> path = filePathFor(id);
        return path && isPathInsideMarketDirectory(*path);
    }

    bool isLocalBlueprint(const QString &id) const
    {
        for (const Document &document : documents())
            if (blueprintDocumentId(document) == id)
                return !isMarketBlueprint(id);
        return false;
    }

    QList<Document> marketBlueprints() const { return filtered(true); }
    QList<Document> localBlueprints() const { return filtered(false); }

    bool isPathInsideMarketDirectory(const QString &path) const
    {
        return BlueprintMarketPaths::isInsideMarketDirectory(path, marketDirectory);
    }

private:
    QList<Document> filtered(bool market) const
    {
        (void)version(); // read first, so observers of the version rebuild
        QList<Document> result;
        for (const Document &document : documents())
            if (isMarketBlueprint(blueprintDocumentId(document)) == market)
                result << document;
        return result;
    }

    QMap<QString, QString> m_filePaths;
};
