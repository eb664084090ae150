#pragma once

#include "strategy/editor/blueprint_project_parameter_option.h"
#include "strategy/mounts/blueprint_trade_mount.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The trade-mount editor's rules that need no widget: symbols, markets,
// leverage, the conflict rule and how values are shown.
namespace BlueprintTradeMountRules {

constexpr int kMaxLeverage = 125;
constexpr int kDefaultLeverage = 10;
constexpr quint32 kAccentColor = 0xFFFF5714;

// Trimmed, upper-cased, without "-", "/" and "_".
QString normalizeSymbol(const QString &symbol);

// A symbol open on a home tile or in a chart window.
struct SymbolOption {
    QString symbol;     // normalised
    QString marketType; // "spot" or "futures"
    QString key() const { return symbol + u'|' + marketType; }
    QString displayText() const;
    friend bool operator==(const SymbolOption &, const SymbolOption &) = default;
};
// The home tiles in tile order, then the chart windows; one per key, sorted by display text.
QList<SymbolOption> availableSymbolOptions();

// The account map's "accountKey" when set, else its resolved key.
QString accountKeyOf(const std::optional<QVariantMap> &account);
// The current account at once (no credentials loaded).
std::optional<QVariantMap> currentAccountSnapshot();

// 1 for spot; the catalog's "max_lever" (else "maxLever") of the symbol, else
// the platform's "futures_max_lever", else 125; clamped to 1..125.
int resolveMaxLeverage(const std::optional<QVariantMap> &account, const QString &marketType, const QString &symbol);
// A number rounded half away from zero, a text parsed as a whole number,
// else 10; clamped to 1..maximum.
int normalizeLeverage(const QVariant &value, int maximum);
// The slider's percent for a leverage and the leverage for a percent.
double sliderPercent(int leverage, int maximum);
int leverageForPercent(double percent, int maximum);

// The first mount on the same account (a missing key matches every account),
// symbol and market, other than `excludeMountId`.
std::optional<BlueprintTradeMount> findExistingMount(const QString &accountKey, const QString &marketType,
                                                     const QList<BlueprintTradeMount> &mounts, const QString &symbol,
                                                     const QString &excludeMountId = {});

// A risk field's text: blank is 0; a non-negative number is itself; anything else none.
std::optional<double> parseRiskNumber(const QString &text);
std::optional<qint64> parseRiskCount(const QString &text);

// NumberFormatUtils::formatPlain, "0" when empty.
QString formatNumber(const QVariant &value);
// "2.50" → "2.5", "3.0" → "3"; exponent forms stay.
QString trimTrailingZeros(const QString &text);
// What a parameter tile shows for a value.
QString displayTextForValue(const BlueprintParamSchema &param, const QCborValue &value);
// Six or eight hexadecimal digits, optionally after "#" or "0x".
std::optional<QColor> parseColor(const QCborValue &value);
// "#AARRGGBB", upper case.
QString formatColor(const QColor &color);
bool isColorParam(const BlueprintParamSchema &param);
// The Material icon of a shape name ("circle_sharp"), for a "shape" parameter.
std::optional<char16_t> shapeGlyph(const BlueprintParamSchema &param, const QString &option);

} // namespace BlueprintTradeMountRules
