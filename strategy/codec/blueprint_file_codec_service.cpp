#include "strategy/codec/blueprint_file_codec_service.h"

#include "framework/clock.h"
#include "strategy/codec/blueprint_package_json.h"
#include "strategy/model/blueprint_json.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <algorithm>

// Export (building and writing packages) is in this file; import and the
// digest follow below; the two dialog-driven operations are in
// blueprint_file_codec_dialogs.cpp.

namespace {

const QString kDefaultProtectedMessage = QStringLiteral("该蓝图受版权保护无法完整查看");
const QString kProtectedNeedsCompile = QStringLiteral("受保护蓝图导出前必须先通过编译");
const QString kRootNotObject = QStringLiteral("蓝图文件格式错误：根节点不是对象");
const QString kBlueprintMissing = QStringLiteral("蓝图文件格式错误：缺少 blueprint 字段");
const QString kZipBlueprintMissing = QStringLiteral("蓝图文件格式错误：zip 中缺少 blueprint.json");
const QString kZipTooLarge = QStringLiteral("蓝图文件格式错误：zip 内容超出大小限制");
const QString kSignatureInvalid = QStringLiteral("蓝图签名字段不合法");
const QString kSignatureMismatch = QStringLiteral("蓝图签名校验失败，文件可能被篡改");
const QString kSignatureMissing = QStringLiteral("蓝图缺少签名，无法确认文件完整");
const QString kEntryOutside = QStringLiteral("蓝图文件格式错误：zip 条目指向包外");

const QString kManifestEntry = QStringLiteral("manifest.json");
const QString kBlueprintEntry = QStringLiteral("blueprint.json");
const QString kPreviewEntry = QStringLiteral("blueprint.preview.json");
const QString kBundleEntry = QStringLiteral("runtime.bundle.json");

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

QCborMap withoutKey(QCborMap map, const QString &name)
{
    map.remove(name);
    return map;
}

// Strict UTF-8 decoding: malformed input is a format error, not U+FFFD.
QString decodeUtf8Strictly(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw BlueprintPackageFormatError(QStringLiteral("FormatException: Invalid UTF-8 byte"));
    return text;
}

// Strict UTF-8, then JSON; both failures are format errors.
QCborValue parseJsonBytes(const QByteArray &bytes)
{
    decodeUtf8Strictly(bytes);
    try {
        return BlueprintJson::decode(bytes);
    } catch (const BlueprintJsonTypeError &error) {
        throw BlueprintPackageFormatError(QStringLiteral("FormatException: %1").arg(QString::fromUtf8(error.what())));
    }
}

// Integers of an asset list become their low byte (300 gives 44, -1 gives 255).
QByteArray bytesOfList(const QCborArray &list)
{
    QByteArray bytes;
    bytes.reserve(list.size());
    for (const QCborValue &element : list) {
        qint64 value = 0;
        if (element.isInteger())
            value = element.toInteger();
        else if (element.isDouble())
            value = BlueprintJson::truncateToInteger(element.toDouble());
        bytes.append(static_cast<char>(static_cast<quint8>(value & 0xFF)));
    }
    return bytes;
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    if (!result)
        return std::nullopt;
    return *result;
}

void putAsset(BlueprintPackageAssets &assets, const QString &path, const QByteArray &bytes)
{
    for (auto &[existing, content] : assets) {
        if (existing == path) {
            content = bytes;
            return;
        }
    }
    assets.append({path, bytes});
}

QCborMap mappingOf(const QCborValue &nodeId, const QCborValue &nodeSchemaId, const QCborValue &nodeName,
                   const QCborValue &paramKey)
{
    return QCborMap{{QStringLiteral("nodeId"), nodeId},
                    {QStringLiteral("nodeSchemaId"), nodeSchemaId},
                    {QStringLiteral("nodeName"), nodeName},
                    {QStringLiteral("paramKey"), paramKey}};
}

QCborValue boundOf(const std::optional<double> &bound)
{
    return bound ? QCborValue(*bound) : QCborValue(nullptr);
}

// The label or description of an entry when it has visible text, else the schema's.
QCborValue textOrSchema(const QCborMap &entry, const QString &name, const QString &schemaText)
{
    const QCborValue value = entry.value(name);
    return BlueprintJson::text(value).trimmed().isEmpty() ? QCborValue(schemaText) : value;
}

} // namespace

struct BlueprintFileCodecService::Payload {
    QCborMap manifest;
    std::optional<QCborMap> blueprint;
    std::optional<QCborMap> preview;
    std::optional<QCborMap> bundle;
    // For JSON payloads: the raw "assets" value; ZIP payloads fill it too.
    QCborValue assets;
    // A bare document JSON is its own payload.
    QCborMap root;
};

BlueprintFileCodecService::BlueprintFileCodecService(std::shared_ptr<BlueprintFileDialog> dialog,
                                                     std::shared_ptr<const BlueprintZipCodec> zip,
                                                     BlueprintNodeCatalog &catalog)
    : m_dialog(std::move(dialog)),
      m_zip(zip ? std::move(zip) : std::make_shared<QuaZipBlueprintZipCodec>()),
      m_catalog(catalog),
      m_compiler(catalog)
{
}

// ---- paths, assets, visibility ----

QString BlueprintFileCodecService::suggestedFileName(const QString &documentName)
{
    QString name = documentName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("blueprint");
    for (QChar &c : name)
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            c = u'_';
    return name;
}

QString BlueprintFileCodecService::normalizeExportPath(const QString &path)
{
    QString result = path.trimmed();
    while (result.toLower().endsWith(QLatin1String(".lmtb.lmtb")))
        result.chop(5);
    while (result.toLower().endsWith(QLatin1String(".json.json")))
        result.chop(5);
    const QString lower = result.toLower();
    if (!lower.endsWith(QLatin1String(".lmtb")) && !lower.endsWith(QLatin1String(".json")))
        result += QStringLiteral(".lmtb");
    return result;
}

bool BlueprintFileCodecService::isJsonExportPath(const QString &path)
{
    return path.toLower().endsWith(QLatin1String(".json"));
}

QString BlueprintFileCodecService::sanitizeAssetPath(const QString &path)
{
    QString result = path.trimmed();
    result.replace(u'\\', u'/');
    while (result.startsWith(u'/'))
        result.remove(0, 1);
    while (result.contains(QLatin1String("../")))
        result.remove(QStringLiteral("../"));
    if (result == QLatin1String(".") || result == QLatin1String(".."))
        return {};
    return result;
}

QString BlueprintFileCodecService::normalizeVisibility(const std::optional<QString> &visibility)
{
    return visibility && *visibility == QLatin1String("protected") ? QStringLiteral("protected")
                                                                   : QStringLiteral("public");
}

BlueprintPackageAssets BlueprintFileCodecService::collectAssetsFromMetadata(const QCborMap &metadata)
{
    const QCborValue raw = metadata.value(QStringLiteral("assets"));
    if (!raw.isMap())
        return {};
    BlueprintPackageAssets assets;
    const QCborMap map = raw.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString path = sanitizeAssetPath(BlueprintJson::text(it.key()));
        if (path.isEmpty())
            continue;
        const QCborValue value = it.value();
        if (value.isString()) {
            const QString text = value.toString();
            putAsset(assets, path, strictBase64(text).value_or(text.toUtf8()));
        } else if (value.isArray()) {
            putAsset(assets, path, bytesOfList(value.toArray()));
        }
    }
    return assets;
}

bool BlueprintFileCodecService::isProtectedRuntimeDocument(const BlueprintDocument &document)
{
    const QCborMap &metadata = document.metadata();
    const QCborValue sourceAvailable = metadata.value(QStringLiteral("sourceAvailable"));
    return (sourceAvailable.isBool() && !sourceAvailable.toBool())
           || BlueprintJson::text(metadata.value(QStringLiteral("packageType"))) == QLatin1String("runtime")
           || metadata.value(QStringLiteral("runtimeBundle")).isMap();
}

bool BlueprintFileCodecService::shouldExportProtected(const BlueprintDocument &document)
{
    return isProtectedRuntimeDocument(document)
           || normalizeVisibility(BlueprintJson::text(document.metadata().value(QStringLiteral("visibility"))))
                  == QLatin1String("protected");
}

// ---- manifest ----

QCborMap BlueprintFileCodecService::buildExecutionConfig(const QCborMap &metadata)
{
    const QCborMap execution = BlueprintJson::mapOrEmpty(metadata, QStringLiteral("execution"));
    // The trimmed text of the first present, non-null source.
    const auto firstOf = [](std::initializer_list<std::pair<const QCborMap *, const char *>> sources) {
        for (const auto &[map, name] : sources) {
            const QCborValue value = map->value(key(name));
            if (!BlueprintJson::isAbsent(value))
                return BlueprintJson::text(value).trimmed();
        }
        return QString();
    };
    const QString mode = firstOf(
        {{&metadata, "contractMode"}, {&metadata, "mode"}, {&execution, "contractMode"}, {&execution, "mode"}});
    return QCborMap{{QStringLiteral("accountKey"), firstOf({{&metadata, "accountKey"}, {&execution, "accountKey"}})},
                    {QStringLiteral("marketType"), firstOf({{&metadata, "marketType"}, {&execution, "marketType"}})},
                    {QStringLiteral("contractMode"), mode},
                    {QStringLiteral("mode"), mode},
                    {QStringLiteral("interval"), firstOf({{&metadata, "interval"}, {&execution, "interval"}})}};
}

QCborArray BlueprintFileCodecService::buildExposedParameterSchema(const BlueprintDocument &document) const
{
    QHash<QString, BlueprintNodeInstance> nodesById;
    for (const BlueprintNodeInstance &node : document.nodes())
        nodesById.insert(node.id(), node);

    QCborArray schema;
    for (const QCborMap &entry : BlueprintCompilerService::projectCustomParameterMaps(document.metadata())) {
        const QString nodeId = BlueprintJson::text(entry.value(QStringLiteral("nodeId")));
        const QString paramKey = BlueprintJson::text(entry.value(QStringLiteral("paramKey")));
        const auto node = nodesById.constFind(nodeId);
        if (node == nodesById.constEnd() || paramKey.isEmpty())
            continue;
        const BlueprintNodeSchemaPtr nodeSchema = m_catalog.schemaForNode(*node);
        if (!nodeSchema)
            continue;
        const BlueprintParamSchema *param = nodeSchema->paramByKey(paramKey);
        if (!param)
            continue;
        QCborValue value = entry.value(QStringLiteral("value"));
        if (BlueprintJson::isAbsent(value))
            value = entry.value(QStringLiteral("defaultValue"));
        if (BlueprintJson::isAbsent(value))
            value = param->defaultValue;
        const QCborValue id = entry.value(QStringLiteral("id"));

        QCborMap out;
        out.insert(QStringLiteral("id"),
                   BlueprintJson::isAbsent(id) ? QCborValue(nodeId + QStringLiteral("::") + paramKey) : id);
        out.insert(QStringLiteral("nodeId"), node->id());
        out.insert(QStringLiteral("nodeSchemaId"), nodeSchema->id);
        out.insert(QStringLiteral("nodeName"), nodeSchema->displayName);
        out.insert(QStringLiteral("paramKey"), param->key);
        out.insert(QStringLiteral("label"), textOrSchema(entry, QStringLiteral("label"), param->label));
        out.insert(QStringLiteral("type"), blueprintEnumName(param->type));
        out.insert(QStringLiteral("defaultValue"), value);
        out.insert(QStringLiteral("value"), value);
        out.insert(QStringLiteral("description"),
                   textOrSchema(entry, QStringLiteral("description"), param->description));
        out.insert(QStringLiteral("options"), QCborArray::fromStringList(param->options));
        out.insert(QStringLiteral("min"), boundOf(param->min));
        out.insert(QStringLiteral("max"), boundOf(param->max));
        out.insert(QStringLiteral("mapping"),
                   mappingOf(node->id(), nodeSchema->id, nodeSchema->displayName, param->key));
        schema.append(out);
    }
    return schema;
}

QCborArray BlueprintFileCodecService::buildProtectedParameterSchema(const BlueprintRuntimeBundle &bundle)
{
    QCborArray schema;
    for (const BlueprintExposedParameter &parameter : bundle.exposedParameters) {
        QCborMap entry = parameter.toJson();
        entry.insert(QStringLiteral("id"), parameter.nodeId + QStringLiteral("::") + parameter.paramKey);
        entry.insert(QStringLiteral("mapping"),
                     mappingOf(parameter.nodeId, parameter.nodeSchemaId, parameter.nodeName, parameter.paramKey));
        schema.append(entry);
    }
    return schema;
}

BlueprintDocument BlueprintFileCodecService::buildProtectedPreviewDocument(const BlueprintDocument &document,
                                                                           const QCborArray &parameterSchema)
{
    QCborMap metadata = document.metadata();
    for (const char *name : {"permissions", "canvasGroups", "runtimeBundle"})
        metadata.remove(key(name));
    const QCborValue message = metadata.value(QStringLiteral("protectedMessage"));
    metadata.insert(QStringLiteral("visibility"), QStringLiteral("protected"));
    metadata.insert(QStringLiteral("packageType"), QStringLiteral("runtime"));
    metadata.insert(QStringLiteral("sourceAvailable"), false);
    metadata.insert(QStringLiteral("protectedMessage"),
                    BlueprintJson::isAbsent(message) ? QCborValue(kDefaultProtectedMessage) : message);
    metadata.insert(QStringLiteral("customParameters"), parameterSchema);
    metadata.insert(QStringLiteral("parameterSchema"), parameterSchema);
    return BlueprintDocument(document.id(), document.name(), document.version(), document.updatedAtMs(), {}, {},
                             metadata, document.entryGraphId());
}

BlueprintRuntimeBundle BlueprintFileCodecService::runtimeBundleForExport(const BlueprintDocument &document) const
{
    const QCborValue stored = document.metadata().value(QStringLiteral("runtimeBundle"));
    if (stored.isMap()) {
        try {
            return BlueprintRuntimeBundle::fromJson(stored.toMap());
        } catch (const BlueprintJsonTypeError &error) {
            throw BlueprintPackageStateError(QString::fromUtf8(error.what()));
        }
    }
    const BlueprintCompileResult result = m_compiler.compile(document);
    if (!result.ok || !result.compiled)
        throw BlueprintPackageStateError(kProtectedNeedsCompile);
    return BlueprintRuntimeBundle::fromCompiled(*result.compiled);
}

QCborMap BlueprintFileCodecService::buildManifest(const BlueprintDocument &document, const QCborArray &parameterSchema,
                                                  bool isProtected) const
{
    const QCborMap &metadata = document.metadata();
    const auto valueOr = [&metadata](const char *name, const QCborValue &fallback) {
        const QCborValue value = metadata.value(key(name));
        return BlueprintJson::isAbsent(value) ? fallback : value;
    };
    QCborMap manifest;
    manifest.insert(QStringLiteral("name"), document.name());
    manifest.insert(QStringLiteral("version"), document.version());
    manifest.insert(QStringLiteral("updatedAtMs"), document.updatedAtMs());
    manifest.insert(QStringLiteral("format"), key(manifestFormat));
    manifest.insert(QStringLiteral("schemaVersion"), manifestSchemaVersion);
    manifest.insert(QStringLiteral("container"), QStringLiteral("zip"));
    manifest.insert(QStringLiteral("visibility"),
                    isProtected
                        ? QStringLiteral("protected")
                        : normalizeVisibility(BlueprintJson::text(metadata.value(QStringLiteral("visibility")))));
    manifest.insert(QStringLiteral("packageType"), isProtected ? QStringLiteral("runtime") : QStringLiteral("source"));
    manifest.insert(QStringLiteral("sourceAvailable"), !isProtected);
    manifest.insert(QStringLiteral("protectedMessage"), valueOr("protectedMessage", kDefaultProtectedMessage));
    manifest.insert(QStringLiteral("author"), valueOr("author", QString()));
    manifest.insert(QStringLiteral("description"), valueOr("description", QString()));
    manifest.insert(QStringLiteral("marketScope"), valueOr("projectMarketScope", QStringLiteral("all")));
    manifest.insert(QStringLiteral("runtimeMode"), valueOr("runtimeMode", QStringLiteral("paper")));
    manifest.insert(QStringLiteral("template"), valueOr("template", QString()));
    manifest.insert(QStringLiteral("execution"), buildExecutionConfig(metadata));
    manifest.insert(QStringLiteral("parameterSchema"), parameterSchema);
    manifest.insert(QStringLiteral("exportedAtMs"), Clock::current().nowMs());
    return manifest;
}

QByteArray BlueprintFileCodecService::encodePackage(const BlueprintDocument &document, PackageForm form) const
{
    const BlueprintPackageAssets assets = collectAssetsFromMetadata(document.metadata());
    const bool isProtected = shouldExportProtected(document);

    std::optional<QCborMap> blueprint;
    std::optional<QCborMap> preview;
    std::optional<QCborMap> bundle;
    QCborArray parameterSchema;
    if (isProtected) {
        const BlueprintRuntimeBundle runtimeBundle = runtimeBundleForExport(document);
        parameterSchema = buildProtectedParameterSchema(runtimeBundle);
        bundle = runtimeBundle.toJson();
    } else {
        parameterSchema = buildExposedParameterSchema(document);
    }
    QCborMap manifest = buildManifest(document, parameterSchema, isProtected);
    if (isProtected) {
        preview = buildProtectedPreviewDocument(document, parameterSchema).toJson();
    } else {
        const BlueprintDocument source = document.copyWith(
            {.metadata = withoutKey(document.metadata(), QStringLiteral("permissions"))});
        blueprint = source.toJson();
    }

    QCborArray assetPaths;
    for (const auto &[path, bytes] : assets)
        assetPaths.append(path);
    manifest.insert(QStringLiteral("assets"), assetPaths);
    manifest.insert(QStringLiteral("signedAtMs"), Clock::current().nowMs());
    manifest.insert(QStringLiteral("signature"),
                    QCborMap{{QStringLiteral("algorithm"), QStringLiteral("sha256")},
                             {QStringLiteral("value"),
                              computeSignature(assets, blueprint, preview, manifest, bundle)}});

    if (form == PackageForm::json) {
        QCborMap root;
        root.insert(QStringLiteral("manifest"), manifest);
        if (blueprint)
            root.insert(QStringLiteral("blueprint"), *blueprint);
        if (preview)
            root.insert(QStringLiteral("blueprintPreview"), *preview);
        if (bundle)
            root.insert(QStringLiteral("runtimeBundle"), *bundle);
        if (!assets.isEmpty()) {
            QCborMap encoded;
            for (const auto &[path, bytes] : assets)
                encoded.insert(path, QString::fromLatin1(bytes.toBase64()));
            root.insert(QStringLiteral("assets"), encoded);
        }
        return BlueprintPackageJson::indented(root);
    }

    QList<BlueprintZipEntry> entries{{kManifestEntry, BlueprintPackageJson::indented(manifest)}};
    if (blueprint)
        entries.append({kBlueprintEntry, BlueprintPackageJson::indented(*blueprint)});
    if (preview)
        entries.append({kPreviewEntry, BlueprintPackageJson::indented(*preview)});
    if (bundle)
        entries.append({kBundleEntry, BlueprintPackageJson::indented(*bundle)});
    for (const auto &[path, bytes] : assets)
        entries.append({QStringLiteral("assets/") + sanitizeAssetPath(path), bytes});
    return m_zip->encode(entries);
}

// ---- digest ----

namespace {

QByteArray digestHex(const QByteArray &input)
{
    return QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex();
}

void appendAssets(QByteArray &input, const BlueprintPackageAssets &assets)
{
    BlueprintPackageAssets sorted = assets;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[path, bytes] : sorted) {
        input += path.toUtf8();
        input += '\0';
        input += bytes;
        input += '\0';
    }
}

void appendCanonical(QByteArray &input, const QCborMap &json)
{
    input += BlueprintPackageJson::canonical(json);
    input += '\0';
}

} // namespace

QString BlueprintFileCodecService::computeSignature(const BlueprintPackageAssets &assets,
                                                    const std::optional<QCborMap> &blueprint,
                                                    const std::optional<QCborMap> &preview, const QCborMap &manifest,
                                                    const std::optional<QCborMap> &bundle)
{
    QByteArray input;
    appendCanonical(input, withoutKey(manifest, QStringLiteral("signature")));
    // Entry names in ascending order: blueprint.json, blueprint.preview.json, runtime.bundle.json.
    const std::pair<const QString *, const std::optional<QCborMap> *> entries[] = {{&kBlueprintEntry, &blueprint},
                                                                                   {&kPreviewEntry, &preview},
                                                                                   {&kBundleEntry, &bundle}};
    for (const auto &[name, json] : entries) {
        if (!*json)
            continue;
        input += name->toUtf8();
        input += '\0';
        appendCanonical(input, **json);
    }
    appendAssets(input, assets);
    return QString::fromLatin1(digestHex(input));
}

QString BlueprintFileCodecService::computeLegacySignature(const BlueprintPackageAssets &assets,
                                                          const QCborMap &blueprint, const QCborMap &manifest)
{
    QByteArray input;
    appendCanonical(input, withoutKey(manifest, QStringLiteral("signature")));
    appendCanonical(input, blueprint);
    appendAssets(input, assets);
    return QString::fromLatin1(digestHex(input));
}

void BlueprintFileCodecService::verifySignature(const BlueprintPackageAssets &assets,
                                                const std::optional<QCborMap> &blueprint,
                                                const std::optional<QCborMap> &preview, const QCborMap &manifest,
                                                const std::optional<QCborMap> &bundle)
{
    const QCborValue signature = manifest.value(QStringLiteral("signature"));
    if (BlueprintJson::isAbsent(signature) || (signature.isMap() && signature.toMap().isEmpty()))
        return;
    if (!signature.isMap())
        throw BlueprintZipDamagedError("signature is not an object");
    const QCborMap fields = signature.toMap();
    const QString algorithm = BlueprintJson::text(fields.value(QStringLiteral("algorithm"))).trimmed().toLower();
    const QString value = BlueprintJson::text(fields.value(QStringLiteral("value"))).trimmed();
    if (algorithm != QLatin1String("sha256") || value.isEmpty())
        throw BlueprintPackageFormatError(kSignatureInvalid);
    if (computeSignature(assets, blueprint, preview, manifest, bundle) == value)
        return;
    const bool isSourcePackage = blueprint && !preview && !bundle;
    if (isSourcePackage && computeLegacySignature(assets, *blueprint, manifest) == value)
        return;
    throw BlueprintPackageFormatError(kSignatureMismatch);
}

// ---- import ----

std::optional<BlueprintFileCodecService::Payload> BlueprintFileCodecService::decodeZipPayload(
    const QByteArray &bytes) const
{
    if (bytes.size() < 4 || !bytes.startsWith(QByteArrayLiteral("PK\x03\x04")))
        return std::nullopt;
    try {
        const QList<BlueprintZipEntry> entries = m_zip->decode(bytes, m_limits);
        Payload payload;
        BlueprintPackageAssets assets;
        std::optional<QCborMap> manifest;
        for (const BlueprintZipEntry &entry : entries) {
            if (entry.isDirectory || entry.bytes.isEmpty())
                continue;
            const QString name = QString(entry.name).replace(u'\\', u'/');
            if (leavesArchive(name))
                throw BlueprintPackageFormatError(kEntryOutside);
            const QString role = name.toLower();
            if (role.startsWith(QLatin1String("assets/")) || role.contains(QLatin1String("/assets/"))) {
                const qsizetype at = name.indexOf(QLatin1String("assets/"), 0, Qt::CaseInsensitive);
                const QString assetPath = name.mid(at + 7);
                if (assetPath.trimmed().isEmpty())
                    continue;
                const QString cleaned = sanitizeAssetPath(assetPath);
                if (!cleaned.isEmpty())
                    putAsset(assets, cleaned, entry.bytes);
                continue;
            }
            const QCborValue json = parseJsonBytes(entry.bytes);
            if (!json.isMap())
                continue;
            const auto hasRole = [&role](const QString &entryName) {
                return role == entryName || role.endsWith(u'/' + entryName);
            };
            if (hasRole(kManifestEntry))
                manifest = json.toMap();
            else if (hasRole(kBlueprintEntry))
                payload.blueprint = json.toMap();
            else if (hasRole(kPreviewEntry))
                payload.preview = json.toMap();
            else if (hasRole(kBundleEntry))
                payload.bundle = json.toMap();
        }
        if (!payload.blueprint && !payload.preview)
            throw BlueprintPackageFormatError(kZipBlueprintMissing);
        payload.manifest = manifest.value_or(QCborMap());
        verifySignature(assets, payload.blueprint, payload.preview, payload.manifest, payload.bundle);
        QCborMap encoded;
        for (const auto &[path, content] : assets)
            encoded.insert(path, QString::fromLatin1(content.toBase64()));
        payload.assets = encoded;
        return payload;
    } catch (const BlueprintZipLimitError &) {
        throw BlueprintPackageFormatError(kZipTooLarge);
    } catch (const BlueprintPackageFormatError &) {
        throw;
    } catch (const std::exception &) {
        // A damaged archive is read as JSON text, which then fails with the
        // decoder's or the parser's format error.
        return std::nullopt;
    }
}

BlueprintFileCodecService::Payload BlueprintFileCodecService::decodePayload(const QByteArray &bytes) const
{
    if (std::optional<Payload> payload = decodeZipPayload(bytes))
        return *payload;
    const QCborValue root = parseJsonBytes(bytes);
    if (!root.isMap())
        throw BlueprintPackageFormatError(kRootNotObject);
    const QCborMap map = root.toMap();
    const auto objectOrNone = [&map](const char *name) -> std::optional<QCborMap> {
        const QCborValue value = map.value(key(name));
        if (BlueprintJson::isAbsent(value))
            return std::nullopt;
        if (!value.isMap())
            throw BlueprintPackageFormatError(QStringLiteral("蓝图文件格式错误：%1 不是对象").arg(key(name)));
        return value.toMap();
    };
    Payload payload;
    payload.root = map;
    payload.manifest = objectOrNone("manifest").value_or(QCborMap());
    payload.bundle = objectOrNone("runtimeBundle");
    const QCborValue blueprint = map.value(QStringLiteral("blueprint"));
    if (blueprint.isMap())
        payload.blueprint = blueprint.toMap();
    const QCborValue preview = map.value(QStringLiteral("blueprintPreview"));
    if (preview.isMap())
        payload.preview = preview.toMap();
    payload.assets = map.value(QStringLiteral("assets"));
    // A JSON package that carries a digest is checked like an archive; one
    // without a digest is accepted as it is.
    BlueprintPackageAssets assets;
    if (payload.assets.isMap()) {
        const QCborMap raw = payload.assets.toMap();
        for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
            const QString path = sanitizeAssetPath(BlueprintJson::text(it.key()));
            if (!path.isEmpty())
                putAsset(assets, path, QByteArray::fromBase64(BlueprintJson::text(it.value()).toLatin1()));
        }
    }
    try {
        verifySignature(assets, payload.blueprint, payload.preview, payload.manifest, payload.bundle);
    } catch (const BlueprintZipDamagedError &) {
        throw BlueprintPackageFormatError(kSignatureInvalid);
    }
    return payload;
}

bool BlueprintFileCodecService::isSigned(const QCborMap &manifest)
{
    const QCborValue signature = manifest.value(QStringLiteral("signature"));
    return signature.isMap() && !signature.toMap().isEmpty();
}

bool BlueprintFileCodecService::leavesArchive(const QString &entryName)
{
    if (entryName.startsWith(u'/') || (entryName.size() >= 2 && entryName.at(1) == u':'))
        return true;
    const QStringList steps = entryName.split(u'/');
    return std::any_of(steps.cbegin(), steps.cend(),
                       [](const QString &step) { return step.trimmed() == QLatin1String(".."); });
}

BlueprintDocument BlueprintFileCodecService::decodeDocumentBytes(const QByteArray &bytes) const
{
    return documentOf(decodePayload(bytes));
}

BlueprintDocument BlueprintFileCodecService::decodeSignedDocumentBytes(const QByteArray &bytes) const
{
    // decodePayload has checked a signature that is there; one that is not
    // there proves nothing.
    const Payload payload = decodePayload(bytes);
    if (!isSigned(payload.manifest))
        throw BlueprintPackageFormatError(kSignatureMissing);
    return documentOf(payload);
}

BlueprintDocument BlueprintFileCodecService::documentOf(const Payload &payload) const
{
    try {
        BlueprintDocument document;
        if (payload.blueprint)
            document = BlueprintDocument::fromJson(*payload.blueprint);
        else if (payload.preview)
            document = BlueprintDocument::fromJson(*payload.preview);
        else if (payload.root.contains(QStringLiteral("id")) && payload.root.contains(QStringLiteral("nodes"))
                 && payload.root.contains(QStringLiteral("connections")))
            document = BlueprintDocument::fromJson(payload.root);
        else
            throw BlueprintPackageFormatError(kBlueprintMissing);

        QCborMap metadata = withoutKey(document.metadata(), QStringLiteral("permissions"));
        const QCborMap &manifest = payload.manifest;
        const QCborMap bundle = payload.bundle.value_or(QCborMap());

        QCborMap assets;
        if (payload.assets.isMap()) {
            const QCborMap raw = payload.assets.toMap();
            for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
                const QString path = sanitizeAssetPath(BlueprintJson::text(it.key()));
                if (!path.isEmpty())
                    assets.insert(path, BlueprintJson::text(it.value()));
            }
        }

        if (!manifest.isEmpty()) {
            const auto copyTrimmed = [&](const char *from, const char *to) {
                const QString text = BlueprintJson::text(manifest.value(key(from))).trimmed();
                if (!text.isEmpty())
                    metadata.insert(key(to), text);
            };
            for (const char *name : {"author", "description", "runtimeMode", "template"})
                copyTrimmed(name, name);
            copyTrimmed("marketScope", "projectMarketScope");

            const auto manifestOrMetadata = [&](const char *name) {
                const QCborValue value = manifest.value(key(name));
                return BlueprintJson::isAbsent(value) ? metadata.value(key(name)) : value;
            };
            const QCborValue visibility = manifestOrMetadata("visibility");
            const QString packageType = BlueprintJson::text(manifestOrMetadata("packageType")).trimmed();
            bool sourceAvailable = packageType != QLatin1String("runtime");
            if (manifest.contains(QStringLiteral("sourceAvailable"))) {
                const QCborValue flag = manifest.value(QStringLiteral("sourceAvailable"));
                sourceAvailable = !(flag.isBool() && !flag.toBool());
            }
            metadata.insert(QStringLiteral("visibility"),
                            normalizeVisibility(BlueprintJson::isAbsent(visibility)
                                                    ? std::nullopt
                                                    : std::optional<QString>(BlueprintJson::text(visibility))));
            metadata.insert(QStringLiteral("packageType"),
                            sourceAvailable ? QStringLiteral("source") : QStringLiteral("runtime"));
            metadata.insert(QStringLiteral("sourceAvailable"), sourceAvailable);
            const QString message = BlueprintJson::text(manifestOrMetadata("protectedMessage")).trimmed();
            metadata.insert(QStringLiteral("protectedMessage"), message.isEmpty() ? kDefaultProtectedMessage : message);

            const QCborMap execution = BlueprintJson::mapOrEmpty(manifest, QStringLiteral("execution"));
            if (!execution.isEmpty()) {
                metadata.insert(QStringLiteral("execution"), execution);
                for (const char *name : {"accountKey", "marketType", "contractMode", "mode", "interval"}) {
                    const QString text = BlueprintJson::text(execution.value(key(name))).trimmed();
                    if (!text.isEmpty())
                        metadata.insert(key(name), text);
                }
            }
            QCborArray parameterSchema;
            const QCborValue rawSchema = manifest.value(QStringLiteral("parameterSchema"));
            if (rawSchema.isArray())
                for (const QCborValue &entry : rawSchema.toArray())
                    if (entry.isMap())
                        parameterSchema.append(entry);
            if (!parameterSchema.isEmpty()) {
                metadata.insert(QStringLiteral("customParameters"), parameterSchema);
                metadata.insert(QStringLiteral("parameterSchema"), parameterSchema);
            }
            if (!assets.isEmpty())
                metadata.insert(QStringLiteral("assets"), assets);
            if (!bundle.isEmpty()) {
                metadata.insert(QStringLiteral("runtimeBundle"), bundle);
                metadata.insert(QStringLiteral("visibility"), QStringLiteral("protected"));
                metadata.insert(QStringLiteral("packageType"), QStringLiteral("runtime"));
                metadata.insert(QStringLiteral("sourceAvailable"), false);
            }
        } else if (!assets.isEmpty()) {
            metadata.insert(QStringLiteral("assets"), assets);
        }
        return document.copyWith({.metadata = metadata});
    } catch (const BlueprintJsonTypeError &error) {
        throw BlueprintPackageFormatError(QString::fromUtf8(error.what()));
    }
}
