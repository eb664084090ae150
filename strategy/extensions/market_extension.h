#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Records of the extension market. The vendor's replies vary by endpoint and
// server version (ids under several names, numbers as text, lists as
// comma-separated text, fields nested in "extend"), so every record is read
// leniently: a missing or malformed value gives the field's default, never a
// failure. Timestamps stay the text the server sent.

namespace market_extension_readers {
// The text form of a JSON value: numbers in decimal, booleans as words, "" for null.
QString textOf(const QJsonValue &value);
// A JSON object as it is; anything else an empty object.
QJsonObject normalizeMap(const QJsonValue &value);
// The first key present with a value that is neither null nor blank text.
QJsonValue pickAny(const QJsonObject &map, const QStringList &keys);
// The picked value as trimmed text; fallback when none or blank.
QString pickString(const QJsonObject &map, const QStringList &keys, const QString &fallback = {});
// true/1/yes and false/0/no in any case; other values give the fallback.
bool toBool(const QJsonValue &value, bool fallback = false);
// A number, or numeric text; 0 otherwise.
double toDouble(const QJsonValue &value);
// An integer unchanged, another number truncated toward zero, decimal text
// parsed; 0 otherwise.
qint64 toInteger(const QJsonValue &value);
// A JSON array's trimmed non-empty texts, or comma-separated text split.
QStringList toStringList(const QJsonValue &value);
QStringList deduplicate(const QStringList &texts);
// "Spot" and/or "Futures" for a market text, or the text itself.
QStringList resolveMarketTypes(const QString &market);
QString localizedMarketType(const QString &type);
QString commentRoleLabel(const QString &role);
// The first of the texts that is not blank, trimmed; "" when all are.
QString firstNotBlank(std::initializer_list<QString> texts);
} // namespace market_extension_readers

struct MarketExtensionVersionInfo {
    qint64 id = 0;
    QString version;
    qint64 size = 0;
    QString downloadUrl;
    QString detailed;
    qint64 status = 0;
    QString createdAt;
    QString updatedAt;

    static MarketExtensionVersionInfo fromJson(const QJsonValue &value);
};

struct MarketExtensionAuthorInfo {
    QString name;
    bool certified = false;

    static MarketExtensionAuthorInfo fromJson(const QJsonValue &value);
};

struct MarketExtensionCategoryInfo {
    QString id;
    QString title;

    static MarketExtensionCategoryInfo fromJson(const QJsonValue &value);
};

class MarketExtension;

// One entry of the market's category list.
struct MarketExtensionCategory {
    QString id;
    QString title;

    static MarketExtensionCategory fromRaw(const QJsonValue &value);
    QString displayName() const;
    bool matchesFilterValue(const QString &value) const;
    bool sameIdentity(const MarketExtensionCategory &other) const;
    bool matchesExtension(const MarketExtension &extension) const;
};

struct MarketExtensionComment {
    QString uid;
    QString role;
    QString authorName;
    bool certified = false;
    double score = 0;
    QString details;
    QString createdAt;
    QString updatedAt;
    QList<MarketExtensionComment> replies;

    static MarketExtensionComment fromJson(const QJsonObject &json);
    // Only comments with display content are kept, at every depth.
    static QList<MarketExtensionComment> parseNested(const QJsonValue &value);
    QString displayAuthorName() const;
    bool hasDisplayContent() const;
};

struct MarketExtensionDownloadInfo {
    QString pid;
    QString title;
    QString version;
    QString downloadUrl;
    qint64 size = 0; // bytes of the package; 0 when the market does not say

    static MarketExtensionDownloadInfo fromJson(const QJsonObject &json);
};

struct MarketExtensionDownloadedFile {
    MarketExtensionDownloadInfo downloadInfo;
    QString version; // the installed document's version
};

// One extension of the market (immutable; copyWith builds a changed one).
class MarketExtension {
public:
    QString id;
    QString pid;
    qint64 authorId = 0;
    QString title;
    QString thumbnails;
    QString describe;
    QString detail;
    QString mode;
    QString market;
    QString rawCategory;
    qint64 downloadCount = 0;
    double score = 0;
    QString version;
    qint64 size = 0;
    QString releaseTime;
    QString updateTime;
    QString createdAt;
    QString updatedAt;
    QStringList categoryIds;
    QList<MarketExtensionCategoryInfo> categories;
    QString categoryTitle;
    MarketExtensionAuthorInfo authorInfo;
    QString authorName;
    MarketExtensionVersionInfo latestVersion;
    bool installed = false;
    bool enabled = true;
    QString currentVersion;
    QString installedAt;

    static MarketExtension fromJson(const QJsonObject &json);

    struct Changes {
        std::optional<QString> categoryTitle;
        std::optional<QString> currentVersion;
        std::optional<QString> detail;
        std::optional<bool> enabled;
        std::optional<bool> installed;
        std::optional<QString> installedAt;
        std::optional<MarketExtensionVersionInfo> latestVersion;
    };
    MarketExtension copyWith(const Changes &changes) const;

    QString name() const;
    QString description() const;
    QString type() const;
    QString marketType() const;
    QStringList categoryNames() const;
    QString category() const;
    QString categoryId() const;
    QString displayAuthorName() const;
    QString effectiveThumbnailUrl() const;
    QString latestAvailableVersion() const;
    QString installedVersion() const;
    bool hasUpdate() const;
    // The key the market's calls take: the pid, else the id.
    QString resolvedPid() const;
};

struct MarketExtensionSnapshot {
    QList<MarketExtension> extensions;
    QList<MarketExtensionCategory> categories;
};
