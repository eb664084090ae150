// The two operations of the package codec that ask the user for a file.
#include "strategy/codec/blueprint_file_codec_service.h"

#include "core/storage/atomic_file.h"

#include <QFile>

namespace {

BlueprintFileTypeGroup packageFileTypes()
{
    return {QStringLiteral("Ombrix Blueprint"), {QStringLiteral("lmtb"), QStringLiteral("json")}};
}

} // namespace

QCoro::Task<std::optional<QString>> BlueprintFileCodecService::exportToFile(BlueprintDocument document)
{
    if (!m_dialog)
        throw AppError(QStringLiteral("No file dialog is available"));
    const std::optional<QString> chosen = co_await m_dialog->saveFile(suggestedFileName(document.name()),
                                                                      packageFileTypes());
    if (!chosen)
        co_return std::nullopt;
    const QString path = normalizeExportPath(*chosen);
    const QByteArray bytes = encodePackage(document, isJsonExportPath(path) ? PackageForm::json : PackageForm::zip);
    AtomicFile::write(path, bytes);
    co_return path;
}

QCoro::Task<std::optional<BlueprintDocument>> BlueprintFileCodecService::importFromFile()
{
    if (!m_dialog)
        throw AppError(QStringLiteral("No file dialog is available"));
    const std::optional<QString> chosen = co_await m_dialog->openFile(packageFileTypes());
    if (!chosen)
        co_return std::nullopt;
    QFile file(*chosen);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read %1: %2").arg(*chosen, file.errorString()));
    co_return decodeDocumentBytes(file.readAll());
}
