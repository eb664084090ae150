#include "chart/src/localization/lumtra_chart_localizations.h"

#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"

QString LumtraChartLocalizations::chartPlaceholder(const QString &styleName) const
{
    return QStringLiteral("Chart style: ") + styleName + QStringLiteral("\n(Concrete painting logic is required)");
}

QString LumtraChartLocalizations::lineWidthValue(int width) const
{
    return QString::number(width) + QStringLiteral("px");
}

namespace {

// Legacy ISO 639 codes that locales still report for some languages.
QString canonicalLanguageCode(const QString &code)
{
    if (code == QLatin1String("iw"))
        return QStringLiteral("he");
    if (code == QLatin1String("in"))
        return QStringLiteral("id");
    if (code == QLatin1String("ji"))
        return QStringLiteral("yi");
    return code;
}

} // namespace

const LumtraChartLocalizations &LumtraChartLocalizations::forLocaleName(const QString &localeName)
{
    const QString trimmed = localeName.trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed.at(end) != u'_' && trimmed.at(end) != u'-')
        ++end;
    const QString language = canonicalLanguageCode(trimmed.left(end).toLower());
    if (language == QLatin1String("zh"))
        return LumtraChartZhCnLocalizations::instance();
    return LumtraChartEnLocalizations::instance();
}
