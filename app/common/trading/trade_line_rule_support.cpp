#include "common/trading/trade_line_rule_support.h"

#include "common/i18n/translation.h"
#include "common/utils/row_readers.h"

#include <QStringList>

namespace {

bool containsAnyKeyword(const QString &text, const QStringList &keywords)
{
    const QString upper = text.trimmed().toUpper();
    if (upper.isEmpty())
        return false;
    for (const QString &keyword : keywords) {
        const QString word = keyword.trimmed().toUpper();
        if (!word.isEmpty() && upper.contains(word))
            return true;
    }
    return false;
}

} // namespace

bool TradeLineRuleSupport::hasLimitSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {i18n(QStringLiteral("limit_label")), i18n(QStringLiteral("limit_keyword")),
                                     QStringLiteral("限价"), QStringLiteral("LIMIT")});
}

bool TradeLineRuleSupport::hasConditionalSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {i18n(QStringLiteral("conditional_limit_order_label")),
                                     i18n(QStringLiteral("conditional_market_order_label")),
                                     i18n(QStringLiteral("conditional_keyword")), QStringLiteral("条件"),
                                     QStringLiteral("CONDITIONAL")});
}

bool TradeLineRuleSupport::hasTpSlSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {i18n(QStringLiteral("market_take_profit_stop_loss_label")),
                                     QStringLiteral("止盈止损"), QStringLiteral("TP/SL"),
                                     QStringLiteral("TAKE PROFIT / STOP LOSS"), QStringLiteral("TAKE-PROFIT/STOP-LOSS")});
}

bool TradeLineRuleSupport::hasPlanSemanticText(const QString &text)
{
    return containsAnyKeyword(text, {i18n(QStringLiteral("plan_keyword")), QStringLiteral("计划"), QStringLiteral("PLAN")});
}

QString TradeLineRuleSupport::longSideTagLabel()
{
    return i18n(QStringLiteral("long_side_tag_label"));
}

QString TradeLineRuleSupport::shortSideTagLabel()
{
    return i18n(QStringLiteral("short_side_tag_label"));
}

bool TradeLineRuleSupport::isCloseLikeOrder(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("reduceOnly")) || RowReaders::flag(row, QStringLiteral("closePosition"));
}

QString TradeLineRuleSupport::resolveSideTag(const QVariantMap &row)
{
    const QString platform = RowReaders::upper(row.value(QStringLiteral("platform")));
    const QString positionSide = RowReaders::upper(row.value(QStringLiteral("positionSide")));
    const QString side = RowReaders::upper(row.value(QStringLiteral("side")));
    const bool closesPosition = isCloseLikeOrder(row)
                                && (platform == QLatin1String("BINANCE") || platform == QLatin1String("BYBIT")
                                    || platform == QLatin1String("BITGET"));
    if (positionSide == QLatin1String("LONG"))
        return longSideTagLabel();
    if (positionSide == QLatin1String("SHORT"))
        return shortSideTagLabel();
    // A closing sell closes a long position.
    if (side == QLatin1String("BUY"))
        return closesPosition ? shortSideTagLabel() : longSideTagLabel();
    if (side == QLatin1String("SELL"))
        return closesPosition ? longSideTagLabel() : shortSideTagLabel();
    return {};
}
