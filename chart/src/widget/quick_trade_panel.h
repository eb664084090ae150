#pragma once

#include "chart/src/interaction/quick_trade_amount.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class LumtraChartStyle;
class QLineEdit;

// The chart's buy/sell pad: the buy price over a blue surface on the left,
// the sell price over a red one on the right, the amount field between them.
// Pressing a surface reports a buy or sell; the embedding screen places the
// order with the amount it was last told. While the field's text is not a
// number both surfaces are disabled. The field and surfaces say in their
// tooltip what the amount sends when rounding changes it.
class QuickTradePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 190;
    static constexpr int kHeight = 59;

    struct Config {
        std::optional<double> buyPrice;
        std::optional<double> sellPrice;
        QString symbolSuffix;
        double amount = 0.15;
        std::function<void(double)> onAmountChanged;
        std::function<void()> onBuyTap;
        std::function<void()> onSellTap;
        // What the amount sends when rounding changes it (the embedding
        // screen knows the symbol's step); empty when it goes as typed.
        std::function<QString(double amount)> amountNote;
    };

    QuickTradePanel(const LumtraChartStyle &style, Config config, QWidget *parent = nullptr);
    ~QuickTradePanel() override;

    // A new configuration; an outside amount replaces the field's text
    // unless the user is typing in it.
    void setConfig(const LumtraChartStyle &style, Config config);
    // New prices, the rest of the configuration kept (a live tick).
    void setPrices(std::optional<double> buyPrice, std::optional<double> sellPrice);

    const QuickTradeAmount &amount() const { return m_amount; }
    QLineEdit *amountField() const { return m_field; }
    QWidget *buySurface() const { return m_buy; }
    QWidget *sellSurface() const { return m_sell; }
    // The price texts as shown, split into small and large parts.
    QuickTradePriceParts buyParts() const;
    QuickTradePriceParts sellParts() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString formatPrice(std::optional<double> price) const;
    void showAmountText();
    void refreshSurfaces();

    const LumtraChartStyle *m_style;
    Config m_config;
    QuickTradeAmount m_amount;
    QLineEdit *m_field = nullptr;
    QWidget *m_suffix = nullptr;
    QWidget *m_buy = nullptr;
    QWidget *m_sell = nullptr;
    bool m_settingText = false;
};
