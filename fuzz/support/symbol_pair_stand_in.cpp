// The two symbol helpers of GeneralUtils that the row readers use, without
// the rest of that file (configuration, platform table, formatting), which
// the fuzz build does not compile. Same rules as the application's.
#include "core/format/general_utils.h"

QString GeneralUtils::normalizeSymbolPair(const QString &symbol)
{
    if (symbol.isEmpty())
        return {};
    QString pair = symbol.toUpper().trimmed();
    if (pair.endsWith(QLatin1String("-SWAP")))
        pair.chop(5);
    pair.remove(QLatin1Char('-'));
    return pair;
}

bool GeneralUtils::resolveIsPerpetual(const QString &symbol)
{
    return !symbol.contains(QLatin1Char('_'));
}
