#include "core/storage/chart_setting_types.h"

namespace ChartSettingNames {

namespace {
template <class Enum>
std::optional<Enum> lookup(const QStringList &names, const QString &name)
{
    const qsizetype index = names.indexOf(name.trimmed());
    if (index < 0)
        return std::nullopt;
    return static_cast<Enum>(index);
}
} // namespace

const QStringList &chartStyles()
{
    static const QStringList names{
        QStringLiteral("bars"),          QStringLiteral("candles"), QStringLiteral("hollowCandles"),
        QStringLiteral("volumeCandles"), QStringLiteral("line"),    QStringLiteral("lineWithMarkers"),
        QStringLiteral("stepLine"),      QStringLiteral("area"),    QStringLiteral("hlcArea"),
        QStringLiteral("baseline"),      QStringLiteral("columns"), QStringLiteral("highLow"),
        QStringLiteral("heikinAshi"),    QStringLiteral("renko"),   QStringLiteral("lineBreak"),
        QStringLiteral("kagi"),
    };
    return names;
}

const QStringList &pointerModes()
{
    static const QStringList names{QStringLiteral("crosshair"), QStringLiteral("mouse")};
    return names;
}

const QStringList &priceAxisAlignments()
{
    static const QStringList names{QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("none")};
    return names;
}

QString name(ChartStyle value)
{
    return chartStyles().at(static_cast<int>(value));
}

QString name(ChartPointerMode value)
{
    return pointerModes().at(static_cast<int>(value));
}

QString name(PriceAxisAlignment value)
{
    return priceAxisAlignments().at(static_cast<int>(value));
}

std::optional<ChartStyle> chartStyleFromName(const QString &name)
{
    return lookup<ChartStyle>(chartStyles(), name);
}

std::optional<ChartPointerMode> pointerModeFromName(const QString &name)
{
    return lookup<ChartPointerMode>(pointerModes(), name);
}

std::optional<PriceAxisAlignment> priceAxisAlignmentFromName(const QString &name)
{
    return lookup<PriceAxisAlignment>(priceAxisAlignments(), name);
}

} // namespace ChartSettingNames
