#pragma once

#include "framework/app_error.h"
#include "strategy/codec/blueprint_file_dialog.h"
#include "strategy/codec/blueprint_zip_codec.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_runtime_bundle.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// A package file that cannot be read: not JSON, no document, a bad or
// mismatching digest, an archive beyond the size limits.
class BlueprintPackageFormatError : public AppError {
public:
    using AppError::AppError;
};

// A package that cannot be written in the state the document is in (a
// protected blueprint that does not compile).
class BlueprintPackageStateError : public AppError {
public:
    using AppError::AppError;
};

// The assets of a package: cleaned path to bytes, in first-seen order.
using BlueprintPackageAssets = QList<std::pair<QString, QByteArray>>;

// Export and import of blueprint package files: a ".lmtb" ZIP archive or a
// ".json" document holding a manifest, the blueprint (or, for a protected
// blueprint, an empty preview and the runtime bundle) and its assets, with a
// SHA-256 digest over them. The digest has no key: it finds damage, it does
// not prove who made a package. Holds no state besides its collaborators.
class BlueprintFileCodecService {
public:
    static constexpr const char *manifestFormat = "lumtra-blueprint-v4";
    static constexpr int manifestSchemaVersion = 4;

    enum class PackageForm { zip, json };

    explicit BlueprintFileCodecService(std::shared_ptr<BlueprintFileDialog> dialog = {},
                                       std::shared_ptr<const BlueprintZipCodec> zip = {},
                                       BlueprintNodeCatalog &catalog = BlueprintNodeCatalog::instance());

    // Asks for a target with the save dialog and writes the package there
    // (replacing the file atomically). Completes with the written path, or none
    // when the user cancels. Throws BlueprintPackageStateError for a protected
    // blueprint without a bundle, and file errors of the write.
    QCoro::Task<std::optional<QString>> exportToFile(BlueprintDocument document);
    // Asks for a file with the open dialog and decodes it; none on cancel.
    QCoro::Task<std::optional<BlueprintDocument>> importFromFile();

    // The bytes of a document's package in either form.
    QByteArray encodePackage(const BlueprintDocument &document, PackageForm form) const;
    // Reads a ZIP package, a JSON package or a bare document JSON. Throws
    // BlueprintPackageFormatError.
    BlueprintDocument decodeDocumentBytes(const QByteArray &bytes) const;
    // The same for a package from outside that must prove it is whole: one
    // without a signature is refused, as a tampered one is.
    BlueprintDocument decodeSignedDocumentBytes(const QByteArray &bytes) const;

    void setZipLimits(const BlueprintZipLimits &limits) { m_limits = limits; }

    // The save dialog's suggestion: the trimmed name with characters that file
    // systems refuse replaced by "_"; "blueprint" for a blank name.
    static QString suggestedFileName(const QString &documentName);
    static QString normalizeExportPath(const QString &path);
    static bool isJsonExportPath(const QString &path);
    // A relative path without "../" and leading "/"; empty when unusable.
    static QString sanitizeAssetPath(const QString &path);
    static QString normalizeVisibility(const std::optional<QString> &visibility);
    static BlueprintPackageAssets collectAssetsFromMetadata(const QCborMap &metadata);
    static bool isProtectedRuntimeDocument(const BlueprintDocument &document);
    static bool shouldExportProtected(const BlueprintDocument &document);
    static QCborMap buildExecutionConfig(const QCborMap &metadata);
    QCborArray buildExposedParameterSchema(const BlueprintDocument &document) const;
    static QCborArray buildProtectedParameterSchema(const BlueprintRuntimeBundle &bundle);
    static BlueprintDocument buildProtectedPreviewDocument(const BlueprintDocument &document,
                                                           const QCborArray &parameterSchema);
    // The digest of a package in 64 lower-case hex digits; entries that the
    // package does not have are passed as empty optionals.
    static QString computeSignature(const BlueprintPackageAssets &assets, const std::optional<QCborMap> &blueprint,
                                    const std::optional<QCborMap> &preview, const QCborMap &manifest,
                                    const std::optional<QCborMap> &bundle);
    // The older digest of source packages (no entry name before the blueprint).
    static QString computeLegacySignature(const BlueprintPackageAssets &assets, const QCborMap &blueprint,
                                          const QCborMap &manifest);

private:
    struct Payload;

    BlueprintRuntimeBundle runtimeBundleForExport(const BlueprintDocument &document) const;
    QCborMap buildManifest(const BlueprintDocument &document, const QCborArray &parameterSchema,
                           bool isProtected) const;
    std::optional<Payload> decodeZipPayload(const QByteArray &bytes) const;
    Payload decodePayload(const QByteArray &bytes) const;
    BlueprintDocument documentOf(const Payload &payload) const;
    static bool isSigned(const QCborMap &manifest);
    // An archive entry named outside the archive's own folder (absolute, a
    // drive, or a ".." step).
    static bool leavesArchive(const QString &entryName);
    static void verifySignature(const BlueprintPackageAssets &assets, const std::optional<QCborMap> &blueprint,
                                const std::optional<QCborMap> &preview, const QCborMap &manifest,
                                const std::optional<QCborMap> &bundle);

    std::shared_ptr<BlueprintFileDialog> m_dialog;
    std::shared_ptr<const BlueprintZipCodec> m_zip;
    BlueprintNodeCatalog &m_catalog;
    BlueprintCompilerService m_compiler;
    BlueprintZipLimits m_limits;
};
