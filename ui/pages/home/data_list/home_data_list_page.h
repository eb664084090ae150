#pragma once

#include "framework/reactive.h"
#include "ui/kit/app_table.h"
#include "ui/kit/input_widget.h"

#include <QCoroTask>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>

#include <optional>

class ContextMenuHost;
class HomeDataListController;
class HomeDataListTabBar;

// The home page's bottom panel: the current account's positions, orders,
// histories, trades, assets and the runtime log in a row of tabs, with the
// row actions (cancel, close, take-profit/stop-loss edits) handed to the
// trading use cases. The state lives in `HomeDataListController`, which the
// page registers on first build and removes when it goes away.
class HomeDataListPage : public QWidget {
    Q_OBJECT
public:
    explicit HomeDataListPage(QWidget *parent = nullptr);
    ~HomeDataListPage() override;

    HomeDataListController &controller() const { return *m_controller; }

    // Runs a scheduled rebuild now (tests and screenshots).
    void rebuildNow();
    HomeDataListTabBar *tabBar() const { return m_tabBar; }
    InputWidget *searchField() const { return m_search; }
    AppTable *table() const { return m_table; }
    QWidget *content() const { return m_content; }
    QTextEdit *runtimeLogView() const { return m_logView; }
    ContextMenuHost *contextMenuHost() const { return m_menuHost; }
    ContextMenuHost *positionContextMenuHost() const { return m_positionMenuHost; }
    int editingCells() const { return m_editingCells; }

    // Row actions (the grids, menus and shortcuts call these).
    void showTpSlModifyErrorDialog(const QString &message);
    QCoro::Task<> cancelFuturesOrder(QVariantMap row);
    QCoro::Task<bool> submitFuturesOpenOrderInlineModify(QVariantMap row, std::optional<double> price,
                                                         std::optional<double> tp, std::optional<double> sl,
                                                         bool clearTp = false, bool clearSl = false);
    void showFuturesPositionContextMenu(QPoint globalPosition, const QVariantMap &row);
    void setFuturesPositionShortcutTarget(const QVariantMap &row);
    void openChartWindowByPositionRow(const QVariantMap &row);
    void openDepthWindowByPositionRow(const QVariantMap &row);
    QCoro::Task<> showPositionTpSlDialog(QVariantMap row);
    QCoro::Task<bool> submitPositionTpSlChange(QVariantMap row, std::optional<double> tp, std::optional<double> sl,
                                               bool clearTp = false, bool clearSl = false);
    QCoro::Task<> showFuturesPartialCloseDialog(QVariantMap row);
    QCoro::Task<> closeFuturesPosition(QVariantMap row, bool closeAll, std::optional<double> quantityOverride = {},
                                       bool fromPartialAction = false);
    void showSpotOpenOrderContextMenu(QPoint globalPosition, const QVariantMap &row);
    void openDepthWindowBySpotOrderRow(const QVariantMap &row);
    QCoro::Task<> showSpotOpenOrderTpSlDialog(QVariantMap row);
    QCoro::Task<bool> submitSpotOpenOrderInlineModify(QVariantMap row, std::optional<double> tp,
                                                      std::optional<double> sl, bool clearTp = false,
                                                      bool clearSl = false);
    QCoro::Task<> cancelSpotOrder(QVariantMap row);
    void showRuntimeLogContextMenu(QPoint globalPosition);

    // An error alert on this page (not awaited), and the awaited one the use cases call back with.
    void errorAlert(const QString &message, const QString &title = {});
    static QCoro::Task<> awaitErrorAlert(QPointer<QWidget> context, QString title, QString message);

    // Quantity text of the partial-close dialog: 8 decimals, trailing zeros dropped.
    static QString formatCloseQuantity(double value);
    // A price as an edit field opens with it: every digit, no grouping, no
    // trailing zeros; empty for none. The 4-decimal cell text is for reading.
    static QString fullPrecisionText(double value);

protected:
    // Notes a press held inside the panel (see m_press).
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // What one tab shows: its grid, and beside or below it.
    struct TabContent {
        QString kind;
        AppTableOptions table;
        QWidget *left = nullptr;
        QWidget *bottom = nullptr;
    };

    void scheduleRebuild();
    void rebuildTabs();
    void rebuildSearchField();
    void rebuildContent();
    void showContent(TabContent content);
    void showRuntimeLog();
    void watchSources();

    // Shared building blocks of the grids.
    AppTableOptions grid(QList<AppTableColumn> columns, QList<QVariantMap> rows,
                         std::function<void(QWidget *, const QVariantMap &, QPoint)> onSecondary = {},
                         bool loadingBar = false, const QString &emptyKey = QStringLiteral("no_data")) const;
    static AppTableColumn column(const QString &title, const QString &field, double width,
                                 std::function<QWidget *(const QVariantMap &, const QVariant &)> cell = {});
    static QWidget *emptyState(const QString &key);
    static QWidget *accountCell(const QVariantMap &row, std::optional<QColor> color = {});
    static QWidget *textCell(const QString &text, QColor color = QColor::fromRgba(0xFFB2B2B2), int weight = 400);
    static QWidget *symbolCell(const QVariantMap &row, const QStringList &chips);
    static QWidget *sideCell(const QVariant &side);
    QWidget *subTabColumn(const QStringList &labels, int active, std::function<void(int)> onChosen) const;
    QWidget *trackEditing(QWidget *cell);
    // New or cleared take-profit / stop-loss prices of one row (tp, sl, clearTp, clearSl).
    using LegSubmit = std::function<QCoro::Task<bool>(std::optional<double>, std::optional<double>, bool, bool)>;
    // An editable take-profit or stop-loss cell in the leg's colour, named for its row.
    QWidget *legCell(bool takeProfit, double value, const QString &text, const QString &hintKey, const QString &name,
                     LegSubmit submit);

    // Futures tabs (home_data_list_futures.cpp).
    TabContent buildFuturesPositionList();
    TabContent buildFuturesLimitList();
    TabContent buildFuturesLimitHistoryList();
    TabContent buildFuturesPositionHistoryList();
    QWidget *positionSummaryBar(const QString &balanceText, double floatingPnl, double totalPositionSize,
                                double totalMargin) const;
    QWidget *positionOperateCell(const QVariantMap &row);
    QWidget *futuresOpenOrderOperateCell(const QVariantMap &row);
    QWidget *futuresTpSlCell(const QVariantMap &row, bool takeProfit);
    QWidget *openOrderPriceCell(const QVariantMap &row, const QString &field);
    QWidget *conditionalTpSlCell(const QVariantMap &row, bool takeProfit);

    // Spot tabs (home_data_list_spot.cpp).
    TabContent buildSpotList(int index);
    QWidget *spotTpSlCell(const QVariantMap &row, bool takeProfit);
    QWidget *spotOperateCell(const QVariantMap &row);

    HomeDataListController *m_controller = nullptr;
    ContextMenuHost *m_menuHost = nullptr;
    ContextMenuHost *m_positionMenuHost = nullptr;
    QWidget *m_inner = nullptr;
    HomeDataListTabBar *m_tabBar = nullptr;
    QPointer<InputWidget> m_search;
    int m_searchTab = -1;
    QWidget *m_contentArea = nullptr;
    QPointer<QWidget> m_content;
    QPointer<AppTable> m_table;
    QPointer<QTextEdit> m_logView;
    QString m_contentKind;
    bool m_rebuildScheduled = false;
    // A rebuild replaces every button of the panel, and the lists change
    // with every price: a button replaced under a held press, or before the
    // action its release posted has run, loses the click. Rebuilds wait
    // until the press is over and its events are handled.
    enum class Press { none, held, releasing };
    Press m_press = Press::none;
    bool m_rebuildAfterRelease = false;
    bool m_contentStale = false;
    int m_editingCells = 0;
    int m_localeListener = -1;
    SubscriptionBag m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The tab row of the panel: titles with counts, the selected tab filled and
// open towards the list, one baseline under the others.
class HomeDataListTabBar : public QWidget {
    Q_OBJECT
public:
    explicit HomeDataListTabBar(QWidget *parent = nullptr);

    void setTitles(const QStringList &titles, int active);
    const QStringList &titles() const { return m_titles; }
    int active() const { return m_active; }
    // The item rectangle of a tab in bar coordinates.
    QRectF tabRect(int index) const;
    std::function<void(int)> onTabClicked;
    // The measured rectangle of the selected tab.
    std::function<void(double left, double width)> onActiveRectMeasured;

    // The baseline segments, left of the gap and right of it, for a bar of width `total`.
    static QList<QPair<double, double>> baselineSegments(double left, double width, double total);
    static double tabWidth(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The tabs' widths, measured once for the titles and the font they were
    // measured in: each tab's box is asked for at every paint and hit test.
    const QList<double> &tabWidths() const;

    QStringList m_titles;
    int m_active = 0;
    mutable QList<double> m_widths;
    mutable QStringList m_widthsTitles;
    mutable QFont m_widthsFont;
};
