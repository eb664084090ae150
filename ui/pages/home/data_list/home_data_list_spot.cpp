// The spot tabs of the home data list: open orders (legs merged with their
// take-profit/stop-loss), order history, trades and assets, and the open
// orders' actions.

#include "ui/pages/home/data_list/home_data_list_page.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/trading/data_list/home_data_list_controller.h"
#include "core/trading/data_list/spot_order_rows.h"
#include "core/trading/open_order_cancel_use_cases.h"
#include "core/trading/order_display_support.h"
#include "core/trading/spot_open_order_tp_sl_modify_use_case.h"
#include "framework/async.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/data_list/inline_tp_sl_cell.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const QColor kGreen = QColor::fromRgba(0xFF5ECC89);
const QColor kRed = QColor::fromRgba(0xFFED201D);
const QColor kGrey = QColor::fromRgba(0xFF808080);

QString decimalOrDash(const QVariant &value)
{
    const double v = RowReaders::toDouble(value);
    return v > 0 ? GeneralUtils::formatDecimalText(v) : QStringLiteral("--");
}

} // namespace

HomeDataListPage::TabContent HomeDataListPage::buildSpotList(int index)
{
    HomeDataListController &c = *m_controller;
    const auto *orders = ServiceLocator::instance().find<OrderService>();
    const auto account = column(QStringLiteral("account"), QStringLiteral("account"), 130,
                                [](const QVariantMap &row, const QVariant &) { return accountCell(row); });
    const auto pair = column(QStringLiteral("trading_pair"), QStringLiteral("symbol"), 110,
                             [](const QVariantMap &, const QVariant &v) {
                                 return textCell(GeneralUtils::normalizeSymbolPair(RowReaders::text(v)), Qt::white);
                             });
    const auto type = column(QStringLiteral("order_type"), QStringLiteral("type"), 100,
                             [](const QVariantMap &row, const QVariant &) {
                                 const QString label = RowReaders::trimmed(row.value(QStringLiteral("typeLabel")));
                                 return textCell(label.isEmpty() ? QStringLiteral("--") : label);
                             });
    const auto side = column(QStringLiteral("direction"), QStringLiteral("side"), 60,
                             [](const QVariantMap &, const QVariant &v) { return sideCell(RowReaders::upper(v)); });
    const auto trigger = column(QStringLiteral("trigger_price"), QStringLiteral("triggerPrice"), 100,
                                [](const QVariantMap &, const QVariant &v) { return textCell(decimalOrDash(v)); });
    const auto price = column(QStringLiteral("order_price"), QStringLiteral("price"), 100,
                              [](const QVariantMap &, const QVariant &v) {
                                  return textCell(RowReaders::toDouble(v) > 0 ? GeneralUtils::formatDecimalText(v)
                                                                              : QStringLiteral("market_price"));
                              });
    const auto executed = column(QStringLiteral("executed_quantity"), QStringLiteral("executedQty"), 100,
                                 [](const QVariantMap &row, const QVariant &) {
                                     return textCell(SpotOrderRows::buildSpotQtyText(row, true));
                                 });
    const auto quantity = column(QStringLiteral("order_quantity"), QStringLiteral("qty"), 100,
                                 [](const QVariantMap &row, const QVariant &) {
                                     return textCell(SpotOrderRows::buildSpotQtyText(row, false));
                                 });
    const auto turnover = column(QStringLiteral("turnover"), QStringLiteral("orderValue"), 100,
                                 [](const QVariantMap &row, const QVariant &) {
                                     return textCell(SpotOrderRows::buildSpotOrderValueText(row));
                                 });
    const auto status = column(QStringLiteral("status"), QStringLiteral("status"), 90,
                               [](const QVariantMap &row, const QVariant &) {
                                   return textCell(SpotOpenOrderDisplaySupport::resolveStatusText(row),
                                                   SpotOpenOrderDisplaySupport::resolveStatusColor(row));
                               });
    const auto time = column(QStringLiteral("time"), QStringLiteral("time"), 150,
                             [](const QVariantMap &, const QVariant &v) {
                                 return textCell(SpotOrderRows::formatSpotOrderTime(v));
                             });

    TabContent content;
    content.kind = QStringLiteral("spot.%1").arg(index);
    if (index == 0) {
        const QList<QVariantMap> rows = c.buildCurrentSpotOpenOrderRows();
        c.scheduleReconcilePendingSpotOpenOrderTpSl(rows);
        QList<QVariantMap> display;
        for (const QVariantMap &row : SpotOrderRows::mergeSpotOpenOrdersForUi(c.applyFilters(rows)))
            display.append(SpotOrderRows::buildSpotOpenOrderRow(row));
        auto operate = column(QStringLiteral("action"), QStringLiteral("operate"), 110,
                              [this](const QVariantMap &row, const QVariant &) { return spotOperateCell(row); });
        operate.alignment = Qt::AlignRight | Qt::AlignVCenter;
        operate.headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
        content.table =
            grid({account, pair, type, side, trigger, price, executed, quantity, turnover,
                  column(QStringLiteral("take_profit"), QStringLiteral("takeProfitPrice"), 110,
                         [this](const QVariantMap &row, const QVariant &) { return spotTpSlCell(row, true); }),
                  column(QStringLiteral("stop_loss"), QStringLiteral("stopLossPrice"), 110,
                         [this](const QVariantMap &row, const QVariant &) { return spotTpSlCell(row, false); }),
                  status, time, operate},
                 display, [this](QWidget *, const QVariantMap &row, QPoint global) {
                     showSpotOpenOrderContextMenu(global, row);
                 });
        return content;
    }
    if (index == 1) {
        QList<QVariantMap> display;
        for (const QVariantMap &row : c.applyFilters(orders ? orders->spotOrderHistory() : QList<QVariantMap>{}))
            display.append(SpotOrderRows::buildSpotOpenOrderRow(row));
        const auto tpSl = column(QStringLiteral("take_profit_stop_loss"), QStringLiteral("tpSl"), 170,
                                 [](const QVariantMap &row, const QVariant &) {
                                     const QString tp = decimalOrDash(row.value(QStringLiteral("takeProfitPrice")));
                                     const QString sl = decimalOrDash(row.value(QStringLiteral("stopLossPrice")));
                                     if (tp == QLatin1String("--") && sl == QLatin1String("--"))
                                         return textCell(QStringLiteral("--"));
                                     auto *cell = new QWidget;
                                     auto *line = new QHBoxLayout(cell);
                                     line->setContentsMargins(0, 0, 0, 0);
                                     line->setSpacing(0);
                                     line->addWidget(textCell(tp, kGreen));
                                     line->addWidget(textCell(QStringLiteral(" / "), kGrey));
                                     line->addWidget(textCell(sl, kRed));
                                     line->addStretch(1);
                                     return static_cast<QWidget *>(cell);
                                 });
        content.table = grid({account, pair, type, side, trigger, price, executed, quantity, turnover, tpSl, status,
                              time},
                             display);
        return content;
    }
    if (index == 2) {
        QList<QVariantMap> candidates = orders ? orders->spotOrderHistory() : QList<QVariantMap>{};
        candidates.append(c.buildCurrentSpotOpenOrderRows());
        const auto lookup = SpotOrderRows::buildSpotTradeOrderLookup(candidates);
        QList<QVariantMap> display;
        for (const QVariantMap &trade : c.applyFilters(orders ? orders->spotTradeHistory() : QList<QVariantMap>{}))
            display.append(SpotOrderRows::buildSpotTradeRow(trade, lookup));
        auto tradeAccount = account;
        tradeAccount.width = 120;
        content.table =
            grid({tradeAccount, column(QStringLiteral("trading_pair"), QStringLiteral("symbol"), 110),
                  column(QStringLiteral("order_type"), QStringLiteral("typeLabel"), 100,
                         [](const QVariantMap &, const QVariant &v) {
                             return textCell(RowReaders::isMissing(v) ? QStringLiteral("--") : RowReaders::text(v));
                         }),
                  side,
                  column(QStringLiteral("turnover"), QStringLiteral("quoteQty"), 120,
                         [](const QVariantMap &row, const QVariant &v) {
                             return textCell(
                                 SpotOrderRows::buildSpotTradeAmountText(v, row.value(QStringLiteral("quoteAsset"))));
                         }),
                  column(QStringLiteral("price"), QStringLiteral("price"), 100,
                         [](const QVariantMap &, const QVariant &v) {
                             return textCell(SpotOrderRows::buildSpotTradeAmountText(v, QString()));
                         }),
                  column(QStringLiteral("executed_quantity"), QStringLiteral("qty"), 120,
                         [](const QVariantMap &row, const QVariant &v) {
                             return textCell(
                                 SpotOrderRows::buildSpotTradeAmountText(v, row.value(QStringLiteral("baseAsset"))));
                         }),
                  column(QStringLiteral("fee"), QStringLiteral("fee"), 120,
                         [](const QVariantMap &row, const QVariant &) {
                             return textCell(SpotOrderRows::buildSpotTradeFeeText(row));
                         }),
                  column(QStringLiteral("time"), QStringLiteral("time"), 150,
                         [](const QVariantMap &, const QVariant &v) {
                             return textCell(RowReaders::timeMs(v) > 0 ? ConfigService::formatTimestamp(v) : QString());
                         })},
                 display);
        return content;
    }
    const QString keyword = c.searchKeyword().trimmed().toLower();
    QList<QVariantMap> assets;
    for (const auto &asset : c.resolveCurrentLoginSpotAssetRows()) {
        if (!keyword.isEmpty() && !asset.asset.toLower().contains(keyword)
            && !asset.account.toLower().contains(keyword))
            continue;
        assets.append({{QStringLiteral("platform"), asset.platform},
                       {QStringLiteral("account"), asset.account},
                       {QStringLiteral("accountKey"), asset.accountKey},
                       {QStringLiteral("asset"), asset.asset},
                       {QStringLiteral("amount"), asset.amount}});
    }
    content.table = grid({account,
                          column(QStringLiteral("asset"), QStringLiteral("asset"), 110,
                                 [](const QVariantMap &, const QVariant &v) {
                                     const QString asset = RowReaders::upper(v);
                                     return textCell(asset.isEmpty() ? QStringLiteral("--") : asset, Qt::white);
                                 }),
                          column(QStringLiteral("balance"), QStringLiteral("amount"), 150,
                                 [](const QVariantMap &, const QVariant &v) { return textCell(decimalOrDash(v)); })},
                         assets, {}, false, QStringLiteral("no_spot_assets"));
    return content;
}

QWidget *HomeDataListPage::spotTpSlCell(const QVariantMap &row, bool takeProfit)
{
    const double own = RowReaders::toDouble(
        row.value(takeProfit ? QStringLiteral("takeProfitPrice") : QStringLiteral("stopLossPrice")));
    const double value = takeProfit ? m_controller->resolveDisplayTpForSpotOpenOrder(row, own)
                                    : m_controller->resolveDisplaySlForSpotOpenOrder(row, own);
    const QString text = value > 0 ? GeneralUtils::formatDecimalText(value) : QStringLiteral("--");
    if (!SpotOpenOrderDisplaySupport::canModifyTpSl(row))
        return textCell(text, takeProfit ? kGreen : kRed);
    const QString name = QStringLiteral("spot_open_%1_%2_%3_%4_%5")
                             .arg(takeProfit ? QStringLiteral("tp") : QStringLiteral("sl"),
                                  RowReaders::text(row.value(QStringLiteral("accountKey"))),
                                  RowReaders::text(row.value(QStringLiteral("symbol"))),
                                  RowReaders::text(row.value(QStringLiteral("orderId"))),
                                  RowReaders::text(row.value(QStringLiteral("clientOrderId"))));
    return legCell(takeProfit, value, text, takeProfit ? QStringLiteral("take_profit") : QStringLiteral("stop_loss"),
                   name, [this, row](std::optional<double> tp, std::optional<double> sl, bool clearTp, bool clearSl) {
                       return submitSpotOpenOrderInlineModify(row, tp, sl, clearTp, clearSl);
                   });
}

QWidget *HomeDataListPage::spotOperateCell(const QVariantMap &row)
{
    const bool canceling = m_controller->isSpotOrderCanceling(row);
    ButtonWidget::Options options;
    options.height = 22;
    options.padding = QMargins(8, 0, 8, 0);
    options.textSize = 11;
    options.backgroundColor = QColor::fromRgba(0xFF222222);
    options.textColor = QColor::fromRgba(0xFFB2B2B2);
    options.tooltip = canceling ? QStringLiteral("canceling_label") : QStringLiteral("cancel_order");
    options.loading = canceling;
    options.loadingColor = kGrey;
    options.loadingSize = 10;
    auto *button = ButtonWidget::secondary(
        QStringLiteral("cancel_order"),
        canceling ? std::function<void()>{} : [this, row] { runDetached(cancelSpotOrder(row)); }, options);
    button->setObjectName(QStringLiteral("cancelOrderButton"));
    return button;
}

void HomeDataListPage::showSpotOpenOrderContextMenu(QPoint globalPosition, const QVariantMap &row)
{
    if (!m_menuHost || !m_menuHost->isVisible())
        return;
    const QColor accent = QColor::fromRgba(0xFFFF5714);
    QList<ContextMenuItem> items;
    if (SpotOpenOrderDisplaySupport::canModifyTpSl(row)) {
        ContextMenuItem tpSl = ContextMenuItem::entry(
            Translation::text(QStringLiteral("take_profit_stop_loss")),
            [this, row] { runDetached(showSpotOpenOrderTpSlDialog(row)); }, QStringLiteral("tp_sl"));
        tpSl.icon = IconSpec::svg(QStringLiteral("assets/svg/tune.svg"), 13, accent);
        items.append(tpSl);
    }
    ContextMenuItem cancel = ContextMenuItem::entry(
        Translation::text(QStringLiteral("cancel_order")), [this, row] { runDetached(cancelSpotOrder(row)); },
        QStringLiteral("cancel"));
    cancel.icon = IconSpec::svg(QStringLiteral("assets/svg/close.svg"), 13, accent);
    ContextMenuItem chart = ContextMenuItem::entry(
        Translation::text(QStringLiteral("view_chart")), [this, row] { openChartWindowByPositionRow(row); },
        QStringLiteral("chart"));
    chart.icon = IconSpec::svg(QStringLiteral("assets/svg/chart_window.svg"), 13);
    ContextMenuItem depth = ContextMenuItem::entry(
        Translation::text(QStringLiteral("trading_depth")), [this, row] { openDepthWindowBySpotOrderRow(row); },
        QStringLiteral("depth"));
    depth.icon = IconSpec::svg(QStringLiteral("assets/svg/depth.svg"), 13);
    items << cancel << chart << depth;
    runDetached(m_menuHost->showAt(m_menuHost->window()->mapFromGlobal(globalPosition), items));
}

void HomeDataListPage::openDepthWindowBySpotOrderRow(const QVariantMap &row)
{
    const QString symbol = GeneralUtils::normalizeSymbolPair(
        RowReaders::trimmed(RowReaders::firstPresent(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")})));
    if (symbol.isEmpty()) {
        errorAlert(QStringLiteral("missing_symbol_cannot_view_depth"));
        return;
    }
    const auto &show = WindowShortcutActions::instance().showDepth;
    if (!show)
        return;
    ChartShortcutTarget target;
    target.symbol = symbol;
    target.marketType = QStringLiteral("Spot");
    const auto parts = HomeDataListController::resolveSymbolPrefixSuffix(symbol);
    target.prefix = parts.prefix;
    target.suffix = parts.suffix;
    runDetached(show(this, target));
}

QCoro::Task<> HomeDataListPage::showSpotOpenOrderTpSlDialog(QVariantMap row)
{
    if (!SpotOpenOrderDisplaySupport::canModifyTpSl(row)) {
        errorAlert(SpotOpenOrderDisplaySupport::resolveTpSlUnsupportedMessage(row));
        co_return;
    }
    const QString symbol = RowReaders::trimmed(
        RowReaders::firstPresent(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")}));
    if (symbol.isEmpty() || HomeDataListRules::resolveSpotOpenOrderRemainingQty(row) <= 0) {
        errorAlert(QStringLiteral("missing_symbol_or_remaining_qty_cannot_modify_tpsl"));
        co_return;
    }
    // The fields open with the full-precision prices (shown with pending
    // values), so an untouched field never re-prices the order.
    const double tpNow = m_controller->resolveDisplayTpForSpotOpenOrder(row, RowReaders::toDouble(row.value(
                                                                                 QStringLiteral("takeProfitPrice"))));
    const double slNow = m_controller->resolveDisplaySlForSpotOpenOrder(row, RowReaders::toDouble(row.value(
                                                                                 QStringLiteral("stopLossPrice"))));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("spotTpSlDialog"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);
    QList<InputWidget *> fields;
    for (const auto &[title, text] : {std::pair{QStringLiteral("take_profit_price"), fullPrecisionText(tpNow)},
                                      std::pair{QStringLiteral("stop_loss_price"), fullPrecisionText(slNow)}}) {
        InputWidget::Options options;
        options.title = title;
        options.keyboardType = InputKeyboardType::Decimal;
        auto *input = new InputWidget(InputWidgetType::Text, options);
        input->setText(text);
        column->addWidget(input);
        fields.append(input);
    }
    column->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonWidget::Options size;
    size.width = 96;
    size.height = 32;
    size.padding = QMargins(8, 0, 8, 0);
    buttons->addWidget(ButtonWidget::secondary(
        QStringLiteral("cancel_label"), [body] { DialogRoute::maybePop(body); }, size));
    buttons->addSpacing(10);
    auto *confirm = ButtonWidget::primary(QStringLiteral("confirm_label"), size);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    const QPointer<HomeDataListPage> page = this;
    confirm->setOnTap([page, row, fields, tpNow, slNow, body = QPointer<QWidget>(body)] {
        const QString tpText = fields[0]->text().trimmed();
        const QString slText = fields[1]->text().trimmed();
        const double tp = HomeDataListController::parseInputDouble(tpText);
        const double sl = HomeDataListController::parseInputDouble(slText);
        runDetached([](QPointer<HomeDataListPage> page, QPointer<QWidget> body, QVariantMap row,
                       std::optional<double> tp, std::optional<double> sl, bool clearTp,
                       bool clearSl) -> QCoro::Task<> {
            if (!page)
                co_return;
            if (co_await page->submitSpotOpenOrderInlineModify(row, tp, sl, clearTp, clearSl) && body)
                DialogRoute::maybePop(body);
        }(page, body, row, tp > 0 ? std::optional(tp) : std::nullopt, sl > 0 ? std::optional(sl) : std::nullopt,
                                     tpText.isEmpty() && tpNow > 0, slText.isEmpty() && slNow > 0));
    });
    co_await AppDialog::show(this, body, QStringLiteral("take_profit_stop_loss"), 350);
}

QCoro::Task<bool> HomeDataListPage::submitSpotOpenOrderInlineModify(QVariantMap row, std::optional<double> tp,
                                                                    std::optional<double> sl, bool clearTp,
                                                                    bool clearSl)
{
    const QPointer<HomeDataListPage> page = this;
    co_return co_await SpotOpenOrderTpSlModifyUseCase{}.execute({row, tp, sl, clearTp, clearSl},
                                                                m_controller->pendingRowsHandle(),
                                                                [page](QString message) -> QCoro::Task<> {
                                                                    if (page)
                                                                        page->showTpSlModifyErrorDialog(message);
                                                                    co_return;
                                                                });
}

QCoro::Task<> HomeDataListPage::cancelSpotOrder(QVariantMap row)
{
    const QPointer<HomeDataListPage> page = this;
    co_await OpenOrderCancelUseCase{}.execute(
        {row, OpenOrderCancelKind::spot},
        [page](const QVariantMap &r) { return page && page->controller().isSpotOrderCanceling(r); },
        [page](const QVariantMap &r, bool on) {
            if (page)
                page->controller().setSpotOrderCanceling(r, on);
        },
        [page](QString title, QString message) { return awaitErrorAlert(page.data(), title, message); });
}
