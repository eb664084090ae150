#pragma once

#include "common/framework/reactive.h"
#include "common/framework/service_locator.h"
#include "common/services/app_chart_settings.h"
#include "common/services/app_data_directory.h"

#include "chart/src/kline_style/lumtra_chart_style.h"

#include <QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

// The user's settings, each an observable value that screens and services
// watch. The settings of config.toml (general, trading and chart tables) are
// kept in step with that file: it is rewritten whole, atomically, after every
// change and once at every start.
class ConfigService : public Service, public Locatable<ConfigService> {
public:
    explicit ConfigService(AppDataDirectory directory = AppDataDirectory::standard());

    // Kept in the database (configs table).
    Rx<QString> marketMode{QStringLiteral("Futures")};
    Rx<QString> defaultDataSource{QStringLiteral("Binance")};
    RxList<QString> chartSymbols;
    RxList<QMap<QString, QString>> futuresChartSymbols; // keys "symbol" and "mode"

    // Kept in config.toml.
    Rx<QString> timeZoneId{QStringLiteral("Asia/Shanghai")};
    Rx<QString> timeFormatId{QStringLiteral("yyyy_mm_dd")};
    Rx<QString> appLocaleId{QStringLiteral("en_US")};
    Rx<AppChartSettings> chartSettings;
    Rx<bool> autoTradingEnabled{true};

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

    bool defaultShowOhlc() const { return chartSettings().showOhlc; }

    // A new chart style for the current chart, language and time settings;
    // the zone and patterns are fixed when it is built.
    std::shared_ptr<LumtraChartStyle> buildDefaultChartStyle() const;

    // "en_US", "zh_CN" or "system".
    static QString normalizeAppLocaleId(const std::optional<QString> &id);
    static QLocale resolveConfiguredLocale(const std::optional<QString> &id);

    static void showFullMask(QObject *widget);
    static void hideFullMask();

private:
    void ensureConfigToml();
    QString resolveConfigTomlFile();
    QString configTomlPath();
    void migrateLegacyConfigTomlIfNeeded(const QString &path);
    void backupBrokenConfigToml(const QString &path);
    void applyConfigMap(const QVariantMap &map);
    QVariantMap buildDefaultConfigMap() const;
    void persistConfigToml();
    void writeConfigToml(const QString &path);
    static QLocale resolveSystemLocale();
    static void applyLocale(const QLocale &locale);

    AppDataDirectory m_directory;
    QString m_configTomlPath;
};
