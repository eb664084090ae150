#include "strategy/catalog/blueprint_param_display.h"

#include <QHash>

QString formatBlueprintSelectOptionLabel(const QString &value, const BlueprintParamSchema &param)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    static const QHash<QString, QHash<QString, QString>> labels{
        {QStringLiteral("ordertype"),
         {{QStringLiteral("market"), QStringLiteral("Market")}, {QStringLiteral("limit"), QStringLiteral("Limit")}}},
        {QStringLiteral("qtymode"),
         {{QStringLiteral("fixed"), QStringLiteral("Fixed")},
          {QStringLiteral("percent"), QStringLiteral("Percent")},
          {QStringLiteral("quantity"), QStringLiteral("Quantity")},
          {QStringLiteral("all"), QStringLiteral("All")}}},
    };
    const QHash<QString, QString> byValue = labels.value(param.key.trimmed().toLower());
    return byValue.value(trimmed.toLower(), trimmed);
}
