#pragma once

#include "framework/reactive.h"
#include "ui/pages/market_trade/market_trade_controller.h"
#include "ui/pages/market_trade/widgets/market_trade_items_view.h"

#include <QPointer>
#include <QWidget>

class InputWidget;
class MarketTradeSymbolNav;
class QHBoxLayout;
class QVBoxLayout;

// The main window's market tab: a search field, the category chips and the
// table/grid switch above the symbols of the current market mode.
class MarketTradePage : public QWidget {
    Q_OBJECT
public:
    explicit MarketTradePage(QWidget *parent = nullptr);
    ~MarketTradePage() override;

    InputWidget *searchField() const { return m_search; }
    MarketTradeSymbolNav *symbolNav() const { return m_nav; }
    QWidget *viewModeButton(MarketTradeViewMode mode) const;
    // The table or grid while loaded; null while loading.
    MarketTradeItemsView *contentView() const { return m_view; }

private:
    QWidget *buildAppBar();
    QWidget *buildViewModeButton(const QString &iconAsset, MarketTradeViewMode mode);
    void buildContent();

    MarketTradeController &m_controller;
    InputWidget *m_search = nullptr;
    MarketTradeSymbolNav *m_nav = nullptr;
    QWidget *m_listButton = nullptr;
    QWidget *m_gridButton = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_content;
    QPointer<MarketTradeItemsView> m_view;
    SubscriptionBag m_subscriptions;
};
