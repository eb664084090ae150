#pragma once

#include "framework/service_locator.h"
#include "strategy/extensions/market_extension.h"

#include <QCborMap>
#include <QCoroTask>
#include <QDir>
#include <QJsonValue>
#include <QString>

#include <optional>

class BlueprintDocument;

// The client of the vendor's extension market: lists, details, comments,
// download information, ratings and removal from the user's list, each over
// HttpService with the sign-in headers; and the installation of a package into
// the blueprint workspace's market folder. No operation lets an error reach its
// caller: each ends with a value (an empty list, none or false), except a
// market folder that cannot be created.
class ExtensionService : public Service, public Locatable<ExtensionService> {
public:
    QCoro::Task<MarketExtensionSnapshot> fetchSnapshot();
    QCoro::Task<QList<MarketExtension>> fetchMarketExtensions();
    QCoro::Task<QList<MarketExtension>> fetchInstalledExtensions();
    QCoro::Task<QList<MarketExtensionCategory>> fetchMarketCategories();
    QCoro::Task<std::optional<MarketExtension>> fetchExtensionDetail(QString key);
    QCoro::Task<QList<MarketExtensionComment>> fetchExtensionComments(QString pid);
    QCoro::Task<std::optional<MarketExtensionDownloadInfo>> fetchExtensionDownloadInfo(QString pid);
    QCoro::Task<bool> saveExtensionScore(QString comment, QString pid, int score);
    QCoro::Task<bool> uninstallExtension(QString pid);

    // Downloads the extension's package and installs it as a blueprint file of
    // the market folder; on upgrade the extension's other files are removed
    // and preserveBlueprintId keeps the installed blueprint's id. None on any
    // failure, leaving the folder as it was.
    QCoro::Task<std::optional<MarketExtensionDownloadedFile>> downloadExtensionPackage(MarketExtension extension,
                                                                                       bool upgrade,
                                                                                       QString preserveBlueprintId);
    // Why the last downloadExtensionPackage installed nothing, and the message
    // key that tells the user: a package refused by a check is not a network fault.
    enum class PackageRefusal { unavailable, size, integrity };
    PackageRefusal lastPackageRefusal() const { return m_lastPackageRefusal; }
    static QString refusalMessageKey(PackageRefusal refusal);

    // The array of a list reply (bare, under "data", a candidate key, or nested
    // at most three levels below the top, four under a candidate key).
    static std::optional<QJsonArray> resolveListPayload(const QJsonValue &payload, const QStringList &candidateKeys);
    // The object of a detail or download reply, an extension merged with its version.
    static QJsonObject resolveObjectPayload(const QJsonValue &data);
    // 2xx, and a "code" that is absent or reads as the integer 0.
    static bool isSuccessResponse(int statusCode, const QJsonValue &data);
    static QList<MarketExtension> hydrateCategoryNames(const QList<MarketExtension> &extensions,
                                                       const QList<MarketExtensionCategory> &categories);

    // Installed market blueprints: the keys that tie a document to its extension.
    static QSet<QString> marketBlueprintExtensionKeys(const BlueprintDocument &document);
    // A metadata value as trimmed text (numbers in decimal); "" for other kinds.
    static QString metadataText(const QCborMap &metadata, const char *key);
    // A file name part with characters that file systems refuse replaced by "_".
    static QString sanitizeFileName(const QString &text);
    // Only [A-Za-z0-9_.-]; other runs become one "_".
    static QString sanitizeId(const QString &text);
    // Whether a blueprint may run once installed: a source package must
    // compile; a protected or runtime package must carry a bundle whose rebuilt
    // document compiles.
    static bool isRunnableMarketBlueprint(const BlueprintDocument &document);

private:
    QCoro::Task<QList<MarketExtension>> fetchExtensionList(QString path);
    QVariantMap authHeaders() const;

    PackageRefusal m_lastPackageRefusal = PackageRefusal::unavailable;
};
