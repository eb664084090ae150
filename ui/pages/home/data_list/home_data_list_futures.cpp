// The futures tabs of the home data list: positions with their summary,
// open orders in three sub-tabs, order and position history, and the row
// actions handed to the trading use cases.

#include "core/orders/contract/trade_platform_router.h"
#include "ui/pages/home/data_list/home_data_list_page.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "core/trading/data_list/futures_open_order_classification.h"
#include "core/trading/data_list/home_data_list_controller.h"
#include "core/trading/futures_open_order_modify_use_case.h"
#include "core/trading/futures_position_tp_sl_modify_use_case.h"
#include "core/trading/open_order_cancel_use_cases.h"
#include "core/trading/order_display_support.h"
#include "core/trading/trading_row_policy.h"
#include "framework/async.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/quantity_slider_bar.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/data_list/inline_tp_sl_cell.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kGreen = QColor::fromRgba(0xFF5ECC89);
const QColor kRed = QColor::fromRgba(0xFFED201D);
const QColor kGrey = QColor::fromRgba(0xFF808080);
const QColor kBlue = QColor::fromRgba(0xFF32A5E4);
const QColor kPlain = QColor::fromRgba(0xFFB2B2B2);

// The positions' summary under their table: a darker ground with a line
// along its top, painted here rather than from a sheet its texts would match.
class SummaryBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x222222));
        painter.fillRect(QRect(0, 0, width(), 1), QColor(0x303030));
    }
};

double num(const QVariantMap &row, const char *key)
{
    return HomeDataListController::asNum(row.value(QLatin1String(key)));
}
QString str(const QVariantMap &row, const char *key)
{
    return RowReaders::text(row.value(QLatin1String(key)));
}
QString priceText(const QVariant &value, const QVariantMap &row)
{
    FormatDecimalTextOptions options;
    options.symbol = str(row, "symbol");
    return GeneralUtils::formatDecimalText(value, options);
}
QString plainDecimal(double value, int digits = 4)
{
    FormatDecimalTextOptions options;
    options.digits = digits;
    return GeneralUtils::formatDecimalText(value, options);
}
QColor signColor(double value, QColor zero = kGrey)
{
    return value > 0 ? kGreen : value < 0 ? kRed : zero;
}
QStringList contractChip(const QVariantMap &row)
{
    return {row.value(QStringLiteral("isPerpetual")).toBool() ? QStringLiteral("perpetual")
                                                              : QStringLiteral("delivery_label")};
}
QString historyContractChip(const QVariantMap &row)
{
    return GeneralUtils::resolveIsPerpetual(str(row, "symbol")) ? QStringLiteral("perpetual")
                                                                : QStringLiteral("delivery_label");
}

// The grid row of an assembled open order: only the keys the grids and actions read.
QVariantMap futuresOpenOrderDisplayRow(const QVariantMap &row)
{
    QVariantMap d;
    const auto text = [&](const char *key) {
        d.insert(QLatin1String(key),
                 RowReaders::isMissing(row.value(QLatin1String(key))) ? QString() : row.value(QLatin1String(key)));
    };
    const auto number = [&](const char *key) { d.insert(QLatin1String(key), num(row, key)); };
    const auto flag = [&](const char *key) { d.insert(QLatin1String(key), RowReaders::flag(row, QLatin1String(key))); };
    for (const char *key :
         {"platform", "account", "accountKey", "symbol", "marginCoin", "productType", "side", "type", "typeLabel"})
        text(key);
    for (const char *key :
         {"price", "qty", "quoteQty", "quoteExecutedQty", "baseQty", "executedQty", "stopPrice", "triggerDirection"})
        number(key);
    // The resolved TP/SL: the row's own keys, then the attached orders.
    const auto resolved = [&](const QStringList &own, const QStringList &attached) {
        const QVariant first = RowReaders::firstPresent(row, own);
        if (const double v = RowReaders::toDouble(first); v > 0)
            return v;
        for (const QVariant &element : row.value(QStringLiteral("attachAlgoOrds")).toList()) {
            if (element.typeId() != QMetaType::QVariantMap)
                continue;
            if (const double v = RowReaders::toDouble(RowReaders::firstPresent(element.toMap(), attached)); v > 0)
                return v;
        }
        return 0.0;
    };
    d.insert(QStringLiteral("takeProfitPrice"),
             resolved({"takeProfitPrice", "tpOrdPx", "tpTriggerPx"}, {"tpOrdPx", "tpTriggerPx", "takeProfit", "tpPx"}));
    d.insert(QStringLiteral("stopLossPrice"),
             resolved({"stopLossPrice", "slOrdPx", "slTriggerPx"}, {"slTriggerPx", "slOrdPx", "stopLoss", "slPx"}));
    for (const char *key : {"timeInForce", "status", "statusLabel"})
        text(key);
    flag("isPerpetual");
    d.insert(QStringLiteral("isPerpetual"), row.value(QStringLiteral("isPerpetual")).toBool());
    text("marginType");
    number("leverage");
    d.insert(QStringLiteral("time"), RowReaders::isMissing(row.value(QStringLiteral("time")))
                                         ? QVariant(QString())
                                         : row.value(QStringLiteral("time")));
    for (const char *key : {"orderId", "clientOrderId", "clientAlgoId", "algoId"})
        text(key);
    flag("reduceOnly");
    text("positionSide");
    flag("isAlgo");
    flag("isPlan");
    text("planType");
    text("groupKey");
    flag("isGrouped");
    d.insert(QStringLiteral("groupedOrderCount"), row.contains(QStringLiteral("groupedOrderCount"))
                                                      ? row.value(QStringLiteral("groupedOrderCount"))
                                                      : QVariant(1));
    d.insert(QStringLiteral("groupedOrders"), row.value(QStringLiteral("groupedOrders"), QVariantList()));
    for (const char *key : {"ordId", "clOrdId", "algoClOrdId"})
        text(key);
    // A pending row keeps the ids of the order it stands for: a cancel or a
    // further edit must reach the real order, never the placeholder ids.
    for (const char *key : {"attachAlgoOrds", "tpOrdPx", "tpTriggerPx", "tpOrdKind", "tpTriggerPxType", "slTriggerPx",
                            "slOrdPx", "slTriggerPxType", "amendPxOnTriggerType", "tickSz", "instId", "rawSymbol",
                            "isPendingModify", "pendingModifyKey", "pendingSourceOrderId", "pendingSourceClientOrderId",
                            "pendingSourceAlgoId", "pendingSourceClientAlgoId"}) {
        if (row.contains(QLatin1String(key)))
            d.insert(QLatin1String(key), row.value(QLatin1String(key)));
    }
    TradingRowPolicies::ofRow(row)->addFuturesOpenOrderFields(row, d);
    return d;
}

double openOrderReferencePrice(const QVariantMap &row, bool executed)
{
    if (const double p = num(row, "price"); p > 0)
        return p;
    if (executed) {
        if (const double p = num(row, "avgPrice"); p > 0)
            return p;
    }
    return RowReaders::firstPositive(row, {QStringLiteral("stopPrice"), QStringLiteral("takeProfitPrice"),
                                           QStringLiteral("stopLossPrice")});
}

QString openOrderQuoteAsset(const QVariantMap &row)
{
    if (const QString coin = RowReaders::trimmed(row.value(QStringLiteral("marginCoin"))); !coin.isEmpty())
        return coin.toUpper();
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    if (symbol.isEmpty())
        return {};
    for (const char *quote : {"USDT", "USDC", "USD"}) {
        if (symbol.contains(QLatin1String(quote)))
            return QLatin1String(quote);
    }
    return HomeDataListController::resolveSymbolPrefixSuffix(symbol).suffix.trimmed().toUpper();
}

// The order's value in its quote asset, or "--".
QString openOrderQuoteQtyText(const QVariantMap &row, bool executed = false, bool strict = false)
{
    std::optional<double> q;
    if (const double v = num(row, executed ? "quoteExecutedQty" : "quoteQty"); v > 0) {
        q = v;
    } else {
        double base = num(row, executed ? "executedQty" : "baseQty");
        if (base <= 0)
            base = num(row, executed ? "executedQty" : "qty");
        const double reference = openOrderReferencePrice(row, executed);
        if (base > 0 && reference > 0)
            q = base * reference;
        else if (!strict)
            q = num(row, executed ? "executedQty" : "qty");
    }
    if (!q || *q <= 0)
        return QStringLiteral("--");
    const QString asset = openOrderQuoteAsset(row);
    const QString text = plainDecimal(*q);
    return asset.isEmpty() ? text : text + QLatin1Char(' ') + asset;
}

QString triggerPriceText(const QVariantMap &row)
{
    const double v = RowReaders::firstPositive(row, {QStringLiteral("stopPrice"), QStringLiteral("takeProfitPrice"),
                                                     QStringLiteral("stopLossPrice")});
    return v > 0 ? plainDecimal(v) : QStringLiteral("--");
}

QString unifiedConditionalLabel(const QVariantMap &row)
{
    if (FuturesOrderDisplaySupport::isMarketTpSlConditionalOrder(row))
        return QStringLiteral("market_take_profit_stop_loss_label");
    const QString t = RowReaders::upper(row.value(QStringLiteral("type")));
    const QString p = RowReaders::upper(row.value(QStringLiteral("planType")));
    const QString l = RowReaders::trimmed(row.value(QStringLiteral("typeLabel")));
    const QString lu = l.toUpper();
    const bool market = t.contains(QLatin1String("MARKET")) || lu.contains(QLatin1String("MARKET"))
                        || l.contains(Translation::text(QStringLiteral("market_keyword")));
    const bool limitWord = t.contains(QLatin1String("LIMIT")) || lu.contains(QLatin1String("LIMIT"))
                           || l.contains(Translation::text(QStringLiteral("limit_keyword")));
    const bool limit = limitWord != market ? limitWord : num(row, "price") > 0;
    const QString joined = t + QLatin1Char('|') + p + QLatin1Char('|') + lu;
    const bool tp = num(row, "takeProfitPrice") > 0 || joined.contains(QLatin1String("TAKE_PROFIT"))
                    || joined.contains(QLatin1String("PROFIT"))
                    || l.contains(Translation::text(QStringLiteral("take_profit")));
    const bool sl = num(row, "stopLossPrice") > 0 || joined.contains(QLatin1String("STOP_LOSS"))
                    || joined.contains(QLatin1String("LOSS")) || joined.contains(QLatin1String("STOP"))
                    || l.contains(Translation::text(QStringLiteral("stop_loss")));
    if (tp && sl)
        return limit ? QStringLiteral("limit_take_profit_stop_loss_label")
                     : QStringLiteral("market_take_profit_stop_loss_label");
    if (tp)
        return limit ? QStringLiteral("limit_take_profit_label_compact")
                     : QStringLiteral("market_take_profit_label_compact");
    if (sl)
        return limit ? QStringLiteral("limit_stop_loss_label_compact")
                     : QStringLiteral("market_stop_loss_label_compact");
    return limit ? QStringLiteral("conditional_limit_order_label") : QStringLiteral("conditional_market_order_label");
}

QString unifiedTpSlStatusLabel(const QVariantMap &row)
{
    static const QStringList waiting{"NEW",     "OPEN",    "LIVE",      "EFFECTIVE",   "ACTIVE",       "WAITING",
                                     "PENDING", "CREATED", "SUBMITTED", "UNTRIGGERED", "NOT_TRIGGERED"};
    const QString status = RowReaders::upper(row.value(QStringLiteral("status")));
    const QString label = RowReaders::trimmed(row.value(QStringLiteral("statusLabel")));
    bool isWaiting = status.isEmpty() || waiting.contains(status);
    for (const char *key : {"new_status_label", "pending_fill_label", "unfilled_label", "not_triggered_keyword",
                            "waiting_execution_label", "waiting_keyword"})
        isWaiting = isWaiting || (!label.isEmpty() && label.contains(Translation::text(QLatin1String(key))));
    isWaiting = isWaiting || label.toUpper().contains(QLatin1String("UNTRIGGER"))
                || label.toUpper().contains(QLatin1String("NOT_TRIGGER"));
    return isWaiting ? QStringLiteral("waiting_execution_label") : QStringLiteral("triggered_label");
}

QString cellKey(const QString &prefix, const QVariantMap &row, std::initializer_list<const char *> keys)
{
    QStringList parts{prefix};
    for (const char *key : keys)
        parts.append(str(row, key));
    return parts.join(QLatin1Char('_'));
}

QVariantMap positionHistoryDisplayRow(const QVariantMap &row)
{
    QVariantMap d;
    const auto text = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys)
            d.insert(QLatin1String(key),
                     RowReaders::isMissing(row.value(QLatin1String(key))) ? QString() : row.value(QLatin1String(key)));
    };
    const auto number = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys)
            d.insert(QLatin1String(key), num(row, key));
    };
    text({"platform", "account", "symbol", "baseAsset", "marginCoin", "side", "orderId"});
    number({"price", "qty", "quoteQty", "realizedPnl", "commission"});
    text({"commissionAsset", "positionSide", "time", "statusLabel", "openTime", "closeTime"});
    number({"unrealizedPnl"});
    text({"settleCoin"});
    number({"margin", "notional"});
    for (const char *key : {"pnlRatio", "profitRate", "pnlRate", "returnRate", "roe", "roeRate", "yieldRate"}) {
        if (row.contains(QLatin1String(key)))
            d.insert(QLatin1String(key), row.value(QLatin1String(key)));
    }
    number({"openAvgPrice", "closePrice", "leverage"});
    return d;
}

QString positionHistoryQtyAsset(const QVariantMap &row)
{
    if (const QString base = RowReaders::trimmed(row.value(QStringLiteral("baseAsset"))); !base.isEmpty())
        return base.toUpper();
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    if (symbol.isEmpty())
        return {};
    if (symbol.contains(QLatin1Char('-'))) {
        for (const QString &part : symbol.split(QLatin1Char('-'))) {
            if (!part.trimmed().isEmpty())
                return part.trimmed();
        }
    }
    const QString head = symbol.section(QLatin1Char('/'), 0, 0).section(QLatin1Char('_'), 0, 0);
    return HomeDataListController::resolveSymbolPrefixSuffix(head).prefix.trimmed().toUpper();
}

QString positionHistoryPnlAsset(const QVariantMap &row)
{
    for (const char *key : {"marginCoin", "settleCoin"}) {
        const QString coin = RowReaders::upper(row.value(QLatin1String(key)));
        if (coin == QLatin1String("USDT") || coin == QLatin1String("USDC"))
            return coin;
    }
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    return symbol.contains(QLatin1String("USDC"))   ? QStringLiteral("USDC")
           : symbol.contains(QLatin1String("USDT")) ? QStringLiteral("USDT")
                                                    : QString();
}

QColor positionHistoryStatusColor(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return kGrey;
    const QString up = text.toUpper();
    const auto has = [&](std::initializer_list<const char *> keys, std::initializer_list<const char *> words) {
        for (const char *key : keys) {
            if (text.contains(Translation::text(QLatin1String(key))))
                return true;
        }
        for (const char *word : words) {
            if (up.contains(QLatin1String(word)))
                return true;
        }
        return false;
    };
    if (has({"closed_keyword", "completed_keyword"}, {"CLOSED", "CLOSE"}))
        return kGreen;
    if (has({"failed_keyword", "exception_keyword", "rejected_keyword", "canceled_label", "revoked_label"},
            {"FAIL", "REJECT", "CANCEL"}))
        return kRed;
    if (has({"not_closed_position_label", "processing_keyword", "in_progress_keyword", "position_keyword"},
            {"OPEN", "PENDING"}))
        return kBlue;
    return kGrey;
}

QString timeText(const QVariant &value)
{
    return RowReaders::timeMs(value) > 0 ? ConfigService::formatTimestamp(value) : QString();
}

QStringList subTabLabels(const QStringList &keys, const QList<int> &counts)
{
    QStringList labels;
    for (int i = 0; i < keys.size(); ++i) {
        const QString title = Translation::text(keys[i]);
        labels.append(i < counts.size() && counts[i] > 0 ? title + QStringLiteral("(%1)").arg(counts[i]) : title);
    }
    return labels;
}

ButtonWidget *smallButton(const QString &label, const QString &tooltip, bool loading, std::function<void()> onTap)
{
    ButtonWidget::Options options;
    options.height = 22;
    options.padding = QMargins(4, 0, 4, 0);
    options.backgroundColor = QColor::fromRgba(0xFF222222);
    options.textSize = 11;
    options.textColor = kPlain;
    options.tooltip = tooltip;
    options.loading = loading;
    options.loadingColor = kGrey;
    options.loadingSize = 10;
    return ButtonWidget::secondary(label, loading ? std::function<void()>{} : std::move(onTap), options);
}

} // namespace

// --- positions ---

HomeDataListPage::TabContent HomeDataListPage::buildFuturesPositionList()
{
    HomeDataListController &c = *m_controller;
    const QList<QVariantMap> rows = c.buildCurrentFuturesPositionRows();
    c.scheduleReconcilePendingFuturesTpSl(rows);
    const QList<QVariantMap> shown = c.applyFuturesPositionFilters(rows);
    const auto summary = HomeDataListController::buildFuturesPositionSummary(shown);
    QString settlement;
    if (!shown.isEmpty()) {
        settlement = RowReaders::upper(
            RowReaders::firstPresent(shown.first(), {QStringLiteral("marginCoin"), QStringLiteral("settleCoin")}));
    }
    const auto formatInfo = [](const HomeDataListController::BalanceInfo &info) {
        const QString amount = plainDecimal(info.amount);
        return info.asset.isEmpty() ? amount : amount + QLatin1Char(' ') + info.asset;
    };
    QStringList balances;
    for (const auto &info : c.resolveCurrentLoginAccountBalanceInfos())
        balances.append(formatInfo(info));
    if (balances.isEmpty())
        balances.append(formatInfo(
            c.resolveCurrentLoginAccountBalanceInfo(settlement).value_or(HomeDataListController::BalanceInfo{})));

    QList<QVariantMap> display;
    for (const QVariantMap &row : shown)
        display.append(c.buildFuturesPositionDisplayRow(row));

    const auto price = [](const QVariantMap &row, const QVariant &value) { return textCell(priceText(value, row)); };
    QList<AppTableColumn> columns{
        column(QStringLiteral("account"), QStringLiteral("account"), 130,
               [](const QVariantMap &row, const QVariant &) { return accountCell(row, QColor(Qt::white)); }),
        column(QStringLiteral("currency"), QStringLiteral("symbol"), 120,
               [](const QVariantMap &row, const QVariant &) {
                   const QString mode = RowReaders::upper(row.value(QStringLiteral("marginType")))
                                                == QLatin1String("CROSS")
                                            ? Translation::text(QStringLiteral("cross_margin_mode_label"))
                                            : Translation::text(QStringLiteral("isolated_margin_mode_label"));
                   return symbolCell(row, contractChip(row) << mode + QLatin1Char(' ')
                                                                   + QString::number(std::lround(num(row, "leverage")))
                                                                   + QLatin1Char('x'));
               }),
        column(QStringLiteral("direction"), QStringLiteral("side"), 60,
               [](const QVariantMap &, const QVariant &v) { return sideCell(v); }),
        column(QStringLiteral("position_size"), QStringLiteral("notional"), 100,
               [](const QVariantMap &row, const QVariant &v) {
                   return textCell(priceText(std::abs(RowReaders::toDouble(v)), row));
               }),
        column(QStringLiteral("average_open_price"), QStringLiteral("openAvgPrice"), 100, price),
        column(QStringLiteral("estimated_liquidation_price"), QStringLiteral("closePrice"), 100, price),
        column(QStringLiteral("take_profit"), QStringLiteral("tp"), 100,
               [this](const QVariantMap &row, const QVariant &) { return futuresTpSlCell(row, true); }),
        column(QStringLiteral("stop_loss"), QStringLiteral("sl"), 100,
               [this](const QVariantMap &row, const QVariant &) { return futuresTpSlCell(row, false); }),
        column(QStringLiteral("margin"), QStringLiteral("margin"), 100,
               [](const QVariantMap &row, const QVariant &v) {
                   auto *cell = new QWidget;
                   auto *lines = new QVBoxLayout(cell);
                   lines->setContentsMargins(0, 2, 0, 2);
                   lines->setSpacing(1);
                   lines->addWidget(textCell(priceText(v, row)));
                   lines->addWidget(textCell(plainDecimal(num(row, "marginRatio") * 100, 2) + QLatin1Char('%'), kGrey));
                   return cell;
               }),
        column(QStringLiteral("current_price"), QStringLiteral("currentPrice"), 100, price),
        column(QStringLiteral("unrealized_pnl"), QStringLiteral("unrealizedPnl"), 100,
               [](const QVariantMap &row, const QVariant &v) {
                   return textCell(priceText(v, row), RowReaders::toDouble(v) >= 0 ? kGreen : kRed);
               }),
        column(QStringLiteral("return_rate"), QStringLiteral("pnlRatio"), 100,
               [](const QVariantMap &, const QVariant &v) {
                   const double r = RowReaders::toDouble(v);
                   return textCell(plainDecimal(r, 2) + QLatin1Char('%'), signColor(r));
               }),
        column(QStringLiteral("action"), QStringLiteral("operate"), 180,
               [this](const QVariantMap &row, const QVariant &) { return positionOperateCell(row); }),
    };
    columns.last().alignment = Qt::AlignRight | Qt::AlignVCenter;
    columns.last().headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
    TabContent content;
    content.kind = QStringLiteral("futures.positions");
    content.table = grid(columns, display, [this](QWidget *, const QVariantMap &row, QPoint global) {
        showFuturesPositionContextMenu(global, row);
    });
    content.bottom = positionSummaryBar(balances.join(QStringLiteral(" / ")), summary.floatingPnl,
                                        summary.totalPositionSize, summary.totalMargin);
    return content;
}

QWidget *HomeDataListPage::positionSummaryBar(const QString &balanceText, double floatingPnl, double totalPositionSize,
                                              double totalMargin) const
{
    auto *bar = new SummaryBar;
    bar->setObjectName(QStringLiteral("positionSummaryBar"));
    bar->setFixedHeight(24);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(24);
    // Names keep their full width; on a narrow window the values give way
    // first, cut short with the whole value as their tooltip.
    const auto item = [&](const char *label, const QString &value, QColor color, int stretch) {
        auto *pair = new QHBoxLayout;
        pair->setSpacing(6);
        QWidget *name = textCell(QLatin1String(label), kGrey);
        name->setObjectName(QLatin1String(label) + QStringLiteral("_label"));
        name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        pair->addWidget(name);
        QWidget *v = textCell(value, color, 600);
        v->setObjectName(QLatin1String(label) + QStringLiteral("_value"));
        v->setMinimumWidth(40);
        pair->addWidget(v);
        row->addLayout(pair, stretch);
    };
    item("account_balance", balanceText, Qt::white, 0);
    item("unrealized_pnl", plainDecimal(floatingPnl),
         floatingPnl > 0   ? kGreen
         : floatingPnl < 0 ? kRed
                           : QColor(Qt::white),
         0);
    item("total_position_size", plainDecimal(totalPositionSize), Qt::white, 0);
    item("total_margin", plainDecimal(totalMargin), Qt::white, 0);
    row->addStretch(1);
    return bar;
}

QWidget *HomeDataListPage::futuresTpSlCell(const QVariantMap &row, bool takeProfit)
{
    const double value = num(row, takeProfit ? "tp" : "sl");
    return legCell(takeProfit, value, value != 0 ? plainDecimal(value) : QStringLiteral("--"),
                   takeProfit ? QStringLiteral("take_profit_hint") : QStringLiteral("stop_loss_hint"),
                   cellKey(takeProfit ? QStringLiteral("tp") : QStringLiteral("sl"), row,
                           {"accountKey", "symbol", "positionSide", "side"}),
                   [this, row](std::optional<double> tp, std::optional<double> sl, bool clearTp, bool clearSl) {
                       return submitPositionTpSlChange(row, tp, sl, clearTp, clearSl);
                   });
}

QWidget *HomeDataListPage::positionOperateCell(const QVariantMap &row)
{
    const bool closing = m_controller->isFuturesPositionClosing(row);
    const bool partial = m_controller->isFuturesPositionPartialClosing(row);
    const bool all = m_controller->isFuturesPositionAllClosing(row);
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    ButtonWidget *partialButton = smallButton(QStringLiteral("partial_close"),
                                              partial ? QStringLiteral("closing_label")
                                                      : QStringLiteral("partial_close"),
                                              partial, [this, row, closing] {
                                                  if (!closing)
                                                      runDetached(showFuturesPartialCloseDialog(row));
                                              });
    partialButton->setObjectName(QStringLiteral("partialCloseButton"));
    ButtonWidget *allButton = smallButton(QStringLiteral("close_all_positions"),
                                          all ? QStringLiteral("closing_label") : QStringLiteral("close_all_positions"),
                                          all, [this, row, closing] {
                                              if (!closing)
                                                  runDetached(closeFuturesPosition(row, true));
                                          });
    allButton->setObjectName(QStringLiteral("closeAllButton"));
    partialButton->setMinimumWidth(76);
    allButton->setMinimumWidth(76);
    layout->addWidget(partialButton, 1);
    layout->addWidget(allButton, 1);
    return cell;
}

// --- open orders ---

HomeDataListPage::TabContent HomeDataListPage::buildFuturesLimitList()
{
    HomeDataListController &c = *m_controller;
    const QList<QVariantMap> rows = c.buildCurrentFuturesOpenOrderRows();
    c.scheduleReconcilePendingFuturesOpenOrders(rows);
    const QList<QVariantMap> assembled = c.applyFuturesOpenOrderFilters(rows);
    const int selected = std::clamp(c.futuresOpenOrderTypeIndex(), 0, 2);
    QList<QList<QVariantMap>> perTab;
    QList<int> counts;
    for (int i = 0; i < 3; ++i) {
        perTab.append(FuturesOpenOrderClassification::filterFuturesOpenOrdersByType(assembled, i));
        counts.append(int(perTab.last().size()));
    }
    QList<QVariantMap> display;
    for (const QVariantMap &row : perTab[selected])
        display.append(futuresOpenOrderDisplayRow(row));

    const auto account = column(QStringLiteral("account"), QStringLiteral("account"), 130,
                                [](const QVariantMap &row, const QVariant &) { return accountCell(row); });
    const auto symbol = column(QStringLiteral("currency"), QStringLiteral("symbol"), 120,
                               [](const QVariantMap &row, const QVariant &) {
                                   return symbolCell(row, contractChip(row));
                               });
    const auto type = [](bool unified) {
        return column(QStringLiteral("order_type"), QStringLiteral("type"), 100,
                      [unified](const QVariantMap &row, const QVariant &) {
                          return textCell(unified ? unifiedConditionalLabel(row) : str(row, "typeLabel"));
                      });
    };
    const auto side = column(QStringLiteral("direction"), QStringLiteral("side"), 60,
                             [](const QVariantMap &, const QVariant &v) { return sideCell(v); });
    // Wider than the 62 px of the layout this follows: "Cancel order" must stay readable.
    auto operate = column(QStringLiteral("action"), QStringLiteral("operate"), 120,
                          [this](const QVariantMap &row, const QVariant &) {
                              return futuresOpenOrderOperateCell(row);
                          });
    operate.alignment = Qt::AlignRight | Qt::AlignVCenter;
    operate.headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
    const auto time = column(QStringLiteral("time"), QStringLiteral("time"), 150,
                             [](const QVariantMap &, const QVariant &v) { return textCell(timeText(v)); });
    const auto volume = column(QStringLiteral("order_volume"), QStringLiteral("qty"), 100,
                               [](const QVariantMap &row, const QVariant &) {
                                   return textCell(openOrderQuoteQtyText(row, false, true));
                               });
    const auto trigger = column(QStringLiteral("trigger_condition"), QStringLiteral("stopPrice"), 100,
                                [](const QVariantMap &row, const QVariant &) {
                                    return textCell(triggerPriceText(row));
                                });
    QList<AppTableColumn> columns;
    if (selected == 0) {
        columns = {account,
                   symbol,
                   type(false),
                   side,
                   column(QStringLiteral("order_price"), QStringLiteral("price"), 100,
                          [this](const QVariantMap &row, const QVariant &) {
                              return openOrderPriceCell(row, QStringLiteral("price"));
                          }),
                   column(QStringLiteral("order_quantity"), QStringLiteral("qty"), 100,
                          [](const QVariantMap &row, const QVariant &) {
                              return textCell(openOrderQuoteQtyText(row));
                          }),
                   column(QStringLiteral("executed_quantity"), QStringLiteral("executedQty"), 100,
                          [](const QVariantMap &row, const QVariant &) {
                              return textCell(openOrderQuoteQtyText(row, true));
                          }),
                   column(QStringLiteral("take_profit"), QStringLiteral("takeProfitPrice"), 100,
                          [this](const QVariantMap &row, const QVariant &) {
                              return openOrderPriceCell(row, QStringLiteral("takeProfitPrice"));
                          }),
                   column(QStringLiteral("stop_loss"), QStringLiteral("stopLossPrice"), 100,
                          [this](const QVariantMap &row, const QVariant &) {
                              return openOrderPriceCell(row, QStringLiteral("stopLossPrice"));
                          }),
                   operate};
    } else if (selected == 1) {
        columns = {account,
                   symbol,
                   type(false),
                   side,
                   trigger,
                   volume,
                   column(QStringLiteral("entrust_price"), QStringLiteral("price"), 100,
                          [](const QVariantMap &row, const QVariant &v) {
                              return textCell(RowReaders::toDouble(v) > 0 ? priceText(v, row)
                                                                          : QStringLiteral("market_price"));
                          }),
                   time,
                   column(QStringLiteral("status"), QStringLiteral("status"), 80,
                          [](const QVariantMap &row, const QVariant &) {
                              return textCell(unifiedTpSlStatusLabel(row));
                          }),
                   operate};
    } else {
        columns = {account,
                   symbol,
                   type(true),
                   side,
                   trigger,
                   volume,
                   column(QStringLiteral("entrust_price"), QStringLiteral("price"), 100,
                          [](const QVariantMap &row, const QVariant &v) {
                              if (FuturesOrderDisplaySupport::isMarketTpSlConditionalOrder(row))
                                  return textCell(QStringLiteral("market_price"));
                              return textCell(RowReaders::toDouble(v) > 0 ? priceText(v, row) : QStringLiteral("--"));
                          }),
                   column(QStringLiteral("take_profit"), QStringLiteral("takeProfitPrice"), 100,
                          [this](const QVariantMap &row, const QVariant &) { return conditionalTpSlCell(row, true); }),
                   column(QStringLiteral("stop_loss"), QStringLiteral("stopLossPrice"), 100,
                          [this](const QVariantMap &row, const QVariant &) { return conditionalTpSlCell(row, false); }),
                   time,
                   operate};
    }
    TabContent content;
    content.kind = QStringLiteral("futures.open.%1").arg(selected);
    content.table = grid(columns, display);
    content.left = subTabColumn(subTabLabels(c.futuresOpenOrderTypeTabs, counts), selected,
                                [this](int i) { m_controller->futuresOpenOrderTypeIndex.set(i); });
    return content;
}

// Price, take-profit and stop-loss cells of the market/limit sub-tab.
QWidget *HomeDataListPage::openOrderPriceCell(const QVariantMap &row, const QString &field)
{
    const bool isPrice = field == QLatin1String("price");
    const bool isTp = field == QLatin1String("takeProfitPrice");
    const double value = RowReaders::toDouble(row.value(field));
    InlineTpSlCell::Options options;
    options.displayText = isPrice || value > 0 ? priceText(value, row) : QStringLiteral("--");
    if (value > 0)
        options.value = value;
    options.hintKey = isPrice ? QStringLiteral("order_hint")
                      : isTp  ? QStringLiteral("take_profit_hint")
                              : QStringLiteral("stop_loss_hint");
    options.onSubmit = [this, row, isPrice, isTp](double v) {
        if (isPrice)
            return submitFuturesOpenOrderInlineModify(row, v, {}, {});
        return isTp ? submitFuturesOpenOrderInlineModify(row, {}, v, {})
                    : submitFuturesOpenOrderInlineModify(row, {}, {}, v);
    };
    if (!isPrice) {
        options.onClear = [this, row, isTp] {
            return submitFuturesOpenOrderInlineModify(row, {}, {}, {}, isTp, !isTp);
        };
        options.textColor = isTp ? kGreen : kRed;
    }
    options.onError = [this](const QString &message) { showTpSlModifyErrorDialog(message); };
    auto *cell = new InlineTpSlCell(options);
    cell->setObjectName(cellKey(isPrice ? QStringLiteral("open_price")
                                : isTp  ? QStringLiteral("open_tp")
                                        : QStringLiteral("open_sl"),
                                row, {"accountKey", "symbol", "orderId", "clientOrderId", "clientAlgoId", "algoId"}));
    return trackEditing(cell);
}

QWidget *HomeDataListPage::conditionalTpSlCell(const QVariantMap &row, bool takeProfit)
{
    const double value = num(row, takeProfit ? "takeProfitPrice" : "stopLossPrice");
    const QString text = value > 0 ? priceText(value, row) : QStringLiteral("--");
    if (FuturesOrderDisplaySupport::shouldDisableConditionalInlineTpSlEdit(row))
        return textCell(text, takeProfit ? kGreen : kRed);
    return legCell(takeProfit, value, text, takeProfit ? QStringLiteral("take_profit") : QStringLiteral("stop_loss"),
                   cellKey(takeProfit ? QStringLiteral("open_cond_tp") : QStringLiteral("open_cond_sl"), row,
                           {"accountKey", "symbol", "orderId", "clientOrderId", "clientAlgoId", "algoId"}),
                   [this, row](std::optional<double> tp, std::optional<double> sl, bool clearTp, bool clearSl) {
                       return submitFuturesOpenOrderInlineModify(row, std::nullopt, tp, sl, clearTp, clearSl);
                   });
}

QWidget *HomeDataListPage::futuresOpenOrderOperateCell(const QVariantMap &row)
{
    const bool canceling = m_controller->isFuturesOrderCanceling(row);
    auto *button = smallButton(QStringLiteral("cancel_order"),
                               canceling ? QStringLiteral("canceling_label") : QStringLiteral("cancel_order"),
                               canceling, [this, row] { runDetached(cancelFuturesOrder(row)); });
    button->setObjectName(QStringLiteral("cancelOrderButton"));
    return button;
}

QCoro::Task<> HomeDataListPage::cancelFuturesOrder(QVariantMap row)
{
    const QPointer<HomeDataListPage> page = this;
    const QPointer<QWidget> context = this;
    co_await OpenOrderCancelUseCase{}.execute(
        {HomeDataListController::resolveFuturesOrderSourceRow(row), OpenOrderCancelKind::futures},
        [page](const QVariantMap &r) { return page && page->controller().isFuturesOrderCanceling(r); },
        [page](const QVariantMap &r, bool on) {
            if (page)
                page->controller().setFuturesOrderCanceling(r, on);
        },
        [context](QString title, QString message) { return awaitErrorAlert(context, title, message); });
}

QCoro::Task<bool> HomeDataListPage::submitFuturesOpenOrderInlineModify(QVariantMap row, std::optional<double> price,
                                                                       std::optional<double> tp,
                                                                       std::optional<double> sl, bool clearTp,
                                                                       bool clearSl)
{
    const QPointer<QWidget> context = this;
    co_return co_await FuturesOpenOrderModifyUseCase{}
        .execute({row, price, tp, sl, clearTp, clearSl}, m_controller->pendingRowsHandle(),
                 [context](QString message, std::optional<QString> title) {
                     return awaitErrorAlert(context, title.value_or(QString()), message);
                 });
}

// --- histories ---

HomeDataListPage::TabContent HomeDataListPage::buildFuturesLimitHistoryList()
{
    HomeDataListController &c = *m_controller;
    const QList<QVariantMap> rows = c.applyFilters(c.buildCurrentFuturesOrderHistoryRows());
    const int active = std::clamp(c.futuresHistoryOrderTypeIndex(), 0, 2);
    QList<QVariantMap> display;
    for (const QVariantMap &row : FuturesOpenOrderClassification::filterFuturesOpenOrdersByType(rows, active))
        display.append(FuturesOrderDisplaySupport::normalizeHistoryOrderDisplayRow(row));
    const auto trigger = [](const QVariantMap &, const QVariant &v) {
        const double n = RowReaders::toDouble(v);
        return textCell(n == 0 ? QStringLiteral("--") : plainDecimal(n));
    };
    QList<AppTableColumn> columns{
        column(QStringLiteral("account"), QStringLiteral("account"), 130,
               [](const QVariantMap &row, const QVariant &) { return accountCell(row); }),
        column(QStringLiteral("currency"), QStringLiteral("symbol"), 120,
               [](const QVariantMap &row, const QVariant &) { return symbolCell(row, {historyContractChip(row)}); }),
        column(QStringLiteral("type"), QStringLiteral("type"), 100,
               [](const QVariantMap &row, const QVariant &v) {
                   return textCell(row.contains(QStringLiteral("typeLabel")) ? str(row, "typeLabel")
                                                                             : RowReaders::text(v));
               }),
        column(QStringLiteral("direction"), QStringLiteral("side"), 60,
               [](const QVariantMap &, const QVariant &v) { return sideCell(v); }),
    };
    if (active == 0)
        columns.append(column(QStringLiteral("average_price"), QStringLiteral("avgPrice"), 100,
                              [](const QVariantMap &row, const QVariant &v) {
                                  return textCell(RowReaders::text(v) == QLatin1String("--")
                                                      ? QStringLiteral("--")
                                                      : priceText(RowReaders::toDouble(v), row));
                              }));
    if (active != 1)
        columns.append(column(QStringLiteral("price"), QStringLiteral("price"), 100,
                              [](const QVariantMap &row, const QVariant &v) { return textCell(priceText(v, row)); }));
    columns << column(QStringLiteral("executed_quantity"), QStringLiteral("executedQty"), 100,
                      [](const QVariantMap &row, const QVariant &) {
                          return textCell(openOrderQuoteQtyText(row, true, true));
                      })
            << column(QStringLiteral("quantity"), QStringLiteral("qty"), 100,
                      [](const QVariantMap &row, const QVariant &) {
                          return textCell(openOrderQuoteQtyText(row, false, true));
                      })
            << column(QStringLiteral("trigger_condition"), QStringLiteral("stopPrice"), 100, trigger);
    if (active != 0)
        columns << column(QStringLiteral("take_profit"), QStringLiteral("takeProfitPrice"), 100, trigger)
                << column(QStringLiteral("stop_loss"), QStringLiteral("stopLossPrice"), 100, trigger);
    columns << column(QStringLiteral("status"), QStringLiteral("status"), 80,
                      [](const QVariantMap &row, const QVariant &) {
                          const QString label = row.contains(QStringLiteral("statusLabel")) ? str(row, "statusLabel")
                                                                                            : str(row, "status");
                          const QString text = FuturesOrderDisplaySupport::resolveHistoryStatusText(row, label);
                          return textCell(text, str(row, "status") == QLatin1String("FILLED") ? kGreen : kGrey);
                      })
            << column(QStringLiteral("time"), QStringLiteral("time"), 150,
                      [](const QVariantMap &, const QVariant &v) { return textCell(timeText(v)); });
    TabContent content;
    content.kind = QStringLiteral("futures.history.%1").arg(active);
    content.table = grid(columns, display, {}, c.futuresRefreshing());
    content.left = subTabColumn(subTabLabels(c.futuresOpenOrderTypeTabs, {}), active,
                                [this](int i) { m_controller->futuresHistoryOrderTypeIndex.set(i); });
    return content;
}

HomeDataListPage::TabContent HomeDataListPage::buildFuturesPositionHistoryList()
{
    HomeDataListController &c = *m_controller;
    QList<QVariantMap> display;
    for (const QVariantMap &row : c.applyFilters(c.buildCurrentFuturesPositionHistoryRows()))
        display.append(positionHistoryDisplayRow(row));
    const auto floored = [](const QVariantMap &row, const QVariant &v) {
        FormatDecimalTextOptions options;
        options.symbol = str(row, "symbol");
        options.round = false;
        return textCell(GeneralUtils::formatDecimalText(v, options));
    };
    const QList<AppTableColumn> columns{
        column(QStringLiteral("account"), QStringLiteral("account"), 130,
               [](const QVariantMap &row, const QVariant &) { return accountCell(row); }),
        column(QStringLiteral("currency"), QStringLiteral("symbol"), 120,
               [](const QVariantMap &row, const QVariant &) { return symbolCell(row, {historyContractChip(row)}); }),
        column(QStringLiteral("direction"), QStringLiteral("side"), 100,
               [](const QVariantMap &, const QVariant &v) { return sideCell(v); }),
        column(QStringLiteral("closed_quantity"), QStringLiteral("qty"), 100,
               [](const QVariantMap &row, const QVariant &v) {
                   const double q = std::abs(RowReaders::toDouble(v));
                   if (q <= 0)
                       return textCell(QStringLiteral("--"));
                   const QString asset = positionHistoryQtyAsset(row);
                   const QString text = plainDecimal(q, 6);
                   return textCell(asset.isEmpty() ? text : text + QLatin1Char(' ') + asset);
               }),
        column(QStringLiteral("open_price"), QStringLiteral("openAvgPrice"), 100, floored),
        column(QStringLiteral("average_close_price"), QStringLiteral("closePrice"), 100, floored),
        column(QStringLiteral("realized_pnl"), QStringLiteral("unrealizedPnl"), 100,
               [](const QVariantMap &row, const QVariant &v) {
                   const QString asset = positionHistoryPnlAsset(row);
                   const QString text = plainDecimal(RowReaders::toDouble(v), 2);
                   return textCell(asset.isEmpty() ? text : text + QLatin1Char(' ') + asset,
                                   signColor(RowReaders::toDouble(v)));
               }),
        column(QStringLiteral("return_rate"), QStringLiteral("pnlRatio"), 100,
               [](const QVariantMap &row, const QVariant &) {
                   const double r = FuturesOrderDisplaySupport::resolvePositionHistoryPnlRatio(row);
                   return textCell(plainDecimal(r, 2) + QLatin1Char('%'), signColor(r));
               }),
        column(QStringLiteral("status"), QStringLiteral("statusLabel"), 100,
               [](const QVariantMap &, const QVariant &v) {
                   return textCell(RowReaders::text(v), positionHistoryStatusColor(RowReaders::text(v)));
               }),
        column(QStringLiteral("open_time"), QStringLiteral("openTime"), 150,
               [](const QVariantMap &, const QVariant &v) { return textCell(timeText(v)); }),
        column(QStringLiteral("close_position_time"), QStringLiteral("closeTime"), 150,
               [](const QVariantMap &, const QVariant &v) { return textCell(timeText(v)); }),
    };
    TabContent content;
    content.kind = QStringLiteral("futures.positionHistory");
    content.table = grid(columns, display, {}, c.futuresRefreshing());
    return content;
}

// --- position actions ---

void HomeDataListPage::showFuturesPositionContextMenu(QPoint globalPosition, const QVariantMap &row)
{
    setFuturesPositionShortcutTarget(row);
    if (!m_positionMenuHost || !m_positionMenuHost->isVisible())
        return;
    const auto entry = [&](const char *label, const char *id, const char *icon, double size, const char *command,
                           std::function<void()> action) {
        ContextMenuItem item = ContextMenuItem::entry(Translation::text(QLatin1String(label)), std::move(action),
                                                      QLatin1String(id));
        item.icon = IconSpec::svg(QLatin1String(icon), size);
        item.shortcut = futuresPositionShortcutLabel(QLatin1String(command)).value_or(QString());
        return item;
    };
    const QList<ContextMenuItem> items{
        entry("close_all_positions", "close", "assets/svg/close-all.svg", 14, "futures.position.close_all",
              [this, row] { runDetached(closeFuturesPosition(row, true)); }),
        entry("partial_close", "partial_close", "assets/svg/partial-close.svg", 13, "futures.position.partial_close",
              [this, row] { runDetached(showFuturesPartialCloseDialog(row)); }),
        entry("take_profit_stop_loss", "tp_sl", "assets/svg/take_profit_stop.svg", 13, "futures.position.tp_sl",
              [this, row] { runDetached(showPositionTpSlDialog(row)); }),
        entry("trading_depth", "depth", "assets/svg/depth.svg", 13, "futures.position.depth.open",
              [this, row] { openDepthWindowByPositionRow(row); }),
        entry("view_chart", "chart", "assets/svg/chart_window.svg", 13, "futures.position.chart.view",
              [this, row] { openChartWindowByPositionRow(row); }),
    };
    runDetached(m_positionMenuHost->showAt(m_positionMenuHost->window()->mapFromGlobal(globalPosition), items));
}

// The commands find the position again by its close key when they run: a
// row from the last right click may be gone or changed by then.
void HomeDataListPage::setFuturesPositionShortcutTarget(const QVariantMap &row)
{
    const QString closeKey = HomeDataListController::buildFuturesCloseKey(row);
    const QPointer<HomeDataListPage> page = this;
    const auto bind = [page, closeKey](std::function<QCoro::Task<>(HomeDataListPage *, QVariantMap)> action) {
        return [page, closeKey, action]() -> QCoro::Task<> {
            if (!page)
                co_return;
            std::optional<QVariantMap> current;
            for (const QVariantMap &source : page->controller().buildCurrentFuturesPositionRows()) {
                const QVariantMap display = page->controller().buildFuturesPositionDisplayRow(source);
                if (HomeDataListController::buildFuturesCloseKey(display) == closeKey) {
                    current = display;
                    break;
                }
            }
            if (!current)
                co_return;
            if (page->m_positionMenuHost)
                page->m_positionMenuHost->close();
            co_await action(page, *current);
        };
    };
    FuturesPositionShortcutBridge::setHandlers({
        {QStringLiteral("futures.position.close_all"),
         bind([](HomeDataListPage *p, QVariantMap r) { return p->closeFuturesPosition(r, true); })},
        {QStringLiteral("futures.position.partial_close"),
         bind([](HomeDataListPage *p, QVariantMap r) { return p->showFuturesPartialCloseDialog(r); })},
        {QStringLiteral("futures.position.tp_sl"),
         bind([](HomeDataListPage *p, QVariantMap r) { return p->showPositionTpSlDialog(r); })},
        {QStringLiteral("futures.position.depth.open"), bind([](HomeDataListPage *p, QVariantMap r) -> QCoro::Task<> {
             p->openDepthWindowByPositionRow(r);
             co_return;
         })},
        {QStringLiteral("futures.position.chart.view"), bind([](HomeDataListPage *p, QVariantMap r) -> QCoro::Task<> {
             p->openChartWindowByPositionRow(r);
             co_return;
         })},
    });
}

namespace {

QString currentMarketMode()
{
    const auto *config = ServiceLocator::instance().find<ConfigService>();
    return config ? config->marketMode() : QStringLiteral("Futures");
}

} // namespace

void HomeDataListPage::openChartWindowByPositionRow(const QVariantMap &row)
{
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    if (symbol.isEmpty()) {
        errorAlert(QStringLiteral("missing_symbol_cannot_view_chart"));
        return;
    }
    auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>();
    if (!bridge || !bridge->canOpenChartWindow()) {
        errorAlert(QStringLiteral("chart_module_not_initialized"));
        return;
    }
    const auto parts = HomeDataListController::resolveSymbolPrefixSuffix(symbol);
    const QString marketMode = currentMarketMode();
    const QString mode = RowReaders::trimmed(row.value(QStringLiteral("mode")));
    QVariant tag;
    if (marketMode == QLatin1String("Futures"))
        tag = TradePlatformRouter::getDataSourceService().getContractTagText(symbol);
    bridge->openChartWindow(symbol, parts.prefix, parts.suffix, marketMode,
                            mode.isEmpty() ? std::nullopt : std::optional<QString>(mode), tag);
}

namespace {

void openDepth(QWidget *context, const QString &symbol, const QString &type, std::optional<QString> mode)
{
    const auto &show = WindowShortcutActions::instance().showDepth;
    if (!show)
        return;
    ChartShortcutTarget target;
    target.symbol = symbol;
    target.marketType = type;
    target.mode = std::move(mode);
    const auto parts = HomeDataListController::resolveSymbolPrefixSuffix(symbol);
    target.prefix = parts.prefix;
    target.suffix = parts.suffix;
    runDetached(show(context, target));
}

} // namespace

void HomeDataListPage::openDepthWindowByPositionRow(const QVariantMap &row)
{
    const QString symbol = GeneralUtils::normalizeSymbolPair(RowReaders::trimmed(row.value(QStringLiteral("symbol"))));
    if (symbol.isEmpty()) {
        errorAlert(QStringLiteral("missing_symbol_cannot_view_depth"));
        return;
    }
    const QVariant modeValue = row.contains(QStringLiteral("mode")) ? row.value(QStringLiteral("mode"))
                                                                    : row.value(QStringLiteral("productType"));
    const QString marginAsset = RowReaders::upper(modeValue);
    QString depthMode;
    if (marginAsset.contains(QLatin1String("USDT")) || marginAsset.contains(QLatin1String("USDC")))
        depthMode = QStringLiteral("USDT");
    else if (marginAsset.contains(QLatin1String("COIN")) || marginAsset.contains(QLatin1String("INVERSE")))
        depthMode = QStringLiteral("COIN");
    else
        depthMode = symbol.toUpper().contains(QLatin1String("USDT")) || symbol.toUpper().contains(QLatin1String("USDC"))
                        ? QStringLiteral("USDT")
                        : QStringLiteral("COIN");
    openDepth(this, symbol, QStringLiteral("Futures"), depthMode);
}

// A dialog body of labelled fields above Cancel / Confirm.
struct PriceFieldsDialog {
    QWidget *body = nullptr;
    QList<InputWidget *> fields;
    ButtonWidget *confirm = nullptr;
    ButtonWidget *cancel = nullptr;
};

static PriceFieldsDialog priceFieldsDialog(const QList<QPair<QString, QString>> &fields, QWidget *between = nullptr)
{
    PriceFieldsDialog dialog;
    dialog.body = new QWidget;
    auto *column = new QVBoxLayout(dialog.body);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);
    for (const auto &[title, text] : fields) {
        InputWidget::Options options;
        options.title = title;
        options.keyboardType = InputKeyboardType::Decimal;
        auto *input = new InputWidget(InputWidgetType::Text, options);
        input->setText(text);
        column->addWidget(input);
        dialog.fields.append(input);
    }
    if (between)
        column->addWidget(between);
    column->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonWidget::Options size;
    size.width = 96;
    size.height = 32;
    size.padding = QMargins(8, 0, 8, 0);
    dialog.cancel = ButtonWidget::secondary(
        QStringLiteral("cancel_label"), [body = dialog.body] { DialogRoute::maybePop(body); }, size);
    dialog.confirm = ButtonWidget::primary(QStringLiteral("confirm_label"), size);
    buttons->addWidget(dialog.cancel);
    buttons->addSpacing(10);
    buttons->addWidget(dialog.confirm);
    column->addLayout(buttons);
    return dialog;
}

QCoro::Task<> HomeDataListPage::showPositionTpSlDialog(QVariantMap row)
{
    if (str(row, "accountKey").isEmpty() || str(row, "symbol").isEmpty() || num(row, "qty") <= 0) {
        errorAlert(QStringLiteral("missing_account_symbol_quantity_cannot_set_tp_sl"));
        co_return;
    }
    PriceFieldsDialog dialog = priceFieldsDialog(
        {{QStringLiteral("take_profit_price"), fullPrecisionText(num(row, "tp"))},
         {QStringLiteral("stop_loss_price"), fullPrecisionText(num(row, "sl"))}});
    dialog.body->setObjectName(QStringLiteral("positionTpSlDialog"));
    const QPointer<HomeDataListPage> page = this;
    dialog.confirm->setOnTap([page, row, body = QPointer<QWidget>(dialog.body), fields = dialog.fields] {
        const double tp = HomeDataListController::parseInputDouble(fields[0]->text());
        const double sl = HomeDataListController::parseInputDouble(fields[1]->text());
        runDetached([](QPointer<HomeDataListPage> page, QPointer<QWidget> body, QVariantMap row, double tp,
                       double sl) -> QCoro::Task<> {
            if (!page)
                co_return;
            const bool done = co_await page->submitPositionTpSlChange(row, tp > 0 ? std::optional(tp) : std::nullopt,
                                                                      sl > 0 ? std::optional(sl) : std::nullopt);
            if (done && body)
                DialogRoute::maybePop(body);
        }(page, body, row, tp, sl));
    });
    co_await AppDialog::show(this, dialog.body, QStringLiteral("take_profit_stop_loss"), 350);
}

QCoro::Task<bool> HomeDataListPage::submitPositionTpSlChange(QVariantMap row, std::optional<double> tp,
                                                             std::optional<double> sl, bool clearTp, bool clearSl)
{
    const QPointer<QWidget> context = this;
    co_return co_await FuturesPositionTpSlModifyUseCase{}
        .execute({row, tp, sl, clearTp, clearSl}, m_controller->pendingRowsHandle(), [context](QString message) {
            return awaitErrorAlert(context, QStringLiteral("operation_failed"), message);
        });
}

QCoro::Task<> HomeDataListPage::showFuturesPartialCloseDialog(QVariantMap row)
{
    const double maxQty = std::abs(num(row, "qty"));
    if (maxQty <= 0) {
        errorAlert(QStringLiteral("invalid_position_qty_cannot_partial_close"));
        co_return;
    }
    auto *sliderBox = new QWidget;
    sliderBox->setFixedHeight(38);
    auto *sliderLayout = new QVBoxLayout(sliderBox);
    sliderLayout->setContentsMargins(0, 0, 0, 0);
    PriceFieldsDialog dialog =
        priceFieldsDialog({{QStringLiteral("close_quantity"), formatCloseQuantity(maxQty * 0.5)}}, sliderBox);
    dialog.body->setObjectName(QStringLiteral("partialCloseDialog"));
    InputWidget *field = dialog.fields.first();
    field->setObjectName(QStringLiteral("closeQuantityField"));
    // The slider's own writes to the field do not count as typing.
    auto syncing = std::make_shared<bool>(false);
    auto slider = std::make_shared<QPointer<QuantitySliderBar>>();
    QuantitySliderBar::Options sliderOptions;
    sliderOptions.value = 50;
    sliderOptions.marks = {0, 25, 50, 75, 100};
    sliderOptions.onDragStart = [slider] {
        if (*slider)
            (*slider)->setShowValueLabel(true);
    };
    sliderOptions.onDragEnd = sliderOptions.onDragCancel = [slider] {
        if (*slider)
            (*slider)->setShowValueLabel(false);
    };
    sliderOptions.onChanged = [field, syncing, slider, maxQty](double p) {
        const double percentage = std::clamp(p, 0.0, 100.0);
        if (*slider)
            (*slider)->setValue(percentage);
        *syncing = true;
        field->setText(formatCloseQuantity(maxQty * percentage / 100));
        if (field->lineEdit())
            field->lineEdit()->end(false);
        *syncing = false;
    };
    *slider = new QuantitySliderBar(sliderOptions, sliderBox);
    (*slider)->setObjectName(QStringLiteral("partialCloseSlider"));
    sliderLayout->addWidget(*slider);
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, *slider,
                     [slider, syncing, maxQty](const QString &text) {
                         if (*syncing || !*slider)
                             return;
                         const double q = std::clamp(HomeDataListController::parseInputDouble(text), 0.0, maxQty);
                         (*slider)->setValue(std::clamp(q / maxQty * 100, 0.0, 100.0));
                     });
    const QPointer<HomeDataListPage> page = this;
    dialog.confirm->setOnTap([page, row, field, maxQty, body = QPointer<QWidget>(dialog.body)] {
        if (!page)
            return;
        const double q = HomeDataListController::parseInputDouble(field->text());
        if (q <= 0) {
            page->errorAlert(QStringLiteral("please_enter_valid_close_quantity"));
            return;
        }
        if (q - maxQty > 1e-8) {
            page->errorAlert(QStringLiteral("close_quantity_cannot_exceed_position"));
            return;
        }
        if (body)
            DialogRoute::maybePop(body);
        runDetached(page->closeFuturesPosition(row, std::abs(q - maxQty) <= 1e-8, q, true));
    });
    co_await AppDialog::show(this, dialog.body, QStringLiteral("partial_close"), 350);
}

QCoro::Task<> HomeDataListPage::closeFuturesPosition(QVariantMap row, bool closeAll,
                                                     std::optional<double> quantityOverride, bool fromPartialAction)
{
    const QPointer<HomeDataListPage> page = this;
    const QPointer<QWidget> context = this;
    co_await FuturesPositionCloseUseCase{}.execute(
        {row, closeAll, quantityOverride, fromPartialAction},
        [page](const QVariantMap &r) { return page && page->controller().isFuturesPositionClosing(r); },
        [page](const QVariantMap &r, bool closing, bool partial) {
            if (page)
                page->controller().setFuturesPositionClosing(r, closing, partial);
        },
        [context](QString title, QString message) { return awaitErrorAlert(context, title, message); });
}
