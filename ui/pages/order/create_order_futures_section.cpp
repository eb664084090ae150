// The futures form of the order window: position mode, order type, inputs,
// the two price tags that place the order and the can-open summary.
#include "core/storage/order_config_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_controller.h"
#include "ui/pages/order/create_order_controller.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/pages/order/create_order_page_parts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

using namespace create_order_parts;

namespace {

QGradientStops gradientOf(QRgb top, QRgb bottom)
{
    return {{0.0, QColor::fromRgba(top)}, {1.0, QColor::fromRgba(bottom)}};
}

// A 28 px box with centred text that runs `onTap` on a click.
class ClickBox : public QWidget {
public:
    ClickBox(TextWidget *text, std::function<void()> onTap) : m_onTap(std::move(onTap))
    {
        setFixedHeight(28);
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(text, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kBoxFill));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// ---- price tag row ----

FuturesTagRow::FuturesTagRow(std::function<void(int)> onSide, QWidget *parent)
    : QWidget(parent), m_onSide(std::move(onSide))
{
    setFixedHeight(int(PriceTagPath::kHeight));
    setCursor(Qt::PointingHandCursor);
    // The sell tag lies under the buy tag.
    m_sell = new PriceTag({QStringLiteral("--"), gradientOf(kSellTop, kSellBottom), PriceTagDirection::right,
                           QStringLiteral("sell_to_open_short"), QMargins(50, 5, 0, 0)},
                          this);
    m_buy = new PriceTag({QStringLiteral("--"), gradientOf(kBuyTop, kBuyBottom), PriceTagDirection::left,
                          QStringLiteral("buy_to_open_long"), QMargins(10, 5, 0, 0)},
                         this);
    m_sell->setObjectName(QStringLiteral("sellTag"));
    m_buy->setObjectName(QStringLiteral("buyTag"));
}

std::optional<int> FuturesTagRow::sideAt(QPointF position, double rowWidth)
{
    const double w = tagWidth(rowWidth);
    const double h = PriceTagPath::kHeight;
    const double sellLeft = (rowWidth - kOverlap) / 2;
    const bool inBuy = PriceTagPath::build(w, h, PriceTagDirection::left).contains(position);
    const bool inSell = PriceTagPath::build(w, h, PriceTagDirection::right).translated(sellLeft, 0).contains(position);
    if (!inBuy && !inSell)
        return std::nullopt;
    if (inBuy && inSell) {
        const double s = PriceTagPath::slant(w, h);
        return position.x() > w - s * std::clamp(position.y() / h, 0.0, 1.0) ? 1 : 0;
    }
    return inSell ? 1 : 0;
}

void FuturesTagRow::resizeEvent(QResizeEvent *)
{
    const double w = tagWidth(width());
    m_buy->setGeometry(QRectF(0, 0, w, height()).toAlignedRect());
    m_sell->setGeometry(QRectF((width() - kOverlap) / 2, 0, w, height()).toAlignedRect());
}

void FuturesTagRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto side = sideAt(event->position(), width()); side && m_onSide)
        m_onSide(*side);
}

// ---- the form ----

QWidget *CreateOrderPage::buildFuturesParams()
{
    Column column;
    column.layout()->setContentsMargins(15, 0, 15, 0);
    column.add(buildPositionMode()).gap(10).add(buildType()).gap(10);
    const QString type = m_controller.orderType().value_or(QString());
    const bool trigger = type == QStringLiteral("MARKET_STOP_LOSS") || type == QStringLiteral("LIMIT_STOP_LOSS");
    const bool limit = type == QStringLiteral("LIMIT") || type == QStringLiteral("LIMIT_STOP_LOSS");
    const bool known = type == QStringLiteral("MARKET") || trigger || limit;
    if (known) {
        if (trigger)
            column.add(buildTriggerPrice()).gap(10);
        if (limit)
            column.add(buildPriceInput()).gap(10);
        column.add(buildQuantity()).add(buildOther(limit));
        if (m_controller.tpSlEnabled())
            column.gap(5).add(buildStopLoss());
    }
    column.gap(20).add(buildFuturesButton()).gap(10).add(buildFuturesSummary());
    return column.widget();
}

QWidget *CreateOrderPage::buildPositionMode()
{
    auto *orderConfig = ServiceLocator::instance().find<OrderConfigService>();
    const int model = orderConfig ? orderConfig->accountModel() : 0;
    const int lever = m_controller.resolveLever();
    const TextStyle style{Qt::white, 12, 400};
    auto *mode =
        new ClickBox(styledText(model == 1 ? QStringLiteral("isolated_margin") : QStringLiteral("cross_margin"), style),
                     [this] { showAccountModeDialog(); });
    mode->setObjectName(QStringLiteral("marginModeBox"));
    auto *leverage = new ClickBox(styledText(QString::number(lever) + QStringLiteral("x"), style),
                                  [this] { showLeverageDialog(); });
    leverage->setObjectName(QStringLiteral("leverageBox"));
    auto *row = hbox({mode, leverage}, 10);
    static_cast<QBoxLayout *>(row->layout())->setStretch(0, 1);
    static_cast<QBoxLayout *>(row->layout())->setStretch(1, 1);
    return row;
}

QWidget *CreateOrderPage::buildQuantity()
{
    const QString suffix = m_controller.suffix();
    auto *row = buildQuantityRow({m_controller.prefix(), suffix}, suffix, true);
    // What the step floor made of the typed amount, said where it was typed.
    TextWidget::Options noteOptions;
    noteOptions.style = {QColor::fromRgba(kRoundingNoteColor), 11, 400};
    auto *note = new TextWidget(QString(), noteOptions);
    note->setObjectName(QStringLiteral("quantityRoundingNote"));
    note->hide();
    QPointer<TextWidget> guard(note);
    onRefresh([this, guard] {
        if (!guard)
            return;
        const QString text = m_controller.roundingNote();
        guard->setText(text);
        guard->setVisible(!text.isEmpty());
    });
    return vbox({label(QStringLiteral("quantity")), row, note, buildQuantitySlider()}, 6);
}

QWidget *CreateOrderPage::buildFuturesButton()
{
    auto *row = new FuturesTagRow([this](int side) {
        m_controller.rememberFuturesSubmitDirection(side);
        runDetached(m_controller.submitFuturesOrder(side == 1));
    });
    row->setObjectName(QStringLiteral("futuresTagRow"));
    QPointer<FuturesTagRow> guard(row);
    onRefresh([this, guard] {
        if (!guard)
            return;
        const double current = m_controller.currentPrice();
        const auto fallback = current > 0 ? std::optional<double>(current) : std::nullopt;
        guard->buyTag()->setPrice(priceTagText(m_controller.buyPrice() ? m_controller.buyPrice() : fallback));
        guard->sellTag()->setPrice(priceTagText(m_controller.sellPrice() ? m_controller.sellPrice() : fallback));
    });
    return row;
}

QWidget *CreateOrderPage::buildFuturesSummary()
{
    const TextStyle valueStyle{Qt::white, 12, 400};
    QList<QPointer<TextWidget>> values;
    const auto pair = [&](const QString &key, Column &column) {
        auto *value = styledText(QStringLiteral("--"), valueStyle);
        value->setObjectName(key + QStringLiteral("_value"));
        values.append(value);
        column.add(label(key, 10)).gap(2).add(value);
    };
    Column left;
    Column right;
    pair(QStringLiteral("can_open_long"), left);
    pair(QStringLiteral("can_open_short"), right);
    left.gap(6);
    right.gap(6);
    pair(QStringLiteral("buy"), left);
    pair(QStringLiteral("sell"), right);
    auto *panel = hbox({left.widget(), right.widget()}, 10);
    static_cast<QBoxLayout *>(panel->layout())->setStretch(0, 1);
    static_cast<QBoxLayout *>(panel->layout())->setStretch(1, 1);
    panel->layout()->setContentsMargins(8, 6, 8, 6);
    panel->setObjectName(QStringLiteral("futuresSummary"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#futuresSummary { background: #2A2A2A; border-radius: 4px; }"));
    onRefresh([this, values] {
        auto &c = m_controller;
        const QString unit = c.quantityUnitLabel();
        // Only the can-open amounts follow the unit; buy and sell are already in it.
        const QList<std::optional<double>> numbers{c.toDisplayOpenQuantity(c.maxOpenLong()),
                                                   c.toDisplayOpenQuantity(c.maxOpenShort()), c.buyQuantity(),
                                                   c.sellQuantity()};
        // Buy and sell show what the order sends once a price sizes it.
        const QString sent = c.resolveSentAmount() ? c.sentAmountText() : QString();
        for (int i = 0; i < values.size(); ++i)
            if (values[i])
                values[i]->setText(
                    i >= 2 && !sent.isEmpty() ? sent : CreateOrderController::formatValueWithUnit(numbers[i], unit));
    });
    return panel;
}
