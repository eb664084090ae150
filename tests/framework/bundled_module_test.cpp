#include "framework/bundled_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

constexpr const char *kPluginEntry = "lumtra_chart_register";

QString fileOfCode(QFunctionPointer code)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(code), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

// The folder a module is loaded from, with copies of it under the other names
// a library search tries first: the same file in a folder named after the
// CPU and the name with ".so" added.
class ModuleSymbolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("haswell")));
        const QString plugin = QStringLiteral(LUMTRA_CHART_PLUGIN_PATH);
        const QString name = QFileInfo(plugin).fileName();
        m_module = m_folder.filePath(name);
        for (const QString &copy :
             {m_module, m_folder.filePath(QStringLiteral("haswell/") + name), m_module + QStringLiteral(".so")})
            ASSERT_TRUE(QFile::copy(plugin, copy)) << copy.toStdString();
    }

    QTemporaryDir m_folder;
    QString m_module;
};

TEST_F(ModuleSymbolTest, OpensTheFileAtItsPathAndNoOtherOfItsNames)
{
    QString why;
    const QFunctionPointer entry = moduleSymbol(m_module, kPluginEntry, why);
    ASSERT_NE(entry, nullptr) << why.toStdString();
    EXPECT_EQ(fileOfCode(entry).toStdString(), m_module.toStdString());
    EXPECT_TRUE(why.isEmpty());
}

TEST_F(ModuleSymbolTest, AMissingFileOrSymbolIsNamedInWhy)
{
    struct Case {
        QString path;
        const char *symbol;
    };
    const QString missing = m_folder.filePath(QStringLiteral("libmissing.so"));
    for (const Case &item : {Case{missing, kPluginEntry}, Case{m_module, "no_such_entry"}}) {
        QString why;
        EXPECT_EQ(moduleSymbol(item.path, item.symbol, why), nullptr) << item.path.toStdString();
        EXPECT_TRUE(why.contains(item.path)) << why.toStdString();
    }
}

} // namespace
