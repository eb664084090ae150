#include "strategy/extensions/market_extension.h"

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_sem_ver.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace market_extension_readers {

QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::floor(number) == number && std::abs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    default:
        return {};
    }
}

QJsonObject normalizeMap(const QJsonValue &value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

QJsonValue pickAny(const QJsonObject &map, const QStringList &keys)
{
    for (const QString &key : keys) {
        const auto it = map.constFind(key);
        if (it == map.constEnd() || it->isNull() || it->isUndefined())
            continue;
        if (it->isString() && it->toString().trimmed().isEmpty())
            continue;
        return *it;
    }
    return QJsonValue(QJsonValue::Null);
}

QString pickString(const QJsonObject &map, const QStringList &keys, const QString &fallback)
{
    const QString text = textOf(pickAny(map, keys)).trimmed();
    return text.isEmpty() ? fallback : text;
}

bool toBool(const QJsonValue &value, bool fallback)
{
    if (value.isBool())
        return value.toBool();
    const QString text = textOf(value).trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
        return false;
    return fallback;
}

double toDouble(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return 0;
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

qint64 toInteger(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
            return 0;
        return static_cast<qint64>(number);
    }
    if (!value.isString())
        return 0;
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

QStringList toStringList(const QJsonValue &value)
{
    QStringList result;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            const QString text = textOf(element).trimmed();
            if (!text.isEmpty())
                result.append(text);
        }
        return result;
    }
    const QString text = textOf(value).trimmed();
    if (text.isEmpty())
        return result;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

QStringList deduplicate(const QStringList &texts)
{
    QStringList result;
    for (const QString &text : texts)
        if (!result.contains(text))
            result.append(text);
    return result;
}

QStringList resolveMarketTypes(const QString &market)
{
    const QString text = market.trimmed().toLower();
    if (text == QLatin1String("all") || text == QLatin1String("universal"))
        return {QStringLiteral("Spot"), QStringLiteral("Futures")};
    if (text.contains(QLatin1String("spot")) || text.contains(QStringLiteral("现货")))
        return {QStringLiteral("Spot")};
    if (text.contains(QLatin1String("future")) || text.contains(QLatin1String("contract"))
        || text.contains(QStringLiteral("合约")))
        return {QStringLiteral("Futures")};
    const QString trimmed = market.trimmed();
    return trimmed.isEmpty() ? QStringList() : QStringList{trimmed};
}

QString localizedMarketType(const QString &type)
{
    const QString text = type.trimmed().toLower();
    if (text == QLatin1String("spot") || text == QStringLiteral("现货"))
        return i18n(QStringLiteral("extension_spot"));
    if (text == QLatin1String("futures") || text == QLatin1String("future") || text == QLatin1String("contract")
        || text == QStringLiteral("合约"))
        return i18n(QStringLiteral("extension_futures"));
    return type;
}

QString commentRoleLabel(const QString &role)
{
    const QString text = role.trimmed().toLower();
    if (text.isEmpty())
        return {};
    if (text == QLatin1String("author") || text == QLatin1String("owner") || text == QLatin1String("creator")
        || text == QStringLiteral("作者"))
        return i18n(QStringLiteral("extension_author_role"));
    if (text == QLatin1String("admin") || text == QLatin1String("administrator") || text == QLatin1String("manager")
        || text == QStringLiteral("管理员"))
        return i18n(QStringLiteral("extension_admin_role"));
    return {};
}

QString firstNotBlank(std::initializer_list<QString> texts)
{
    for (const QString &text : texts)
        if (!text.trimmed().isEmpty())
            return text.trimmed();
    return {};
}

} // namespace market_extension_readers

using namespace market_extension_readers;

namespace {

QString key(const char *text)
{
    return QString::fromLatin1(text);
}

// The extension's own fields may sit in a nested "extend" object; they win
// over top-level keys of the same name (an installed-list entry's own "id" is
// a record id, not the extension's).
QJsonObject flattenExtensionJson(const QJsonObject &json)
{
    QJsonObject flat = json;
    const QJsonValue extend = json.value(key("extend"));
    if (extend.isObject()) {
        const QJsonObject nested = extend.toObject();
        for (auto it = nested.constBegin(); it != nested.constEnd(); ++it)
            flat.insert(it.key(), it.value());
    }
    return flat;
}

QList<MarketExtensionCategoryInfo> parseCategoryInfos(const QJsonValue &value)
{
    QList<MarketExtensionCategoryInfo> infos;
    if (!value.isArray())
        return infos;
    for (const QJsonValue &element : value.toArray()) {
        MarketExtensionCategoryInfo info = MarketExtensionCategoryInfo::fromJson(element);
        if (!info.id.isEmpty())
            infos.append(info);
    }
    return infos;
}

QJsonObject firstNestedMap(const QJsonObject &map)
{
    for (const char *name : {"author_info", "user_info", "user", "author"}) {
        const QJsonValue value = map.value(key(name));
        if (value.isObject())
            return value.toObject();
    }
    return {};
}

} // namespace

MarketExtensionVersionInfo MarketExtensionVersionInfo::fromJson(const QJsonValue &value)
{
    const QJsonObject map = normalizeMap(value);
    MarketExtensionVersionInfo info;
    info.id = toInteger(map.value(key("id")));
    info.version = pickString(map, {key("version")});
    info.size = toInteger(map.value(key("size")));
    info.downloadUrl = pickString(map, {key("download_url")});
    info.detailed = pickString(map, {key("detailed")});
    info.status = toInteger(map.value(key("status")));
    info.createdAt = pickString(map, {key("created_at")});
    info.updatedAt = pickString(map, {key("updated_at")});
    return info;
}

MarketExtensionAuthorInfo MarketExtensionAuthorInfo::fromJson(const QJsonValue &value)
{
    const QJsonObject map = normalizeMap(value);
    return {pickString(map, {key("name")}), toBool(map.value(key("certified")))};
}

MarketExtensionCategoryInfo MarketExtensionCategoryInfo::fromJson(const QJsonValue &value)
{
    const QJsonObject map = normalizeMap(value);
    return {pickString(map, {key("id")}), pickString(map, {key("title")})};
}

MarketExtensionCategory MarketExtensionCategory::fromRaw(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject map = value.toObject();
        QString id = pickString(map, {key("id")});
        const QString title = pickString(map, {key("title")}, id);
        if (id.isEmpty())
            id = title;
        return {id, title};
    }
    const QString text = textOf(value).trimmed();
    return {text, text};
}

QString MarketExtensionCategory::displayName() const
{
    const QString trimmedTitle = title.trimmed();
    return trimmedTitle.isEmpty() ? id.trimmed() : trimmedTitle;
}

bool MarketExtensionCategory::matchesFilterValue(const QString &value) const
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return false;
    return trimmed == id.trimmed() || trimmed == displayName();
}

bool MarketExtensionCategory::sameIdentity(const MarketExtensionCategory &other) const
{
    const QString mine = id.trimmed();
    const QString theirs = other.id.trimmed();
    if (!mine.isEmpty() && !theirs.isEmpty())
        return mine == theirs;
    return displayName() == other.displayName();
}

bool MarketExtensionCategory::matchesExtension(const MarketExtension &extension) const
{
    const QString trimmedId = id.trimmed();
    const QString name = displayName();
    if (!trimmedId.isEmpty()) {
        if (extension.categoryIds.contains(trimmedId) || trimmedId == extension.categoryId()
            || trimmedId == extension.category())
            return true;
    }
    return !name.isEmpty() && name == extension.category();
}

MarketExtensionComment MarketExtensionComment::fromJson(const QJsonObject &json)
{
    const QJsonObject nested = firstNestedMap(json);
    MarketExtensionComment comment;
    comment.uid = pickString(json, {key("uid"), key("user_uid"), key("author_uid")},
                             pickString(nested, {key("uid"), key("user_uid")}));
    comment.role = pickString(json, {key("role"), key("user_role"), key("author_role")},
                              pickString(nested, {key("role"), key("user_role")}));
    comment.authorName = pickString(json, {key("author_name"), key("user_name"), key("nickname"), key("name")},
                                    pickString(nested, {key("name"), key("nickname"), key("user_name")}));
    comment.certified = toBool(json.value(key("certified"))) || toBool(nested.value(key("certified")));
    comment.score = toDouble(pickAny(json, {key("score"), key("rating"), key("star")}));
    comment.details = pickString(json, {key("details")});
    comment.createdAt = pickString(json, {key("created_at"), key("create_time"), key("time")});
    comment.updatedAt = pickString(json, {key("updated_at"), key("update_time")});
    comment.replies = parseNested(json.value(key("replies")));
    return comment;
}

QList<MarketExtensionComment> MarketExtensionComment::parseNested(const QJsonValue &value)
{
    QList<MarketExtensionComment> comments;
    if (!value.isArray())
        return comments;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        MarketExtensionComment comment = fromJson(element.toObject());
        if (comment.hasDisplayContent())
            comments.append(comment);
    }
    return comments;
}

QString MarketExtensionComment::displayAuthorName() const
{
    const QString roleLabel = commentRoleLabel(role);
    if (!roleLabel.isEmpty())
        return roleLabel;
    if (!uid.trimmed().isEmpty())
        return uid.trimmed();
    if (!authorName.trimmed().isEmpty())
        return authorName.trimmed();
    return i18n(QStringLiteral("extension_anonymous_user"));
}

bool MarketExtensionComment::hasDisplayContent() const
{
    if (!details.trimmed().isEmpty() || score > 0 || !uid.trimmed().isEmpty() || !authorName.trimmed().isEmpty())
        return true;
    for (const MarketExtensionComment &reply : replies)
        if (reply.hasDisplayContent())
            return true;
    return false;
}

MarketExtensionDownloadInfo MarketExtensionDownloadInfo::fromJson(const QJsonObject &json)
{
    MarketExtensionDownloadInfo info;
    info.pid = pickString(json, {key("extend_pid"), key("pid")});
    info.title = pickString(json, {key("title")});
    info.version = pickString(json, {key("version")});
    info.downloadUrl = pickString(json, {key("download_url"), key("downloadUrl"), key("downloadURL")});
    info.size = toInteger(json.value(key("size")));
    return info;
}

MarketExtension MarketExtension::fromJson(const QJsonObject &json)
{
    const QJsonObject map = flattenExtensionJson(json);
    MarketExtension e;
    e.categoryIds = toStringList(map.value(key("category_ids")));
    const QString pidCandidate = pickString(map, {key("pid"), key("extend_pid"), key("extendPid")});
    e.id = pickString(map, {key("id"), key("extend_id"), key("extendId")}, pidCandidate);
    e.pid = pidCandidate.isEmpty() ? e.id : pidCandidate;
    e.authorId = toInteger(map.value(key("author")));
    e.title = pickString(map, {key("title")});
    e.thumbnails = pickString(map, {key("thumbnails")});
    e.describe = pickString(map, {key("describe")});
    e.detail = pickString(map, {key("detail")});
    e.mode = pickString(map, {key("mode")});
    e.market = pickString(map, {key("market")});
    e.rawCategory = pickString(map, {key("category")});
    e.downloadCount = toInteger(map.value(key("download_count")));
    e.score = toDouble(map.value(key("score")));
    e.version = pickString(map, {key("version")});
    e.size = toInteger(map.value(key("size")));
    e.releaseTime = pickString(map, {key("release_time")});
    e.updateTime = pickString(map, {key("update_time")});
    e.createdAt = pickString(map, {key("created_at")});
    e.updatedAt = pickString(map, {key("updated_at")});
    if (e.categoryIds.isEmpty())
        e.categoryIds = toStringList(map.value(key("category")));
    e.categories = parseCategoryInfos(map.value(key("categories")));
    e.categoryTitle = pickString(map, {key("category_title")});
    e.authorInfo = MarketExtensionAuthorInfo::fromJson(map.value(key("author_info")));
    e.authorName = pickString(map, {key("author_name")});
    e.latestVersion = MarketExtensionVersionInfo::fromJson(map.value(key("latest_version")));
    e.installed = toBool(map.value(key("installed")));
    e.enabled = toBool(map.value(key("enabled")), true);
    e.currentVersion = pickString(map, {key("installed_version")});
    e.installedAt = pickString(map, {key("installed_at")}, pickString(map, {key("created_at")}));
    return e;
}

MarketExtension MarketExtension::copyWith(const Changes &changes) const
{
    MarketExtension copy = *this;
    if (changes.categoryTitle)
        copy.categoryTitle = *changes.categoryTitle;
    if (changes.currentVersion)
        copy.currentVersion = *changes.currentVersion;
    if (changes.detail)
        copy.detail = *changes.detail;
    if (changes.enabled)
        copy.enabled = *changes.enabled;
    if (changes.installed)
        copy.installed = *changes.installed;
    if (changes.installedAt)
        copy.installedAt = *changes.installedAt;
    if (changes.latestVersion)
        copy.latestVersion = *changes.latestVersion;
    return copy;
}

QString MarketExtension::name() const
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? id : trimmed;
}

QString MarketExtension::description() const
{
    const QString trimmed = detail.trimmed();
    return trimmed.isEmpty() ? describe : trimmed;
}

QString MarketExtension::type() const
{
    const QString trimmed = mode.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("tool") : trimmed;
}

QString MarketExtension::marketType() const
{
    if (market.trimmed().isEmpty())
        return {};
    QStringList labels;
    for (const QString &type : resolveMarketTypes(market))
        labels.append(localizedMarketType(type));
    return labels.join(i18n(QStringLiteral("extension_and")));
}

QStringList MarketExtension::categoryNames() const
{
    QStringList names;
    for (const MarketExtensionCategoryInfo &info : categories) {
        const QString trimmed = info.title.trimmed();
        if (!trimmed.isEmpty())
            names.append(trimmed);
    }
    if (names.isEmpty()) {
        if (categoryTitle.trimmed().isEmpty()) {
            if (!categoryIds.isEmpty())
                return categoryIds;
            return {i18n(QStringLiteral("extension_uncategorized"))};
        }
        for (const QString &part : categoryTitle.split(QLatin1Char('/'))) {
            const QString trimmed = part.trimmed();
            if (!trimmed.isEmpty())
                names.append(trimmed);
        }
    }
    return deduplicate(names);
}

QString MarketExtension::category() const
{
    const QStringList names = categoryNames();
    return names.isEmpty() ? i18n(QStringLiteral("extension_uncategorized")) : names.join(QStringLiteral(" / "));
}

QString MarketExtension::categoryId() const
{
    return categoryIds.isEmpty() ? QString() : categoryIds.first();
}

QString MarketExtension::displayAuthorName() const
{
    if (!authorName.trimmed().isEmpty())
        return authorName.trimmed();
    if (!authorInfo.name.trimmed().isEmpty())
        return authorInfo.name.trimmed();
    return i18n(QStringLiteral("extension_unknown_author"));
}

QString MarketExtension::effectiveThumbnailUrl() const
{
    return thumbnails.trimmed();
}

QString MarketExtension::latestAvailableVersion() const
{
    const QString latest = latestVersion.version.trimmed();
    return latest.isEmpty() ? version.trimmed() : latest;
}

QString MarketExtension::installedVersion() const
{
    return currentVersion.trimmed();
}

bool MarketExtension::hasUpdate() const
{
    const QString current = installedVersion();
    const QString latest = latestAvailableVersion();
    if (!installed || current.isEmpty() || latest.isEmpty())
        return false;
    if (!BlueprintSemVer::isValid(current) || !BlueprintSemVer::isValid(latest))
        return false;
    return BlueprintSemVer::isNewerThan(latest, current);
}

QString MarketExtension::resolvedPid() const
{
    const QString trimmed = pid.trimmed();
    return trimmed.isEmpty() ? id.trimmed() : trimmed;
}
