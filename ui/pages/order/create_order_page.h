#pragma once

#include "framework/reactive.h"
#include "ui/pages/order/price_tag.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CreateOrderController;
class OrderProgressDialog;
class QScrollArea;
class QVBoxLayout;
class TextController;
enum class InputWidgetType;

// What an opener hands to the order window: the symbol with its market
// ("Spot" or "Futures"), base and quote asset, contract mode and the chart's
// last price (read once, when the window opens).
struct CreateOrderWindowArguments {
    QString symbol;
    QString type;
    QString prefix;
    QString suffix;
    std::optional<QString> mode;
    std::function<double()> currentPrice;
};

// The futures buy/sell row: two price tags overlapping in a 35 px band, the
// slanted edges facing each other. A press (on the way down) anywhere on the
// row is given to the tag whose outline holds it; the 7 px strip between the
// slanted edges belongs to neither.
class FuturesTagRow : public QWidget {
    Q_OBJECT
public:
    static constexpr double kOverlap = 35;
    FuturesTagRow(std::function<void(int side)> onSide, QWidget *parent = nullptr);
    PriceTag *buyTag() const { return m_buy; }
    PriceTag *sellTag() const { return m_sell; }
    // 0 buy, 1 sell, none in the gap or outside both outlines.
    static std::optional<int> sideAt(QPointF position, double rowWidth);
    static double tagWidth(double rowWidth) { return (rowWidth + kOverlap) / 2; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::function<void(int)> m_onSide;
    PriceTag *m_buy;
    PriceTag *m_sell;
};

// The content of an order window: the title bar naming the symbol and market
// over the spot or futures form of the window's controller. Every value lives
// in the controller; the page keeps what it needs to fit the window's height
// to its content and the progress dialog of a submission.
class CreateOrderPage : public QWidget {
    Q_OBJECT
public:
    CreateOrderPage(CreateOrderController &controller, const QString &windowTitle, const QString &windowId,
                    std::function<void()> close, QWidget *parent = nullptr);
    ~CreateOrderPage() override;

    // Asks the permission gate for order entry, then opens a new order window
    // (over the window `context` lies in).
    static QCoro::Task<> show(QWidget *context, CreateOrderWindowArguments arguments);
    // Requests the window; fails when the window manager is missing or a
    // required argument is empty.
    static QCoro::Task<> openWindow(CreateOrderWindowArguments arguments, std::optional<QString> parentWindowId);
    // The "order.create" command opens the window for its chart.
    static void installCommandAction();

    CreateOrderController &controller() const { return m_controller; }
    QWidget *contentColumn() const { return m_content; }
    QWidget *form() const { return m_form; }
    bool contentRevealed() const { return m_revealed; }
    std::optional<double> lastRequestedHeight() const { return m_lastRequestedHeight; }
    OrderProgressDialog &progressDialog() const { return *m_progress; }
    // The content's height: the sum of the column's children.
    static double resolveDesiredHeight(QWidget *column);

    // Dialogs of the futures position-mode row.
    void showLeverageDialog();
    void showAccountModeDialog();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Frame and shared inputs.
    QWidget *buildTitleBar();
    void rebuildForm();
    void scheduleRebuild();
    void refreshValues();
    void onRefresh(std::function<void()> refresher);
    QWidget *buildType();
    QWidget *buildPriceInput(const QString &title = QStringLiteral("entrust_price"));
    QWidget *buildTriggerPrice();
    QWidget *buildOther(bool withTimeInForce);
    QWidget *buildTimeInForce();
    QWidget *buildStopLossCheckbox();
    QWidget *buildStopLoss();
    QWidget *buildSpotTpSlInput(const QString &titleKey, TextController *text, const QString &unit,
                                std::function<void(const QString &)> setUnit,
                                std::function<void(const QString &)> typed);
    // The quantity input with its unit select (units in menu order).
    QWidget *buildQuantityRow(const QStringList &units, const QString &fallback, bool bordered);
    QWidget *buildQuantitySlider();
    QWidget *boundInput(InputWidgetType kind, TextController *text, std::function<void(const QString &)> typed,
                        const QString &title = {}, const QString &suffixText = {});
    // Futures form.
    QWidget *buildFuturesParams();
    QWidget *buildPositionMode();
    QWidget *buildQuantity();
    QWidget *buildFuturesButton();
    QWidget *buildFuturesSummary();
    // Spot form.
    QWidget *buildSpotParams();
    QWidget *buildSpotTabs();
    QWidget *buildSpotRows();
    QWidget *buildSpotPrice();
    QWidget *buildSpotQuantity();
    QWidget *buildBottomButton();
    QWidget *buildSpotBalance();
    // Window height.
    void scheduleInitialResizeIfNeeded();
    void scheduleResizeWindowToContent();
    void resizeWindowToContentNow();
    void reveal();
    // Alerts and sounds of a submission; a close asked for while an alert
    // is shown waits until it is answered, so the message is read.
    void installFeedback();
    QCoro::Task<> alert(QString text, int type, QString title);
    // A caution with Cancel and Confirm: true only when confirmed.
    QCoro::Task<bool> confirm(QString title, QString text);
    static QCoro::Task<bool> declined();
    void closeWhenAlertsAnswered();

    CreateOrderController &m_controller;
    QString m_windowTitle;
    QString m_windowId;
    std::function<void()> m_close;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_formHost = nullptr;
    QWidget *m_form = nullptr;
    std::unique_ptr<OrderProgressDialog> m_progress;
    // Text of the inputs, kept across rebuilds of the form.
    TextController *m_quantityText;
    TextController *m_priceText;
    TextController *m_triggerText;
    TextController *m_takeProfitText;
    TextController *m_stopLossText;
    QList<std::function<void()>> m_refreshers;
    bool m_rebuildPending = false;
    bool m_resizePending = false;
    bool m_initialFitScheduled = false;
    bool m_revealed = false;
    int m_openAlerts = 0;
    bool m_closeAfterAlerts = false;
    std::optional<double> m_lastRequestedHeight;
    SubscriptionBag m_watches;
};
