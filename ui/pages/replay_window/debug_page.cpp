#include "ui/pages/replay_window/debug_page.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/format/number_format_utils.h"
#include "core/i18n/translation_fallback.h"
#include "core/net/trade_platform.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/model/blueprint_json.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_table.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/home/chart_space_key_guard.h"
#include "ui/pages/replay_window/debug_controller.h"
#include "ui/pages/replay_window/replay_page_parts.h"
#include "ui/pages/replay_window/replay_parameters_panel.h"

#include <QCborArray>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace ReplayPageParts;

namespace {

QString formatDateTime(qint64 ms, const QString &pattern)
{
    return ms > 0 ? ConfigService::formatTimestamp(ms, pattern) : QStringLiteral("--");
}

QLabel *centred(const QString &key, int size = 12)
{
    auto *label = text(Translation::text(key), kGrey, size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget *badge(const QString &value, QRgb color)
{
    auto *label = text(value, color, 10, 600);
    const QColor c = QColor::fromRgba(color);
    label->setStyleSheet(
        label->styleSheet()
        + QStringLiteral("background:rgba(%1,%2,%3,46);border:1px solid rgba(%1,%2,%3,128);border-radius:4px;"
                         "padding:2px 6px;")
              .arg(c.red())
              .arg(c.green())
              .arg(c.blue()));
    return label;
}

// A yes-or-no of a trace in the trader's language.
QString flagText(bool on)
{
    return Translation::text(on ? QStringLiteral("debug_flag_true") : QStringLiteral("debug_flag_false"));
}

// An id of the runtime's in the trader's language by its key in `keys`; an
// id without one shows as given.
QString wordsFor(const QHash<QString, const char *> &keys, const QString &id)
{
    const char *key = keys.value(id.trimmed(), nullptr);
    return key ? Translation::text(QLatin1String(key)) : id;
}

// An intent's order type: the kind of order node that made it.
QString orderTypeText(const QString &orderType)
{
    static const QHash<QString, const char *> keys{{QStringLiteral("place_market"), "node_name_order_place_market"},
                                                   {QStringLiteral("place_limit"), "node_name_order_place_limit"},
                                                   {QStringLiteral("market"), "market_entrust_label"},
                                                   {QStringLiteral("limit"), "limit_order_label"},
                                                   {QStringLiteral("close_position"), "node_name_order_close_position"},
                                                   {QStringLiteral("cancel_order"), "node_name_order_cancel_order"},
                                                   {QStringLiteral("cancel_all"), "debug_order_type_cancel_all"},
                                                   {QStringLiteral("set_tpsl"), "node_name_order_set_tpsl"}};
    return wordsFor(keys, orderType.toLower());
}

// An intent's status: "INTENT" as collected, then the backtest matcher's outcome.
QString orderStatusText(const QString &status)
{
    static const QHash<QString, const char *> keys{{QStringLiteral("INTENT"), "debug_order_status_intent"},
                                                   {QStringLiteral("FILLED_MARKET"),
                                                    "debug_order_status_filled_market"},
                                                   {QStringLiteral("FILLED_LIMIT"), "debug_order_status_filled_limit"},
                                                   {QStringLiteral("UNFILLED"), "unfilled_label"},
                                                   {QStringLiteral("PENDING"), "pending_fill_label"},
                                                   {QStringLiteral("REJECTED"), "rejected_label"},
                                                   {QStringLiteral("CANCELLED"), "canceled_label"},
                                                   {QStringLiteral("SKIPPED"), "skipped_label"},
                                                   {QStringLiteral("TPSL_SET"), "debug_order_status_tpsl_set"}};
    return wordsFor(keys, status.toUpper());
}

QWidget *conditionBadge(const std::optional<bool> &matched)
{
    const QString status = !matched ? QStringLiteral("--") : flagText(*matched);
    const QRgb color = !matched ? kGrey : (*matched ? kGreen : kRed);
    return badge(i18n(QStringLiteral("condition_status_label"), {{QStringLiteral("status"), status}}), color);
}

QWidget *jsonBlock(const QString &json)
{
    auto *label = new QLabel(json);
    label->setObjectName(QStringLiteral("jsonBlock"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:#FFFFFF;font-family:monospace;font-size:11px;background:#262626;"
                                        "border:1px solid #303030;border-radius:4px;padding:10px;"));
    return label;
}

QWidget *scrollOf(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    content->setAutoFillBackground(false);
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(content->styleSheet() + QStringLiteral("background:#222222;"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background:#222222;"));
    scroll->setWidget(content);
    return scroll;
}

AppTableColumn plainColumn(const QString &title, const QString &field, double width)
{
    AppTableColumn column;
    column.title = title;
    column.field = field;
    column.width = width;
    return column;
}

QRgb logLevelColor(const QString &level)
{
    const QString value = level.trimmed().toUpper();
    if (value == u"ERROR")
        return 0xFFED201D;
    if (value == u"WARN" || value == u"WARNING")
        return 0xFFF6B94E;
    if (value == u"INFO")
        return 0xFF5ECC89;
    return kGrey;
}

struct LogRow {
    QString time;
    QString level;
    QString message;
};

QWidget *logList(const QString &title, const QList<LogRow> &rows, const QString &emptyKey)
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *heading = text(Translation::text(title), 0xFFFFFFFF, 12, 600);
    heading->setContentsMargins(10, 8, 10, 8);
    column->addWidget(heading);
    column->addWidget(line(false));
    if (rows.isEmpty()) {
        column->addWidget(centred(emptyKey, 11), 1);
        return panel;
    }
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(8, 8, 8, 8);
    listColumn->setSpacing(6);
    for (const LogRow &row : rows) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("logBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#logBox{background:#262626;border:1px solid #303030;border-radius:4px;}"));
        auto *rowLayout = new QHBoxLayout(box);
        rowLayout->setContentsMargins(8, 8, 8, 8);
        auto *time = text(row.time, kGrey, 11);
        time->setFixedWidth(58);
        auto *level = text(row.level, logLevelColor(row.level), 11, 700);
        level->setFixedWidth(46);
        auto *message = text(row.message, 0xFFFFFFFF, 11);
        message->setWordWrap(true);
        rowLayout->addWidget(time, 0, Qt::AlignTop);
        rowLayout->addWidget(level, 0, Qt::AlignTop);
        rowLayout->addWidget(message, 1, Qt::AlignTop);
        listColumn->addWidget(box);
    }
    listColumn->addStretch(1);
    column->addWidget(scrollOf(list), 1);
    return panel;
}

// One line of text that narrows with an ellipsis.
TextWidget *oneLine(const QString &value, QRgb color, double size, int weight = 400)
{
    TextWidget::Options options;
    options.color = QColor::fromRgba(color);
    options.size = size;
    options.weight = weight;
    options.maxLines = 1;
    options.softWrap = false;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(value, options);
}

// The node's name in the current language; traces carry the fixed English name.
QString nodeTitle(const BlueprintRuntimeNodeTrace &trace)
{
    const BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaById(trace.schemaId);
    return schema ? schema->shownName() : trace.nodeName;
}

// "data_prepass" and "event_flow" read as words; an unknown phase as it is.
QString phaseLabel(const QString &phase)
{
    return i18nOr(QStringLiteral("debug_phase_") + phase, phase);
}

// A node category id ("chart") in words; an unknown one as it is.
QString categoryLabel(const QString &category)
{
    const auto &names = BlueprintEnumNames<BlueprintNodeCategory>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (category == QLatin1String(names[i]))
            return BlueprintNodeCategoryLabel::label(static_cast<BlueprintNodeCategory>(i));
    return category;
}

} // namespace

QString BluePrintsDebugPage::prettyJson(const QCborValue &value)
{
    const QJsonValue json = value.toJsonValue();
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    return value.toDiagnosticNotation();
}

// ---- timeline ruler --------------------------------------------------------------------------

namespace {

struct TickLabel {
    int tick = 0;
    QString text;
    // Where the tick sits on the track, and the text's width.
    double centre = 0;
    double width = 0;
    // The label's box, kept inside the ruler.
    double left = 0;
};

// The labels that fit without touching: each centred under its tick and
// kept inside the ruler, the current tick's first, then the others in
// order, each left out when it would come too close to one already placed.
QList<TickLabel> placedLabels(QList<TickLabel> labels, int currentTick, double rulerWidth)
{
    constexpr double kPadding = 6; // each side of the text, so that neighbours keep 12 px apart
    for (TickLabel &label : labels) {
        label.width = std::min(label.width + 2 * kPadding, rulerWidth);
        label.left = std::clamp(label.centre - label.width / 2, 0.0, std::max(rulerWidth - label.width, 0.0));
    }
    std::stable_partition(labels.begin(), labels.end(),
                          [currentTick](const TickLabel &label) { return label.tick == currentTick; });
    QList<TickLabel> placed;
    for (const TickLabel &label : std::as_const(labels)) {
        const bool clear = std::none_of(placed.begin(), placed.end(), [&](const TickLabel &other) {
            return label.left < other.left + other.width && other.left < label.left + label.width;
        });
        if (clear)
            placed.append(label);
    }
    std::sort(placed.begin(), placed.end(), [](const TickLabel &a, const TickLabel &b) { return a.left < b.left; });
    return placed;
}

} // namespace

DebugTimelineRuler::DebugTimelineRuler(BluePrintsDebugController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("debugTimelineRuler"));
    setFixedHeight(52);
    setMouseTracking(true);
}

ReplayTimeline::Geometry DebugTimelineRuler::geometry() const
{
    const LumtraChartStyle *style = m_controller->chartStyle().get();
    const double axis = style && style->showPriceAxis() && style->priceAxisAlignment() != PriceAxisAlignment::right
                            ? style->priceAxisWidth()
                            : 0.0;
    return ReplayTimeline::geometry(width(), m_controller->chartController().viewportWidth(), axis);
}

void DebugTimelineRuler::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int length = m_controller->playbackTimelineLength();
    const int n = std::max(1, length);
    const QList<int> ticks = length == 0 ? QList<int>{0} : ReplayTimeline::tickIndexes(n);
    const int c = std::clamp(m_controller->currentPlaybackOffset(), 0, n - 1);
    const auto ratio = [n](int k) { return n >= 2 ? double(k) / (n - 1) : 0.0; };
    const ReplayTimeline::Geometry g = geometry();
    const QColor accent = QColor::fromRgba(kAccent);
    const QColor muted = QColor::fromRgba(kLine);
    painter.fillRect(QRectF(g.trackLeft, 14, g.trackWidth, 2), muted);
    if (n > 1)
        painter.fillRect(QRectF(g.trackLeft, 14, std::clamp(g.positionOf(ratio(c)) - g.trackLeft, 0.0, g.trackWidth),
                                2),
                         accent);
    for (int t : ticks)
        painter.fillRect(QRectF(g.positionOf(ratio(t)) - 0.5, 10, 1, 6), t == c ? accent : muted);
    if (n > 1) {
        const double left = std::clamp(g.positionOf(ratio(c)) - 6, g.trackLeft,
                                       std::max(g.trackLeft, g.trackLeft + g.trackWidth - 12));
        painter.setPen(QPen(QColor::fromRgba(0xFF262626), 2));
        painter.setBrush(accent);
        painter.drawEllipse(QRectF(left, 9, 12, 12));
    }
    m_labelRects.clear();
    m_labelTicks.clear();
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    if (length == 0) {
        painter.setPen(QColor::fromRgba(kGrey));
        painter.drawText(QRect(0, 20, width(), 32), Qt::AlignCenter,
                         Translation::text(QStringLiteral("no_timeline_data")));
        return;
    }
    const DebugTimeline timeline = m_controller->playbackTimeline();
    QList<TickLabel> labels;
    for (int t : ticks) {
        const qint64 time = t < timeline.size() ? timeline.at(t) : 0;
        const QString text = time > 0 ? ConfigService::formatTimestamp(time, QStringLiteral("MM-dd HH:mm"))
                                      : QStringLiteral("--");
        labels.append({t, text, g.positionOf(ratio(t)), double(metrics.horizontalAdvance(text))});
    }
    for (const TickLabel &label : placedLabels(labels, c, width())) {
        const QRect rect(static_cast<int>(label.left), 20, static_cast<int>(std::ceil(label.width)), 32);
        const bool current = label.tick == c;
        painter.fillRect(QRectF(label.centre - 0.5, 22, 1, 5), current ? accent : muted);
        painter.setPen(current ? accent : QColor::fromRgba(kGrey));
        painter.drawText(rect.adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                         metrics.elidedText(label.text, Qt::ElideRight, rect.width()));
        m_labelRects.append(rect);
        m_labelTicks.append(label.tick);
    }
}

void DebugTimelineRuler::seekAt(double x)
{
    const int n = m_controller->playbackTimelineLength();
    if (n <= 1)
        return;
    const ReplayTimeline::Geometry g = geometry();
    m_controller->setTimelineHover(g.ratioOf(x));
    m_controller->seekToPlaybackOffset(ReplayTimeline::offsetAt(g, x, n));
}

void DebugTimelineRuler::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    if (p.y() >= 20) {
        for (int i = 0; i < m_labelRects.size(); ++i)
            if (m_labelRects.at(i).contains(p.toPoint())) {
                m_controller->seekToPlaybackOffset(m_labelTicks.at(i));
                update();
                return;
            }
        return;
    }
    if (m_controller->playbackTimelineLength() > 1) {
        m_pressed = true;
        m_controller->startTimelineDrag();
        seekAt(p.x());
        update();
    }
}

void DebugTimelineRuler::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed) {
        seekAt(event->position().x());
        update();
    } else if (event->position().y() < 20 && m_controller->playbackTimelineLength() > 1) {
        m_controller->setTimelineHover(geometry().ratioOf(event->position().x()));
    }
}

void DebugTimelineRuler::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
    m_controller->endTimelineDrag();
}

void DebugTimelineRuler::leaveEvent(QEvent *)
{
    if (!m_pressed)
        m_controller->setTimelineHover(std::nullopt);
}

// ---- page ------------------------------------------------------------------------------------

BluePrintsDebugPage::BluePrintsDebugPage(BluePrintsDebugController *controller, std::function<void()> onClose,
                                         QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("bluePrintsDebugPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#bluePrintsDebugPage{background:#262626;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    WindowChartStyleBar::Options bar;
    // The window keeps the name and symbol it was opened with; a symbol
    // picked in the parameters panel shows in the chart once it has run.
    const QString title = ReplayPageParts::windowTitle(m_controller->args().blueprintName, m_controller->args().symbol);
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
    m_parameters = new ReplayParametersPanel(controller->settings, ReplayParametersPanel::Twin::debug);
    m_workspace = new ReplayWorkspace(m_parameters, buildContent(), controller->settings.parametersPanelWidth, this);
    column->addWidget(m_workspace, 1);

    controller->showAlert = [this](const QString &message) {
        runDetached(ignoreFailure(AppAlertDialog::show(this, message, AppAlertType::Error)));
    };
    m_subscriptions << controller->debugUiRevision.listen([this](int) {
        refreshToolbar();
        refreshPanel();
        m_ruler->update();
    }) << controller->isLaunching.listen([this](bool) { refreshToolbar(); })
                    << controller->runningPaused.listen([this](bool) { refreshToolbar(); })
                    << controller->chartRevision.listen([this](int) {
                           refreshChart();
                           m_ruler->update();
                       })
                    << controller->chartStyle.listen([this](const auto &) { refreshChart(); })
                    << controller->activeTab.listen([this](const auto &) {
                           refreshTabs();
                           refreshPanel();
                       })
                    << controller->selectedNodeId.listen([this](const auto &) {
                           if (m_controller->activeTab() == BluePrintsDebugPanelTab::nodeFlow)
                               refreshNodeFlow();
                       })
                    << controller->nodeKeyword.listen([this](const QString &) {
                           if (m_controller->activeTab() == BluePrintsDebugPanelTab::nodeFlow)
                               refreshNodeFlow();
                       });
    if (auto *driver = ServiceLocator::instance().find<BlueprintController>())
        m_subscriptions << driver->runs().debugReplayRunning.listen([this](bool) {
            refreshToolbar();
            refreshChart();
        }) << driver->runs().backtestReplayRunning.listen([this](bool) { refreshToolbar(); })
                        << driver->log().records.listen([this](const auto &) {
                               if (m_controller->activeTab() == BluePrintsDebugPanelTab::log)
                                   refreshPanel();
                           });
    refreshToolbar();
    refreshChart();
    refreshTabs();
    refreshPanel();
}

BluePrintsDebugPage::~BluePrintsDebugPage()
{
    if (m_controller)
        m_controller->showAlert = nullptr;
}

QString BluePrintsDebugPage::metricValue(const QString &key) const
{
    QLabel *label = m_metrics.value(key);
    return label ? label->text() : QString();
}

QWidget *BluePrintsDebugPage::buildToolbar()
{
    QWidget *toolbar = toolbarStrip(QStringLiteral("debugToolbar"), 48, 10, this);
    auto *row = static_cast<QHBoxLayout *>(toolbar->layout());
    m_styleButtons = new ReplayChartStyleButtons(m_controller->chartStyle,
                                                 [this](ChartStyle style) { m_controller->changeChartStyle(style); });
    row->addWidget(m_styleButtons);
    auto *separator = line(true, 0xFF4B4C4E);
    separator->setFixedSize(2, 20);
    row->addWidget(separator);
    const auto labelled = [this, row](const QString &name, double iconSize, std::function<void()> onTap) {
        ButtonWidget *button = labelledButton(name, 0, iconSize, std::move(onTap));
        m_buttons.insert(name, button);
        row->addWidget(button);
    };
    labelled(QStringLiteral("play"), 15, [this] { m_controller->toggleReplayPlayback(); });
    labelled(QStringLiteral("stop"), 15, [this] { runDetached(m_controller->stopDebugReplay()); });
    labelled(QStringLiteral("replay"), 16, [this] {
        if (m_controller->canStartReplay())
            runDetached(m_controller->startDebugReplay());
    });
    row->addStretch(1);
    for (const auto &[key, width] : {std::pair{"running_status", 80}, {"current_bar", 80}, {"current_time", 150}}) {
        auto *metric = new QWidget;
        metric->setFixedWidth(width);
        auto *metricColumn = new QVBoxLayout(metric);
        metricColumn->setContentsMargins(0, 0, 0, 0);
        metricColumn->setSpacing(2);
        metricColumn->addWidget(text(Translation::text(QLatin1String(key)), kGrey, 10));
        auto *value = text(QString(), 0xFFFFFFFF, 12, 700);
        value->setObjectName(QStringLiteral("debugMetric_") + QLatin1String(key));
        metricColumn->addWidget(value);
        m_metrics.insert(QLatin1String(key), value);
        row->addWidget(metric);
    }
    return toolbar;
}

void BluePrintsDebugPage::refreshToolbar()
{
    if (m_controller->isClosed())
        return;
    auto *driver = ServiceLocator::instance().find<BlueprintController>();
    const bool running = driver && driver->runs().debugReplayRunning();
    const auto set = [this](const QString &name, const QString &icon, const QString &label, bool enabled) {
        ButtonWidget *button = m_buttons.value(name);
        setLabelledButton(button, icon, label);
        button->setEnabledState(enabled);
    };
    const bool pausable = running && !m_controller->isRunningPaused();
    set(QStringLiteral("play"),
        pausable ? QStringLiteral("assets/svg/pause.svg") : QStringLiteral("assets/svg/play.svg"),
        pausable ? QStringLiteral("pause_label") : QStringLiteral("start_label"),
        running || m_controller->canStartReplay());
    set(QStringLiteral("stop"), QStringLiteral("assets/svg/stop.svg"), QStringLiteral("stop"),
        m_controller->canStopReplay());
    set(QStringLiteral("replay"), QStringLiteral("assets/svg/for.svg"), QStringLiteral("replay_or_reload"),
        m_controller->canStartReplay());
    m_buttons.value(QStringLiteral("replay"))->setToolTip(Translation::text(QStringLiteral("replay_or_reload")));
    m_metrics.value(QStringLiteral("running_status"))
        ->setText(Translation::text(running ? QStringLiteral("replaying_label") : QStringLiteral("idle_label")));
    QString bar = QStringLiteral("--");
    if (m_controller->playbackCursorBarIndex() >= 0
        && (m_controller->playbackTimelineLength() > 0 || !m_controller->frames().isEmpty()))
        bar = QString::number(m_controller->playbackCursorBarIndex());
    else if (const BlueprintBacktestDebugFrame *frame = m_controller->currentPlaybackFrame())
        bar = QString::number(frame->backtestIndex);
    m_metrics.value(QStringLiteral("current_bar"))->setText(bar);
    m_metrics.value(QStringLiteral("current_time"))
        ->setText(formatDateTime(m_controller->currentPlaybackDisplayTimeMs(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QWidget *BluePrintsDebugPage::buildContent()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *chartArea = new QWidget;
    auto *chartColumn = new QVBoxLayout(chartArea);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->setSpacing(0);
    m_chartStack = new QStackedWidget;
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto *symbol = text(m_controller->args().symbol, kAccent, 26, 700);
    symbol->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(symbol);
    auto *loadingText = text(Translation::text(QStringLiteral("debug_data_loading")), kAccent, 13);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(loadingText);
    auto *progress = text(QString(), kGrey, 12);
    progress->setObjectName(QStringLiteral("candlePageProgress"));
    progress->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(progress);
    if (auto *driver = ServiceLocator::instance().find<BlueprintController>())
        m_subscriptions << driver->runs().backtestDataProgress.listen([progress](const QPair<int, int> &pages) {
            progress->setText(pages.second > 0 ? QStringLiteral("%1 / %2").arg(pages.first).arg(pages.second)
                                               : QString());
        });
    auto *bar = new LoadingBar();
    bar->setFixedWidth(280);
    loadingColumn->addWidget(bar, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_chartStack->addWidget(loading);
    m_chartHost = new QWidget;
    auto *hostLayout = new QVBoxLayout(m_chartHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_chartStack->addWidget(m_chartHost);
    auto *empty = centred(QStringLiteral("no_debug_chart_data"), 13);
    empty->setObjectName(QStringLiteral("noDebugChartData"));
    m_chartStack->addWidget(empty);
    chartColumn->addWidget(new ChartSpaceKeyGuard(m_chartStack), 1);
    m_ruler = new DebugTimelineRuler(m_controller);
    chartColumn->addWidget(m_ruler);
    column->addWidget(chartArea, 5);

    auto *tabBar = new QWidget;
    tabBar->setFixedHeight(34);
    auto *tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(8, 0, 8, 0);
    tabRow->setSpacing(6);
    const char *keys[] = {"node_flow_label", "condition_tab_label", "order", "variable_label", "log_tab", "UI"};
    for (int i = 0; i < 6; ++i) {
        auto *tab = new QLabel(Translation::text(QLatin1String(keys[i])));
        tab->setObjectName(QStringLiteral("debugTab_") + QString::number(i));
        tab->setFixedHeight(26);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setProperty("tabIndex", i);
        tab->installEventFilter(this);
        tabRow->addWidget(tab);
        m_tabButtons.append(tab);
    }
    tabRow->addStretch(1);
    column->addWidget(tabBar);
    m_panelStack = new QStackedWidget;
    column->addWidget(m_panelStack, 4);
    return content;
}

int BluePrintsDebugPage::chartState() const
{
    return m_chartStack->currentIndex();
}

void BluePrintsDebugPage::refreshChart()
{
    if (m_controller->isClosed())
        return;
    auto *driver = ServiceLocator::instance().find<BlueprintController>();
    const bool running = driver && driver->runs().debugReplayRunning();
    if (m_controller->chartData()->bars().isEmpty()) {
        m_chartStack->setCurrentIndex(running ? 0 : 2);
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
        config.showOhlc = settings->defaultShowOhlc();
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
        m_chart->setObjectName(QStringLiteral("debugChart"));
        m_chartHost->layout()->addWidget(m_chart);
    } else {
        m_chart->setConfig(config);
    }
    m_chartStack->setCurrentIndex(1);
}

void BluePrintsDebugPage::refreshTabs()
{
    const int active = static_cast<int>(m_controller->activeTab());
    for (int i = 0; i < m_tabButtons.size(); ++i)
        static_cast<QLabel *>(m_tabButtons.at(i))
            ->setStyleSheet(
                i == active ? QStringLiteral("QLabel{color:#FFFFFF;font-size:12px;padding:0 12px;background:#303030;"
                                             "border:1px solid #3A3A3A;border-radius:4px;}")
                            : QStringLiteral("QLabel{color:#808080;font-size:12px;padding:0 12px;}"));
}

bool BluePrintsDebugPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant tab = watched->property("tabIndex");
        if (tab.isValid() && m_tabButtons.contains(static_cast<QWidget *>(watched))) {
            m_controller->setActiveTab(static_cast<BluePrintsDebugPanelTab>(tab.toInt()));
            return true;
        }
        const QVariant node = watched->property("nodeId");
        if (node.isValid()) {
            m_controller->selectNode(node.toString());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BluePrintsDebugPage::refreshPanel()
{
    if (m_controller->isClosed())
        return;
    if (m_controller->activeTab() == BluePrintsDebugPanelTab::nodeFlow && m_panel
        && m_panel->property("tab").toInt() == 0 && m_search) {
        refreshNodeFlow();
        return;
    }
    QWidget *next = nullptr;
    m_search = nullptr;
    m_nodeCount = nullptr;
    m_nodeList = nullptr;
    m_nodeItems.clear();
    m_nodeDetail = nullptr;
    m_nodeDetailHost = nullptr;
    switch (m_controller->activeTab()) {
    case BluePrintsDebugPanelTab::nodeFlow:
        next = buildNodeFlowPanel();
        break;
    case BluePrintsDebugPanelTab::condition:
        next = buildConditionPanel();
        break;
    case BluePrintsDebugPanelTab::order:
        next = buildOrderPanel();
        break;
    case BluePrintsDebugPanelTab::variable:
        next = buildVariablePanel();
        break;
    case BluePrintsDebugPanelTab::log:
        next = buildLogPanel();
        break;
    case BluePrintsDebugPanelTab::ui:
        next = buildUiPanel();
        break;
    }
    next->setProperty("tab", static_cast<int>(m_controller->activeTab()));
    next->setAttribute(Qt::WA_StyledBackground);
    next->setObjectName(QStringLiteral("debugPanel"));
    next->setStyleSheet(QStringLiteral("#debugPanel{background:#222222;}"));
    if (m_panel) {
        m_panelStack->removeWidget(m_panel);
        m_panel->deleteLater();
    }
    m_panel = next;
    m_panelStack->addWidget(next);
    m_panelStack->setCurrentWidget(next);
    if (m_controller->activeTab() == BluePrintsDebugPanelTab::nodeFlow)
        refreshNodeFlow();
}

QWidget *BluePrintsDebugPage::buildNodeFlowPanel()
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("nodeSearchField"));
    m_search->setPlaceholderText(Translation::text(QStringLiteral("search_node_name_id_schema")));
    m_search->setFixedHeight(30);
    m_search->setText(m_controller->nodeKeyword());
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit{color:#FFFFFF;font-size:12px;background:#262626;border:1px solid #303030;"
                       "border-radius:4px;padding:0 8px;}QLineEdit:focus{border-color:#FF5714;}"));
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_controller->setNodeKeyword(text); });
    searchRow->addWidget(m_search, 1);
    m_nodeCount = text(QString(), kGrey, 11);
    m_nodeCount->setObjectName(QStringLiteral("nodeCount"));
    searchRow->addWidget(m_nodeCount);
    column->addLayout(searchRow);
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    m_nodeList = new QWidget;
    auto *listScroll = scrollOf(m_nodeList);
    listScroll->setFixedWidth(440);
    body->addWidget(listScroll);
    body->addWidget(line(true));
    m_nodeDetailHost = new QWidget;
    new QVBoxLayout(m_nodeDetailHost);
    m_nodeDetailHost->layout()->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_nodeDetailHost, 1);
    column->addLayout(body, 1);
    return panel;
}

void BluePrintsDebugPage::refreshNodeFlow()
{
    if (!m_nodeList)
        return;
    const QList<BlueprintRuntimeNodeTrace> traces = m_controller->filteredNodeTraces();
    m_nodeCount->setText(
        i18n(QStringLiteral("node_count_label"), {{QStringLiteral("count"), QString::number(traces.size())}}));
    delete m_nodeList->layout();
    // Hidden at once: until the event loop deletes them they would show
    // through the new items.
    for (QWidget *child : m_nodeList->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    m_nodeItems.clear();
    auto *column = new QVBoxLayout(m_nodeList);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(6);
    const std::optional<QString> selected = m_controller->selectedNodeId();
    if (traces.isEmpty())
        column->addWidget(centred(QStringLiteral("current_frame_no_node_trace_data")));
    for (const BlueprintRuntimeNodeTrace &trace : traces) {
        auto *item = new QWidget(m_nodeList);
        item->setObjectName(QStringLiteral("nodeItem"));
        item->setProperty("nodeId", trace.nodeId);
        item->setCursor(Qt::PointingHandCursor);
        item->setAttribute(Qt::WA_StyledBackground);
        const bool on = selected && *selected == trace.nodeId;
        item->setStyleSheet(
            on ? QStringLiteral("#nodeItem{background:rgba(255,87,20,36);border:1px solid #FF5714;border-radius:4px;}")
               : QStringLiteral("#nodeItem{background:#262626;border:1px solid #303030;border-radius:4px;}"));
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(8, 8, 8, 8);
        auto *names = new QVBoxLayout;
        // The names give way to the chips: they end in an ellipsis (whole in
        // their tooltip) rather than push the chips out of the list.
        names->addWidget(oneLine(nodeTitle(trace), 0xFFFFFFFF, 12, 600));
        names->addWidget(oneLine(trace.nodeId + QStringLiteral(" · ") + trace.schemaId, kGrey, 11));
        row->addLayout(names, 1);
        row->addWidget(badge(phaseLabel(trace.phase), kAccent));
        row->addWidget(conditionBadge(trace.conditionMatched));
        row->addWidget(text(QString::number(trace.elapsedUs) + QStringLiteral("us"), kGrey, 11));
        for (QWidget *child : item->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        item->installEventFilter(this);
        column->addWidget(item);
        m_nodeItems.append(item);
    }
    column->addStretch(1);

    if (m_nodeDetail) {
        m_nodeDetail->hide();
        m_nodeDetail->deleteLater();
        m_nodeDetail = nullptr;
    }
    const std::optional<BlueprintRuntimeNodeTrace> trace = m_controller->selectedNodeTrace();
    if (!trace) {
        m_nodeDetail = centred(QStringLiteral("select_node_to_view_io"));
    } else {
        auto *detail = new QWidget;
        auto *detailColumn = new QVBoxLayout(detail);
        detailColumn->setContentsMargins(12, 0, 6, 0);
        detailColumn->setSpacing(8);
        detailColumn->addWidget(
            text(nodeTitle(*trace) + QStringLiteral(" (") + trace->nodeId + QStringLiteral(")"), 0xFFFFFFFF, 12, 700));
        detailColumn->addWidget(text(i18n(QStringLiteral("trace_meta_description"),
                                          {{QStringLiteral("schema"), trace->schemaId},
                                           {QStringLiteral("category"), categoryLabel(trace->category)},
                                           {QStringLiteral("phase"), phaseLabel(trace->phase)}}),
                                     kGrey, 11));
        auto *badges = new QHBoxLayout;
        badges->setSpacing(8);
        badges->addWidget(badge(Translation::text(QStringLiteral("event_triggered")) + QStringLiteral(" ")
                                    + flagText(trace->eventActive),
                                trace->eventActive ? kGreen : kGrey));
        badges->addWidget(conditionBadge(trace->conditionMatched));
        badges->addWidget(badge(i18n(QStringLiteral("debug_intent_status_label"),
                                     {{QStringLiteral("status"), flagText(trace->emittedIntent)}}),
                                trace->emittedIntent ? kGreen : kGrey));
        badges->addStretch(1);
        detailColumn->addLayout(badges);
        detailColumn->addWidget(text(Translation::text(QStringLiteral("input_parameters")), kGrey, 11, 600));
        detailColumn->addWidget(jsonBlock(prettyJson(trace->inputs)));
        detailColumn->addWidget(text(Translation::text(QStringLiteral("output_result")), kGrey, 11, 600));
        detailColumn->addWidget(jsonBlock(prettyJson(trace->outputs)));
        detailColumn->addStretch(1);
        m_nodeDetail = scrollOf(detail);
    }
    m_nodeDetail->setObjectName(QStringLiteral("nodeDetail"));
    m_nodeDetailHost->layout()->addWidget(m_nodeDetail);
}

QWidget *BluePrintsDebugPage::buildConditionPanel()
{
    const QList<BlueprintRuntimeNodeTrace> traces = m_controller->filteredNodeTraces();
    if (traces.isEmpty())
        return centred(QStringLiteral("current_frame_no_condition_node_data"));
    AppTable::Options options;
    options.columns = {plainColumn(QStringLiteral("node"), QStringLiteral("node"), 220),
                       plainColumn(QStringLiteral("stage"), QStringLiteral("phase"), 120),
                       plainColumn(QStringLiteral("condition_result"), QStringLiteral("result"), 120),
                       plainColumn(QStringLiteral("event_triggered"), QStringLiteral("event"), 120),
                       plainColumn(QStringLiteral("elapsed_us"), QStringLiteral("elapsed"), 120)};
    for (const BlueprintRuntimeNodeTrace &trace : traces)
        options.rows.append(
            {{QStringLiteral("node"), nodeTitle(trace) + QStringLiteral(" (") + trace.nodeId + QStringLiteral(")")},
             {QStringLiteral("phase"), phaseLabel(trace.phase)},
             {QStringLiteral("result"), flagText(trace.conditionMatched == true)},
             {QStringLiteral("event"), flagText(trace.eventActive)},
             {QStringLiteral("elapsed"), QString::number(trace.elapsedUs)}});
    auto *table = new AppTable(options);
    table->setObjectName(QStringLiteral("conditionTable"));
    return table;
}

QWidget *BluePrintsDebugPage::buildOrderPanel()
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 8, 10, 0);
    auto *hint = text(m_controller->orderDecisionHint(), kGrey, 11);
    hint->setObjectName(QStringLiteral("orderDecisionHint"));
    hint->setWordWrap(true);
    column->addWidget(hint);
    AppTable::Options options;
    options.columns = {plainColumn(QStringLiteral("node"), QStringLiteral("node"), 160),
                       plainColumn(QStringLiteral("trading_pair"), QStringLiteral("symbol"), 120),
                       plainColumn(QStringLiteral("direction"), QStringLiteral("side"), 90),
                       plainColumn(QStringLiteral("quantity"), QStringLiteral("qty"), 120),
                       plainColumn(QStringLiteral("order_type"), QStringLiteral("orderType"), 150),
                       plainColumn(QStringLiteral("status"), QStringLiteral("status"), 120),
                       plainColumn(QStringLiteral("reason"), QStringLiteral("reason"), 470)};
    for (const BlueprintRuntimeOrderIntent &intent : m_controller->frameOrders())
        options.rows.append(
            {{QStringLiteral("node"), intent.sourceNodeId},
             {QStringLiteral("symbol"), intent.symbol},
             {QStringLiteral("side"), sideText(intent.side.trimmed().toUpper())},
             {QStringLiteral("qty"), NumberFormatUtils::formatThousands(intent.qty, 4)},
             {QStringLiteral("orderType"), orderTypeText(intent.orderType)},
             {QStringLiteral("status"), orderStatusText(intent.status)},
             {QStringLiteral("reason"), intent.reason.isEmpty() ? QStringLiteral("--") : intent.reason}});
    options.emptyView = [] { return centred(QStringLiteral("current_frame_no_order_intent")); };
    auto *table = new AppTable(options);
    table->setObjectName(QStringLiteral("orderTable"));
    column->addWidget(table, 1);
    return panel;
}

QWidget *BluePrintsDebugPage::buildVariablePanel()
{
    const QCborMap snapshot = m_controller->frameRuntimeSnapshot();
    if (snapshot.isEmpty())
        return centred(QStringLiteral("no_variable_snapshot"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    QCborMap head;
    for (const char *key : {"barIndex", "timeMs", "primarySymbol", "currentPrice", "stats", "chart"}) {
        const QCborValue value = snapshot.value(QLatin1String(key));
        head.insert(QLatin1String(key), value.isUndefined() ? QCborValue(QCborValue::Null) : value);
    }
    column->addWidget(text(Translation::text(QStringLiteral("runtime_snapshot")), 0xFFFFFFFF, 12, 700));
    column->addWidget(jsonBlock(prettyJson(head)));
    const auto mapOf = [&snapshot](const char *key) {
        const QCborValue value = snapshot.value(QLatin1String(key));
        return value.isUndefined() || value.isNull() ? QCborValue(QCborMap()) : value;
    };
    column->addWidget(text(Translation::text(QStringLiteral("position_state")), kGrey, 11, 600));
    column->addWidget(jsonBlock(prettyJson(mapOf("positions"))));
    column->addWidget(text(Translation::text(QStringLiteral("intermediate_vars_state_machine")), kGrey, 11, 600));
    column->addWidget(jsonBlock(prettyJson(mapOf("variables"))));
    column->addStretch(1);
    return scrollOf(content);
}

QWidget *BluePrintsDebugPage::buildLogPanel()
{
    auto *panel = new QWidget;
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QList<LogRow> diagnostics;
    for (const BlueprintRuntimeDiagnostic &diagnostic : m_controller->frameDiagnostics())
        diagnostics.append({QStringLiteral("--"), diagnostic.level, diagnostic.message});
    QList<LogRow> logs;
    if (auto *driver = ServiceLocator::instance().find<BlueprintController>())
        for (const BlueprintLogRecord &record : driver->log().records().mid(0, 120))
            logs.append({formatDateTime(record.timeMs, QStringLiteral("HH:mm:ss")), record.level, record.message});
    row->addWidget(logList(QStringLiteral("current_frame_diagnostics"), diagnostics,
                           QStringLiteral("no_diagnostics_current_frame")),
                   1);
    row->addWidget(line(true));
    row->addWidget(logList(QStringLiteral("global_run_logs_recent_120"), logs, QStringLiteral("no_logs")), 1);
    return panel;
}

QWidget *BluePrintsDebugPage::buildUiPanel()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(text(Translation::text(QStringLiteral("ui_validation_label")), 0xFFFFFFFF, 12, 700));
    const QCborValue chart = m_controller->frameRuntimeSnapshot().value(QStringLiteral("chart"));
    column->addWidget(jsonBlock(prettyJson(chart.isMap() ? chart : QCborValue(QCborMap()))));
    const QList<BlueprintRuntimeNodeTrace> traces = m_controller->filteredNodeTraces();
    column->addWidget(text(i18n(QStringLiteral("current_frame_ui_chart_nodes"),
                                {{QStringLiteral("count"), QString::number(traces.size())}}),
                           kGrey, 11));
    if (traces.isEmpty())
        column->addWidget(text(Translation::text(QStringLiteral("current_frame_no_ui_node_output")), kGrey, 11));
    for (const BlueprintRuntimeNodeTrace &trace : traces) {
        auto *box = text(nodeTitle(trace) + QStringLiteral(" (") + trace.nodeId + QStringLiteral(")"), 0xFFFFFFFF, 11);
        box->setStyleSheet(
            box->styleSheet()
            + QStringLiteral("background:#262626;border:1px solid #303030;border-radius:4px;padding:8px;"));
        column->addWidget(box);
    }
    column->addStretch(1);
    return scrollOf(content);
}
