#pragma once

#include "framework/reactive.h"
#include "ui/pages/market_trade/market_trade_controller.h"

#include <QWidget>

class QWheelEvent;

// The category chips: Watchlist and the exchange's categories, the active
// one filled with the accent colour.
class MarketTradeSymbolNav : public QWidget {
    Q_OBJECT
public:
    explicit MarketTradeSymbolNav(MarketTradeController &controller, QWidget *parent = nullptr);

    QRectF chipRect(int index) const;
    int chipCount() const { return static_cast<int>(m_tabs.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void refresh();

    MarketTradeController &m_controller;
    QStringList m_tabs;
    QList<double> m_widths;
    double m_offset = 0;
    SubscriptionBag m_subscriptions;
};
