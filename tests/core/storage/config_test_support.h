#pragma once

#include "core/storage/app_data_directory.h"
#include "framework/app_error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A private base folder and temporary root for one test.
struct TempAppFolders {
    QTemporaryDir root;
    QString base() const { return root.filePath(QStringLiteral("base")); }
    QString temp() const { return root.filePath(QStringLiteral("tmp")); }
    AppDataDirectory directory() const
    {
        QDir().mkpath(temp());
        return AppDataDirectory(base(), temp());
    }
};

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
