#pragma once

#include "ui/pages/market_trade/widgets/market_trade_items_view.h"

class QPainter;

namespace market_trade {

// The market-trade table: seven sortable columns (pair, price, 24-hour
// change, high, low, volume, turnover) over rows painted as they scroll in.
class ListWidget : public MarketTradeItemsView {
    Q_OBJECT
public:
    explicit ListWidget(QWidget *parent = nullptr);

    QWidget *header() const { return m_header; }
    // The column's box in the header's (and a row's) coordinates.
    QRectF columnRect(MarketTradeSortField field, double width) const;
    static constexpr double kStarCenterX = 15 + 5.5;

private:
    void paintHeader(QPainter &painter, const QRectF &rect) const;
    void paintRow(QPainter &painter, int index, const QRectF &rect) const;

    QWidget *m_header = nullptr;
    SubscriptionBag m_headerSubscriptions;
};

} // namespace market_trade
