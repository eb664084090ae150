#pragma once

#include "ui/pages/market_trade/widgets/market_trade_items_view.h"

#include <QColor>

class QPainter;

namespace market_trade {

// The market-trade cards: one 120 px card per symbol, coloured by its
// 24-hour change, as many columns as fit about 111 to 121 px each.
class GridWidget : public MarketTradeItemsView {
    Q_OBJECT
public:
    explicit GridWidget(QWidget *parent = nullptr);

    static int columnCount(double availableWidth);
    static QColor resolveItemBackgroundColor(const SymbolModel &model);
    // The star's box inside a card of that width.
    static QRectF starRect(double cardWidth);

private:
    void paintCard(QPainter &painter, int index, const QRectF &rect) const;
};

} // namespace market_trade
