#include "chart/src/interaction/quick_trade_amount.h"

#include "chart/src/utils/math_utils.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

QuickTradeAmount::QuickTradeAmount(double amount)
{
    setAmount(amount, false);
}

QString QuickTradeAmount::format(double amount)
{
    QString text = MathUtils::groupedDecimal(kDecimals, amount);
    if (text.contains(QLatin1Char('.')))
        text.remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    return text;
}

std::optional<double> QuickTradeAmount::parse(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char(','));
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

void QuickTradeAmount::setAmount(double amount, bool report)
{
    m_amount = std::max(amount, 0.0);
    m_text = format(m_amount);
    m_textIsNumber = true;
    if (report && onAmountChanged)
        onAmountChanged(m_amount);
}

void QuickTradeAmount::edit(const QString &text)
{
    m_text = text;
    const QString trimmed = text.trimmed();
    const std::optional<double> value = trimmed.isEmpty() ? std::optional<double>(0.0) : parse(trimmed);
    m_textIsNumber = value.has_value() && !trimmed.isEmpty();
    if (!value)
        return;
    m_amount = std::max(*value, 0.0);
    if (onAmountChanged)
        onAmountChanged(m_amount);
}

void QuickTradeAmount::focusLost()
{
    // What the field shows after this is what is reported and ordered.
    setAmount(parse(m_text.trimmed()).value_or(0.0), true);
}

void QuickTradeAmount::setConfiguredAmount(double amount, bool fieldFocused)
{
    if (!fieldFocused && amount != m_amount)
        setAmount(amount, false);
}

QuickTradePriceParts QuickTradePriceParts::split(const QString &price)
{
    if (price == QLatin1String("--"))
        return {price, {}};
    const qsizetype dot = price.indexOf(QLatin1Char('.'));
    const QString integer = dot < 0 ? price : price.left(dot);
    QString fraction = dot < 0 ? QStringLiteral("00") : price.mid(dot + 1);
    if (fraction.size() < 2)
        fraction = fraction.leftJustified(2, QLatin1Char('0'));
    return {integer + QLatin1Char('.') + fraction.left(fraction.size() - 2), fraction.right(2)};
}
