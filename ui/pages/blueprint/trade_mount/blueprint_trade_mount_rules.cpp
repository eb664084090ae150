#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_rules.h"

#include "core/accounts/account_key_utils.h"
#include "core/format/number_format_utils.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/service/account_cache.h"
#include "core/shell/chart_window_model.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "strategy/model/blueprint_json.h"
#include "ui/pages/home/home_controller.h"
#include "ui/windowing/app_window_manager_service.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace BlueprintTradeMountRules {

QString normalizeSymbol(const QString &symbol)
{
    QString out = symbol.trimmed().toUpper();
    out.remove(u'-');
    out.remove(u'/');
    out.remove(u'_');
    return out;
}

QString SymbolOption::displayText() const
{
    return symbol + QStringLiteral(" / ")
           + i18n(marketType == u"spot" ? QStringLiteral("spot_label") : QStringLiteral("futures_label"));
}

QList<SymbolOption> availableSymbolOptions()
{
    QList<SymbolOption> options;
    QSet<QString> keys;
    const auto add = [&](const QString &symbol, const QString &type) {
        const SymbolOption option{normalizeSymbol(symbol), normalizeBlueprintTradeMountMarketTypeName(type)};
        if (option.symbol.isEmpty() || keys.contains(option.key()))
            return;
        keys.insert(option.key());
        options << option;
    };
    auto &locator = ServiceLocator::instance();
    if (auto *home = locator.find<HomeController>())
        for (const ChartTile &tile : home->chartWindows())
            if (tile)
                add(tile->symbol, tile->type);
    if (auto *windows = locator.find<AppWindowManagerService>())
        for (const AppWindowEntry &entry : windows->windows())
            if (entry.scene() == AppWindowSceneType::Chart)
                add(entry.arguments().value(QStringLiteral("symbol")).toString(),
                    entry.arguments().value(QStringLiteral("type")).toString());
    std::sort(options.begin(), options.end(),
              [](const SymbolOption &a, const SymbolOption &b) { return a.displayText() < b.displayText(); });
    return options;
}

QString accountKeyOf(const std::optional<QVariantMap> &account)
{
    if (!account)
        return {};
    const QString stored = account->value(QStringLiteral("accountKey")).toString().trimmed();
    return stored.isEmpty() ? AccountKeyUtils::resolve(account) : stored;
}

std::optional<QVariantMap> currentAccountSnapshot()
{
    auto *accounts = ServiceLocator::instance().find<AccountCache>();
    return accounts ? accounts->currentLoggedInAccount() : std::nullopt;
}

namespace {

std::optional<double> numberOrNone(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double number = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok)
                                                               : value.toDouble(&ok);
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

std::optional<int> limitOf(const QVariantMap &row, const QString &key, const QString &otherKey = {})
{
    std::optional<double> value = numberOrNone(row.value(key));
    if (!value && !otherKey.isEmpty())
        value = numberOrNone(row.value(otherKey));
    if (value && *value > 0)
        return int(std::min(std::floor(*value), 1e6));
    return std::nullopt;
}

QString accountPlatform(const std::optional<QVariantMap> &account)
{
    const QString own = account ? account->value(QStringLiteral("platform")).toString().trimmed() : QString();
    if (!own.isEmpty())
        return own;
    if (auto *config = ServiceLocator::instance().find<ConfigService>()) {
        const QString active = config->resolveActiveExchangePlatform().trimmed();
        return active.isEmpty() ? config->defaultDataSource().trimmed() : active;
    }
    return {};
}

} // namespace

int resolveMaxLeverage(const std::optional<QVariantMap> &account, const QString &marketType, const QString &symbol)
{
    if (normalizeBlueprintTradeMountMarketTypeName(marketType) != u"futures")
        return 1;
    const QString platform = accountPlatform(account);
    const QString normalized = normalizeSymbol(symbol);
    std::optional<int> limit;
    auto *config = ServiceLocator::instance().find<ConfigService>();
    if (config && !platform.isEmpty() && !normalized.isEmpty()) {
        QList<std::optional<QString>> modes;
        if (normalized.endsWith(u"USDT"))
            modes << QStringLiteral("USDT");
        if (normalized.endsWith(u"USDC"))
            modes << QStringLiteral("USDC");
        if (normalized.endsWith(u"USD"))
            modes << QStringLiteral("COIN");
        modes << std::nullopt;
        for (const std::optional<QString> &mode : modes)
            if (const auto row = config->findSymbolCatalogItem(true, platform, normalized, mode)) {
                limit = limitOf(*row, QStringLiteral("max_lever"), QStringLiteral("maxLever"));
                break;
            }
    }
    if (!limit && !platform.isEmpty())
        for (const QVariantMap &entry : TradePlatform::platformList())
            if (entry.value(QStringLiteral("name")).toString().trimmed().toUpper() == platform.toUpper()) {
                limit = limitOf(entry, QStringLiteral("futures_max_lever"));
                break;
            }
    if (!limit)
        return kMaxLeverage;
    return std::clamp(*limit, 1, kMaxLeverage);
}

int normalizeLeverage(const QVariant &value, int maximum)
{
    const int top = std::max(1, maximum);
    int leverage = kDefaultLeverage;
    if (value.isValid() && !value.isNull()) {
        if (value.typeId() == QMetaType::QString) {
            bool ok = false;
            const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
            if (ok)
                leverage = int(std::clamp<qint64>(parsed, -1, 1'000'000));
        } else {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (ok && std::isfinite(number))
                leverage = int(std::clamp(std::round(number), -1.0, 1e6));
        }
    }
    return std::clamp(leverage, 1, top);
}

double sliderPercent(int leverage, int maximum)
{
    const int top = std::clamp(maximum, 1, kMaxLeverage);
    if (top <= 1)
        return 0;
    return std::clamp((std::clamp(leverage, 1, top) - 1) * 100.0 / (top - 1), 0.0, 100.0);
}

int leverageForPercent(double percent, int maximum)
{
    const int top = std::clamp(maximum, 1, kMaxLeverage);
    return std::clamp(int(std::round(percent / 100.0 * (top - 1) + 1)), 1, top);
}

std::optional<BlueprintTradeMount> findExistingMount(const QString &accountKey, const QString &marketType,
                                                     const QList<BlueprintTradeMount> &mounts, const QString &symbol,
                                                     const QString &excludeMountId)
{
    const QString excluded = excludeMountId.trimmed();
    const QString key = accountKey.trimmed();
    const QString wantedSymbol = normalizeSymbol(symbol);
    const QString wantedMarket = normalizeBlueprintTradeMountMarketTypeName(marketType);
    for (const BlueprintTradeMount &mount : mounts) {
        if (!excluded.isEmpty() && mount.id == excluded)
            continue;
        const QString mountKey = mount.accountKey.trimmed();
        if (!mountKey.isEmpty() && !key.isEmpty()
            && !AccountKeyUtils::keysReferToSameAccount(mountKey, key, mount.accountPlatform))
            continue;
        if (normalizeSymbol(mount.symbol) == wantedSymbol && enumName(mount.marketType) == wantedMarket)
            return mount;
    }
    return std::nullopt;
}

std::optional<double> parseRiskNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0.0;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<qint64> parseRiskCount(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

QString formatNumber(const QVariant &value)
{
    const QString text = NumberFormatUtils::formatPlain(value);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QString trimTrailingZeros(const QString &text)
{
    if (text.isEmpty() || text.contains(u'e') || text.contains(u'E') || !text.contains(u'.'))
        return text;
    QString out = text;
    while (out.endsWith(u'0'))
        out.chop(1);
    if (out.endsWith(u'.'))
        out.chop(1);
    return out;
}

QString displayTextForValue(const BlueprintParamSchema &param, const QCborValue &value)
{
    if (BlueprintJson::isAbsent(value))
        return {};
    if (param.type == BlueprintParamType::number || param.type == BlueprintParamType::integer)
        return trimTrailingZeros(NumberFormatUtils::formatPlain(value.toVariant()));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return BlueprintJson::text(value);
}

std::optional<QColor> parseColor(const QCborValue &value)
{
    if (BlueprintJson::isAbsent(value))
        return std::nullopt;
    QString text = BlueprintJson::text(value).trimmed();
    if (text.startsWith(u'#'))
        text = text.mid(1);
    else if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    if (text.size() != 6 && text.size() != 8)
        return std::nullopt;
    bool ok = false;
    const quint32 raw = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(text.size() == 6 ? (0xFF000000u | raw) : raw);
}

QString formatColor(const QColor &color)
{
    return u'#' + QStringLiteral("%1").arg(color.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}

bool isColorParam(const BlueprintParamSchema &param)
{
    return param.type == BlueprintParamType::text
           && (param.key.trimmed().toLower().contains(QStringLiteral("color"))
               || param.label.trimmed().contains(QStringLiteral("颜色")));
}

std::optional<char16_t> shapeGlyph(const BlueprintParamSchema &param, const QString &option)
{
    if (param.key.trimmed().toLower() != u"shape")
        return std::nullopt;
    // Code points of the Material Icons font (the sharp style's names).
    static const QHash<QString, char16_t> glyphs{
        {QStringLiteral("close_sharp"), 0xe5cd},
        {QStringLiteral("add_sharp"), 0xe145},
        {QStringLiteral("flag_sharp"), 0xe153},
        {QStringLiteral("arrow_drop_down_sharp"), 0xe5c5},
        {QStringLiteral("arrow_drop_up_sharp"), 0xe5c7},
        {QStringLiteral("arrow_left_sharp"), 0xe5de},
        {QStringLiteral("arrow_right_sharp"), 0xe5df},
        {QStringLiteral("circle_sharp"), 0xef4a},
        {QStringLiteral("square_sharp"), 0xeb36},
        {QStringLiteral("favorite_sharp"), 0xe87d},
        {QStringLiteral("grade_sharp"), 0xe885},
        {QStringLiteral("thumb_up_off_alt_sharp"), 0xe9f3},
        {QStringLiteral("label_sharp"), 0xe892},
        {QStringLiteral("alarm_sharp"), 0xe855},
        {QStringLiteral("south_sharp"), 0xf1e3},
        {QStringLiteral("north_sharp"), 0xf1e1},
        {QStringLiteral("notifications_active_sharp"), 0xe7f7},
        {QStringLiteral("sentiment_very_satisfied_sharp"), 0xe815},
        {QStringLiteral("workspace_premium_sharp"), 0xe7af},
        {QStringLiteral("sentiment_dissatisfied_sharp"), 0xe811},
        {QStringLiteral("chat_bubble_sharp"), 0xe0ca},
        {QStringLiteral("place_sharp"), 0xe55f},
        {QStringLiteral("upload_sharp"), 0xf09b},
        {QStringLiteral("download_sharp"), 0xf090},
        {QStringLiteral("vertical_align_bottom_sharp"), 0xe258},
        {QStringLiteral("vertical_align_top_sharp"), 0xe25a},
    };
    const auto found = glyphs.constFind(option.trimmed());
    return found == glyphs.cend() ? std::nullopt : std::optional<char16_t>(*found);
}

} // namespace BlueprintTradeMountRules
