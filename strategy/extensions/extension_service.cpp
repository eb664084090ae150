#include "strategy/extensions/extension_service.h"

#include "core/accounts/auth_service.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "framework/debug_printer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

using namespace market_extension_readers;

namespace {

const QStringList kListKeys = {QStringLiteral("data"),   QStringLiteral("list"),    QStringLiteral("rows"),
                               QStringLiteral("items"),  QStringLiteral("records"), QStringLiteral("extensions"),
                               QStringLiteral("extends")};

QStringList commentListKeys()
{
    QStringList keys = kListKeys;
    keys << QStringLiteral("comments") << QStringLiteral("comment_list");
    return keys;
}

QString apiUrl(const QString &path, const QString &segment = {})
{
    QString url = VendorEndpoints::apiBaseUrl() + path;
    if (!segment.isNull())
        url += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment.trimmed()));
    return url;
}

// The decoded data when the HTTP service supplied it, else the body decoded as JSON.
QJsonValue responsePayload(const HttpServiceResponse<QJsonValue> &response)
{
    if (response.data && !response.data->isString())
        return *response.data;
    const QByteArray body = response.body.trimmed().toUtf8();
    if (body.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

std::optional<QJsonArray> findNestedList(const QJsonValue &value, const QStringList &keys, int depth)
{
    if (depth > 3)
        return std::nullopt;
    if (value.isArray())
        return value.toArray();
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (const QString &key : keys) {
        if (!object.contains(key))
            continue;
        const QJsonValue candidate = object.value(key);
        if (candidate.isArray())
            return candidate.toArray();
        if (auto found = findNestedList(candidate, keys, depth + 1))
            return found;
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (auto found = findNestedList(it.value(), keys, depth + 1))
            return found;
    return std::nullopt;
}

QList<MarketExtension> parseExtensionList(const QJsonArray &array)
{
    QList<MarketExtension> extensions;
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        MarketExtension extension = MarketExtension::fromJson(element.toObject());
        if (extension.id.trimmed().isEmpty() && extension.pid.trimmed().isEmpty())
            continue;
        extensions.append(extension);
    }
    return extensions;
}

QJsonObject mergeExtensionDownloadPayload(const QJsonObject &outer, const QJsonObject &extension)
{
    QJsonValue versionValue;
    for (const char *name : {"latest_version", "latestVersion", "version_info", "versionInfo"}) {
        const QJsonValue candidate = outer.value(QLatin1String(name));
        if (!candidate.isNull() && !candidate.isUndefined()) {
            versionValue = candidate;
            break;
        }
    }
    const QJsonObject version = normalizeMap(versionValue);
    QJsonObject payload = extension;
    for (auto it = version.constBegin(); it != version.constEnd(); ++it)
        payload.insert(it.key(), it.value());
    const auto firstText = [](std::initializer_list<std::pair<const QJsonObject *, const char *>> sources) {
        for (const auto &[object, name] : sources) {
            const QString text = textOf(object->value(QLatin1String(name))).trimmed();
            if (!text.isEmpty())
                return text;
        }
        return QString();
    };
    payload.insert(QStringLiteral("extend_pid"),
                   firstText(
                       {{&version, "extend_pid"}, {&version, "pid"}, {&extension, "extend_pid"}, {&extension, "pid"}}));
    payload.insert(QStringLiteral("title"), firstText({{&version, "title"}, {&extension, "title"}}));
    return payload;
}

} // namespace

QVariantMap ExtensionService::authHeaders() const
{
    QVariantMap headers;
    AuthService *auth = ServiceLocator::instance().find<AuthService>();
    if (!auth)
        return headers;
    const QString token = auth->sessionToken().trimmed();
    if (token.isEmpty())
        return headers;
    const bool bearer = token.startsWith(QLatin1String("bearer "), Qt::CaseInsensitive);
    headers.insert(QStringLiteral("Authorization"), bearer ? token : QStringLiteral("Bearer ") + token);
    headers.insert(QStringLiteral("X-Auth-Token"), token);
    headers.insert(QStringLiteral("access-token"), token);
    headers.insert(QStringLiteral("token"), token);
    return headers;
}

std::optional<QJsonArray> ExtensionService::resolveListPayload(const QJsonValue &payload,
                                                               const QStringList &candidateKeys)
{
    if (payload.isArray())
        return payload.toArray();
    if (!payload.isObject())
        return std::nullopt;
    const QJsonObject object = payload.toObject();
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (data.isArray())
        return data.toArray();
    if (data.isObject()) {
        const QJsonObject inner = data.toObject();
        for (const QString &key : candidateKeys)
            if (inner.value(key).isArray())
                return inner.value(key).toArray();
    }
    for (const QString &key : candidateKeys)
        if (object.value(key).isArray())
            return object.value(key).toArray();
    return findNestedList(object, candidateKeys, 0);
}

QJsonObject ExtensionService::resolveObjectPayload(const QJsonValue &data)
{
    const QJsonObject top = normalizeMap(data);
    const QJsonValue inner = top.value(QStringLiteral("data"));
    const QJsonObject object = inner.isObject() ? inner.toObject() : top;
    const QJsonValue extension = object.value(QStringLiteral("extension"));
    if (!extension.isObject())
        return object;
    return mergeExtensionDownloadPayload(object, extension.toObject());
}

bool ExtensionService::isSuccessResponse(int statusCode, const QJsonValue &data)
{
    if (statusCode < 200 || statusCode > 299)
        return false;
    const QJsonObject object = normalizeMap(data);
    if (!object.contains(QStringLiteral("code")))
        return true;
    const QJsonValue code = object.value(QStringLiteral("code"));
    if (code.isNull())
        return true;
    if (code.isString()) {
        // Text must read as the integer 0; any other text ("AUTH_FAILED") is a failure.
        bool ok = false;
        const qint64 parsed = code.toString().trimmed().toLongLong(&ok, 10);
        return ok && parsed == 0;
    }
    return toInteger(code) == 0;
}

QCoro::Task<QList<MarketExtension>> ExtensionService::fetchExtensionList(QString path)
{
    try {
        HttpRequestOptions options;
        options.headers = authHeaders();
        const HttpServiceResponse<QJsonValue> response = co_await HttpService::to().get(apiUrl(path), options);
        if (response.statusCode == 0)
            co_return {};
        const std::optional<QJsonArray> list = resolveListPayload(responsePayload(response), kListKeys);
        co_return list ? parseExtensionList(*list) : QList<MarketExtension>();
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("extension list %1 failed: %2").arg(path, QString::fromUtf8(error.what())));
        co_return {};
    }
}

QCoro::Task<QList<MarketExtension>> ExtensionService::fetchMarketExtensions()
{
    return fetchExtensionList(QStringLiteral("/extend/list"));
}

QCoro::Task<QList<MarketExtension>> ExtensionService::fetchInstalledExtensions()
{
    return fetchExtensionList(QStringLiteral("/user/extend/list"));
}

QCoro::Task<QList<MarketExtensionCategory>> ExtensionService::fetchMarketCategories()
{
    try {
        HttpRequestOptions options;
        options.headers = authHeaders();
        const HttpServiceResponse<QJsonValue> response =
            co_await HttpService::to().get(apiUrl(QStringLiteral("/extend/category/list")), options);
        if (response.statusCode == 0)
            co_return {};
        const std::optional<QJsonArray> list = resolveListPayload(responsePayload(response), kListKeys);
        QList<MarketExtensionCategory> categories;
        if (!list)
            co_return categories;
        for (const QJsonValue &element : *list) {
            const MarketExtensionCategory category = MarketExtensionCategory::fromRaw(element);
            if (category.id.trimmed().isEmpty() && category.title.trimmed().isEmpty())
                continue;
            const bool seen = std::any_of(categories.cbegin(), categories.cend(),
                                          [&](const MarketExtensionCategory &kept) {
                                              return kept.sameIdentity(category);
                                          });
            if (!seen)
                categories.append(category);
        }
        co_return categories;
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("extension categories failed: %1").arg(QString::fromUtf8(error.what())));
        co_return {};
    }
}

QList<MarketExtension> ExtensionService::hydrateCategoryNames(const QList<MarketExtension> &extensions,
                                                              const QList<MarketExtensionCategory> &categories)
{
    if (extensions.isEmpty() || categories.isEmpty())
        return extensions;
    QList<MarketExtension> result;
    result.reserve(extensions.size());
    for (const MarketExtension &extension : extensions) {
        const QString idText = extension.categoryIds.join(QLatin1Char(','));
        const QString category = extension.category();
        if (!category.trimmed().isEmpty() && category != extension.categoryId() && category != idText) {
            result.append(extension);
            continue;
        }
        QStringList names;
        for (const MarketExtensionCategory &entry : categories) {
            if (!extension.categoryIds.contains(entry.id))
                continue;
            const QString name = entry.displayName();
            if (!name.isEmpty())
                names.append(name);
        }
        result.append(names.isEmpty() ? extension
                                      : extension.copyWith({.categoryTitle = names.join(QStringLiteral(" / "))}));
    }
    return result;
}

QCoro::Task<MarketExtensionSnapshot> ExtensionService::fetchSnapshot()
{
    const QList<MarketExtensionCategory> categories = co_await fetchMarketCategories();
    const QList<MarketExtension> extensions = co_await fetchMarketExtensions();
    co_return MarketExtensionSnapshot{hydrateCategoryNames(extensions, categories), categories};
}

QCoro::Task<std::optional<MarketExtension>> ExtensionService::fetchExtensionDetail(QString key)
{
    if (key.trimmed().isEmpty())
        co_return std::nullopt;
    try {
        HttpRequestOptions options;
        options.headers = authHeaders();
        const HttpServiceResponse<QJsonValue> response =
            co_await HttpService::to().get(apiUrl(QStringLiteral("/extend/detail"), key), options);
        if (response.statusCode == 0 || !response.data)
            co_return std::nullopt;
        const QJsonObject payload = resolveObjectPayload(*response.data);
        if (payload.isEmpty())
            co_return std::nullopt;
        co_return MarketExtension::fromJson(payload);
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("extension detail failed: %1").arg(QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<QList<MarketExtensionComment>> ExtensionService::fetchExtensionComments(QString pid)
{
    if (pid.trimmed().isEmpty())
        co_return {};
    try {
        HttpRequestOptions options;
        options.headers = authHeaders();
        const HttpServiceResponse<QJsonValue> response =
            co_await HttpService::to().get(apiUrl(QStringLiteral("/extend/comment/list"), pid), options);
        if (response.statusCode == 0)
            co_return {};
        const std::optional<QJsonArray> list = resolveListPayload(responsePayload(response), commentListKeys());
        co_return list ? MarketExtensionComment::parseNested(*list) : QList<MarketExtensionComment>();
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("extension comments failed: %1").arg(QString::fromUtf8(error.what())));
        co_return {};
    }
}

QCoro::Task<std::optional<MarketExtensionDownloadInfo>> ExtensionService::fetchExtensionDownloadInfo(QString pid)
{
    if (pid.trimmed().isEmpty())
        co_return std::nullopt;
    try {
        HttpRequestOptions options;
        options.headers = authHeaders();
        const HttpServiceResponse<QJsonValue> response =
            co_await HttpService::to().get(apiUrl(QStringLiteral("/user/extend/download"), pid), options);
        const QJsonValue data = response.data.value_or(QJsonValue());
        if (!isSuccessResponse(response.statusCode, data))
            co_return std::nullopt;
        const QJsonObject payload = resolveObjectPayload(data);
        if (payload.isEmpty())
            co_return std::nullopt;
        MarketExtensionDownloadInfo info = MarketExtensionDownloadInfo::fromJson(payload);
        if (info.downloadUrl.trimmed().isEmpty())
            co_return std::nullopt;
        co_return info;
    } catch (const HttpServiceError &error) {
        debugPrint(QStringLiteral("download api error status: %1").arg(error.statusCode()));
        debugPrint(QStringLiteral("download api error body: %1").arg(error.body()));
        co_return std::nullopt;
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("download api error: %1").arg(QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> ExtensionService::saveExtensionScore(QString comment, QString pid, int score)
{
    if (pid.trimmed().isEmpty())
        co_return false;
    try {
        // The vendor reads the keys in this order, which a JSON object would sort.
        const auto jsonText = [](const QString &text) {
            const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
            return array.mid(1, array.size() - 2);
        };
        const QByteArray body = "{\"extend_pid\":" + jsonText(pid) + ",\"pid\":" + jsonText(pid)
                                + ",\"score\":" + QByteArray::number(std::clamp(score, 1, 5))
                                + ",\"details\":" + jsonText(comment.trimmed()) + "}";
        HttpRequestOptions options;
        options.headers = authHeaders();
        options.data = body;
        const HttpServiceResponse<QJsonValue> response =
            co_await HttpService::to().post(apiUrl(QStringLiteral("/user/extend/score/save")), options);
        co_return isSuccessResponse(response.statusCode, response.data.value_or(QJsonValue()));
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("extension rating failed: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
}

QCoro::Task<bool> ExtensionService::uninstallExtension(QString pid)
{
    if (pid.trimmed().isEmpty())
        co_return false;
    try {
        HttpRequestOptions options;
        options.headers = authHeaders();
        const HttpServiceResponse<QJsonValue> response =
            co_await HttpService::to().del(apiUrl(QStringLiteral("/user/extend/delete"), pid), options);
        co_return isSuccessResponse(response.statusCode, response.data.value_or(QJsonValue()));
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("extension removal failed: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
}
