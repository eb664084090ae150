#pragma once

#include <QString>
#include <QStringList>

// Where the configuration file and the data folder live. The base folder is
// the platform's application-data folder; when it cannot be written, a folder
// private to the user inside the system temporary directory is used instead.
// Both roots can be given explicitly (tests point them at temporary folders).
class AppDataDirectory {
public:
    AppDataDirectory() = default;
    AppDataDirectory(QString baseFolder, QString tempRoot);

    // QStandardPaths::AppDataLocation and QDir::tempPath().
    static AppDataDirectory standard();

    const QString &baseFolder() const { return m_baseFolder; }
    const QString &tempRoot() const { return m_tempRoot; }

    // The folder of config.toml: the base folder when writable, else the
    // private temporary folder "lumtra" (with a start-up notice telling the
    // user where the data is).
    QString configFolder() const;
    // The data folder: "data" in the base folder when writable, else "data"
    // inside the private temporary folder. Probed on every call.
    QString dataFolder() const;
    // "lumtra" in the temporary root, created with mode 0700; throws AppError
    // when it belongs to another user.
    QString privateTempFolder() const;

    // Creates the folder with all parents, writes and removes a probe file.
    static bool canWriteDirectory(const QString &folder, const QString &probeName);
    // Joins segments with "/", trimming separators at the joints; blank
    // segments are dropped.
    static QString joinPathSegments(const QStringList &segments);
    // Splits on runs of "/" or "\", trims and drops empty parts.
    static QStringList splitPath(const QString &path);

private:
    // Adds the start-up notice that the user's `folder` cannot be written,
    // with the system's reason (what they must mend); returns the reason.
    static QString announceFallback(const QString &folder);

    QString m_baseFolder;
    QString m_tempRoot;
};
