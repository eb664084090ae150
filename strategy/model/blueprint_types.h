#pragma once

#include <QLatin1String>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// The enumerations of the blueprint model. The value names are the stored
// form (connections store flow kinds, exposed parameters store param types),
// and the declaration order is the index order that lists and labels follow.

enum class BlueprintGraphKind { main };

enum class BlueprintNodeCategory { market, indicator, chart, signal, logic, risk, order, function, tool, state, event };

enum class BlueprintFlowKind { data, event, ui };

enum class BlueprintValueType {
    any,
    voidType,
    number,
    integer,
    doubleType,
    boolType,
    text,
    symbol,
    timeframe,
    timestamp,
    seriesNumber,
    ohlcvSeries,
    chartVisualRef,
    chartPlotRef,
    chartHLineRef,
    price,
    orderIntent,
    orderUpdate,
    position,
    balance,
    account,
};

enum class BlueprintParamType { number, integer, boolType, text, select };

// Readers that rank severities by index show them as "INFO", "WARN", "ERROR".
enum class BlueprintIssueSeverity { info, warning, error };

template <class E>
struct BlueprintEnumNames;

template <>
struct BlueprintEnumNames<BlueprintGraphKind> {
    static constexpr const char *typeName = "BlueprintGraphKind";
    static constexpr std::array<const char *, 1> names{"main"};
};

template <>
struct BlueprintEnumNames<BlueprintNodeCategory> {
    static constexpr const char *typeName = "BlueprintNodeCategory";
    static constexpr std::array<const char *, 11> names{"market", "indicator", "chart", "signal", "logic", "risk",
                                                        "order",  "function",  "tool",  "state",  "event"};
};

template <>
struct BlueprintEnumNames<BlueprintFlowKind> {
    static constexpr const char *typeName = "BlueprintFlowKind";
    static constexpr std::array<const char *, 3> names{"data", "event", "ui"};
};

template <>
struct BlueprintEnumNames<BlueprintValueType> {
    static constexpr const char *typeName = "BlueprintValueType";
    static constexpr std::array<const char *, 21> names{
        "any",           "voidType",  "number",      "integer",      "doubleType",  "boolType",       "text",
        "symbol",        "timeframe", "timestamp",   "seriesNumber", "ohlcvSeries", "chartVisualRef", "chartPlotRef",
        "chartHLineRef", "price",     "orderIntent", "orderUpdate",  "position",    "balance",        "account"};
};

template <>
struct BlueprintEnumNames<BlueprintParamType> {
    static constexpr const char *typeName = "BlueprintParamType";
    static constexpr std::array<const char *, 5> names{"number", "integer", "boolType", "text", "select"};
};

template <>
struct BlueprintEnumNames<BlueprintIssueSeverity> {
    static constexpr const char *typeName = "BlueprintIssueSeverity";
    static constexpr std::array<const char *, 3> names{"info", "warning", "error"};
};

// Every value of an enumeration, in index order.
template <class E>
constexpr std::array<E, BlueprintEnumNames<E>::names.size()> blueprintEnumValues()
{
    std::array<E, BlueprintEnumNames<E>::names.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<E>(i);
    return values;
}

// The stored name of a value ("data", "boolType").
template <class E>
QString blueprintEnumName(E value)
{
    return QLatin1String(BlueprintEnumNames<E>::names[static_cast<std::size_t>(value)]);
}

// The text form of a value in messages: "BlueprintFlowKind.data". Stored
// forms always use the bare name.
template <class E>
QString blueprintEnumDescription(E value)
{
    return QLatin1String(BlueprintEnumNames<E>::typeName) + u'.' + blueprintEnumName(value);
}

// The value with exactly this name (case-sensitive), or none. Readers pick
// their own fallback for an unknown name.
template <class E>
std::optional<E> blueprintEnumFromName(QStringView name)
{
    const auto &names = BlueprintEnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Translated display labels of the enum values, in the current language.
struct BlueprintNodeCategoryLabel {
    static QString key(BlueprintNodeCategory category);
    static QString label(BlueprintNodeCategory category);
};

struct BlueprintFlowKindLabel {
    static QString key(BlueprintFlowKind kind);
    static QString label(BlueprintFlowKind kind);
};

struct BlueprintValueTypeLabel {
    static QString key(BlueprintValueType type);
    static QString label(BlueprintValueType type);
};
