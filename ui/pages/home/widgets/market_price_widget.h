#pragma once

#include "core/market/symbol_model.h"
#include "framework/reactive.h"
#include "ui/pages/home/widgets/market_price_rules.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class AppShortcutHost;
class ContextMenuHost;
class InputWidget;
class LoadingBar;
class MarketPriceCategoryRow;
class MarketPriceHeader;
class QuoteItemView;
struct ContextMenuItem;

// The home page's quotes pane: the symbols of the current market mode with
// their last price and 24-hour change, a search field, the watchlist and
// category tabs, sortable column titles and a star per row. A row opens a
// chart tile (double-click or menu) or the depth window, and the row pressed
// last serves the "market_price.*" commands.
class MarketPriceWidget : public QWidget {
    Q_OBJECT
public:
    explicit MarketPriceWidget(QWidget *parent = nullptr);
    ~MarketPriceWidget() override;

    // State, for tests and pictures.
    int activeCategoryIndex() const { return m_activeCategoryIndex; }
    const MarketPriceRules::SortState &sortState() const { return m_sort; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &selectedSymbolKey() const { return m_selectedSymbolKey; }
    const QSet<QString> &favoriteSymbols() const { return m_favoriteSymbols; }
    const QList<SymbolModel> &rows() const { return m_rows; }
    QStringList categories() const;

    InputWidget *searchField() const { return m_search; }
    MarketPriceCategoryRow *categoryRow() const { return m_categoryRow; }
    MarketPriceHeader *header() const { return m_header; }
    QuoteItemView *rowView() const { return m_rowView; }
    ContextMenuHost *contextMenuHost() const { return m_menuHost; }
    // The x inside a row where its star sits.
    static double starCenterX() { return 16; }

    void setActiveCategoryIndex(int index);
    void toggleSort(MarketPriceRules::SortField field);
    void toggleSortFromContextMenu(MarketPriceRules::SortField field);

private:
    QCoro::Task<> getSymbols();
    QCoro::Task<> loadFavoriteSymbols();
    QCoro::Task<> toggleFavorite(SymbolModel model);
    void openChartWindow(const SymbolModel &model);
    QCoro::Task<> openDepth(SymbolModel model);

    void rebuild();
    void paintRow(class QPainter &painter, int index, const QRectF &rect) const;
    void handleRowPressed(int index, QPointF local, class QMouseEvent *event);
    void selectShortcutTarget(const SymbolModel &model);
    void setShortcutTarget(const SymbolModel &model);
    void showContextMenu(const SymbolModel &model, QPointF globalPosition);
    ContextMenuItem buildSortMenuItem(const QString &commandId, MarketPriceRules::SortField field,
                                      const QString &labelKey, const QString &itemId);
    QString sortShortcut(MarketPriceRules::SortField field, const QString &commandId) const;
    bool isFutures() const;
    QString contractLabel(const SymbolModel &model) const;

    int m_activeCategoryIndex = 1;
    QString m_searchText;
    MarketPriceRules::SortState m_sort;
    bool m_isLoading = true;
    std::optional<QString> m_selectedSymbolKey;
    QSet<QString> m_favoriteSymbols;
    QList<SymbolModel> m_rows;

    InputWidget *m_search = nullptr;
    LoadingBar *m_loadingBar = nullptr;
    QWidget *m_loadingSlot = nullptr;
    MarketPriceCategoryRow *m_categoryRow = nullptr;
    MarketPriceHeader *m_header = nullptr;
    QuoteItemView *m_rowView = nullptr;
    ContextMenuHost *m_menuHost = nullptr;
    AppShortcutHost *m_shortcutHost = nullptr;
    SubscriptionBag m_subscriptions;
    int m_localeListener = -1;
};
