#pragma once

#include "strategy/codec/blueprint_file_codec_service.h"
#include "tests/strategy/blueprint_test_support.h"

#include <QCborArray>
#include <QList>
#include <QTemporaryDir>

#include <deque>
#include <memory>

// A file dialog that answers from a script: each call takes the next answer
// (a path, or none for "cancelled") and records what it was asked.
class ScriptedFileDialog : public BlueprintFileDialog {
public:
    std::deque<std::optional<QString>> answers;
    QStringList suggestedNames;
    QList<BlueprintFileTypeGroup> groups;

    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, BlueprintFileTypeGroup group) override
    {
        suggestedNames << suggestedName;
        groups << group;
        co_return next();
    }
    QCoro::Task<std::optional<QString>> openFile(BlueprintFileTypeGroup group) override
    {
        groups << group;
        co_return next();
    }

private:
    std::optional<QString> next()
    {
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected dialog";
            return std::nullopt;
        }
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return file.readAll();
}

inline QList<BlueprintZipEntry> unzipEntries(const QByteArray &archive)
{
    return QuaZipBlueprintZipCodec().decode(archive, {});
}

inline QStringList entryNames(const QList<BlueprintZipEntry> &entries)
{
    QStringList names;
    for (const BlueprintZipEntry &entry : entries)
        names << entry.name;
    return names;
}

inline QByteArray entryBytes(const QList<BlueprintZipEntry> &entries, const QString &name)
{
    for (const BlueprintZipEntry &entry : entries)
        if (entry.name == name)
            return entry.bytes;
    ADD_FAILURE() << "no entry " << name.toStdString();
    return {};
}

inline QCborMap entryJson(const QList<BlueprintZipEntry> &entries, const QString &name)
{
    return BlueprintJson::decode(entryBytes(entries, name)).toMap();
}

inline QByteArray zipOf(const QList<BlueprintZipEntry> &entries)
{
    return QuaZipBlueprintZipCodec().encode(entries);
}

// A small source document: one bar event into a symbol selector.
inline BlueprintDocument smallDocument(const QCborMap &metadata = {}, const QString &name = QStringLiteral("Demo"))
{
    return BlueprintDocument(
        QStringLiteral("bp_1"), name, QStringLiteral("1.2.0"), 1'700'000'000'000,
        {BlueprintNodeInstance(QStringLiteral("n_bar"), QStringLiteral("event.on_bar_close"), QPointF(10, 20),
                               QStringLiteral("bar"), QCborMap{{QStringLiteral("timeframe"), QStringLiteral("15m")}}),
         BlueprintNodeInstance(QStringLiteral("n_sym"), QStringLiteral("market.symbol_selector"), QPointF(200, 20))},
        {BlueprintConnection(QStringLiteral("e_1"), QStringLiteral("n_bar"), QStringLiteral("out"),
                             QStringLiteral("n_sym"), QStringLiteral("eventIn"), BlueprintFlowKind::event)},
        metadata);
}
