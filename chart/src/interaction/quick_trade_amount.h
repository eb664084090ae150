#pragma once

#include <QString>

#include <functional>
#include <optional>

// The quick-trade pad's amount field without widgets: what it shows, what it
// reports, and whether the buy and sell surfaces may be pressed. The field
// always shows the amount that is reported and ordered: up to 8 decimals,
// trailing zeros cut, so a small amount never shows as "0".
class QuickTradeAmount {
public:
    static constexpr int kDecimals = 8;
    static constexpr double kStep = 0.01;

    explicit QuickTradeAmount(double amount = 0);

    // Called with every amount the user sets.
    std::function<void(double)> onAmountChanged;

    static QString format(double amount);
    // "," separators are dropped; anything else that is not a number gives none.
    static std::optional<double> parse(const QString &text);

    double amount() const { return m_amount; }
    const QString &text() const { return m_text; }
    // The buy and sell surfaces are disabled while the text is not a number.
    bool canTrade() const { return m_textIsNumber; }

    // The user typed: the text stays as typed.
    void edit(const QString &text);
    void stepUp() { setAmount(m_amount + kStep, true); }
    void stepDown() { setAmount(m_amount - kStep, true); }
    // Focus left the field: it shows the canonical form and reports it.
    void focusLost();
    // The embedding screen's amount; ignored while the user types.
    void setConfiguredAmount(double amount, bool fieldFocused);

private:
    void setAmount(double amount, bool report);

    double m_amount = 0;
    QString m_text;
    bool m_textIsNumber = true;
};

// A price text split for display: the part shown small and the last two
// fraction digits shown large ("65,432.10" → "65,432." and "10").
struct QuickTradePriceParts {
    QString prefix;
    QString lastDigits;
    static QuickTradePriceParts split(const QString &price);
};
