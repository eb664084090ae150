#include "strategy/workspace/blueprint_workspace_registry.h"

#include <gtest/gtest.h>

namespace {

struct Doc {
    QString id;
};

using Registry = BlueprintWorkspaceRegistry<Doc>;

TEST(BlueprintWorkspaceRegistry, FilePathsNotifyOnlyOnChange)
{
    Registry registry;
    EXPECT_TRUE(registry.setFilePath(QStringLiteral("a"), QStringLiteral("/w/a.json")));
    EXPECT_FALSE(registry.setFilePath(QStringLiteral("a"), QStringLiteral("/w/a.json")));
    EXPECT_EQ(registry.version(), 1);
    EXPECT_TRUE(registry.setFilePath(QStringLiteral("b"), QStringLiteral("/w/b.json"), false));
    EXPECT_EQ(registry.version(), 1);
    EXPECT_EQ(registry.filePathFor(QStringLiteral("b")), std::optional<QString>(QStringLiteral("/w/b.json")));
    EXPECT_EQ(registry.removeFilePath(QStringLiteral("b")), std::optional<QString>(QStringLiteral("/w/b.json")));
    EXPECT_FALSE(registry.removeFilePath(QStringLiteral("b")).has_value());
    EXPECT_EQ(registry.version(), 1);
}

TEST(BlueprintWorkspaceRegistry, DocumentChangesRaiseTheVersion)
{
    Registry registry;
    registry.replaceAll({{QStringLiteral("a")}, {QStringLiteral("b")}},
                        {{QStringLiteral("a"), QStringLiteral("/x/a")}});
    EXPECT_EQ(registry.version(), 1);
    registry.addDocument({QStringLiteral("c")});
    EXPECT_EQ(registry.version(), 2);
    registry.removeDocumentsWhere([](const Doc &d) { return d.id == u"zzz"; });
    EXPECT_EQ(registry.version(), 2);
    registry.removeDocumentsWhere([](const Doc &d) { return d.id == u"c"; });
    EXPECT_EQ(registry.version(), 3);
    EXPECT_EQ(registry.documents().size(), 2);
}

TEST(BlueprintWorkspaceRegistry, MarketPathsByFolderOrByName)
{
    Registry registry;
    registry.marketDirectory = QStringLiteral("/u/data/blueprint/market");
    struct Case {
        const char *path;
        bool market;
    };
    const Case cases[] = {
        {"/u/data/blueprint/market/a.json", true},
        {"/u/data/blueprint/market", true},
        {"/u/data/blueprint/marketplace/a.json", false},
        {"/other/blueprint/market/b.json", true},
        {"C:\\\\data\\\\blueprint\\\\market\\\\c.json", true},
        {"/other/Blueprint/market/b.json", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(registry.isPathInsideMarketDirectory(QString::fromLatin1(c.path)), c.market) << c.path;
    registry.marketDirectory.reset();
    EXPECT_TRUE(registry.isPathInsideMarketDirectory(QStringLiteral("/x/blueprint/market/y.json")));
}

TEST(BlueprintWorkspaceRegistry, LocalAndMarketBlueprints)
{
    Registry registry;
    registry.marketDirectory = QStringLiteral("/d/blueprint/market");
    registry.replaceAll({{QStringLiteral("mine")}, {QStringLiteral("bought")}, {QStringLiteral("unsaved")}},
                        {{QStringLiteral("mine"), QStringLiteral("/d/blueprint/mine.json")},
                         {QStringLiteral("bought"), QStringLiteral("/d/blueprint/market/bought.json")}});
    EXPECT_TRUE(registry.isMarketBlueprint(QStringLiteral("bought")));
    EXPECT_FALSE(registry.isMarketBlueprint(QStringLiteral("unsaved")));
    EXPECT_TRUE(registry.isLocalBlueprint(QStringLiteral("unsaved")));
    EXPECT_FALSE(registry.isLocalBlueprint(QStringLiteral("bought")));
    EXPECT_FALSE(registry.isLocalBlueprint(QStringLiteral("unknown")));
    ASSERT_EQ(registry.marketBlueprints().size(), 1);
    EXPECT_EQ(registry.marketBlueprints().first().id, QStringLiteral("bought"));
    EXPECT_EQ(registry.localBlueprints().size(), 2);
}

struct AccessorDoc {
    QString m_id;
    const QString &id() const { return m_id; }
};

TEST(BlueprintWorkspaceRegistry, DocumentsWithAnIdAccessor)
{
    BlueprintWorkspaceRegistry<AccessorDoc> registry;
    registry.replaceAll({{QStringLiteral("x")}}, {{QStringLiteral("x"), QStringLiteral("/a/blueprint/market/x.json")}});
    EXPECT_EQ(registry.marketBlueprints().size(), 1);
    EXPECT_FALSE(registry.isLocalBlueprint(QStringLiteral("x")));
}

} // namespace

#include "strategy/workspace/blueprint_workspace_service.h"

TEST(BlueprintWorkspaceService, KeysDocumentsByTheirBlueprintId)
{
    BlueprintWorkspaceService service;
    BlueprintDocument::Changes changes;
    changes.id = QStringLiteral("bp-1");
    const BlueprintDocument document = BlueprintDocument().copyWith(changes);
    service.replaceAll({document}, {{QStringLiteral("bp-1"), QStringLiteral("/d/blueprint/market/bp-1.lmtb")}});
    EXPECT_TRUE(service.isMarketBlueprint(QStringLiteral("bp-1")));
    EXPECT_EQ(service.marketBlueprints().size(), 1);
    EXPECT_TRUE(service.localBlueprints().isEmpty());
}
