#include "ui/pages/replay_window/backtest_page.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/format/number_format_utils.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_table.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/home/chart_space_key_guard.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/replay_page_parts.h"
#include "ui/pages/replay_window/replay_parameters_panel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

using namespace ReplayPageParts;

namespace {

// The toolbar's line of controls, and the line its metrics wrap onto.
constexpr int kToolbarRowHeight = 52;
constexpr int kMetricsLineHeight = 38;

QString fmt(double value, int decimals, const QString &suffix = {})
{
    FormatThousandsOptions options;
    options.suffix = suffix;
    return NumberFormatUtils::formatThousands(value, decimals, options);
}

QRgb signColor(double value)
{
    if (value > 0)
        return kGreen;
    if (value < 0)
        return kRed;
    return 0xFFFFFFFF;
}

QRgb sideColor(const QString &side)
{
    if (side == u"BUY")
        return kGreen;
    if (side == u"SELL")
        return kRed;
    return kGrey;
}

QWidget *cellText(const QString &value, QRgb color = 0xFFB2B2B2, int weight = 400)
{
    // The column's padding insets the text, as it does a plain cell's.
    return text(Translation::text(value), color, 11, weight);
}

int compareNumbers(const QVariant &a, const QVariant &b)
{
    const double x = a.isValid() ? a.toDouble() : 0.0;
    const double y = b.isValid() ? b.toDouble() : 0.0;
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compareIntegers(const QVariant &a, const QVariant &b)
{
    const qint64 x = a.isValid() ? static_cast<qint64>(a.toDouble()) : 0;
    const qint64 y = b.isValid() ? static_cast<qint64>(b.toDouble()) : 0;
    return x < y ? -1 : (x > y ? 1 : 0);
}

AppTableColumn tableColumn(const QString &title, const QString &field, double width,
                           std::function<QWidget *(const QVariantMap &)> cell,
                           std::function<int(const QVariant &, const QVariant &)> compare = {})
{
    AppTableColumn c;
    c.title = title;
    c.field = field;
    c.width = width;
    if (cell)
        c.cellBuilder = [cell](const QVariantMap &row, const QVariant &) { return cell(row); };
    c.sortable = static_cast<bool>(compare);
    c.compare = std::move(compare);
    return c;
}

std::function<QWidget *(const QVariantMap &)> textOf(const QString &key)
{
    return [key](const QVariantMap &row) {
        return cellText(row.contains(key) ? row.value(key).toString() : QStringLiteral("--"));
    };
}

QWidget *sideCell(const QVariantMap &row)
{
    const QString side = (row.contains(QStringLiteral("side")) ? row.value(QStringLiteral("side")).toString()
                                                               : QStringLiteral("--"))
                             .toUpper();
    return cellText(sideText(side), sideColor(side), 700);
}

std::function<QWidget *(const QVariantMap &)> profitCell(const QString &key, const QString &rawKey)
{
    return [key, rawKey](const QVariantMap &row) {
        return cellText(row.value(key).toString(), signColor(row.value(rawKey).toDouble()), 700);
    };
}

QWidget *emptyPanel(const QString &key)
{
    auto *label = text(Translation::text(key), kGrey, 12);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QString timeText(qint64 ms, const QString &pattern)
{
    return ConfigService::formatTimestamp(ms, pattern);
}

// The remark fills its cell, wrapping onto a second line when the column is
// narrower than it; past two lines it ends in an ellipsis, whole in its tooltip.
class RemarkCell final : public TextWidget {
public:
    explicit RemarkCell(const QString &remark)
        : TextWidget(remark, Options{.style = {QColor::fromRgba(0xFFB2B2B2), 11, 400},
                                     .maxLines = 2,
                                     .overflow = TextOverflow::Ellipsis})
    {
    }
    QSize sizeHint() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
};

QWidget *remarkCell(const QVariantMap &row)
{
    return new RemarkCell(row.value(QStringLiteral("remark")).toString());
}

// A press on the track moves the handle there (not by a page step).
class JumpSlider : public QSlider {
public:
    JumpSlider() : QSlider(Qt::Horizontal) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && isEnabled()) {
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), static_cast<int>(event->position().x()),
                                                     width()));
            setSliderDown(true);
            event->accept();
            return;
        }
        QSlider::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (isSliderDown())
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), static_cast<int>(event->position().x()),
                                                     width()));
        else
            QSlider::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        setSliderDown(false);
        QSlider::mouseReleaseEvent(event);
    }
};

} // namespace

// ---- rows ---------------------------------------------------------------------------------

int BackTestPage::compareSide(const QVariant &a, const QVariant &b)
{
    const auto rank = [](const QVariant &value) {
        const QString side = (value.isValid() ? value.toString() : QString()).trimmed().toUpper();
        return side == u"BUY" ? 0 : (side == u"SELL" ? 1 : 2);
    };
    return rank(a) - rank(b);
}

QList<QVariantMap> BackTestPage::positionRows(const BlueprintBacktestRuntimeSnapshot &s, const QString &symbol,
                                              const QList<BlueprintOrderRecord> &records, const QString &marketType,
                                              double leverage)
{
    if (!s.hasPosition())
        return {};
    const BlueprintOrderRecord *record = nullptr;
    for (const BlueprintOrderRecord &candidate : records) {
        const QString side = candidate.side.trimmed().toUpper();
        if ((side == u"BUY" || side == u"SELL") && candidate.symbol.trimmed().toUpper() == symbol
            && candidate.closeTimeMs < 1) {
            record = &candidate;
            break;
        }
    }
    const qint64 openTime = record && record->timeMs > 0 ? record->timeMs : s.positionOpenTimeMs;
    const QString rowSymbol = record && !record->symbol.trimmed().isEmpty() ? record->symbol.trimmed().toUpper()
                                                                            : symbol;
    QString side;
    const QString recordSide = record ? record->side.trimmed().toUpper() : QString();
    if (recordSide == u"BUY" || recordSide == u"SELL") {
        side = recordSide;
    } else {
        const QString tradeSide = s.side.trimmed().toUpper();
        side = tradeSide == u"LONG"    ? QStringLiteral("BUY")
               : tradeSide == u"SHORT" ? QStringLiteral("SELL")
               : tradeSide.isEmpty()   ? QStringLiteral("--")
                                       : tradeSide;
    }
    double openAmount = 0;
    if (record && std::abs(record->openAmount) > 1e-7) {
        openAmount = std::abs(record->openAmount);
    } else if (const double p = record ? (record->openPrice > 0 ? record->openPrice : record->price) : 0.0;
               record && std::abs(record->quantity) > 1e-7 && p > 1e-7) {
        openAmount = std::abs(record->quantity) * p;
    } else if (std::abs(s.positionQty) > 1e-7 && s.avgPrice > 1e-7) {
        openAmount = std::abs(s.positionQty) * s.avgPrice;
    }
    const double openPrice = record && record->openPrice > 0 ? record->openPrice : s.avgPrice;
    const double profit = s.symbolUnrealizedPnl;
    double base = record && record->openAmount > 0 ? record->openAmount : std::abs(s.positionQty) * s.avgPrice;
    const QString market = marketType.trimmed().toLower();
    if (market == u"futures" || market == u"future" || market == u"contract")
        base /= std::clamp(leverage, 1.0, 125.0);
    const double rate = base > 0 ? profit / base * 100 : 0.0;
    const double fee = record ? record->fee : 0.0;
    return {
        QVariantMap{{QStringLiteral("openTime"),
                     openTime < 1 ? QStringLiteral("--") : timeText(openTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                    {QStringLiteral("openTimeRaw"), openTime},
                    {QStringLiteral("symbol"), rowSymbol},
                    {QStringLiteral("side"), side},
                    {QStringLiteral("openQty"), fmt(openAmount, 2) + QStringLiteral(" USDT")},
                    {QStringLiteral("openQtyRaw"), openAmount},
                    {QStringLiteral("openPrice"), fmt(openPrice, 4)},
                    {QStringLiteral("openPriceRaw"), openPrice},
                    {QStringLiteral("profit"), fmt(profit, 2) + QStringLiteral(" USDT")},
                    {QStringLiteral("profitRaw"), profit},
                    {QStringLiteral("profitRate"), fmt(rate, 2) + QStringLiteral("%")},
                    {QStringLiteral("profitRateRaw"), rate},
                    {QStringLiteral("fee"), fmt(fee, 2) + QStringLiteral(" USDT")}}};
}

QList<QVariantMap> BackTestPage::historyRows(const QList<BlueprintOrderRecord> &records)
{
    QList<QVariantMap> rows;
    rows.reserve(records.size());
    for (const BlueprintOrderRecord &r : records) {
        double amount = 0;
        const double p = r.openPrice > 0 ? r.openPrice : r.price;
        if (std::abs(r.openAmount) > 1e-7)
            amount = std::abs(r.openAmount);
        else if (std::abs(r.quantity) > 1e-7 && p > 1e-7)
            amount = std::abs(r.quantity) * p;
        const QString remark = r.remark.trimmed();
        rows.append(
            QVariantMap{{QStringLiteral("time"), ConfigService::formatMonthDayTime(r.timeMs)},
                        {QStringLiteral("timeRaw"), r.timeMs},
                        {QStringLiteral("symbol"), r.symbol},
                        {QStringLiteral("side"), r.side},
                        {QStringLiteral("openQty"), fmt(amount, 2) + QStringLiteral(" USDT")},
                        {QStringLiteral("openQtyRaw"), amount},
                        {QStringLiteral("openPrice"), r.openPrice > 0 ? fmt(r.openPrice, 4) : QStringLiteral("-")},
                        {QStringLiteral("openPriceRaw"), r.openPrice > 0 ? r.openPrice : 0.0},
                        {QStringLiteral("closePrice"), r.closePrice > 0 ? fmt(r.closePrice, 4) : QStringLiteral("-")},
                        {QStringLiteral("closePriceRaw"), r.closePrice > 0 ? r.closePrice : 0.0},
                        {QStringLiteral("closeTime"),
                         r.closeTimeMs >= 1 ? ConfigService::formatMonthDayTime(r.closeTimeMs) : QStringLiteral("-")},
                        {QStringLiteral("closeTimeRaw"), r.closeTimeMs},
                        {QStringLiteral("remark"), remark.isEmpty() ? QStringLiteral("-") : remark},
                        {QStringLiteral("profit"), fmt(r.profit, 4)},
                        {QStringLiteral("profitRaw"), r.profit},
                        {QStringLiteral("fee"), fmt(r.fee, 4)},
                        {QStringLiteral("balance"), r.balance > 0 ? fmt(r.balance, 4) : QStringLiteral("-")}});
    }
    return rows;
}

double BackTestPage::resolveRoi(const BlueprintBacktestSummary &summary, const ReplayRunSettings &settings)
{
    const double base = settings.isFuturesMarket()
                            ? settings.effectiveMargin() / std::clamp(settings.effectiveLeverage(), 1.0, 125.0)
                            : settings.effectiveInitialCapital();
    return std::abs(base) > 1e-7 ? summary.pnl / base * 100 : 0.0;
}

QString BackTestPage::formatNumber(double value, const QString &suffix)
{
    return fmt(value, 2, suffix);
}

// ---- page --------------------------------------------------------------------------------

BackTestPage::BackTestPage(BackTestController *controller, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("backTestPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#backTestPage{background:#262626;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    WindowChartStyleBar::Options bar;
    const QString title = ReplayPageParts::windowTitle(controller->args().blueprintName, controller->args().symbol);
    bar.centerBuilder = [title](bool focused) -> QWidget * {
        auto *label = text(title, focused ? 0xFFFFFFFF : 0xFFB2B2B2, 13, 600);
        label->setObjectName(QStringLiteral("replayWindowTitle"));
        return label;
    };
    bar.onClose = [this] {
        if (m_onClose)
            m_onClose();
    };
    m_titleBar = new WindowChartStyleBar(bar, this);
    column->addWidget(m_titleBar);
    column->addWidget(buildToolbar());

    m_parameters = new ReplayParametersPanel(controller->settings, ReplayParametersPanel::Twin::backtest);
    m_workspace = new ReplayWorkspace(m_parameters, buildContent(), controller->settings.parametersPanelWidth, this);
    column->addWidget(m_workspace, 1);

    // Alerts are anchored to the page while it exists.
    controller->showAlert = [this](const QString &message, ReplayAlertType type) {
        const AppAlertType kind = type == ReplayAlertType::error     ? AppAlertType::Error
                                  : type == ReplayAlertType::warning ? AppAlertType::Warning
                                                                     : AppAlertType::Success;
        runDetached(ignoreFailure(AppAlertDialog::show(this, message, kind)));
    };

    const auto toolbar = [this](const auto &) { refreshToolbar(); };
    const auto chart = [this](const auto &) { refreshChart(); };
    m_subscriptions << controller->playbackRevision.listen([this](int) {
        refreshToolbar();
        if (m_controller->activeTab() == BackTestDetailTab::trade)
            refreshTradeTab();
    }) << controller->playbackPaused.listen(toolbar)
                    << controller->isLaunching.listen(toolbar) << controller->playbackCursor.listen(toolbar)
                    << controller->chartRevision.listen(chart) << controller->hasChartData.listen(chart)
                    << controller->chartStyle.listen(chart) << controller->activeTab.listen([this](const auto &) {
                           refreshTabs();
                           refreshTabContent(true);
                       })
                    << controller->orderRecordsRevision.listen([this](int) {
                           if (m_controller->activeTab() == BackTestDetailTab::history)
                               refreshHistoryTab();
                       })
                    << controller->logRecordsRevision.listen([this](int) {
                           if (m_controller->activeTab() == BackTestDetailTab::log)
                               refreshLogTab();
                       });
    controller->settings.listenAll(m_subscriptions, [this] { refreshToolbar(); });
    if (auto *driver = ServiceLocator::instance().find<BlueprintController>()) {
        const auto showPages = [this](const QPair<int, int> &pages) {
            m_dataProgress->setText(pages.second > 0 ? QStringLiteral("%1 / %2").arg(pages.first).arg(pages.second)
                                                     : QString());
        };
        // A window opened while candles are prepared shows where they stand.
        showPages(driver->runs().backtestDataProgress());
        m_subscriptions << driver->runs().backtestDataProgress.listen(showPages)
                        << driver->runs().backtestStatusText.listen(toolbar)
                        << driver->runs().backtestReplayRunning.listen([this](bool) {
                               refreshChart();
                               refreshToolbar();
                           })
                        << driver->runs().backtestReplayPaused.listen(toolbar)
                        << driver->runs().backtestSummary.listen(toolbar);
    }
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        m_subscriptions << config->chartSettings.listen(chart);
    refreshToolbar();
    refreshChart();
    refreshTabs();
    refreshTabContent(true);
}

BackTestPage::~BackTestPage()
{
    if (m_controller) {
        m_controller->showAlert = nullptr;
        m_controller->setChartShown(this, false);
    }
}

void BackTestPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Minimising is told to the top-level window only.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    reportChartShown();
}

void BackTestPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    reportChartShown();
}

void BackTestPage::reportChartShown()
{
    if (m_controller)
        m_controller->setChartShown(this, isVisible() && !window()->isMinimized());
}

ButtonWidget *BackTestPage::toolbarButton(const QString &name) const
{
    return m_buttons.value(name);
}

QWidget *BackTestPage::buildToolbar()
{
    QWidget *toolbar = toolbarStrip(QStringLiteral("backtestToolbar"), kToolbarRowHeight, 0, this);
    m_toolbar = toolbar;
    auto *lines = new QGridLayout;
    m_toolbarLines = lines;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    static_cast<QHBoxLayout *>(toolbar->layout())->addLayout(lines, 1);

    auto *controls = new QWidget;
    m_controls = controls;
    auto *controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(15);
    m_styleButtons = new ReplayChartStyleButtons(m_controller->chartStyle,
                                                 [this](ChartStyle style) { m_controller->changeChartStyle(style); });
    controlRow->addWidget(m_styleButtons);
    const auto separator = [] {
        auto *holder = new QWidget;
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *bar = line(true, 0xFF4B4C4E);
        bar->setFixedSize(2, 20);
        layout->addWidget(bar);
        return holder;
    };
    const auto iconButton = [this](const QString &name, const QString &icon, const QString &tooltip,
                                   std::function<void()> onTap) {
        ButtonWidget::Options options;
        options.icon = IconWidget::svg(icon, IconWidgetOptions::sized(16, QColor(0xB2, 0xB2, 0xB2)));
        options.tooltip = tooltip;
        options.width = 28;
        options.height = 28;
        options.onTap = std::move(onTap);
        auto *button = new ButtonWidget(ButtonWidgetType::Icon, options);
        button->setObjectName(name + QStringLiteral("Button"));
        m_buttons.insert(name, button);
        return button;
    };
    const auto labelled = [this](const QString &name, double width, std::function<void()> onTap) {
        ButtonWidget *button = labelledButton(name, width, 16, std::move(onTap));
        m_buttons.insert(name, button);
        return button;
    };
    controlRow->addWidget(separator());
    controlRow->addWidget(
        iconButton(QStringLiteral("zoomIn"), QStringLiteral("assets/svg/zoom.svg"), QStringLiteral("zoom_in"), [this] {
            m_controller->onChartViewportInteraction();
            m_controller->chartController().zoomIn();
        }));
    controlRow->addWidget(iconButton(QStringLiteral("zoomOut"), QStringLiteral("assets/svg/shrink.svg"),
                                     QStringLiteral("zoom_out"), [this] {
                                         m_controller->onChartViewportInteraction();
                                         m_controller->chartController().zoomOut();
                                     }));
    controlRow->addWidget(separator());
    controlRow->addWidget(labelled(QStringLiteral("play"), 74, [this] { m_controller->togglePlayback(); }));
    controlRow->addWidget(labelled(QStringLiteral("stop"), 74, [this] { runDetached(m_controller->stopBacktest()); }));
    controlRow->addWidget(labelled(QStringLiteral("replay"), 118, [this] {
        if (m_controller->canRestartBacktest())
            runDetached(m_controller->startBacktest());
    }));
    controlRow->addWidget(iconButton(QStringLiteral("rewind"), QStringLiteral("assets/svg/rewind.svg"),
                                     QStringLiteral("fast_backward_label"),
                                     [this] { m_controller->rewindPlayback(); }));
    m_slider = new JumpSlider;
    m_slider->setObjectName(QStringLiteral("playbackSlider"));
    m_slider->setRange(0, 1000);
    m_slider->setFixedWidth(190);
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal{height:2px;background:#303030;}"
        "QSlider::sub-page:horizontal{background:#FF5714;height:2px;}"
        "QSlider::handle:horizontal{background:#FF5714;width:10px;height:10px;margin:-4px 0;border-radius:5px;}"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_sliderSyncing)
            m_controller->seekPlaybackProgress(value / 1000.0);
    });
    auto *sliderHolder = new QWidget;
    auto *sliderRow = new QHBoxLayout(sliderHolder);
    sliderRow->setContentsMargins(-3, 0, -3, 0);
    sliderRow->addWidget(m_slider);
    controlRow->addWidget(sliderHolder);
    controlRow->addWidget(iconButton(QStringLiteral("forward"), QStringLiteral("assets/svg/fast_forward.svg"),
                                     QStringLiteral("fast_forward_label"),
                                     [this] { m_controller->fastForwardPlayback(); }));
    controlRow->addWidget(iconButton(QStringLiteral("end"), QStringLiteral("assets/svg/end.svg"),
                                     QStringLiteral("end_label"), [this] { m_controller->jumpToEnd(); }));
    m_status = text(QString(), kGrey, 11);
    m_status->setObjectName(QStringLiteral("replayStatus"));
    controlRow->addWidget(m_status);
    controlRow->addStretch(1);

    auto *controlScroll = new QScrollArea;
    m_controlScroll = controlScroll;
    controlScroll->setFrameShape(QFrame::NoFrame);
    controlScroll->setWidgetResizable(true);
    // The controls scroll sideways only when even a line of their own is too narrow for them.
    controlScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    controlScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    controlScroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"
                                                "QScrollBar:horizontal{height:4px;background:transparent;}"
                                                "QScrollBar::handle:horizontal{background:#4B4C4E;border-radius:2px;}"
                                                "QScrollBar::add-line,QScrollBar::sub-line{width:0;}"));
    controlScroll->viewport()->setStyleSheet(QStringLiteral("background:transparent;"));
    controlScroll->setWidget(controls);
    lines->addWidget(controlScroll, 0, 0);

    m_metrics = new QWidget;
    auto *metricRow = new QHBoxLayout(m_metrics);
    metricRow->setContentsMargins(0, 0, 0, 0);
    metricRow->setSpacing(8);
    metricRow->addStretch(1);
    for (const char *key : {"cumulative_return", "max_drawdown", "win_rate", "trade_count", "fee_label"}) {
        auto *card = new QWidget;
        card->setFixedHeight(30);
        card->setObjectName(QStringLiteral("metric_") + QLatin1String(key));
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(0, 0, 0, 0);
        cardColumn->setSpacing(2);
        auto *label = text(Translation::text(QLatin1String(key)), kGrey, 10);
        label->setAlignment(Qt::AlignRight);
        auto *value = text(QString(), 0xFFFFFFFF, 11);
        value->setAlignment(Qt::AlignRight);
        value->setFixedHeight(14);
        cardColumn->addWidget(label);
        cardColumn->addWidget(value);
        metricRow->addWidget(card, 0, Qt::AlignVCenter);
        m_metricValues.insert(QLatin1String(key), value);
        m_metricCards.insert(QLatin1String(key), card);
    }
    m_metricScroll = new QScrollArea;
    m_metricScroll->setFrameShape(QFrame::NoFrame);
    m_metricScroll->setWidgetResizable(true);
    m_metricScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_metricScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_metricScroll->setStyleSheet(QStringLiteral("background:transparent;"));
    m_metricScroll->setWidget(m_metrics);
    lines->addWidget(m_metricScroll, 0, 1);
    return toolbar;
}

QString BackTestPage::metricValue(const QString &labelKey) const
{
    QLabel *label = m_metricValues.value(labelKey);
    if (!label)
        label = m_tradeMetricValues.value(labelKey);
    return label ? label->text() : QString();
}

void BackTestPage::layoutMetrics()
{
    if (!m_metricScroll)
        return;
    // The first card fits its label and value.
    const QFontMetrics label(QFont(font().family(), -1));
    QFont valueFont = font();
    valueFont.setPixelSize(11);
    QFont labelFont = font();
    labelFont.setPixelSize(10);
    const QString first = m_metricValues.value(QStringLiteral("cumulative_return"))->text();
    const double measured = std::max(QFontMetrics(labelFont).horizontalAdvance(
                                         Translation::text(QStringLiteral("cumulative_return"))),
                                     QFontMetrics(valueFont).horizontalAdvance(first));
    m_metricCards.value(QStringLiteral("cumulative_return"))
        ->setFixedWidth(static_cast<int>(std::clamp(measured + 6, 138.0, 260.0)));
    m_metricCards.value(QStringLiteral("max_drawdown"))->setFixedWidth(112);
    for (const char *key : {"win_rate", "trade_count", "fee_label"})
        m_metricCards.value(QLatin1String(key))->setFixedWidth(70);
    placeToolbarLines();
    // Starts scrolled to its right end.
    m_metricScroll->horizontalScrollBar()->setValue(m_metricScroll->horizontalScrollBar()->maximum());
}

void BackTestPage::placeToolbarLines()
{
    // The metrics share the line with the controls while both fit whole;
    // otherwise they wrap onto a second line, so no control starts hidden.
    const int inner = width() - 24;
    const int metricsWidth = m_metrics->layout()->minimumSize().width();
    const int controlsWidth = m_controls->sizeHint().width();
    const bool oneLine = controlsWidth + metricsWidth <= inner;
    QGridLayout *lines = m_toolbarLines;
    lines->removeWidget(m_metricScroll);
    if (oneLine) {
        lines->addWidget(m_metricScroll, 0, 1);
        m_metricScroll->setFixedWidth(std::min(std::max(metricsWidth, inner * 2 / 5), inner - controlsWidth));
    } else {
        lines->addWidget(m_metricScroll, 1, 0);
        m_metricScroll->setFixedWidth(std::max(inner, 0));
    }
    m_controlScroll->setFixedHeight(kToolbarRowHeight - 1);
    m_metricScroll->setFixedHeight(oneLine ? kToolbarRowHeight - 1 : kMetricsLineHeight);
    m_toolbar->setFixedHeight(oneLine ? kToolbarRowHeight : kToolbarRowHeight + kMetricsLineHeight);
}

void BackTestPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutMetrics();
    layoutTradeCards();
}

void BackTestPage::layoutTradeCards()
{
    if (m_tradeCards.isEmpty() || !m_tabStack || !m_tradeStrip)
        return;
    // The cards share the strip's inner width, 12 px apart, each at least as
    // wide as its name and value. When one row cannot hold them all they
    // wrap into two, so no value is cut off at the strip's right edge.
    constexpr int spacing = 12;
    const int inner = m_tabStack->width() - 30;
    const qsizetype count = m_tradeCards.size();
    QList<int> widths;
    for (QWidget *card : m_tradeCards)
        widths.append(std::max(card->layout()->sizeHint().width(), 120));
    const int widest = *std::max_element(widths.cbegin(), widths.cend());
    const int natural = std::accumulate(widths.cbegin(), widths.cend(), 0) + spacing * int(count - 1);
    const bool oneRow = natural <= inner;
    const int columns = oneRow ? int(count) : int((count + 1) / 2);
    // One row spreads what is left over the cards; two rows line the cards up
    // in columns as wide as the widest.
    const int extra = oneRow ? (inner - natural) / int(count) : 0;
    const int share = std::max((inner - spacing * (columns - 1)) / columns, widest);
    auto *grid = static_cast<QGridLayout *>(m_tradeStrip->layout());
    for (qsizetype i = 0; i < count; ++i) {
        QWidget *card = m_tradeCards.at(i);
        card->setFixedWidth(oneRow ? widths.at(i) + extra : share);
        const int row = int(i) / columns;
        const int column = int(i) % columns;
        int placedRow = -1, placedColumn = -1, rowSpan = 0, columnSpan = 0;
        const int at = grid->indexOf(card);
        if (at >= 0)
            grid->getItemPosition(at, &placedRow, &placedColumn, &rowSpan, &columnSpan);
        if (placedRow != row || placedColumn != column)
            grid->addWidget(card, row, column);
    }
    const int rows = int((count + columns - 1) / columns);
    m_tradeStripScroll->setFixedHeight(rows == 1 ? 52 : 70);
}

void BackTestPage::refreshToolbar()
{
    if (!m_controller || m_controller->isClosed())
        return;
    const bool running = m_controller->isPlaybackRunning();
    const auto setLabelled = [this](const QString &name, const QString &icon, const QString &label) {
        ButtonWidget *button = m_buttons.value(name);
        setLabelledButton(button, icon, label);
        button->setToolTip(Translation::text(label));
    };
    setLabelled(QStringLiteral("play"),
                running ? QStringLiteral("assets/svg/pause.svg") : QStringLiteral("assets/svg/play.svg"),
                running ? QStringLiteral("pause_label") : QStringLiteral("play_label"));
    m_buttons.value(QStringLiteral("play"))->setProperty("running", running);
    setLabelled(QStringLiteral("stop"), QStringLiteral("assets/svg/stop.svg"), QStringLiteral("stop"));
    setLabelled(QStringLiteral("replay"), QStringLiteral("assets/svg/for.svg"), QStringLiteral("replay_or_reload"));
    m_buttons.value(QStringLiteral("replay"))->setToolTip(Translation::text(QStringLiteral("replay_reload_label")));
    m_buttons.value(QStringLiteral("replay"))->setProperty("restartable", m_controller->canRestartBacktest());

    // The replay's own progress while it runs.
    auto *driver = ServiceLocator::instance().find<BlueprintController>();
    m_status->setText(driver && driver->runs().backtestReplayRunning() ? driver->runs().backtestStatusText()
                                                                       : QString());
    m_sliderSyncing = true;
    m_slider->setEnabled(m_controller->frameCount() >= 2);
    m_slider->setValue(static_cast<int>(std::lround(m_controller->playbackProgress() * 1000)));
    m_sliderSyncing = false;

    const BlueprintBacktestSummary summary = m_controller->playbackSummary();
    const QString pnl = formatNumber(summary.pnl);
    const QString roi = fmt(resolveRoi(summary, m_controller->settings), 2, QStringLiteral("%"));
    QLabel *total = m_metricValues.value(QStringLiteral("cumulative_return"));
    total->setText(pnl + QStringLiteral(" (") + roi + QStringLiteral(")"));
    total->setStyleSheet(
        QStringLiteral("color:%1;font-size:11px;background:transparent;").arg(css(signColor(summary.pnl))));
    m_metricValues.value(QStringLiteral("max_drawdown"))->setText(fmt(summary.maxDrawdownPct, 2, QStringLiteral("%")));
    m_metricValues.value(QStringLiteral("win_rate"))->setText(fmt(summary.winRatePct, 2, QStringLiteral("%")));
    m_metricValues.value(QStringLiteral("trade_count"))->setText(QString::number(summary.closedTrades));
    m_metricValues.value(QStringLiteral("fee_label"))->setText(formatNumber(summary.totalFees));
    for (auto it = m_metricCards.cbegin(); it != m_metricCards.cend(); ++it)
        it.value()->setToolTip(Translation::text(it.key()) + QStringLiteral(": ")
                               + m_metricValues.value(it.key())->text());
    layoutMetrics();
}

// ---- content ---------------------------------------------------------------------------------

QWidget *BackTestPage::buildContent()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildChartArea(), 5);
    column->addSpacing(10);
    column->addWidget(buildTabs());
    m_tabStack = new QStackedWidget;
    m_tabContent = m_tabStack;
    m_tabStack->setObjectName(QStringLiteral("backtestTabContent"));
    column->addWidget(m_tabStack, 4);
    return content;
}

QWidget *BackTestPage::buildChartArea()
{
    m_chartStack = new QStackedWidget;
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    m_loadingSymbol = text(m_controller->args().symbol.toUpper(), kAccent, 26, 700);
    m_loadingSymbol->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(m_loadingSymbol);
    auto *loadingText = text(Translation::text(QStringLiteral("backtest_data_loading")), kAccent, 13);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(loadingText);
    // Candle pages fetched (or read from the cache) of the pages the run needs.
    m_dataProgress = text(QString(), kGrey, 12);
    m_dataProgress->setObjectName(QStringLiteral("candlePageProgress"));
    m_dataProgress->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(m_dataProgress);
    loadingColumn->addSpacing(14);
    auto *bar = new LoadingBar();
    bar->setFixedWidth(280);
    loadingColumn->addWidget(bar, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_chartStack->addWidget(loading);

    m_chartHost = new QWidget;
    auto *hostColumn = new QVBoxLayout(m_chartHost);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    hostColumn->setSpacing(0);
    hostColumn->addWidget(line(false));
    m_chartStack->addWidget(m_chartHost);

    auto *empty = text(Translation::text(QStringLiteral("no_backtest_chart_data")), kGrey, 13);
    empty->setObjectName(QStringLiteral("noBacktestChartData"));
    empty->setAlignment(Qt::AlignCenter);
    m_chartStack->addWidget(empty);
    m_spaceGuard = new ChartSpaceKeyGuard(m_chartStack);
    return m_spaceGuard;
}

int BackTestPage::chartState() const
{
    return m_chartStack->currentIndex();
}

void BackTestPage::refreshChart()
{
    if (!m_controller || m_controller->isClosed())
        return;
    auto *driver = ServiceLocator::instance().find<BlueprintController>();
    const bool running = driver && driver->runs().backtestReplayRunning();
    const bool hasCandles = !m_controller->chartData()->bars().isEmpty();
    if (running && !hasCandles) {
        m_chartStack->setCurrentIndex(0);
        return;
    }
    if (!m_controller->hasChartData() || !hasCandles) {
        m_chartStack->setCurrentIndex(2);
        return;
    }
    LumtraChartWidgetConfig config;
    config.candles = m_controller->chartData();
    config.onLoadMore = [](ChartInteractionHandler::LoadMoreDone done) {
        if (done)
            done(false);
    };
    config.currentPrice = m_controller->currentPrice();
    if (auto *settings = ServiceLocator::instance().find<ConfigService>())
        config.showOhlc = settings->chartSettings().showOhlc;
    config.style = m_controller->chartStyle() ? m_controller->chartStyle() : std::make_shared<LumtraChartStyle>();
    config.visualController = &m_controller->visualController();
    config.onViewportInteraction = [this] { m_controller->onChartViewportInteraction(); };
    config.showDepthButton = false;
    config.showTradeButton = false;
    config.showTradeLines = false;
    config.symbolName = m_controller->shownRunSymbol();
    config.intervalLabel = TradePlatform::getIntervalName(m_controller->shownRunInterval());
    if (!m_chart) {
        m_chart = new LumtraChartWidget(m_controller->chartController(), m_controller->drawingController(), config, {},
                                        m_chartHost);
        m_chart->setObjectName(QStringLiteral("backtestChart"));
        auto *layout = static_cast<QVBoxLayout *>(m_chartHost->layout());
        layout->addWidget(m_chart, 1);
        layout->addWidget(line(false));
    } else {
        m_chart->setConfig(config);
    }
    m_chartStack->setCurrentIndex(1);
}

// ---- tabs ---------------------------------------------------------------------------------------

QWidget *BackTestPage::buildTabs()
{
    m_tabBar = new QWidget;
    m_tabBar->setFixedHeight(34);
    auto *row = new QHBoxLayout(m_tabBar);
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(6);
    const char *keys[] = {"trade_tab", "history_tab", "log_tab"};
    for (int i = 0; i < 3; ++i) {
        auto *tab = new QLabel(Translation::text(QLatin1String(keys[i])));
        tab->setObjectName(QStringLiteral("backtestTab_") + QLatin1String(keys[i]));
        tab->setFixedHeight(28);
        tab->setCursor(Qt::PointingHandCursor);
        tab->installEventFilter(this);
        tab->setProperty("tabIndex", i);
        row->addWidget(tab, 0, Qt::AlignBottom);
        m_tabButtons.append(tab);
    }
    row->addStretch(1);
    return m_tabBar;
}

QWidget *BackTestPage::tabButton(int tab) const
{
    return m_tabButtons.value(tab);
}

void BackTestPage::refreshTabs()
{
    const int active = static_cast<int>(m_controller->activeTab());
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        auto *tab = static_cast<QLabel *>(m_tabButtons.at(i));
        const bool on = i == active;
        tab->setStyleSheet(
            on ? QStringLiteral("QLabel{color:#FFFFFF;font-size:12px;font-weight:600;padding:0 14px;background:#222222;"
                                "border:1px solid #303030;border-bottom:1px solid #FF5714;"
                                "border-top-left-radius:2px;border-top-right-radius:2px;}")
               : QStringLiteral("QLabel{color:#808080;font-size:12px;font-weight:600;padding:0 14px;"
                                "border-bottom:1px solid #303030;}"));
    }
}

void BackTestPage::refreshTabContent(bool rebuild)
{
    (void)rebuild;
    while (m_tabStack->count() > 0) {
        QWidget *old = m_tabStack->widget(0);
        m_tabStack->removeWidget(old);
        old->deleteLater();
    }
    m_positionTable = nullptr;
    m_historyTable = nullptr;
    m_logList = nullptr;
    m_logScroll = nullptr;
    m_tradeMetricValues.clear();
    m_tradeCards.clear();
    m_tradeStrip = nullptr;
    m_tradeStripScroll = nullptr;
    switch (m_controller->activeTab()) {
    case BackTestDetailTab::trade: {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        AppTable::Options options;
        options.columns =
            {tableColumn("open_time", "openTimeRaw", 180, textOf(QStringLiteral("openTime")), compareIntegers),
             tableColumn("trading_pair", "symbol", 120, {}),
             tableColumn("direction", "side", 90, sideCell, compareSide),
             tableColumn("open_quantity_usdt", "openQtyRaw", 130, textOf(QStringLiteral("openQty")), compareNumbers),
             tableColumn("open_price", "openPriceRaw", 110, textOf(QStringLiteral("openPrice")), compareNumbers),
             tableColumn("profit", "profitRaw", 110, profitCell(QStringLiteral("profit"), QStringLiteral("profitRaw")),
                         compareNumbers),
             tableColumn("return_rate", "profitRate", 110,
                         profitCell(QStringLiteral("profitRate"), QStringLiteral("profitRateRaw"))),
             tableColumn("fee", "fee", 100, {})};
        options.emptyView = [] { return emptyPanel(QStringLiteral("empty_current_position")); };
        m_positionTable = new AppTable(options);
        m_positionTable->setObjectName(QStringLiteral("positionTable"));
        column->addWidget(m_positionTable, 1);
        auto *strip = new QWidget;
        strip->setObjectName(QStringLiteral("tradeMetricStrip"));
        strip->setAttribute(Qt::WA_StyledBackground);
        strip->setStyleSheet(QStringLiteral("#tradeMetricStrip{background:#2E2E2E;border-top:1px solid #303030;}"));
        auto *stripGrid = new QGridLayout(strip);
        stripGrid->setContentsMargins(15, 8, 15, 8);
        stripGrid->setHorizontalSpacing(12);
        stripGrid->setVerticalSpacing(8);
        stripGrid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_tradeStrip = strip;
        for (const char *key : {"current_time", "current_price", "balance", "realized_pnl", "unrealized_pnl",
                                "total_pnl", "cumulative_fee"}) {
            auto *card = new QWidget;
            auto *cardRow = new QHBoxLayout(card);
            cardRow->setContentsMargins(0, 0, 0, 0);
            cardRow->setSpacing(6);
            cardRow->addWidget(text(Translation::text(QLatin1String(key)), kGrey, 12), 0, Qt::AlignTop);
            auto *value = text(QString(), 0xFFFFFFFF, 12, 700);
            value->setObjectName(QStringLiteral("tradeMetric_") + QLatin1String(key));
            cardRow->addWidget(value, 1, Qt::AlignTop);
            card->setFixedWidth(168);
            m_tradeCards.append(card);
            m_tradeMetricValues.insert(QLatin1String(key), value);
        }
        m_tradeStripScroll = new QScrollArea;
        m_tradeStripScroll->setFrameShape(QFrame::NoFrame);
        m_tradeStripScroll->setWidgetResizable(true);
        m_tradeStripScroll->setFixedHeight(52);
        m_tradeStripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_tradeStripScroll->setWidget(strip);
        column->addWidget(m_tradeStripScroll);
        m_tabStack->addWidget(panelCard(body));
        layoutTradeCards();
        refreshTradeTab();
        break;
    }
    case BackTestDetailTab::history: {
        AppTable::Options options;
        options.columns =
            {tableColumn("time", "timeRaw", 0, textOf(QStringLiteral("time")), compareIntegers),
             tableColumn("trading_pair", "symbol", 80, {}),
             tableColumn("direction", "side", 0, sideCell, compareSide),
             tableColumn("open_quantity_usdt", "openQtyRaw", 0, textOf(QStringLiteral("openQty")), compareNumbers),
             tableColumn("open_price", "openPriceRaw", 0, textOf(QStringLiteral("openPrice")), compareNumbers),
             tableColumn("close_price", "closePriceRaw", 0, textOf(QStringLiteral("closePrice")), compareNumbers),
             tableColumn("close_time", "closeTimeRaw", 0, textOf(QStringLiteral("closeTime")), compareIntegers),
             tableColumn("remark", "remark", 0, remarkCell),
             tableColumn("profit", "profitRaw", 0, profitCell(QStringLiteral("profit"), QStringLiteral("profitRaw")),
                         compareNumbers),
             tableColumn("fee", "fee", 0, {}),
             tableColumn("balance", "balance", 0, {})};
        // Eleven columns in the view of a window on a 1280 px screen: each as
        // wide as its title or its widest text, closer together than the
        // kit's default, and the remark taking what is left of the view (on
        // two lines when it needs them).
        for (AppTableColumn &column : options.columns) {
            column.padding = QMargins(8, 0, 8, 0);
            column.stretch = column.field == u"remark";
        }
        options.emptyView = [] { return emptyPanel(QStringLiteral("no_trade_records")); };
        m_historyColumns = options.columns;
        m_historyTable = new AppTable(options);
        m_historyTable->setObjectName(QStringLiteral("historyTable"));
        m_tabStack->addWidget(panelCard(m_historyTable));
        refreshHistoryTab();
        break;
    }
    case BackTestDetailTab::log: {
        m_logScroll = new QScrollArea;
        m_logScroll->setObjectName(QStringLiteral("backtestLogTab"));
        m_logScroll->setFrameShape(QFrame::NoFrame);
        m_logScroll->setWidgetResizable(true);
        m_tabStack->addWidget(panelCard(m_logScroll));
        refreshLogTab();
        break;
    }
    }
}

bool BackTestPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        reportChartShown();
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant index = watched->property("tabIndex");
        if (index.isValid() && m_tabButtons.contains(static_cast<QWidget *>(watched))) {
            m_controller->setActiveTab(static_cast<BackTestDetailTab>(index.toInt()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BackTestPage::refreshTradeTab()
{
    if (!m_positionTable)
        return;
    const BlueprintBacktestRuntimeSnapshot s = m_controller->runtimeSnapshot();
    m_positionTable->setRows(positionRows(s, m_controller->shownRunSymbol(), m_controller->orderRecords(),
                                          m_controller->settings.effectiveMarketType(),
                                          m_controller->settings.effectiveLeverage()));
    const auto set = [this](const char *key, const QString &value, QRgb color = 0xFFFFFFFF) {
        QLabel *label = m_tradeMetricValues.value(QLatin1String(key));
        label->setText(value);
        label->setStyleSheet(
            QStringLiteral("color:%1;font-size:12px;font-weight:700;background:transparent;").arg(css(color)));
    };
    set("current_time",
        s.barTimeMs < 1 ? QStringLiteral("--") : timeText(s.barTimeMs, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    set("current_price", s.price > 0 ? fmt(s.price, 4) : QStringLiteral("--"));
    set("balance", fmt(s.balance, 2) + QStringLiteral(" USDT"));
    set("realized_pnl", fmt(s.realizedPnl, 2) + QStringLiteral(" USDT"), signColor(s.realizedPnl));
    set("unrealized_pnl", fmt(s.unrealizedPnl, 2) + QStringLiteral(" USDT"), signColor(s.unrealizedPnl));
    set("total_pnl", fmt(s.totalPnl, 2) + QStringLiteral(" USDT"), signColor(s.totalPnl));
    set("cumulative_fee", fmt(s.totalFees, 2) + QStringLiteral(" USDT"));
    layoutTradeCards(); // a longer value widens its card rather than being cut
}

QList<AppTableColumn> BackTestPage::historyColumnsFitting(QList<AppTableColumn> columns, const QList<QVariantMap> &rows)
{
    // The times, numbers and remark are as wide as their widest text in the
    // font their cell draws it with (the profit is bold), inside the
    // column's padding. A cut number reads as another number, so none is
    // left narrower than its text.
    struct Shown {
        const char *key;
        bool bold;
    };
    const QHash<QString, Shown> shownFields{{QStringLiteral("timeRaw"), {"time", false}},
                                            {QStringLiteral("openQtyRaw"), {"openQty", false}},
                                            {QStringLiteral("openPriceRaw"), {"openPrice", false}},
                                            {QStringLiteral("closePriceRaw"), {"closePrice", false}},
                                            {QStringLiteral("closeTimeRaw"), {"closeTime", false}},
                                            {QStringLiteral("remark"), {"remark", false}},
                                            {QStringLiteral("profitRaw"), {"profit", true}},
                                            {QStringLiteral("fee"), {"fee", false}},
                                            {QStringLiteral("balance"), {"balance", false}}};
    QFont font = QApplication::font();
    font.setPixelSize(11);
    const QFontMetricsF regular(font);
    font.setWeight(QFont::Bold);
    const QFontMetricsF bold(font);
    for (AppTableColumn &column : columns) {
        const auto shown = shownFields.constFind(column.field);
        if (shown == shownFields.constEnd())
            continue;
        const QFontMetricsF &metrics = shown->bold ? bold : regular;
        const QString key = QLatin1String(shown->key);
        double widest = 0;
        for (const QVariantMap &row : rows)
            widest = std::max(widest, metrics.horizontalAdvance(Translation::text(row.value(key).toString())));
        column.width = std::max(column.width, std::ceil(widest) + 1 + column.padding.left() + column.padding.right());
    }
    return columns;
}

void BackTestPage::refreshHistoryTab()
{
    if (!m_historyTable)
        return;
    const QList<QVariantMap> rows = historyRows(m_controller->orderRecords());
    const QList<AppTableColumn> fitted = historyColumnsFitting(m_historyColumns, rows);
    QList<double> widths, shown;
    for (qsizetype i = 0; i < fitted.size(); ++i) {
        widths << fitted[i].width;
        shown << m_historyShownWidths.value(i, m_historyColumns[i].width);
    }
    if (widths == shown) {
        m_historyTable->setRows(rows);
        return;
    }
    m_historyShownWidths = widths;
    AppTable::Options options;
    options.columns = fitted;
    options.rows = rows;
    options.emptyView = [] { return emptyPanel(QStringLiteral("no_trade_records")); };
    m_historyTable->setOptions(options);
}

void BackTestPage::refreshLogTab()
{
    if (!m_logScroll)
        return;
    const QList<BlueprintLogRecord> records = m_controller->logRecords();
    if (records.isEmpty()) {
        m_logList = nullptr;
        m_logScroll->setWidget(emptyPanel(QStringLiteral("no_backtest_logs")));
        return;
    }
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("backtestLogList"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    for (const BlueprintLogRecord &record : records) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("logRow"));
        row->setAttribute(Qt::WA_StyledBackground);
        row->setStyleSheet(QStringLiteral("#logRow{background:#303030;border:1px solid #303030;border-radius:6px;}"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 8, 10, 8);
        const QString level = record.level.toUpper();
        const QRgb levelColor = level == u"ERROR"                           ? 0xFFED201D
                                : (level == u"WARN" || level == u"WARNING") ? 0xFFFF5714
                                                                            : 0xFF32A5E4;
        auto *time = text(timeText(record.timeMs, QStringLiteral("HH:mm:ss")), kGrey, 11);
        time->setFixedWidth(126);
        auto *levelLabel = text(record.level, levelColor, 12, 700);
        levelLabel->setFixedWidth(72);
        auto *message = text(record.message, 0xFFB2B2B2, 12);
        message->setWordWrap(true);
        for (QLabel *label : {time, levelLabel, message}) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            rowLayout->addWidget(label, label == message ? 1 : 0, Qt::AlignTop);
        }
        column->addWidget(row);
    }
    column->addStretch(1);
    m_logList = list;
    m_logScroll->setWidget(list);
}
