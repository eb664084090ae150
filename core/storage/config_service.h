#pragma once

#include "core/net/http_service_response.h"
#include "core/storage/app_chart_settings.h"
#include "core/storage/app_data_directory.h"
#include "core/storage/switch_task_runner.h"
#include "framework/async_mutex.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include "chart/src/kline_style/lumtra_chart_style.h"

#include <QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// One task of the market-mode switch, as its progress panel shows it.
using MarketSwitchTaskStatus = SwitchTaskStatus;
struct MarketSwitchTaskState {
    QString id;
    QString labelKey;
    MarketSwitchTaskStatus status = MarketSwitchTaskStatus::pending;

    bool operator==(const MarketSwitchTaskState &other) const = default;
};

// The user's settings, each an observable value that screens and services
// watch. The settings of config.toml (general, trading and chart tables) are
// kept in step with that file: it is rewritten whole, atomically, after every
// change and once at every start.
class ConfigService : public Service, public Locatable<ConfigService> {
public:
    explicit ConfigService(AppDataDirectory directory = AppDataDirectory::standard());

    // The data source of a new installation.
    static QString builtInDataSource() { return QStringLiteral("Binance"); }

    // Kept in the database (configs table).
    Rx<QString> marketMode{QStringLiteral("Futures")};
    Rx<QString> defaultDataSource{builtInDataSource()};
    RxList<QString> chartSymbols;
    RxList<QMap<QString, QString>> futuresChartSymbols; // keys "symbol" and "mode"
    // The home board's stored tiles, by configs key ("homeTiles.Spot",
    // "homeTiles.Futures"); the home page reads and writes them.
    QMap<QString, QString> homeTileLayouts;

    // Kept in config.toml.
    Rx<QString> timeZoneId{QStringLiteral("Asia/Shanghai")};
    Rx<QString> timeFormatId{QStringLiteral("yyyy_mm_dd")};
    Rx<QString> appLocaleId{QStringLiteral("en_US")};
    Rx<AppChartSettings> chartSettings;
    Rx<bool> autoTradingEnabled{true};
    // The trader was told that the credential key is kept in a file.
    Rx<bool> credentialKeyNoticeShown{false};

    // Not kept; never changed at run time.
    Rx<QString> chartInterval{QStringLiteral("15m")};
    Rx<QString> proxyUrl;
    Rx<bool> useSystemProxy{true};

    // Symbol catalog state.
    RxList<QString> symbolNavList;
    RxList<QVariantMap> futuresSymbolCatalog;
    RxList<QVariantMap> spotSymbolCatalog;
    Rx<bool> symbolListReady{false};

    // Market-mode switch state.
    Rx<bool> marketModeSwitching{false};
    Rx<QString> marketModeSwitchTarget;
    Rx<double> marketModeSwitchProgress{0.0};
    Rx<QString> marketModeSwitchCurrentItem;
    RxList<MarketSwitchTaskState> marketModeSwitchTasks;

    // The one full-window mask of the process.
    Rx<bool> fullMaskVisible{false};
    Rx<QPointer<QObject>> fullMaskWidget;

    // Locates (and migrates, creates or backs up) config.toml and applies it.
    QCoro::Task<> init();
    // Absolute path of config.toml, resolved once per process.
    QCoro::Task<QString> resolveConfigTomlPath();

    // Each update changes its setting and rewrites the file. When the write
    // fails, the setting returns to its previous value and the error reaches
    // the caller, so memory never claims what the disk lacks.
    QCoro::Task<> updateChartSettings(AppChartSettings settings);
    QCoro::Task<> updateAutoTradingEnabled(bool enabled);
    QCoro::Task<> updateTimeZoneId(QString id);
    QCoro::Task<> updateTimeFormatId(QString id);
    QCoro::Task<> updateAppLocaleId(QString id);
    void rememberCredentialKeyNoticeShown();

    bool defaultShowOhlc() const { return chartSettings().showOhlc; }

    // A new chart style for the current chart, language and time settings;
    // the zone and patterns are fixed when it is built.
    std::shared_ptr<LumtraChartStyle> buildDefaultChartStyle() const;

    // "en_US", "zh_CN" or "system".
    static QString normalizeAppLocaleId(const std::optional<QString> &id);
    static QLocale resolveConfiguredLocale(const std::optional<QString> &id);

    // A timestamp (integer, float, or numeric text; ten digits are seconds,
    // anything else milliseconds) in the configured zone and time format (the
    // defaults while no ConfigService is registered). A value of 0 or less,
    // unreadable text or another type gives "". Throws ValueFormatError for a
    // NaN or infinite float.
    static QString formatTimestamp(const QVariant &value,
                                   const QString &format = QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The same without the year: the month and day in the configured date
    // order (as the chart's time axis writes them), then `timeOfDay`.
    static QString formatMonthDayTime(const QVariant &value, const QString &timeOfDay = QStringLiteral("HH:mm:ss"));

    static void showFullMask(QObject *widget);
    static void hideFullMask();

    // Switches the whole system to "Spot" or "Futures" (config_service_market_mode.cpp):
    // six tasks under the full-window mask with their progress, then a warning
    // alert when one failed. Blank, current or during a switch: nothing happens.
    static QCoro::Task<> changeMarketMode(QString target);
    // Share of finished tasks in percent (a running one counts 0.45).
    static double marketSwitchProgressOf(const QList<MarketSwitchTaskState> &tasks);
    // An error's text on one line, at most 120 characters and "...".
    static QString shortError(const QString &error);

    // Symbol catalog (config_service_symbol_catalog.cpp). Catalog rows are
    // text-keyed maps: id, platform, type, mode, symbol, prefix, suffix,
    // base_asset, quote_asset, price_place, min_trade, max_trade, min_lever,
    // max_lever, extra (absent values are invalid QVariants); rows of a server
    // reply also carry created_at and updated_at.

    // Fetches the active exchange's catalog from the vendor service (three
    // tries on throttling and gateway errors), replaces both catalogs and the
    // symbols table with it, then refreshes from the table. A reply that
    // arrives after the active exchange changed, or after a later sync's
    // reply, is dropped. Never fails.
    QCoro::Task<> syncSymbolsFromServer();
    // Loads both catalogs from the table, then refreshes from the table.
    QCoro::Task<> bootstrapSymbolCatalogFromDatabase();
    // The navigation list, then the market list (MarketSymbolList, when registered).
    QCoro::Task<> refreshSymbolsFromDatabase();
    // Recomputes symbolNavList for the active exchange and market mode.
    static QCoro::Task<> getSymbolNavList();

    // A copy of the catalog row of (platform, symbol), preferring the row of
    // the requested contract mode; none when nothing matches.
    std::optional<QVariantMap> findSymbolCatalogItem(bool isFutures, const QString &platform, const QString &symbol,
                                                     const std::optional<QString> &mode = std::nullopt) const;
    // The same lookup over the symbols table, for a symbol the catalogs in
    // memory do not hold: rows of any of the platform's spellings and of the
    // market type, in table order. Database errors reach the caller.
    QCoro::Task<std::optional<QVariantMap>> findSymbolCatalogItemInDatabase(bool isFutures,
                                                                            QStringList platformSpellings,
                                                                            QString symbol,
                                                                            std::optional<QString> mode);
    // Keys under which a symbol may be catalogued ("BTC-USDT-SWAP" gives
    // BTCUSDTSWAP, BTC-USDT-SWAP, BTCUSDT, BTC-USDT).
    static QStringList buildSymbolLookupCandidates(const QString &symbol);
    // The extra column as a map: a map as is, a JSON object text decoded;
    // anything else gives an empty map.
    static QVariantMap parseSymbolExtra(const QVariant &value);
    // Whether the futures catalog holds a row of the platform.
    bool hasSymbolCatalogForPlatform(const QString &platform) const;
    // The current account's exchange when it is supported, else the
    // built-in data source.
    QString resolveActiveExchangePlatform() const;
    // Makes defaultDataSource follow the active exchange.
    QCoro::Task<> syncExchangePlatformWithAccount();

private:
    // A timestamp read as formatTimestamp reads it, in the pattern made for the configured time format.
    static QString formatTimestampWith(const QVariant &value,
                                       const std::function<QString(const QString &timeFormatId)> &pattern);
    void ensureConfigToml();
    QString resolveConfigTomlFile();
    QString configTomlPath();
    void migrateLegacyConfigTomlIfNeeded(const QString &path);
    // The kept copy of a broken file, or none when it could not be kept.
    std::optional<QString> backupBrokenConfigToml(const QString &path);
    // The settings of a stored file (its tables' keys as "table.key") that
    // this version would not write back: those of a newer version, say.
    QStringList settingsLostOnRewrite(const QVariantMap &stored) const;
    // A copy of the file beside it, before a rewrite drops such settings.
    std::optional<QString> backupConfigTomlWithUnknownSettings(const QString &path, const QByteArray &stored);
    void applyConfigMap(const QVariantMap &map);
    QVariantMap buildDefaultConfigMap() const;
    void persistConfigToml();
    void writeConfigToml(const QString &path);
    QByteArray configTomlBytes() const;
    // "[vendor] api_base_url": the vendor service's address (https, or http
    // on loopback); an address refused keeps the default.
    void applyVendorApiBaseUrl(const QString &url);
    void applyPublicIpUrl(const QString &url);
    static QLocale resolveSystemLocale();
    static void applyLocale(const QLocale &locale);

    // Symbol catalog.
    QCoro::Task<std::optional<HttpServiceResponse<QJsonValue>>> requestExchangeInfoWithRetry(QString platform);
    bool isCurrentSymbolSync(quint64 sync, const QString &platform) const;
    QCoro::Task<> syncSymbolsToDatabase(QList<QVariantMap> futuresRows, QList<QVariantMap> spotRows, quint64 sync,
                                        QString platform);
    QCoro::Task<> loadSymbolCatalogFromDatabase();

    AppDataDirectory m_directory;
    QString m_configTomlPath;
    QString m_vendorApiBaseUrl;
    QString m_publicIpUrl;

    // Symbol catalog: syncs are numbered as they start; only the newest reply
    // applied so far, for the exchange still active, reaches memory and table.
    quint64 m_startedSymbolSyncs = 0;
    quint64 m_appliedSymbolSync = 0;
    // Bumped whenever a server reply replaces the catalogs, so that a table
    // load read before it does not put the older rows back.
    quint64 m_symbolCatalogVersion = 0;
    // One sync writes the table at a time (the lock outlives the service).
    std::shared_ptr<AsyncMutex> m_symbolTableTurn = std::make_shared<AsyncMutex>();
    // Expires with the service; coroutines check it after every wait.
    std::shared_ptr<int> m_catalogAlive = std::make_shared<int>(0);
};
