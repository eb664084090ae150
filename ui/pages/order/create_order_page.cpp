#include "ui/pages/order/create_order_page.h"

#include "core/i18n/translation.h"
#include "core/shell/sound_cue.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_checkbox.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/quantity_slider_bar.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_controller.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_body.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/order/create_order_controller.h"
#include "ui/pages/order/create_order_page_parts.h"
#include "ui/pages/order/order_progress_dialog.h"
#include "ui/windowing/app_window_manager_service.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>

#include <cmath>

using namespace create_order_parts;

CreateOrderPage::CreateOrderPage(CreateOrderController &controller, const QString &windowTitle, const QString &windowId,
                                 std::function<void()> close, QWidget *parent)
    : QWidget(parent),
      m_controller(controller),
      m_windowTitle(windowTitle),
      m_windowId(windowId),
      m_close(std::move(close)),
      m_progress(std::make_unique<OrderProgressDialog>()),
      m_quantityText(new TextController(controller.quantityText(), this)),
      m_priceText(new TextController(controller.priceText(), this)),
      m_triggerText(new TextController(controller.triggerPriceText(), this)),
      m_takeProfitText(new TextController(controller.takeProfitText(), this)),
      m_stopLossText(new TextController(controller.stopLossText(), this))
{
    setObjectName(QStringLiteral("createOrderPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(m_scroll);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("createOrderContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTitleBar());
    auto *formHolder = new QWidget;
    m_formHost = new QVBoxLayout(formHolder);
    m_formHost->setContentsMargins(0, 15, 0, 15);
    m_body = new WindowBody(formHolder, WindowBody::Options{false, true, QColor::fromRgba(kFormBackground)});
    column->addWidget(m_body);
    column->addStretch(1);
    m_scroll->setWidget(m_content);
    m_content->installEventFilter(this);

    // Inputs mirror the controller's texts; its own writes (slider, unit
    // switch, auto-filled price) show up here too.
    const auto mirror = [this](Rx<QString> &source, TextController *target) {
        m_watches << source.listen([target](const QString &text) { target->setText(text); });
    };
    mirror(controller.quantityText, m_quantityText);
    mirror(controller.priceText, m_priceText);
    mirror(controller.triggerPriceText, m_triggerText);
    mirror(controller.takeProfitText, m_takeProfitText);
    mirror(controller.stopLossText, m_stopLossText);

    const auto rebuildOn = [this](auto &source) {
        m_watches << source.listen([this](const auto &) { scheduleRebuild(); });
    };
    rebuildOn(controller.type);
    rebuildOn(controller.orderType);
    rebuildOn(controller.timeInForce);
    rebuildOn(controller.triggerPriceType);
    rebuildOn(controller.tpSlEnabled);
    rebuildOn(controller.spotSideIndex);
    rebuildOn(controller.quantityUnit);
    rebuildOn(controller.spotProfitUnitMode);
    rebuildOn(controller.spotStopLossUnitMode);
    rebuildOn(controller.accountLever);
    rebuildOn(controller.leverChosenHere);
    if (auto *orderConfig = ServiceLocator::instance().find<OrderConfigService>()) {
        rebuildOn(orderConfig->lever);
        rebuildOn(orderConfig->accountModel);
    }
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        rebuildOn(config->defaultDataSource);

    const auto refreshOn = [this](auto &source) {
        m_watches << source.listen([this](const auto &) { refreshValues(); });
    };
    refreshOn(controller.currentPrice);
    refreshOn(controller.buyPrice);
    refreshOn(controller.sellPrice);
    refreshOn(controller.availableBalance);
    refreshOn(controller.quantityValue);
    refreshOn(controller.hasQuantityInput);
    refreshOn(controller.quantityPercent);
    refreshOn(controller.quantitySliderDragging);
    refreshOn(controller.maxOpenLong);
    refreshOn(controller.maxOpenShort);
    refreshOn(controller.buyQuantity);
    refreshOn(controller.sellQuantity);
    refreshOn(controller.priceText);

    installFeedback();
    rebuildForm();
    scheduleInitialResizeIfNeeded();
}

CreateOrderPage::~CreateOrderPage()
{
    // The window is going away with its dialogs: forget the box unseen.
    m_progress->drop();
    m_controller.feedback = {};
    m_controller.closeWindowCallback = nullptr;
}

// ---- frame ----

QWidget *CreateOrderPage::buildTitleBar()
{
    auto *center = new QWidget;
    auto *row = new QHBoxLayout(center);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const TextStyle style{Qt::white, 13, 600};
    row->addWidget(styledText(QStringLiteral(" ") + m_controller.prefix() + m_controller.suffix(), style));
    if (!m_controller.isSpotOrder()) {
        row->addWidget(styledText(QStringLiteral(" "), style));
        row->addWidget(styledText(QStringLiteral("perpetual"), style));
    }
    WindowTitleBar::Options options;
    options.title = m_windowTitle;
    options.center = center;
    options.topRadius = 8;
    options.nativeDrag = !m_windowId.trimmed().isEmpty();
    options.onClose = [this] {
        if (m_close)
            m_close();
    };
    auto *bar = new WindowTitleBar(options);
    bar->setObjectName(QStringLiteral("createOrderTitleBar"));
    return bar;
}

void CreateOrderPage::scheduleRebuild()
{
    // Deferred: a rebuild may be asked for from inside a control it replaces.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuildForm();
        scheduleResizeWindowToContent();
    });
}

void CreateOrderPage::rebuildForm()
{
    m_refreshers.clear();
    if (m_form) {
        // Out of the window at once; deleted once any handler of its controls has returned.
        m_form->hide();
        m_form->setParent(nullptr);
        m_form->deleteLater();
    }
    m_form = m_controller.isSpotOrder() ? buildSpotParams() : buildFuturesParams();
    m_form->setObjectName(QStringLiteral("createOrderForm"));
    m_formHost->addWidget(m_form);
    refreshValues();
}

void CreateOrderPage::onRefresh(std::function<void()> refresher)
{
    m_refreshers.append(std::move(refresher));
}

void CreateOrderPage::refreshValues()
{
    for (const auto &refresher : m_refreshers)
        refresher();
}

// ---- shared inputs ----

QWidget *CreateOrderPage::boundInput(InputWidgetType kind, TextController *text,
                                     std::function<void(const QString &)> typed, const QString &title,
                                     const QString &suffixText)
{
    InputWidget::Options options;
    options.controller = text;
    options.title = title;
    options.suffixText = suffixText;
    options.keyboardType = InputKeyboardType::Decimal;
    options.onChanged = std::move(typed);
    options.onSubmitted = [this](const QString &) { m_controller.submitCurrentOrderByKeyboard(); };
    return new InputWidget(kind, options);
}

QWidget *CreateOrderPage::buildType()
{
    QList<AppDropdownItem> items;
    QList<std::pair<QString, QString>> named;
    for (const QVariant &option : m_controller.resolveOrderTypeOptions()) {
        const QVariantMap map = option.toMap();
        const QString name = map.value(QStringLiteral("name")).toString();
        const QString value = map.value(QStringLiteral("value"), name).toString();
        if (value.trimmed().isEmpty())
            continue;
        items.append(AppDropdownItem{value, name.isEmpty() ? value : name, {}});
        named.append({value, name.isEmpty() ? value : name});
    }
    SelectWidget::Options options;
    options.label = QStringLiteral("trade_type");
    options.items = items;
    options.width = kFormWidth; // the whole row of the 400 px window
    options.height = 32;
    const auto current = m_controller.orderType();
    options.value = current ? QVariant(*current) : QVariant();
    options.displayTextBuilder = [named](const QVariant &value) {
        if (!value.isValid() || value.toString().isEmpty())
            return QStringLiteral("please_select");
        for (const auto &[optionValue, name] : named)
            if (optionValue == value.toString())
                return name;
        return value.toString();
    };
    options.onChanged = [this](const QVariant &value) {
        m_controller.setOrderType(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
        scheduleResizeWindowToContent();
    };
    auto *select = new SelectWidget(options);
    select->setObjectName(QStringLiteral("orderTypeSelect"));
    return select;
}

QWidget *CreateOrderPage::buildPriceInput(const QString &title)
{
    auto *input = boundInput(
        InputWidgetType::SuffixTextFilled, m_priceText, [this](const QString &text) { m_controller.typePrice(text); },
        title, m_controller.suffix());
    input->setObjectName(QStringLiteral("priceInput"));
    return input;
}

QWidget *CreateOrderPage::buildTriggerPrice()
{
    auto *input = boundInput(InputWidgetType::TextBorder, m_triggerText,
                             [this](const QString &text) { m_controller.triggerPriceText.set(text); });
    input->setObjectName(QStringLiteral("triggerPriceInput"));
    QWidget *right = nullptr;
    if (m_controller.isSpotStopLossOrderType()) {
        right = styledText(m_controller.suffix(), {Qt::white, 12, 400});
    } else {
        SelectWidget::Options options;
        options.items = {{QStringLiteral("latest"), QStringLiteral("latest"), {}},
                         {QStringLiteral("mark"), QStringLiteral("mark_price"), {}}};
        options.value = m_controller.triggerPriceType();
        options.height = 30;
        options.menuWidth = 88;
        options.displayTextBuilder = [](const QVariant &value) {
            return value.toString() == QStringLiteral("mark") ? QStringLiteral("mark_price") : QStringLiteral("latest");
        };
        options.onChanged = [this](const QVariant &value) { m_controller.setTriggerPriceType(value.toString()); };
        right = new SelectWidget(options);
        right->setObjectName(QStringLiteral("triggerPriceTypeSelect"));
    }
    auto *row = hbox({input}, 6);
    static_cast<QBoxLayout *>(row->layout())->setStretch(0, 1);
    row->layout()->addWidget(right);
    return vbox({label(QStringLiteral("trigger_price")), row}, 6);
}

QWidget *CreateOrderPage::buildOther(bool withTimeInForce)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_controller.shouldShowTpSlCheckbox())
        layout->addWidget(buildStopLossCheckbox());
    layout->addStretch(1);
    if (withTimeInForce)
        layout->addWidget(buildTimeInForce());
    return row;
}

QWidget *CreateOrderPage::buildTimeInForce()
{
    const QStringList options = m_controller.resolveTimeInForceOptions();
    SelectWidget::Options select;
    for (const QString &option : options)
        select.items.append(AppDropdownItem{option, option, {}});
    const QString current = m_controller.timeInForce().value_or(QString());
    select.value = current.isEmpty() ? QVariant() : QVariant(current);
    select.width = 62; // room for "GTC" beside the arrow
    select.height = 22;
    select.menuWidth = 88;
    select.padding = QMargins(6, 2, 4, 2);
    select.displayTextBuilder = [options](const QVariant &value) {
        const QString text = value.toString();
        if (!text.trimmed().isEmpty())
            return text;
        return options.isEmpty() ? QStringLiteral("—") : options.first();
    };
    select.onChanged = [this](const QVariant &value) {
        if (value.isValid() && !value.toString().isEmpty())
            m_controller.timeInForce.set(value.toString());
    };
    auto *widget = new SelectWidget(select);
    widget->setObjectName(QStringLiteral("timeInForceSelect"));
    auto *row = hbox({label(QStringLiteral("effective_time")), widget}, 8);
    return row;
}

QWidget *CreateOrderPage::buildStopLossCheckbox()
{
    auto *box = new AppCheckbox(
        m_controller.tpSlEnabled(),
        [this](bool value) {
            m_controller.tpSlEnabled.set(value);
            scheduleResizeWindowToContent();
        },
        QStringLiteral("take_profit_stop_loss"));
    box->setObjectName(QStringLiteral("tpSlCheckbox"));
    return box;
}

QWidget *CreateOrderPage::buildStopLoss()
{
    QWidget *left = nullptr;
    QWidget *right = nullptr;
    const auto typedTakeProfit = [this](const QString &text) { m_controller.takeProfitText.set(text); };
    const auto typedStopLoss = [this](const QString &text) { m_controller.stopLossText.set(text); };
    if (m_controller.isSpotOrder()) {
        left = buildSpotTpSlInput(
            QStringLiteral("take_profit"), m_takeProfitText, m_controller.spotProfitUnitLabel(),
            [this](const QString &unit) { m_controller.setSpotProfitUnitMode(unit); }, typedTakeProfit);
        right = buildSpotTpSlInput(
            QStringLiteral("stop_loss"), m_stopLossText, m_controller.spotStopLossUnitLabel(),
            [this](const QString &unit) { m_controller.setSpotStopLossUnitMode(unit); }, typedStopLoss);
    } else {
        left = boundInput(InputWidgetType::TextBorder, m_takeProfitText, typedTakeProfit, QStringLiteral("take_profit"),
                          m_controller.suffix());
        right = boundInput(InputWidgetType::SuffixTextFilled, m_stopLossText, typedStopLoss,
                           QStringLiteral("stop_loss"), m_controller.suffix());
    }
    left->setObjectName(QStringLiteral("takeProfitInput"));
    right->setObjectName(QStringLiteral("stopLossInput"));
    auto *row = hbox({left, right}, 10);
    static_cast<QBoxLayout *>(row->layout())->setStretch(0, 1);
    static_cast<QBoxLayout *>(row->layout())->setStretch(1, 1);
    row->setObjectName(QStringLiteral("tpSlRow"));
    return row;
}

QWidget *CreateOrderPage::buildSpotTpSlInput(const QString &titleKey, TextController *text, const QString &unit,
                                             std::function<void(const QString &)> setUnit,
                                             std::function<void(const QString &)> typed)
{
    const QString quote = m_controller.suffix().trimmed();
    auto *input = boundInput(InputWidgetType::Text, text, std::move(typed));
    SelectWidget::Options options;
    if (!quote.isEmpty())
        options.items.append(AppDropdownItem{quote, quote, {}});
    options.items.append(AppDropdownItem{QStringLiteral("PERCENT"), QStringLiteral("%"), {}});
    options.value = unit;
    options.height = 30;
    options.menuWidth = 100;
    options.bordered = false;
    options.displayTextBuilder = [quote](const QVariant &value) {
        return CreateOrderController::isSpotTpSlPercentUnit(value.toString()) || quote.isEmpty() ? QStringLiteral("%")
                                                                                                 : quote;
    };
    options.onChanged = [setUnit](const QVariant &value) { setUnit(value.toString()); };
    auto *select = new SelectWidget(options);
    select->setObjectName(QStringLiteral("tpSlUnitSelect"));
    auto *box = hbox({input, select}, 0);
    static_cast<QBoxLayout *>(box->layout())->setStretch(0, 1);
    box->setFixedHeight(32);
    box->setObjectName(QStringLiteral("tpSlBox"));
    box->setStyleSheet(QStringLiteral("#tpSlBox { border: 1px solid #222222; border-radius: 6px; }"));
    return vbox({label(titleKey), box}, 6);
}

QWidget *CreateOrderPage::buildQuantityRow(const QStringList &units, const QString &fallback, bool bordered)
{
    auto *input = boundInput(InputWidgetType::TextBorder, m_quantityText,
                             [this](const QString &text) { m_controller.typeQuantity(text); });
    input->setObjectName(QStringLiteral("quantityInput"));
    SelectWidget::Options options;
    for (const QString &unit : units)
        options.items.append(AppDropdownItem{unit, unit, {}});
    options.value = m_controller.quantityUnitLabel();
    options.height = 30;
    options.menuWidth = 100;
    options.bordered = bordered;
    options.displayTextBuilder = [fallback](const QVariant &value) {
        return value.toString().isEmpty() ? fallback : value.toString();
    };
    options.onChanged = [this](const QVariant &value) { m_controller.setQuantityUnitMode(value.toString()); };
    auto *select = new SelectWidget(options);
    select->setObjectName(QStringLiteral("quantityUnitSelect"));
    select->setFixedWidth(90);
    auto *row = hbox({input, select}, 6);
    static_cast<QBoxLayout *>(row->layout())->setStretch(0, 1);
    return row;
}

QWidget *CreateOrderPage::buildQuantitySlider()
{
    QuantitySliderBar::Options options;
    options.value = std::clamp(m_controller.quantityPercent(), 0.0, 100.0);
    options.marks = {0, 25, 50, 75, 100};
    options.showValueLabel = m_controller.quantitySliderDragging();
    options.onChanged = [this](double percent) { m_controller.onQuantityPercentChanged(percent); };
    options.onDragStart = [this] { m_controller.quantitySliderDragging.set(true); };
    options.onDragEnd = [this] { m_controller.quantitySliderDragging.set(false); };
    options.onDragCancel = [this] { m_controller.quantitySliderDragging.set(false); };
    auto *slider = new QuantitySliderBar(options);
    slider->setObjectName(QStringLiteral("quantitySlider"));
    slider->setFixedHeight(38);
    QPointer<QuantitySliderBar> guard(slider);
    onRefresh([this, guard] {
        if (!guard)
            return;
        guard->setValue(std::clamp(m_controller.quantityPercent(), 0.0, 100.0));
        guard->setShowValueLabel(m_controller.quantitySliderDragging());
    });
    return slider;
}

// ---- feedback ----

void CreateOrderPage::installFeedback()
{
    QPointer<CreateOrderPage> self(this);
    auto &feedback = m_controller.feedback;
    feedback.warning = [self](const QString &text) {
        if (self)
            runDetached(self->alert(text, int(AppAlertType::Warning), {}));
    };
    feedback.error = [self](const QString &title, const QString &text) {
        if (self)
            runDetached(self->alert(text, int(AppAlertType::Error), title));
    };
    feedback.confirm = [self](const QString &title, const QString &text) {
        return self ? self->confirm(title, text) : declined();
    };
    feedback.showProgress = [self] {
        if (self)
            self->m_progress->show(self);
    };
    feedback.hideProgress = [self] {
        if (self)
            self->m_progress->hide();
    };
    feedback.sound = [](bool success) {
        if (SoundCue *cue = SoundCue::current())
            success ? cue->playOpenPosition() : cue->playError();
    };
    m_controller.closeWindowCallback = [self] {
        if (self)
            self->closeWhenAlertsAnswered();
    };
}

QCoro::Task<> CreateOrderPage::alert(QString text, int type, QString title)
{
    QPointer<CreateOrderPage> self(this);
    m_progress->hide();
    ++m_openAlerts;
    AppAlertDialog::Options options;
    options.title = title;
    co_await AppAlertDialog::show(this, text, AppAlertType(type), options);
    if (!self)
        co_return;
    if (--m_openAlerts == 0 && m_closeAfterAlerts && m_close)
        m_close();
}

QCoro::Task<bool> CreateOrderPage::declined()
{
    co_return false;
}

QCoro::Task<bool> CreateOrderPage::confirm(QString title, QString text)
{
    QPointer<CreateOrderPage> self(this);
    ++m_openAlerts;
    AppAlertDialog::Options options;
    options.title = title;
    options.showCancelButton = true;
    const std::optional<bool> answer = co_await AppAlertDialog::show(this, text, AppAlertType::Caution, options);
    if (!self)
        co_return false;
    if (--m_openAlerts == 0 && m_closeAfterAlerts && m_close)
        m_close();
    co_return answer.value_or(false);
}

void CreateOrderPage::closeWhenAlertsAnswered()
{
    if (m_openAlerts > 0) {
        m_closeAfterAlerts = true;
        return;
    }
    if (m_close)
        m_close();
}

// ---- window height ----

double CreateOrderPage::resolveDesiredHeight(QWidget *column)
{
    if (!column)
        return 0;
    if (QLayout *layout = column->layout()) {
        layout->activate();
        double sum = 0;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *child = layout->itemAt(i)->widget();
            if (child && !child->isHidden())
                sum += child->hasHeightForWidth() ? child->heightForWidth(column->width()) : child->sizeHint().height();
        }
        if (std::isfinite(sum) && sum > 0)
            return sum;
    }
    return column->height();
}

void CreateOrderPage::scheduleInitialResizeIfNeeded()
{
    if (m_initialFitScheduled)
        return;
    m_initialFitScheduled = true;
    if (m_windowId.trimmed().isEmpty()) {
        reveal();
        return;
    }
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *hidden = new QGraphicsOpacityEffect(m_body);
    hidden->setOpacity(0);
    m_body->setGraphicsEffect(hidden);
    // After this frame: fit, then one more frame and 32 ms before the form shows.
    QTimer::singleShot(0, this, [this] {
        scheduleResizeWindowToContent();
        QTimer::singleShot(16 + 32, this, [this] { reveal(); });
    });
}

void CreateOrderPage::reveal()
{
    m_revealed = true;
    m_body->setGraphicsEffect(nullptr);
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void CreateOrderPage::scheduleResizeWindowToContent()
{
    // Requests within one frame are merged into one measurement.
    if (m_resizePending)
        return;
    m_resizePending = true;
    QTimer::singleShot(0, this, [this] {
        m_resizePending = false;
        resizeWindowToContentNow();
    });
}

void CreateOrderPage::resizeWindowToContentNow()
{
    if (m_windowId.trimmed().isEmpty())
        return;
    auto *windows = ServiceLocator::instance().find<AppWindowManagerService>();
    if (!windows || !windows->hasManagedWindow(m_windowId))
        return;
    const double desired = resolveDesiredHeight(m_content);
    if (!std::isfinite(desired) || desired <= 0)
        return;
    if (m_lastRequestedHeight && std::abs(desired - *m_lastRequestedHeight) < 0.5)
        return;
    m_lastRequestedHeight = desired;
    windows->resizeManagedWindowHeight(m_windowId, desired);
}

bool CreateOrderPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        scheduleResizeWindowToContent();
    return QWidget::eventFilter(watched, event);
}
