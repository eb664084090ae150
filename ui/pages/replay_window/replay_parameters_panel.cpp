#include "ui/pages/replay_window/replay_parameters_panel.h"

#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"
#include "ui/kit/app_date_picker_chip.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/pages/replay_window/replay_run_settings.h"

#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Commits the field's text when it loses focus (Enter commits through the field).
class FocusOutCommit : public QObject {
public:
    FocusOutCommit(QObject *parent, std::function<void()> commit) : QObject(parent), m_commit(std::move(commit)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut)
            m_commit();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_commit;
};

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QList<AppDropdownItem> itemsOf(const QStringList &values, const std::function<QString(const QString &)> &display)
{
    QList<AppDropdownItem> items;
    for (const QString &value : values)
        items.append({value, display ? display(value) : Translation::text(value), {}});
    return items;
}

QString marketLabel(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == u"futures")
        return Translation::text(QStringLiteral("futures_label"));
    if (v == u"spot")
        return Translation::text(QStringLiteral("spot_label"));
    return value;
}

} // namespace

QStringList ReplayParametersPanel::dropdownValues(const QString &current, const QStringList &options)
{
    QStringList values;
    for (const QString &value : QStringList{current} + options)
        if (!value.trimmed().isEmpty() && !values.contains(value))
            values.append(value);
    return values;
}

QStringList ReplayParametersPanel::symbolOptions(bool futures, const QString &current)
{
    QStringList symbols;
    if (auto *config = ServiceLocator::instance().find<ConfigService>()) {
        const QList<QVariantMap> &rows = futures ? config->futuresSymbolCatalog() : config->spotSymbolCatalog();
        for (const QVariantMap &row : rows) {
            const QString symbol = row.value(QStringLiteral("symbol")).toString().trimmed().toUpper();
            if (!symbol.isEmpty() && !symbols.contains(symbol))
                symbols.append(symbol);
        }
    }
    if (!current.isEmpty() && !symbols.contains(current))
        symbols.append(current);
    std::sort(symbols.begin(), symbols.end());
    return symbols;
}

qint64 ReplayParametersPanel::startOfDay(const QDate &date)
{
    return QDateTime(date, QTime(0, 0, 0, 0)).toMSecsSinceEpoch();
}

qint64 ReplayParametersPanel::endOfDay(const QDate &date)
{
    return QDateTime(date, QTime(23, 59, 59, 999)).toMSecsSinceEpoch();
}

ReplayParametersPanel::ReplayParametersPanel(ReplayRunSettings &settings, Twin twin, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_twin(twin)
{
    setObjectName(QStringLiteral("replayParametersPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    outer->addWidget(m_scroll);
    m_column = new QWidget;
    m_column->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    m_scroll->setWidget(m_column);

    const bool backtest = twin == Twin::backtest;
    SelectWidget::Options symbol;
    symbol.label = QStringLiteral("trading_pair");
    symbol.searchable = true;
    symbol.searchHintText = QStringLiteral("search_asset");
    symbol.menuWidth = 220;
    symbol.emptyText = QStringLiteral("no_data");
    symbol.onChanged = [this](const QVariant &value) {
        if (value.isValid())
            m_settings.setSymbol(value.toString());
    };
    m_symbol = new SelectWidget(symbol);
    m_symbol->setObjectName(QStringLiteral("symbolSelect"));

    SelectWidget::Options market;
    market.label = QStringLiteral("market_mode");
    market.emptyText = QStringLiteral("no_data");
    market.displayTextBuilder = [](const QVariant &value) { return marketLabel(value.toString()); };
    market.onChanged = [this](const QVariant &value) {
        if (value.isValid())
            m_settings.setMarketType(value.toString());
    };
    m_market = new SelectWidget(market);
    m_market->setObjectName(QStringLiteral("marketSelect"));

    SelectWidget::Options interval;
    interval.label = QStringLiteral("timeframe");
    interval.emptyText = QStringLiteral("no_data");
    interval.onChanged = [this](const QVariant &value) {
        if (value.isValid())
            m_settings.setInterval(value.toString());
    };
    m_interval = new SelectWidget(interval);
    m_interval->setObjectName(QStringLiteral("intervalSelect"));

    m_margin = numberInput(backtest ? QStringLiteral("margin_label") : QStringLiteral("margin"),
                           QStringLiteral("enter_margin"), QStringLiteral("USDT"),
                           [this](double v) { m_settings.setMargin(v); });
    m_margin->setObjectName(QStringLiteral("marginInput"));
    m_leverage = numberInput(QStringLiteral("leverage_label"), QStringLiteral("leverage_label"), QStringLiteral("x"),
                             [this](double v) { m_settings.setLeverage(v); });
    m_leverage->setObjectName(QStringLiteral("leverageInput"));
    m_capital = numberInput(QStringLiteral("capital"), QStringLiteral("enter_capital"), QStringLiteral("USDT"),
                            [this](double v) { m_settings.setInitialCapital(v); });
    m_capital->setObjectName(QStringLiteral("capitalInput"));
    m_fee = numberInput(backtest ? QStringLiteral("fee_label") : QStringLiteral("fee"), QStringLiteral("enter_fee"),
                        QStringLiteral("%"), [this](double v) { m_settings.setFeePercent(v); });
    m_fee->setObjectName(QStringLiteral("feeInput"));

    const auto format = [](const QDateTime &value) {
        return ConfigService::formatTimestamp(value.toMSecsSinceEpoch(), QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    AppDatePickerChip::Options start;
    start.label = QStringLiteral("start_time");
    start.valueFormatter = format;
    start.onChanged = [this](const QDateTime &day) { m_settings.setDateRange(startOfDay(day.date()), std::nullopt); };
    m_start = new AppDatePickerChip(start);
    m_start->setObjectName(QStringLiteral("startTimeChip"));
    AppDatePickerChip::Options end;
    end.label = QStringLiteral("end_time");
    end.valueFormatter = format;
    end.onChanged = [this](const QDateTime &day) { m_settings.setDateRange(std::nullopt, endOfDay(day.date())); };
    m_end = new AppDatePickerChip(end);
    m_end->setObjectName(QStringLiteral("endTimeChip"));

    m_controls = {m_symbol, m_market, m_interval, m_margin, m_leverage, m_capital, m_fee, m_start, m_end};
    for (QWidget *control : m_controls)
        column->addWidget(control);
    column->addStretch(1);

    m_settings.listenAll(m_subscriptions, [this] { refresh(); });
    if (auto *config = ServiceLocator::instance().find<ConfigService>()) {
        m_subscriptions << config->futuresSymbolCatalog.listen([this](const auto &) { refreshItems(); })
                        << config->spotSymbolCatalog.listen([this](const auto &) { refreshItems(); });
    }
    refresh();
}

InputWidget *ReplayParametersPanel::numberInput(const QString &label, const QString &hint, const QString &suffix,
                                                std::function<void(double)> commit)
{
    InputWidget::Options options;
    options.title = label;
    options.hintText = hint;
    options.suffixText = suffix;
    options.keyboardType = InputKeyboardType::Decimal;
    options.fontSize = 12;
    auto *input = new InputWidget(InputWidgetType::TextBorder, options);
    // A text that is no decimal number is ignored; the setter applies its limits.
    const auto submit = [this, input, commit] {
        bool ok = false;
        const double value = input->text().trimmed().toDouble(&ok);
        if (ok)
            commit(value);
        refresh();
    };
    if (QLineEdit *edit = input->lineEdit()) {
        QObject::connect(edit, &QLineEdit::returnPressed, input, submit);
        edit->installEventFilter(new FocusOutCommit(input, submit));
    }
    return input;
}

void ReplayParametersPanel::refreshItems()
{
    const QString symbol = m_settings.effectiveSymbol();
    m_symbol->dropdown()->setItems(itemsOf(dropdownValues(symbol, symbolOptions(m_settings.isFuturesMarket(), symbol)),
                                           [](const QString &v) { return v; }));
}

void ReplayParametersPanel::refresh()
{
    const bool backtest = m_twin == Twin::backtest;
    refreshItems();
    m_symbol->setValue(m_settings.effectiveSymbol());
    const QStringList markets = backtest ? BlueprintRunDriver::executionMarketTypes()
                                         : QStringList{QStringLiteral("futures"), QStringLiteral("spot")};
    const QString market = m_settings.effectiveMarketType();
    m_market->dropdown()->setItems(itemsOf(dropdownValues(market, markets), marketLabel));
    m_market->setValue(market);
    QStringList intervals;
    if (auto *driver = ServiceLocator::instance().find<BlueprintController>())
        intervals = driver->runs().executionIntervals();
    const QString interval = m_settings.effectiveInterval();
    m_interval->dropdown()->setItems(itemsOf(dropdownValues(interval, intervals), [](const QString &v) { return v; }));
    m_interval->setValue(interval);

    const bool futures = m_settings.isFuturesMarket();
    m_margin->setVisible(futures);
    m_leverage->setVisible(futures);
    const auto show = [](InputWidget *input, const QString &text) {
        // A field being edited keeps what the user typed.
        if (input->lineEdit() && input->lineEdit()->hasFocus())
            return;
        if (input->text() != text)
            input->setText(text);
    };
    show(m_margin, fixed(m_settings.effectiveMargin(), 2));
    show(m_leverage, fixed(m_settings.effectiveLeverage(), 0));
    show(m_capital, fixed(m_settings.effectiveInitialCapital(), 2));
    show(m_fee, fixed(m_settings.effectiveFeePercent(), 2));

    const QDateTime first(QDate(2017, 1, 1), QTime(0, 0));
    const QDateTime startValue = QDateTime::fromMSecsSinceEpoch(m_settings.effectiveStartTimeMs());
    const QDateTime endValue = QDateTime::fromMSecsSinceEpoch(m_settings.effectiveEndTimeMs());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs());
    m_start->setRange(first, endValue);
    m_start->setValue(startValue);
    m_end->setRange(startValue, now);
    m_end->setValue(endValue);
}

void ReplayParametersPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int width = std::max(0, this->width() - 20);
    for (QWidget *control : m_controls)
        control->setFixedWidth(width);
}
