#include "ui/pages/market_trade/widgets/grid_widget.h"

#include "ui/kit/app_colors.h"
#include "ui/pages/home/widgets/quote_item_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace market_trade {

namespace {

constexpr double kCardHeight = 120;
constexpr double kGap = 1;
constexpr double kPadX = 10;
constexpr double kPadY = 8;
constexpr double kStarSize = 11;

} // namespace

GridWidget::GridWidget(QWidget *parent) : MarketTradeItemsView(parent)
{
    setObjectName(QStringLiteral("marketTradeGrid"));
    QuoteItemView *items = createItemView();
    items->setItemPainter(
        [this](QPainter &painter, int index, const QRectF &rect) { paintCard(painter, index, rect); });
    items->onPressed = [this, items](int index, QPointF local, QMouseEvent *event) {
        const QRectF star = starRect(items->itemRect(index).width()).adjusted(-4, -4, 4, 4);
        handleItemPressed(index, local, event, star.contains(local));
    };
    items->setLayout({1, kCardHeight, kGap});
    items->setColumnsForWidth([](double width) { return columnCount(width); });
    setContent(items);
    rebuild();
}

int GridWidget::columnCount(double availableWidth)
{
    const double span = availableWidth + 1;
    const int byMinimum = std::clamp(static_cast<int>(std::ceil(span / 121)), 1, 1000);
    const int byMaximum = std::clamp(static_cast<int>(std::floor(span / 111)), 1, 1000);
    return std::max(byMinimum, byMaximum);
}

QColor GridWidget::resolveItemBackgroundColor(const SymbolModel &model)
{
    if (!model.priceChangePercent) {
        QColor translucent = QColor::fromRgba(0xFF303030);
        translucent.setAlphaF(0.45);
        return translucent;
    }
    const double x = *model.priceChangePercent;
    QRgb rgb = 0;
    if (x >= 0)
        rgb = x <= 0.5 ? 0xFF56B37B : x <= 1 ? 0xFF65B986 : x <= 3 ? 0xFF45BB73 : 0xFF319658;
    else
        rgb = x >= -0.5 ? 0xFFEA5351 : x >= -1 ? 0xFFDD3937 : x >= -3 ? 0xFFED201D : 0xFFC60502;
    return QColor::fromRgba(rgb);
}

QRectF GridWidget::starRect(double cardWidth)
{
    return QRectF(cardWidth - kPadX - kStarSize, kPadY + 2, kStarSize, kStarSize);
}

void GridWidget::paintCard(QPainter &painter, int index, const QRectF &rect) const
{
    if (index >= rows().size())
        return;
    const SymbolModel &model = rows().at(index);
    painter.fillRect(rect, resolveItemBackgroundColor(model));
    const QRectF inner = rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const QColor white = QColor::fromRgba(AppColors::white);

    const bool favorite = controller().isFavorite(model);
    const QRectF star = starRect(rect.width()).translated(rect.topLeft());
    paintSvgIcon(painter, star,
                 favorite ? QStringLiteral("assets/svg/star_active.svg") : QStringLiteral("assets/svg/star.svg"),
                 favorite ? QColor::fromRgba(AppColors::accent) : white);

    painter.setFont(pixelFont(this, 12, true));
    painter.setPen(white);
    const QRectF pairBox(inner.left(), inner.top(), inner.width() - kStarSize - 6, 16);
    painter.drawText(pairBox, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(MarketTradeController::buildSymbolPair(model), Qt::ElideRight,
                                                      int(pairBox.width())));

    // From the bottom up: the change lines, 15 px, the price.
    const double changeBlock = 13 + 5 + 13;
    const QRectF changeBox(inner.left(), inner.bottom() - changeBlock, inner.width(), changeBlock);
    const QRectF priceBox(inner.left(), changeBox.top() - 15 - 18, inner.width(), 18);
    painter.setFont(pixelFont(this, 14, true));
    painter.drawText(priceBox, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(MarketTradeController::buildPriceText(model), Qt::ElideRight,
                                                      int(priceBox.width())));

    const bool rising = model.priceChangePercent.value_or(0) >= 0;
    paintSvgIcon(painter, QRectF(changeBox.left(), changeBox.center().y() - 4, 8, 8),
                 rising ? QStringLiteral("assets/svg/up.svg") : QStringLiteral("assets/svg/down.svg"), white);
    painter.setFont(pixelFont(this, 11));
    const QRectF textColumn = changeBox.adjusted(8 + 7, 0, 0, 0);
    painter.drawText(QRectF(textColumn.left(), textColumn.top(), textColumn.width(), 13),
                     Qt::AlignLeft | Qt::AlignVCenter, MarketTradeController::buildChangeAmountText(model));
    painter.drawText(QRectF(textColumn.left(), textColumn.top() + 18, textColumn.width(), 13),
                     Qt::AlignLeft | Qt::AlignVCenter, MarketTradeController::buildChangeText(model));
}

} // namespace market_trade
