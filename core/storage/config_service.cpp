#include "core/storage/config_service.h"

#include "core/format/number_format_utils.h"
#include "core/format/time_format_utils.h"
#include "core/format/time_zone_utils.h"
#include "core/i18n/translation.h"
#include "core/net/public_ip_lookup.h"
#include "core/net/trade_platform.h"
#include "core/net/vendor_endpoints.h"
#include "core/storage/atomic_file.h"
#include "core/storage/config_toml.h"
#include "core/storage/startup_notices.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include "chart/src/core/lumtra_time_label_context.h"
#include "chart/src/localization/lumtra_chart_localizations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace {

const QString kBundleId = QStringLiteral("app.ombrix.terminal");

// The "value" entries of the platform table: the exchanges whose market data
// the terminal can show.
bool isPlatformValue(const QString &value)
{
    for (const QVariantMap &entry : TradePlatform::platformList())
        if (entry.value(QStringLiteral("value")).toString() == value)
            return true;
    return false;
}

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::currentPath() : home;
}

std::optional<QString> textOf(const QVariantMap &table, const QString &key)
{
    if (!table.contains(key))
        return std::nullopt;
    return table.value(key).toString();
}

// Restores a setting when the file write that follows its change fails.
template <class T, class Persist>
void setAndPersist(Rx<T> &setting, T value, Persist persist)
{
    T previous = setting.value();
    setting.set(std::move(value));
    try {
        persist();
    } catch (...) {
        setting.set(std::move(previous));
        throw;
    }
}

QByteArray fileBytes(const QString &path, bool *ok = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}

// The working folder may hold any program's config.toml: only a file made of
// this terminal's tables is taken over.
bool readsAsTerminalSettings(const QString &path)
{
    static const QStringList ownTables{QStringLiteral("general"), QStringLiteral("trading"), QStringLiteral("chart"),
                                       QStringLiteral("notices"), QStringLiteral("vendor")};
    try {
        const QVariantMap map = ConfigToml::parse(QString::fromUtf8(fileBytes(path)));
        if (map.isEmpty())
            return false;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!ownTables.contains(it.key()) || it.value().typeId() != QMetaType::QVariantMap)
                return false;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Moves a file to a target that must not exist yet. link() refuses to replace
// an existing target; across file systems the bytes are copied (again without
// replacing) and the source is removed only once the copy reads back equal.
bool moveWithoutReplacing(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno != EXDEV)
        return false;
    bool read = false;
    const QByteArray bytes = fileBytes(source, &read);
    if (!read || !QFile::copy(source, target))
        return false;
    if (fileBytes(target) != bytes)
        return false;
    QFile::remove(source);
    return true;
}

std::optional<qint64> timestampOf(const QVariant &value)
{
    if (const auto integer = NumberFormatUtils::readInteger(value))
        return *integer;
    if (const auto number = NumberFormatUtils::readNumber(value)) {
        if (!std::isfinite(*number))
            throw ValueFormatError(QStringLiteral("Cannot read a timestamp from %1").arg(*number));
        const double whole = std::trunc(*number);
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (whole >= limit)
            return std::numeric_limits<qint64>::max();
        if (whole <= -limit)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(whole);
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    return std::nullopt;
}

} // namespace

ConfigService::ConfigService(AppDataDirectory directory) : m_directory(std::move(directory)) {}

QCoro::Task<> ConfigService::init()
{
    ensureConfigToml();
    co_return;
}

QCoro::Task<QString> ConfigService::resolveConfigTomlPath()
{
    co_return configTomlPath();
}

QString ConfigService::configTomlPath()
{
    if (m_configTomlPath.isEmpty())
        m_configTomlPath = QDir(m_directory.configFolder()).filePath(QStringLiteral("config.toml"));
    return m_configTomlPath;
}

QString ConfigService::resolveConfigTomlFile()
{
    const QString path = configTomlPath();
    migrateLegacyConfigTomlIfNeeded(path);
    return path;
}

void ConfigService::migrateLegacyConfigTomlIfNeeded(const QString &path)
{
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString sandboxFolder = AppDataDirectory::joinPathSegments(
        {homeFolder(), QStringLiteral("Library"), QStringLiteral("Containers"), kBundleId, QStringLiteral("Data"),
         QStringLiteral("Library"), QStringLiteral("Application Support"), kBundleId});
    const QStringList candidates{QDir::current().filePath(QStringLiteral("config.toml")),
                                 QDir(sandboxFolder).filePath(QStringLiteral("config.toml"))};
    for (const QString &candidate : candidates) {
        if (!QFileInfo(candidate).isFile() || !readsAsTerminalSettings(candidate))
            continue;
        if (moveWithoutReplacing(candidate, path))
            return;
    }
}

void ConfigService::ensureConfigToml()
{
    const QString path = resolveConfigTomlFile();
    try {
        if (!QFileInfo::exists(path)) {
            // The language is not applied: the interface keeps its default.
            writeConfigToml(path);
            return;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        const QByteArray stored = file.readAll();
        file.close();
        const QString text = QString::fromUtf8(stored);
        if (text.trimmed().isEmpty()) {
            applyConfigMap(buildDefaultConfigMap());
            writeConfigToml(path);
            return;
        }
        const QVariantMap parsed = ConfigToml::parse(text);
        applyConfigMap(parsed);
        // A file that already holds the normalised settings is left alone.
        if (configTomlBytes() != stored) {
            const QStringList unknown = settingsLostOnRewrite(parsed);
            if (!unknown.isEmpty()) {
                const std::optional<QString> backup = backupConfigTomlWithUnknownSettings(path, stored);
                if (!backup) {
                    // Rewriting would lose them for good: the file stays as it is.
                    debugPrint(QStringLiteral("config.toml kept as it is: no copy of its unknown settings could "
                                              "be made"));
                    return;
                }
                StartupNotices::add(QStringLiteral("startup_config_unknown_settings"),
                                    {{QStringLiteral("settings"), unknown.join(QStringLiteral(", "))},
                                     {QStringLiteral("path"), *backup}});
            }
            writeConfigToml(path);
        }
    } catch (const std::exception &error) {
        debugPrint(
            QStringLiteral("config.toml unusable, replaced with defaults: %1").arg(QString::fromUtf8(error.what())));
        const std::optional<QString> backup = backupBrokenConfigToml(path);
        applyConfigMap(buildDefaultConfigMap());
        writeConfigToml(path);
        if (backup)
            StartupNotices::add(QStringLiteral("startup_config_reset"), {{QStringLiteral("path"), *backup}});
    }
}

std::optional<QString> ConfigService::backupBrokenConfigToml(const QString &path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const QString backup = QDir(QFileInfo(path).absolutePath())
                               .filePath(QStringLiteral("config.invalid.%1.toml").arg(Clock::current().nowMs()));
    if (QFile::rename(path, backup))
        return backup;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = source.readAll();
    source.close();
    try {
        AtomicFile::write(backup, bytes);
        QFile::remove(path);
        return backup;
    } catch (const AppError &) {
        return std::nullopt;
    }
}

QStringList ConfigService::settingsLostOnRewrite(const QVariantMap &stored) const
{
    QVariantMap known = ConfigToml::parse(QString::fromUtf8(configTomlBytes()));
    // The vendor addresses are written only when set.
    known.insert(QStringLiteral("vendor"),
                 QVariantMap{{QStringLiteral("api_base_url"), {}}, {QStringLiteral("public_ip_url"), {}}});
    QStringList lost;
    for (auto table = stored.constBegin(); table != stored.constEnd(); ++table) {
        if (!known.contains(table.key())) {
            lost.append(table.key());
            continue;
        }
        const QVariantMap knownKeys = ConfigToml::asMap(known.value(table.key()));
        const QVariantMap storedKeys = ConfigToml::asMap(table.value());
        for (auto entry = storedKeys.constBegin(); entry != storedKeys.constEnd(); ++entry)
            if (!knownKeys.contains(entry.key()))
                lost.append(table.key() + u'.' + entry.key());
    }
    return lost;
}

std::optional<QString> ConfigService::backupConfigTomlWithUnknownSettings(const QString &path, const QByteArray &stored)
{
    const QString backup = QDir(QFileInfo(path).absolutePath())
                               .filePath(QStringLiteral("config.before.%1.toml").arg(Clock::current().nowMs()));
    try {
        AtomicFile::write(backup, stored);
        return backup;
    } catch (const AppError &) {
        return std::nullopt;
    }
}

void ConfigService::applyConfigMap(const QVariantMap &map)
{
    const QVariantMap general = ConfigToml::asMap(map.value(QStringLiteral("general")));
    const QVariantMap trading = ConfigToml::asMap(map.value(QStringLiteral("trading")));
    const QVariantMap chart = ConfigToml::asMap(map.value(QStringLiteral("chart")));

    const QString source = general.value(QStringLiteral("default_data_source")).toString().trimmed();
    if (!source.isEmpty() && isPlatformValue(source))
        defaultDataSource.set(source);

    appLocaleId.set(normalizeAppLocaleId(textOf(general, QStringLiteral("app_locale"))));
    timeZoneId.set(AppTimeZoneUtils::normalizeTimeZoneId(textOf(general, QStringLiteral("time_zone"))));
    timeFormatId.set(AppTimeFormatUtils::normalizeTimeFormatId(textOf(general, QStringLiteral("time_format"))));
    autoTradingEnabled.set(ConfigToml::parseBool(trading.value(QStringLiteral("auto_trading_enabled")), true));
    const QVariantMap notices = ConfigToml::asMap(map.value(QStringLiteral("notices")));
    credentialKeyNoticeShown.set(
        ConfigToml::parseBool(notices.value(QStringLiteral("credential_key_in_file_shown")), false));
    const QVariantMap vendor = ConfigToml::asMap(map.value(QStringLiteral("vendor")));
    applyVendorApiBaseUrl(vendor.value(QStringLiteral("api_base_url")).toString());
    applyPublicIpUrl(vendor.value(QStringLiteral("public_ip_url")).toString());
    applyLocale(resolveConfiguredLocale(appLocaleId()));
    chartSettings.set(AppChartSettings::fromTomlMap(chart));
}

QVariantMap ConfigService::buildDefaultConfigMap() const
{
    // Despite the name, the map reflects the current values.
    QVariantMap chart;
    for (const auto &[key, value] : chartSettings().toTomlEntries())
        chart.insert(key, value);
    return {
        {QStringLiteral("general"), QVariantMap{{QStringLiteral("default_data_source"), defaultDataSource()},
                                                {QStringLiteral("app_locale"), appLocaleId()},
                                                {QStringLiteral("time_zone"), timeZoneId()},
                                                {QStringLiteral("time_format"), timeFormatId()}}},
        {QStringLiteral("trading"), QVariantMap{{QStringLiteral("auto_trading_enabled"), autoTradingEnabled()}}},
        {QStringLiteral("chart"), chart},
        {QStringLiteral("notices"),
         QVariantMap{{QStringLiteral("credential_key_in_file_shown"), credentialKeyNoticeShown()}}},
    };
}

void ConfigService::persistConfigToml()
{
    writeConfigToml(resolveConfigTomlFile());
}

void ConfigService::applyVendorApiBaseUrl(const QString &url)
{
    m_vendorApiBaseUrl = url.trimmed();
    if (m_vendorApiBaseUrl.isEmpty())
        return; // the built-in address (or one a test set) stays
    // Only https, or http on loopback (tests): the calls carry the session token.
    if (VendorEndpoints::setApiBaseUrl(url))
        return;
    debugPrint(
        QStringLiteral("config.toml: vendor api_base_url %1 refused (https only, or http on loopback)").arg(url));
    // Kept in the file for the user to mend; the built-in address is used.
    VendorEndpoints::setApiBaseUrl(QString());
}

void ConfigService::applyPublicIpUrl(const QString &url)
{
    m_publicIpUrl = url.trimmed();
    if (PublicIpLookup::setUrl(m_publicIpUrl))
        return;
    debugPrint(
        QStringLiteral("config.toml: vendor public_ip_url %1 refused (https only, or http on loopback)").arg(url));
    PublicIpLookup::setUrl(QString());
}

QByteArray ConfigService::configTomlBytes() const
{
    QList<ConfigToml::Table> tables{
        {QStringLiteral("general"),
         {{QStringLiteral("default_data_source"), defaultDataSource()},
          {QStringLiteral("app_locale"), appLocaleId()},
          {QStringLiteral("time_zone"), timeZoneId()},
          {QStringLiteral("time_format"), timeFormatId()}}},
        {QStringLiteral("trading"), {{QStringLiteral("auto_trading_enabled"), autoTradingEnabled()}}},
        {QStringLiteral("chart"), chartSettings().toTomlEntries()},
        {QStringLiteral("notices"), {{QStringLiteral("credential_key_in_file_shown"), credentialKeyNoticeShown()}}},
    };
    ConfigToml::Entries vendor;
    if (!m_vendorApiBaseUrl.isEmpty())
        vendor.append({QStringLiteral("api_base_url"), m_vendorApiBaseUrl});
    if (!m_publicIpUrl.isEmpty())
        vendor.append({QStringLiteral("public_ip_url"), m_publicIpUrl});
    if (!vendor.isEmpty())
        tables.append({QStringLiteral("vendor"), vendor});
    return ConfigToml::write(tables);
}

void ConfigService::writeConfigToml(const QString &path)
{
    // Writes are synchronous on the UI loop, so two updates never interleave:
    // each one writes the whole file from the values current at that moment.
    QDir().mkpath(QFileInfo(path).absolutePath());
    AtomicFile::write(path, configTomlBytes());
}

QCoro::Task<> ConfigService::updateChartSettings(AppChartSettings settings)
{
    setAndPersist(chartSettings, std::move(settings), [this] { persistConfigToml(); });
    co_return;
}

QCoro::Task<> ConfigService::updateAutoTradingEnabled(bool enabled)
{
    if (enabled == autoTradingEnabled())
        co_return;
    setAndPersist(autoTradingEnabled, enabled, [this] { persistConfigToml(); });
}

void ConfigService::rememberCredentialKeyNoticeShown()
{
    if (!credentialKeyNoticeShown())
        setAndPersist(credentialKeyNoticeShown, true, [this] { persistConfigToml(); });
}

QCoro::Task<> ConfigService::updateTimeZoneId(QString id)
{
    setAndPersist(timeZoneId, AppTimeZoneUtils::normalizeTimeZoneId(id), [this] {
        chartSettings.refresh();
        persistConfigToml();
    });
    co_return;
}

QCoro::Task<> ConfigService::updateTimeFormatId(QString id)
{
    setAndPersist(timeFormatId, AppTimeFormatUtils::normalizeTimeFormatId(id), [this] {
        chartSettings.refresh();
        persistConfigToml();
    });
    co_return;
}

QCoro::Task<> ConfigService::updateAppLocaleId(QString id)
{
    const std::optional<QString> previousLocale = Translation::currentLocale();
    try {
        setAndPersist(appLocaleId, normalizeAppLocaleId(id), [this] {
            applyLocale(resolveConfiguredLocale(appLocaleId()));
            chartSettings.refresh();
            persistConfigToml();
        });
    } catch (...) {
        Translation::setCurrentLocale(previousLocale);
        throw;
    }
    co_return;
}

void ConfigService::applyLocale(const QLocale &locale)
{
    // The translation store notifies its listeners (the interface rebuilds)
    // only when the language or country actually changes.
    Translation::setCurrentLocale(locale.name());
}

QString ConfigService::normalizeAppLocaleId(const std::optional<QString> &id)
{
    if (!id || id->trimmed().isEmpty())
        return QStringLiteral("en_US");
    const QString text = id->trimmed().replace(u'-', u'_').toLower();
    if (text == u"system")
        return QStringLiteral("system");
    if (text.startsWith(QStringLiteral("zh")))
        return QStringLiteral("zh_CN");
    return QStringLiteral("en_US");
}

QLocale ConfigService::resolveConfiguredLocale(const std::optional<QString> &id)
{
    const QString normalized = normalizeAppLocaleId(id);
    if (normalized == u"system")
        return resolveSystemLocale();
    if (normalized == u"zh_CN")
        return QLocale(QLocale::Chinese, QLocale::China);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString ConfigService::formatTimestamp(const QVariant &input, const QString &format)
{
    return formatTimestampWith(input, [&format](const QString &timeFormatId) {
        return AppTimeFormatUtils::resolvePattern(format, timeFormatId);
    });
}

QString ConfigService::formatMonthDayTime(const QVariant &input, const QString &timeOfDay)
{
    return formatTimestampWith(input, [&timeOfDay](const QString &timeFormatId) {
        return AppTimeFormatUtils::resolveAxisPattern(timeFormatId) + u' ' + timeOfDay;
    });
}

QString ConfigService::formatTimestampWith(const QVariant &input,
                                           const std::function<QString(const QString &timeFormatId)> &pattern)
{
    const QVariant value = NumberFormatUtils::plainValue(input);
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return {};
    const std::optional<qint64> read = timestampOf(value);
    if (!read || *read <= 0)
        return {};
    qint64 milliseconds = *read;
    if (QString::number(milliseconds).size() == 10)
        milliseconds *= 1000; // seconds

    QString timeZoneId = AppTimeZoneUtils::defaultTimeZoneId;
    QString timeFormatId = AppTimeFormatUtils::defaultTimeFormatId;
    if (auto *config = ServiceLocator::instance().find<ConfigService>()) {
        timeZoneId = config->timeZoneId();
        timeFormatId = config->timeFormatId();
    }
    return AppTimeFormatUtils::formatTimestampExact(milliseconds, pattern(timeFormatId), timeZoneId);
}

QLocale ConfigService::resolveSystemLocale()
{
    if (QLocale::system().language() == QLocale::Chinese)
        return QLocale(QLocale::Chinese, QLocale::China);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

std::shared_ptr<LumtraChartStyle> ConfigService::buildDefaultChartStyle() const
{
    const std::optional<QString> current = Translation::currentLocale();
    const QString localeName = current ? *current : resolveConfiguredLocale(appLocaleId()).name();
    const QString zone = AppTimeZoneUtils::normalizeTimeZoneId(timeZoneId());
    const QString format = AppTimeFormatUtils::normalizeTimeFormatId(timeFormatId());
    const QString axisPattern = AppTimeFormatUtils::resolveAxisPattern(format);
    const QString crosshairPattern = AppTimeFormatUtils::resolveCrosshairPattern(format);
    const AppChartSettings &s = chartSettings();

    LumtraChartStyleOptions options;
    options.baseColor = s.baseColor;
    options.backgroundColor = s.backgroundColor;
    options.upColor = s.upColor;
    options.downColor = s.downColor;
    options.gridColor = s.gridColor;
    options.axisTextColor = s.axisTextColor;
    options.entryTradeLineColor = s.entryTradeLineColor;
    options.takeProfitTradeLineColor = s.takeProfitTradeLineColor;
    options.stopLossTradeLineColor = s.stopLossTradeLineColor;
    options.limitOrderTradeLineColor = s.limitOrderTradeLineColor;
    options.showPriceAxis = s.showPriceAxis;
    options.priceAxisAlignment = s.priceAxisAlignment;
    options.pricePrecision = s.pricePrecision;
    options.showTimeAxis = s.showTimeAxis;
    options.chartStyle = s.chartStyle;
    options.showGrid = s.showGrid;
    options.showCurrentPrice = s.showCurrentPrice;
    options.localizations = &LumtraChartLocalizations::forLocaleName(localeName);
    options.timeFormatter = [crosshairPattern, zone](qint64 timestampMs) {
        return AppTimeFormatUtils::formatTimestampExact(timestampMs, crosshairPattern, zone);
    };
    options.timeAxisLabelFormatter = [axisPattern, zone](const LumtraTimeLabelContext &context) {
        const bool minuteOrHour = context.unit() == LumtraTimeAxisUnit::minute
                                  || context.unit() == LumtraTimeAxisUnit::hour;
        return AppTimeFormatUtils::formatChartAxisTimestamp(minuteOrHour, context.isMajor(), axisPattern, zone,
                                                            context.timestamp());
    };
    options.crosshairTimeFormatter = [crosshairPattern, zone](const LumtraTimeLabelContext &context) {
        return AppTimeFormatUtils::formatChartCrosshairTimestamp(context.intervalMs(), crosshairPattern, zone,
                                                                 context.timestamp());
    };
    return std::make_shared<LumtraChartStyle>(std::move(options));
}

void ConfigService::showFullMask(QObject *widget)
{
    ConfigService &config = to();
    config.fullMaskWidget.set(QPointer<QObject>(widget));
    config.fullMaskVisible.set(true);
}

void ConfigService::hideFullMask()
{
    ConfigService &config = to();
    config.fullMaskVisible.set(false);
    config.fullMaskWidget.set(QPointer<QObject>());
}
