// ExtensionService: downloading an extension's package and installing it as a
// blueprint file of the workspace's market folder.
#include "strategy/extensions/extension_service.h"

#include "core/net/http_service.h"
#include "core/storage/atomic_file.h"
#include "core/storage/database_service.h"
#include "framework/debug_printer.h"
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/codec/blueprint_package_json.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_runtime_bundle.h"
#include "strategy/model/blueprint_sem_ver.h"

#include <QCborValue>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Regular ".blueprint" files directly in the folder; links and folders are never read or deleted.
QFileInfoList blueprintFilesIn(const QString &folder)
{
    QFileInfoList files;
    const QDir dir(folder);
    if (!dir.exists())
        return files;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (info.isSymLink() || !info.isFile())
            continue;
        if (info.fileName().toLower().endsWith(QLatin1String(".blueprint")))
            files.append(info);
    }
    return files;
}

std::optional<BlueprintDocument> readBlueprintFile(const QFileInfo &info)
{
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        return BlueprintFileCodecService().decodeDocumentBytes(file.readAll());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool localBlueprintIdExists(const QString &folder, const QString &id)
{
    if (id.trimmed().isEmpty())
        return false;
    for (const QFileInfo &info : blueprintFilesIn(folder)) {
        const std::optional<BlueprintDocument> document = readBlueprintFile(info);
        if (document && document->id().trimmed() == id.trimmed())
            return true;
    }
    return false;
}

// The id the installed blueprint gets: the one to preserve on upgrade, else
// the first candidate no own blueprint uses, else a digest-based one. Ids keep
// only [A-Za-z0-9_.-], so an id never reaches a path as given.
QString resolveTargetId(const QString &workspaceFolder, const QString &pid, const QString &packagedId,
                        const QByteArray &packageBytes, const QString &preserveId)
{
    if (!ExtensionService::sanitizeId(preserveId).isEmpty())
        return ExtensionService::sanitizeId(preserveId);
    QStringList candidates;
    if (!pid.trimmed().isEmpty())
        candidates << QStringLiteral("market_") + pid.trimmed();
    if (!packagedId.trimmed().isEmpty())
        candidates << QStringLiteral("market_") + packagedId.trimmed();
    candidates << packagedId << pid;
    for (const QString &candidate : candidates) {
        const QString id = ExtensionService::sanitizeId(candidate);
        if (!id.isEmpty() && !localBlueprintIdExists(workspaceFolder, id))
            return id;
    }
    const QString base = ExtensionService::sanitizeId(
        market_extension_readers::firstNotBlank({pid, packagedId, QStringLiteral("blueprint")}));
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(packageBytes, QCryptographicHash::Sha256).toHex().left(12));
    const QString stem = QStringLiteral("market_%1_%2").arg(base, digest);
    QString id = stem;
    for (int suffix = 1; localBlueprintIdExists(workspaceFolder, id); ++suffix)
        id = stem + QLatin1Char('_') + QString::number(suffix);
    return id;
}

// The extension's other installed files; a file that cannot be read or
// deleted is logged and left alone, the new file stays in place.
void deletePreviousMarketBlueprintFiles(const QString &folder, const QSet<QString> &keys, const QString &keepPath)
{
    if (keys.isEmpty())
        return;
    const QString keep = QFileInfo(keepPath).absoluteFilePath();
    for (const QFileInfo &info : blueprintFilesIn(folder)) {
        if (info.absoluteFilePath() == keep)
            continue;
        const std::optional<BlueprintDocument> document = readBlueprintFile(info);
        if (!document || !ExtensionService::marketBlueprintExtensionKeys(*document).intersects(keys))
            continue;
        if (!QFile::remove(info.absoluteFilePath()))
            debugPrint(QStringLiteral("extension upgrade: cannot remove the older file %1").arg(info.fileName()));
    }
}

} // namespace

QString ExtensionService::metadataText(const QCborMap &metadata, const char *key)
{
    const QCborValue value = metadata.value(QLatin1String(key));
    if (value.isString())
        return value.toString().trimmed();
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return {};
}

QString ExtensionService::sanitizeFileName(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            result.append(QLatin1Char('_'));
        else
            result.append(c);
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return result.replace(spaces, QStringLiteral(" ")).trimmed();
}

QString ExtensionService::sanitizeId(const QString &text)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_.-]+"));
    QString id = text.trimmed();
    id.replace(others, QStringLiteral("_"));
    // "." and ".." are no file names of their own.
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        id = QStringLiteral("_");
    return id;
}

QSet<QString> ExtensionService::marketBlueprintExtensionKeys(const BlueprintDocument &document)
{
    QSet<QString> keys;
    if (!document.id().trimmed().isEmpty())
        keys.insert(document.id().trimmed());
    for (const char *key : {"marketExtendId", "market_extend_id", "extendId", "extend_id", "marketExtendPid",
                            "market_extend_pid", "extendPid", "extend_pid", "pid"}) {
        const QString value = ExtensionService::metadataText(document.metadata(), key);
        if (!value.isEmpty())
            keys.insert(value);
    }
    return keys;
}

bool ExtensionService::isRunnableMarketBlueprint(const BlueprintDocument &document)
{
    const QCborMap &metadata = document.metadata();
    const QCborValue sourceAvailable = metadata.value(QLatin1String("sourceAvailable"));
    const QCborValue bundle = metadata.value(QLatin1String("runtimeBundle"));
    const bool sourceOnly = !(sourceAvailable.isBool() && !sourceAvailable.toBool())
                            && ExtensionService::metadataText(metadata, "packageType") != QLatin1String("runtime")
                            && !bundle.isMap();
    try {
        const BlueprintCompilerService compiler;
        if (sourceOnly)
            return compiler.compile(document).ok;
        // A bundle from outside runs only when the graph it describes passes
        // the compiler's checks, like any source graph.
        if (!bundle.isMap())
            return false;
        return compiler.compile(BlueprintRuntimeBundle::fromJson(bundle.toMap()).toDocument()).ok;
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("extension package check failed: %1").arg(QString::fromUtf8(error.what())));
        return false;
    }
}

QString ExtensionService::refusalMessageKey(PackageRefusal refusal)
{
    switch (refusal) {
    case PackageRefusal::size:
        return QStringLiteral("extension_package_size_refused_message");
    case PackageRefusal::integrity:
        return QStringLiteral("extension_package_check_refused_message");
    case PackageRefusal::unavailable:
        break;
    }
    return QStringLiteral("extension_install_failed_message");
}

QCoro::Task<std::optional<MarketExtensionDownloadedFile>> ExtensionService::downloadExtensionPackage(
    MarketExtension extension, bool upgrade, QString preserveBlueprintId)
{
    m_lastPackageRefusal = PackageRefusal::unavailable;
    const QString pid = extension.resolvedPid();
    if (pid.isEmpty() || !ServiceLocator::instance().find<DatabaseService>())
        co_return std::nullopt;
    const std::optional<MarketExtensionDownloadInfo> info = co_await fetchExtensionDownloadInfo(pid);
    if (!info || info->downloadUrl.trimmed().isEmpty())
        co_return std::nullopt;
    const QString marketFolder = co_await DatabaseService::to().ensureDataSubdirectory(
        QStringLiteral("blueprint/market"));

    const std::optional<QByteArray> bytes = co_await HttpService::to().downloadBytes(info->downloadUrl.trimmed());
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;
    // The market's size for this download (0: not given) is the only record of
    // the package it keeps; the package's own signature proves the rest.
    qint64 expectedSize = 0;
    for (const qint64 size : {info->size, extension.latestVersion.size, extension.size}) {
        if (size > 0) {
            expectedSize = size;
            break;
        }
    }
    if (expectedSize > 0 && bytes->size() != expectedSize) {
        debugPrint(QStringLiteral("extension %1: the package has %2 bytes, the market says %3")
                       .arg(pid)
                       .arg(bytes->size())
                       .arg(expectedSize));
        m_lastPackageRefusal = PackageRefusal::size;
        co_return std::nullopt;
    }

    try {
        const BlueprintDocument decoded = BlueprintFileCodecService().decodeSignedDocumentBytes(*bytes);
        const QString packagePid = market_extension_readers::firstNotBlank({info->pid, pid});
        const QString packagedId = decoded.id().trimmed();
        const QString workspaceFolder = QFileInfo(marketFolder).absolutePath();
        const QString targetId = resolveTargetId(workspaceFolder, packagePid, packagedId, *bytes, preserveBlueprintId);

        const QString marketVersion = market_extension_readers::firstNotBlank(
            {info->version, extension.latestAvailableVersion(), extension.version, decoded.version()});
        const QString documentVersion = BlueprintSemVer::isValid(marketVersion)
                                            ? BlueprintSemVer::normalize(marketVersion)
                                            : decoded.version();

        QCborMap metadata = decoded.metadata();
        if (!packagedId.isEmpty() && packagedId != targetId)
            metadata.insert(QStringLiteral("marketOriginalBlueprintId"), packagedId);
        metadata.insert(QStringLiteral("marketExtendId"), extension.id.trimmed());
        metadata.insert(QStringLiteral("marketExtendPid"), packagePid);
        metadata.insert(QStringLiteral("marketVersion"), marketVersion);
        metadata.insert(QStringLiteral("marketPackageHash"),
                        QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex()));
        metadata.insert(QStringLiteral("marketDownloadedAt"),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        const BlueprintDocument document = decoded.copyWith(
            {.id = targetId, .version = documentVersion, .metadata = metadata});
        if (!isRunnableMarketBlueprint(document)) {
            debugPrint(QStringLiteral("extension %1: the package cannot run; nothing installed").arg(pid));
            m_lastPackageRefusal = PackageRefusal::integrity;
            co_return std::nullopt;
        }

        const QString title = sanitizeFileName(
            market_extension_readers::firstNotBlank({info->title, extension.name(), pid}));
        const QString version = sanitizeFileName(
            market_extension_readers::firstNotBlank({info->version, extension.version}));
        QString fileName = title + QLatin1Char('-') + sanitizeFileName(pid);
        if (!version.isEmpty())
            fileName += QStringLiteral("-v") + version;
        fileName += QStringLiteral(".blueprint");
        const QString path = QDir(marketFolder).filePath(fileName);
        // The name is built from server text: it must stay a plain file of the market folder.
        if (QFileInfo(path).absolutePath() != QFileInfo(marketFolder).absoluteFilePath()
            || fileName.startsWith(QLatin1Char('.'))) {
            debugPrint(QStringLiteral("extension %1: refused the file name %2").arg(pid, fileName));
            co_return std::nullopt;
        }
        AtomicFile::write(path, BlueprintPackageJson::indented(document.toJson()));

        if (upgrade) {
            QSet<QString> keys;
            for (const QString &key : {extension.id.trimmed(), extension.pid.trimmed(), packagePid})
                if (!key.isEmpty())
                    keys.insert(key);
            deletePreviousMarketBlueprintFiles(marketFolder, keys, path);
        }
        co_return MarketExtensionDownloadedFile{*info, document.version()};
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("extension %1: installation failed: %2").arg(pid, QString::fromUtf8(error.what())));
        m_lastPackageRefusal = PackageRefusal::integrity;
        co_return std::nullopt;
    }
}
