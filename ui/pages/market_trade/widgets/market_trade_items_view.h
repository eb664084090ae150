#pragma once

#include "core/market/symbol_model.h"
#include "framework/reactive.h"
#include "ui/pages/market_trade/market_trade_controller.h"

#include <QCoroTask>
#include <QWidget>

class AppShortcutHost;
class ContextMenuHost;
class QuoteItemView;
struct ContextMenuItem;

// What the market-trade table and card grid share: the shortcut host with
// the market_price scope around the view's menu host, the rows of
// MarketTradeController::sortedVisibleMarketData rebuilt whenever what they
// depend on changes, and the actions of a row or card (its menu, the
// shortcut handlers, the chart and depth windows).
class MarketTradeItemsView : public QWidget {
    Q_OBJECT
public:
    explicit MarketTradeItemsView(QWidget *parent = nullptr);
    ~MarketTradeItemsView() override;

    MarketTradeController &controller() const { return m_controller; }
    const QList<SymbolModel> &rows() const { return m_rows; }
    QuoteItemView *itemView() const { return m_items; }
    ContextMenuHost *contextMenuHost() const { return m_menuHost; }

    // False for a row without a symbol key: it opens no menu and takes no commands.
    static bool hasValidShortcutTarget(const SymbolModel &model);
    // Makes the row the target of the market_price commands (all but the
    // watchlist toggle).
    bool setMarketPriceShortcutTarget(const SymbolModel &model);
    void showItemContextMenu(const SymbolModel &model, QPointF globalPosition);
    QCoro::Task<> openChartWindowForItem(SymbolModel model);
    QCoro::Task<> openDepthForItem(SymbolModel model);
    static std::optional<QString> resolveMode(const SymbolModel &model);
    static QString marketType();
    QString sortShortcut(MarketTradeSortField field, const QString &commandId) const;

protected:
    // The subclass places its header (if any) above the items and paints them.
    void setContent(QWidget *content);
    QuoteItemView *createItemView();
    virtual void rebuild();
    // Press on a row or card: the shortcut target, the star, the menu.
    void handleItemPressed(int index, QPointF local, class QMouseEvent *event, bool onStar);

private:
    ContextMenuItem buildSortMenuItem(const QString &commandId, MarketTradeSortField field, const QString &labelKey,
                                      const QString &itemId);

    MarketTradeController &m_controller;
    QList<SymbolModel> m_rows;
    QuoteItemView *m_items = nullptr;
    ContextMenuHost *m_menuHost = nullptr;
    AppShortcutHost *m_shortcutHost = nullptr;
    SubscriptionBag m_subscriptions;
};
