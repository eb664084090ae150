// The leverage and margin-mode dialogs of the futures form. Both edit one
// order-entry default and store it only on Confirm.
#include "core/i18n/translation.h"
#include "core/storage/order_config_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/quantity_slider_bar.h"
#include "ui/kit/text_controller.h"
#include "ui/pages/order/create_order_controller.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/pages/order/create_order_page_parts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace create_order_parts;

namespace {

constexpr int kMinLever = 1;
constexpr int kMaxLever = 125;

// Dialog content that keeps its reactions as long as it is shown.
class DialogContent : public QWidget {
public:
    SubscriptionBag watches;
};

void closeDialogOf(QWidget *content)
{
    if (DialogRoute *route = DialogRoute::enclosing(content))
        route->pop();
}

ButtonWidget *stepButton(const QString &sign, std::function<void()> onTap)
{
    ButtonWidget::Options options;
    options.child = styledText(sign, {Qt::white, 16, 400});
    options.width = 34;
    options.height = 34;
    options.onTap = std::move(onTap);
    return new ButtonWidget(ButtonWidgetType::Child, options);
}

// One tile of the margin-mode dialog; see the states in paintEvent.
class ModeOption : public QWidget {
public:
    ModeOption(const QString &key, std::function<void()> onTap, bool selected)
        : m_onTap(std::move(onTap)), m_selected(selected)
    {
        setFixedHeight(34);
        setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
        const bool bright = selected || m_onTap;
        auto *text = styledText(key, {bright ? QColor(Qt::white) : QColor::fromRgba(0xFF6A6A6A), 12, 400});
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(text, 0, Qt::AlignCenter);
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor border = QColor::fromRgba(0xFF3A3A3A);
        QColor fill = QColor::fromRgba(0xFF2E2E2E);
        if (m_selected) {
            border = QColor::fromRgba(AppColors::accent);
            fill = AppColors::withOpacity(AppColors::accent, 0.1);
        } else if (!m_onTap) {
            border = QColor::fromRgba(0xFF2A2A2A);
            fill = QColor::fromRgba(0xFF242424);
        }
        painter.setPen(border);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 4, 4);
        if (!m_selected)
            return;
        // The check badge in the bottom-left corner, rounded at its top right.
        QPainterPath badge;
        const QRectF b(0, height() - 14, 14, 14);
        badge.moveTo(b.topLeft());
        badge.lineTo(b.right() - 4, b.top());
        badge.quadTo(b.topRight(), QPointF(b.right(), b.top() + 4));
        badge.lineTo(b.bottomRight());
        badge.lineTo(b.bottomLeft());
        badge.closeSubpath();
        painter.fillPath(badge, QColor::fromRgba(AppColors::accent));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.drawPolyline(QPolygonF{QPointF(b.left() + 3, b.top() + 7), QPointF(b.left() + 6, b.top() + 10),
                                       QPointF(b.left() + 11, b.top() + 4)});
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_onTap && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    bool m_selected;
};

QWidget *paragraph(const QString &titleKey, const QString &bodyKey)
{
    auto *text = new QLabel(QStringLiteral("<span style='color:#FFFFFF;font-weight:600'>%1</span>"
                                           "<span style='color:#8A8A8A'>%2</span>")
                                .arg(i18n(titleKey).toHtmlEscaped(), i18n(bodyKey).toHtmlEscaped()));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    return text;
}

} // namespace

void CreateOrderPage::showLeverageDialog()
{
    m_controller.initLeverDialog();
    auto *content = new DialogContent;
    content->setObjectName(QStringLiteral("leverageDialogContent"));
    auto *leverText = new TextController(m_controller.leverInputText(), content);
    content->watches << m_controller.leverInputText.listen(
        [leverText](const QString &text) { leverText->setText(text); });

    InputWidget::Options inputOptions;
    inputOptions.controller = leverText;
    inputOptions.keyboardType = InputKeyboardType::Number;
    inputOptions.textAlign = Qt::AlignRight;
    inputOptions.borderColor = Qt::transparent;
    inputOptions.fillColor = Qt::transparent;
    inputOptions.onChanged = [this](const QString &text) {
        m_controller.leverInputText.set(text);
        m_controller.syncTempLeverFromInput(text);
    };
    auto *input = new InputWidget(InputWidgetType::Text, inputOptions);
    input->setObjectName(QStringLiteral("leverInput"));
    auto *times = styledText(QStringLiteral("x"), {Qt::white, 13, 400});
    auto *minus = stepButton(QStringLiteral("−"),
                             [this] { m_controller.updateTempLever(m_controller.tempLever() - 1); });
    minus->setObjectName(QStringLiteral("leverMinus"));
    auto *plus = stepButton(QStringLiteral("+"),
                            [this] { m_controller.updateTempLever(m_controller.tempLever() + 1); });
    plus->setObjectName(QStringLiteral("leverPlus"));
    auto *stepper = hbox({minus, input, times, plus}, 0);
    static_cast<QBoxLayout *>(stepper->layout())->setStretch(1, 1);
    static_cast<QBoxLayout *>(stepper->layout())->setStretch(2, 1);
    stepper->setFixedHeight(34);
    stepper->setObjectName(QStringLiteral("leverStepper"));
    stepper->setAttribute(Qt::WA_StyledBackground);
    stepper->setStyleSheet(QStringLiteral("#leverStepper { border: 1px solid #3B3B3B; border-radius: 6px; }"));

    const auto percentOf = [](int lever) { return std::clamp((lever - 1) / 124.0 * 100.0, 0.0, 100.0); };
    QuantitySliderBar::Options sliderOptions;
    sliderOptions.value = percentOf(m_controller.tempLever());
    sliderOptions.marks = {0, 25, 50, 75, 100};
    sliderOptions.rangeMin = kMinLever;
    sliderOptions.rangeMax = kMaxLever;
    sliderOptions.mapTickLabels = true;
    sliderOptions.unit = QStringLiteral("x");
    sliderOptions.onChanged = [this](double percent) {
        m_controller.updateTempLever(int(std::lround(1 + percent / 100.0 * 124)));
    };
    sliderOptions.onDragStart = [this] { m_controller.leverSliderDragging.set(true); };
    sliderOptions.onDragEnd = [this] { m_controller.leverSliderDragging.set(false); };
    sliderOptions.onDragCancel = [this] { m_controller.leverSliderDragging.set(false); };
    auto *slider = new QuantitySliderBar(sliderOptions);
    slider->setObjectName(QStringLiteral("leverSlider"));
    slider->setFixedHeight(42);
    content->watches << m_controller.tempLever.listen(
        [slider, percentOf](int lever) { slider->setValue(percentOf(lever)); });
    content->watches << m_controller.leverSliderDragging.listen(
        [slider](bool dragging) { slider->setShowValueLabel(dragging); });

    auto *cancel = ButtonWidget::secondary(QStringLiteral("cancel"), [content] { closeDialogOf(content); });
    ButtonWidget::Options confirmOptions;
    confirmOptions.onTap = [this, content] {
        QPointer<QWidget> guard(content);
        const int lever = m_controller.resolveTempLeverForSubmit();
        m_controller.leverChosen();
        runDetached([](int value, QPointer<QWidget> dialog) -> QCoro::Task<> {
            if (auto *orderConfig = ServiceLocator::instance().find<OrderConfigService>())
                co_await orderConfig->updateLever(value);
            if (dialog)
                closeDialogOf(dialog);
        }(lever, guard));
    };
    auto *confirm = ButtonWidget::primary(QStringLiteral("confirm"), confirmOptions);
    confirm->setObjectName(QStringLiteral("leverConfirm"));
    auto *buttons = hbox({cancel, confirm}, 10);
    static_cast<QBoxLayout *>(buttons->layout())->setStretch(0, 1);
    static_cast<QBoxLayout *>(buttons->layout())->setStretch(1, 1);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);
    layout->addWidget(stepper);
    layout->addWidget(slider);
    layout->addWidget(buttons);
    runDetached(AppDialog::show(this, content, QStringLiteral("adjust_leverage"), 350));
}

void CreateOrderPage::showAccountModeDialog()
{
    auto *orderConfig = ServiceLocator::instance().find<OrderConfigService>();
    auto model = std::make_shared<Rx<int>>(orderConfig ? orderConfig->accountModel() : 0);
    auto *content = new DialogContent;
    content->setObjectName(QStringLiteral("accountModeDialogContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(0);
    auto *options = new QWidget;
    auto *optionsLayout = new QHBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->setSpacing(10);
    // Only cross margin can be chosen; an isolated model is shown as it is.
    const auto fillOptions = [options, optionsLayout, model] {
        while (QLayoutItem *item = optionsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto *isolated = new ModeOption(QStringLiteral("isolated_margin"), nullptr, (*model)() == 1);
        isolated->setObjectName(QStringLiteral("isolatedOption"));
        auto *cross = new ModeOption(
            QStringLiteral("cross_margin"), [model] { model->set(0); }, (*model)() == 0);
        cross->setObjectName(QStringLiteral("crossOption"));
        optionsLayout->addWidget(isolated, 1);
        optionsLayout->addWidget(cross, 1);
        options->update();
    };
    fillOptions();
    content->watches << model->listen(
        [options, fillOptions](int) { QMetaObject::invokeMethod(options, fillOptions, Qt::QueuedConnection); });
    layout->addWidget(options);
    layout->addSpacing(10);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: #3B3B3B;"));
    layout->addWidget(divider);
    layout->addSpacing(10);
    layout->addWidget(
        paragraph(QStringLiteral("cross_margin_mode_label"), QStringLiteral("cross_margin_mode_description")));
    layout->addSpacing(10);
    layout->addWidget(
        paragraph(QStringLiteral("isolated_margin_mode_label"), QStringLiteral("isolated_margin_mode_description")));
    layout->addSpacing(30);
    ButtonWidget::Options confirmOptions;
    confirmOptions.fullWidth = true;
    confirmOptions.onTap = [content, model] {
        QPointer<QWidget> guard(content);
        runDetached([](int value, QPointer<QWidget> dialog) -> QCoro::Task<> {
            if (auto *config = ServiceLocator::instance().find<OrderConfigService>())
                co_await config->updateAccountModel(value);
            if (dialog)
                closeDialogOf(dialog);
        }((*model)(), guard));
    };
    auto *confirm = ButtonWidget::primary(QStringLiteral("confirm"), confirmOptions);
    confirm->setObjectName(QStringLiteral("accountModeConfirm"));
    layout->addWidget(confirm);
    runDetached(AppDialog::show(this, content, QStringLiteral("account_mode"), 350));
}
