#include "ui/pages/blueprint/blueprint_qt_file_dialog.h"

#include <QFileDialog>

namespace {

// "Ombrix Blueprint (*.lmtb *.json)"
QString filterOf(const BlueprintFileTypeGroup &group)
{
    QStringList patterns;
    for (const QString &extension : group.extensions)
        patterns << QStringLiteral("*.") + extension;
    return QStringLiteral("%1 (%2)").arg(group.label, patterns.join(u' '));
}

std::optional<QString> chosenOrNone(const QString &path)
{
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace

QCoro::Task<std::optional<QString>> BlueprintQtFileDialog::saveFile(QString suggestedName, BlueprintFileTypeGroup group)
{
    co_return chosenOrNone(QFileDialog::getSaveFileName(m_parent, QString(), suggestedName, filterOf(group)));
}

QCoro::Task<std::optional<QString>> BlueprintQtFileDialog::openFile(BlueprintFileTypeGroup group)
{
    co_return chosenOrNone(QFileDialog::getOpenFileName(m_parent, QString(), QString(), filterOf(group)));
}
