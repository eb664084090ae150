#pragma once

#include "ui/pages/home/widgets/market_price_rules.h"

#include <QWidget>

#include <functional>

// The panel's three column titles with their sort indicators.
class MarketPriceHeader : public QWidget {
    Q_OBJECT
public:
    explicit MarketPriceHeader(QWidget *parent = nullptr);

    std::function<void(MarketPriceRules::SortField field)> onTitleClicked;
    void setSort(const MarketPriceRules::SortState &sort);
    // The title's box: pair, price or change.
    QRectF titleRect(MarketPriceRules::SortField field) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    MarketPriceRules::SortState m_sort;
};
