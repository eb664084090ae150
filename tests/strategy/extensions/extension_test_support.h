#pragma once

// Stand-ins for what the extension market reaches outside itself: the
// workspace of market blueprints (read from the real market folder), the
// mounts and the alerts, each recording what it was asked.
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/extensions/extension_market_hosts.h"
#include "tests/strategy/package_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace extension_test {

// The workspace as the editor controller keeps it: the documents of the market folder.
class FolderWorkspace : public ExtensionWorkspace {
public:
    explicit FolderWorkspace(QString folder) : m_folder(std::move(folder)) {}

    QCoro::Task<> refreshBlueprintWorkspaceFromDisk() override
    {
        ++refreshes;
        m_documents.clear();
        m_paths.clear();
        for (const QFileInfo &info : QDir(m_folder).entryInfoList({QStringLiteral("*.blueprint")}, QDir::Files)) {
            m_documents.append(BlueprintFileCodecService().decodeDocumentBytes(readBytes(info.filePath())));
            m_paths.append(info.filePath());
        }
        co_return;
    }
    QList<BlueprintDocument> blueprints() const override { return m_documents + ownCopies; }
    QList<BlueprintDocument> marketBlueprints() const override { return m_documents; }
    bool isMarketBlueprint(const QString &id) const override
    {
        return std::any_of(m_documents.cbegin(), m_documents.cend(), [&](const auto &d) { return d.id() == id; });
    }
    QString blueprintDisplayName(const BlueprintDocument &document) const override { return document.name(); }
    QCoro::Task<> deleteBlueprintAndFiles(QString id) override
    {
        for (int i = 0; i < m_documents.size(); ++i)
            if (m_documents.at(i).id() == id)
                QFile::remove(m_paths.at(i));
        deleted << id;
        co_return;
    }
    QCoro::Task<> upgradeTradeMountBlueprintVersion(QString mountId) override
    {
        upgradedMounts << mountId;
        co_return;
    }
    QCoro::Task<> deleteTradeMount(QString mountId) override
    {
        deletedMounts << mountId;
        co_return;
    }

    QList<BlueprintDocument> ownCopies;
    int refreshes = 0;
    QStringList deleted;
    QStringList upgradedMounts;
    QStringList deletedMounts;

private:
    QString m_folder;
    QList<BlueprintDocument> m_documents;
    QStringList m_paths;
};

class ScriptedMounts : public ExtensionMounts {
public:
    QCoro::Task<> load() override { co_return; }
    QList<Mount> mounts() const override { return list; }
    QCoro::Task<> remove(QString id) override
    {
        removed << id;
        co_return;
    }
    QList<Mount> list;
    QStringList removed;
};

class ScriptedAlerts : public ExtensionAlerts {
public:
    void show(const QString &message, const QString &title, Kind) override
    {
        shown << title + QStringLiteral(": ") + message;
    }
    QCoro::Task<bool> confirm(QString message, QString title, QString) override
    {
        confirmations << title + QStringLiteral(": ") + message;
        if (duringConfirm)
            duringConfirm();
        co_return answer;
    }
    QStringList shown;
    QStringList confirmations;
    bool answer = true;
    std::function<void()> duringConfirm;
};

} // namespace extension_test
