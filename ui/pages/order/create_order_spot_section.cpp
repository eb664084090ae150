// The spot form of the order window: buy/sell switch, order type, inputs of
// the chosen type and side, the buy or sell button and the balance box.
#include "core/i18n/translation.h"
#include "framework/async.h"
#include "ui/kit/app_switch_multi.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_controller.h"
#include "ui/pages/order/create_order_controller.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/pages/order/create_order_page_parts.h"

#include <QPointer>

using namespace create_order_parts;

QWidget *CreateOrderPage::buildSpotParams()
{
    Column column;
    column.layout()->setContentsMargins(15, 0, 15, 0);
    column.add(buildSpotTabs()).gap(10).add(buildType()).gap(10);
    column.add(buildSpotRows());
    column.gap(20).add(buildBottomButton()).gap(20).add(buildSpotBalance());
    return column.widget();
}

QWidget *CreateOrderPage::buildSpotTabs()
{
    auto *tabs = new AppSwitchMulti({QStringLiteral("buy"), QStringLiteral("sell")}, m_controller.spotSideIndex(),
                                    [this](int index) { m_controller.setSpotSide(index); });
    tabs->setObjectName(QStringLiteral("spotSideSwitch"));
    tabs->setFixedHeight(32);
    return tabs;
}

// The rows of the order type; both sides share them, only the market sell
// side leaves a gap before the options row.
QWidget *CreateOrderPage::buildSpotRows()
{
    Column column;
    const QString type = m_controller.orderType().value_or(QString());
    if (type == QStringLiteral("MARKET")) {
        column.add(buildSpotPrice()).gap(10).add(buildSpotQuantity());
        if (!m_controller.isSpotBuy())
            column.gap(10);
    } else if (type == QStringLiteral("LIMIT")) {
        column.add(buildPriceInput(QStringLiteral("trigger_price_short"))).gap(10).add(buildSpotQuantity()).gap(10);
    } else if (type == QStringLiteral("LIMIT_STOP_LOSS")) {
        column.add(buildTriggerPrice()).gap(10).add(buildPriceInput()).gap(10).add(buildSpotQuantity()).gap(10);
    } else if (type == QStringLiteral("MARKET_STOP_LOSS")) {
        column.add(buildTriggerPrice()).gap(10).add(buildSpotQuantity()).gap(10);
    } else {
        return column.widget();
    }
    column.add(buildOther(false));
    if (m_controller.shouldShowSpotTpSlInputsSection() && m_controller.tpSlEnabled())
        column.gap(5).add(buildStopLoss());
    return column.widget();
}

QWidget *CreateOrderPage::buildSpotPrice()
{
    InputWidget::Options options;
    options.readOnly = true;
    options.title = QStringLiteral("price");
    options.hintText = QStringLiteral("market_order_execution");
    auto *input = new InputWidget(InputWidgetType::TextBorder, options);
    input->setObjectName(QStringLiteral("marketPriceField"));
    input->setCursor(Qt::ForbiddenCursor);
    if (input->editor())
        input->editor()->setCursor(Qt::ForbiddenCursor);
    return input;
}

QWidget *CreateOrderPage::buildSpotQuantity()
{
    const QString prefix = m_controller.prefix().trimmed();
    const QString suffix = m_controller.suffix().trimmed();
    QStringList units;
    if (!suffix.isEmpty())
        units.append(suffix);
    if (!prefix.isEmpty() && prefix != suffix)
        units.append(prefix);
    auto *row = buildQuantityRow(units, suffix.isEmpty() ? prefix : suffix, false);
    auto *title = label(m_controller.spotQuantityMainLabel());
    title->setObjectName(QStringLiteral("spotQuantityTitle"));
    auto *block = vbox({title, row}, 6);
    block->layout()->addItem(new QSpacerItem(0, 2));
    block->layout()->addWidget(buildQuantitySlider());
    return block;
}

QWidget *CreateOrderPage::buildBottomButton()
{
    const bool buy = m_controller.isSpotBuy();
    const QGradientStops gradient = buy ? QGradientStops{{0.0, QColor::fromRgba(kBuyTop)},
                                                         {1.0, QColor::fromRgba(kBuyBottom)}}
                                        : QGradientStops{{0.0, QColor::fromRgba(kSellTop)},
                                                         {1.0, QColor::fromRgba(kSellBottom)}};
    const QString text = i18n(buy ? QStringLiteral("buy") : QStringLiteral("sell")) + QStringLiteral(" ")
                         + m_controller.prefix();
    // The kit's custom button pads 15 px above and below, which clips a label
    // in 36 px; this one centres it.
    ButtonWidget::Options options;
    options.gradient = gradient;
    options.height = 36;
    options.fullWidth = true;
    options.padding = QMargins(20, 0, 20, 0);
    options.child = styledText(text, {Qt::white, 13, 600});
    auto *button = new ButtonWidget(ButtonWidgetType::Custom, options);
    button->setObjectName(QStringLiteral("spotSubmitButton"));
    QPointer<ButtonWidget> guard(button);
    onRefresh([this, guard, buy] {
        if (!guard)
            return;
        // Without an action the button looks the same; a click does nothing.
        if (m_controller.canSubmitSpotOrder())
            guard->setOnTap([this, buy] { runDetached(m_controller.submitSpotOrder(!buy)); });
        else
            guard->setOnTap(nullptr);
    });
    return button;
}

QWidget *CreateOrderPage::buildSpotBalance()
{
    const TextStyle valueStyle{Qt::white, 12, 400};
    Column column;
    column.layout()->setContentsMargins(8, 6, 8, 6);
    QList<QPointer<TextWidget>> values;
    const auto row = [&](TextWidget *title, const QString &name) {
        auto *value = styledText(QStringLiteral("--"), valueStyle);
        value->setObjectName(name);
        values.append(value);
        auto *line = hbox({title, value}, 8);
        static_cast<QBoxLayout *>(line->layout())->insertStretch(1, 1);
        return line;
    };
    const bool buy = m_controller.isSpotBuy();
    auto *feeTitle = label(i18n(QStringLiteral("estimated_fee_rate"),
                                {{QStringLiteral("rate"), CreateOrderController::spotEstimatedFeeRateLabel()}}));
    column.add(row(label(QStringLiteral("available")), QStringLiteral("availableValue"))).gap(10);
    column
        .add(row(label(buy ? QStringLiteral("can_buy") : QStringLiteral("can_sell")), QStringLiteral("tradableValue")))
        .gap(10);
    column.add(row(feeTitle, QStringLiteral("feeValue")));
    QWidget *panel = column.widget();
    panel->setObjectName(QStringLiteral("spotBalance"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#spotBalance { background: #2A2A2A; border-radius: 4px; }"));
    onRefresh([this, values] {
        auto &c = m_controller;
        const double tradable = c.resolveSpotTradableDisplayQuantity();
        const double fee = c.resolveSpotEstimatedFee();
        const QList<QString> texts{CreateOrderController::formatValueWithUnit(c.availableBalance(),
                                                                              c.resolvePreferredBalanceAsset()),
                                   CreateOrderController::formatValueWithUnit(tradable,
                                                                              c.resolveSpotTradableDisplayAsset()),
                                   CreateOrderController::formatValueWithUnit(fee, c.suffix())};
        for (int i = 0; i < values.size(); ++i)
            if (values[i])
                values[i]->setText(texts[i]);
    });
    return panel;
}
