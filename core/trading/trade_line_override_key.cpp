#include "core/trading/trade_line_override_key.h"

#include "core/exchange_kit/row_readers.h"

QString TradeLineOverrideKey::build(const QString &accountKey, const QString &label, LumtraTradeLineType type,
                                    const QString &marketType, const QString &mode, const QString &symbol)
{
    const QString market = marketType.trimmed().toUpper();
    const QString pair = RowReaders::normalizeSymbolPair(symbol);
    const QString trimmedLabel = label.trimmed();
    if (accountKey.isEmpty() || pair.isEmpty() || trimmedLabel.isEmpty())
        return {};
    const QString modeToken = market == QLatin1String("FUTURES") ? normalizeModeToken(mode) : QString();
    return QStringList{accountKey, market, modeToken, pair, lumtraTradeLineTypeText(type), trimmedLabel}.join(
        QStringLiteral("::"));
}

QString TradeLineOverrideKey::normalizeModeToken(const QString &mode)
{
    const QString token = mode.trimmed().toUpper();
    if (token.contains(QLatin1String("USDT")) || token.contains(QLatin1String("USDC")))
        return QStringLiteral("USDT");
    if (token.contains(QLatin1String("COIN")) || token.contains(QLatin1String("INVERSE")))
        return QStringLiteral("COIN");
    return token;
}

QString TradeLineOverrideKey::displayLabel(const QString &label, const QString &sideTag)
{
    return sideTag.isEmpty() ? label : label + u'(' + sideTag + u')';
}
