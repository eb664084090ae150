#include "ui/pages/market_trade/widgets/list_widget.h"

#include "core/i18n/translation.h"
#include "ui/kit/app_colors.h"
#include "ui/pages/home/widgets/quote_item_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace market_trade {

namespace {

constexpr double kHeaderHeight = 32;
constexpr double kRowHeight = 32;
constexpr double kSeparator = 2;
constexpr double kInset = 15;
constexpr QRgb kHeaderBackground = 0xFF2E2E2E;
constexpr QRgb kPageBackground = 0xFF262626;
constexpr QRgb kEvenRow = 0xFF2A2A2A;
constexpr QRgb kOddRow = 0xFF313131;
constexpr QRgb kRowBorder = 0xFF222222;
constexpr QRgb kRising = 0xFF5ECC89;
constexpr QRgb kFalling = 0xFFED201D;

struct Column {
    MarketTradeSortField field;
    const char *titleKey;
    int parts;
};
constexpr Column kColumns[] = {
    {MarketTradeSortField::pair, "trading_pair", 3},       {MarketTradeSortField::price, "latest_price", 2},
    {MarketTradeSortField::change, "price_change_24h", 2}, {MarketTradeSortField::high, "high_price", 2},
    {MarketTradeSortField::low, "low_price", 2},           {MarketTradeSortField::volume, "volume", 2},
    {MarketTradeSortField::quoteVolume, "turnover", 2},
};
constexpr int kColumnCount = 7;
constexpr int kTotalParts = 15;

// A painted header strip that reports clicks by x.
class HeaderStrip : public QWidget {
public:
    std::function<void(QPainter &, const QRectF &)> painter;
    std::function<void(QPointF)> onClicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (painter)
            painter(p, QRectF(rect()));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onClicked)
            onClicked(event->position());
    }
};

QString sortIconOf(const MarketTradeController &controller, MarketTradeSortField field)
{
    if (controller.sortField() == field && controller.sortOrder() == MarketTradeSortOrder::asc)
        return QStringLiteral("assets/svg/arrow_down.svg");
    if (controller.sortField() == field && controller.sortOrder() == MarketTradeSortOrder::desc)
        return QStringLiteral("assets/svg/arrow_up.svg");
    return QStringLiteral("assets/svg/arrow_all.svg");
}

} // namespace

ListWidget::ListWidget(QWidget *parent) : MarketTradeItemsView(parent)
{
    setObjectName(QStringLiteral("marketTradeList"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new HeaderStrip;
    header->setFixedHeight(int(kHeaderHeight));
    header->setCursor(Qt::PointingHandCursor);
    header->painter = [this](QPainter &painter, const QRectF &rect) { paintHeader(painter, rect); };
    header->onClicked = [this](QPointF point) {
        for (const Column &c : kColumns) {
            if (columnRect(c.field, m_header->width()).contains(point)) {
                controller().toggleSort(c.field);
                return;
            }
        }
    };
    m_header = header;
    column->addWidget(m_header);

    QuoteItemView *items = createItemView();
    items->setLayout({1, kRowHeight, 4});
    items->setItemPainter([this](QPainter &painter, int index, const QRectF &rect) { paintRow(painter, index, rect); });
    items->onPressed = [this](int index, QPointF local, QMouseEvent *event) {
        handleItemPressed(index, local, event, std::abs(local.x() - kStarCenterX) <= 8);
    };
    column->addWidget(items, 1);
    setContent(content);

    MarketTradeController &c = controller();
    auto repaintHeader = [this](const auto &) { m_header->update(); };
    m_headerSubscriptions << c.sortField.listen(repaintHeader) << c.sortOrder.listen(repaintHeader);
    rebuild();
}

QRectF ListWidget::columnRect(MarketTradeSortField field, double width) const
{
    const double part = (width - kSeparator * (kColumnCount - 1)) / kTotalParts;
    double left = 0;
    for (const Column &c : kColumns) {
        const double columnWidth = c.parts * part;
        if (c.field == field)
            return QRectF(left, 0, columnWidth, kRowHeight);
        left += columnWidth + kSeparator;
    }
    return {};
}

void ListWidget::paintHeader(QPainter &painter, const QRectF &rect) const
{
    painter.fillRect(rect, QColor::fromRgba(kHeaderBackground));
    painter.setFont(pixelFont(this, 12));
    const QFontMetricsF metrics(painter.font());
    for (int i = 0; i < kColumnCount; ++i) {
        const Column &c = kColumns[i];
        const QRectF box = columnRect(c.field, rect.width());
        if (i + 1 < kColumnCount)
            painter.fillRect(QRectF(box.right(), rect.top(), kSeparator, kHeaderHeight),
                             QColor::fromRgba(kPageBackground));
        const double maxTitle = (i == 0 ? std::min(200.0, box.width()) : box.width()) - kInset - 3 - 10 - 4;
        const QString title = metrics.elidedText(i18n(QString::fromLatin1(c.titleKey)), Qt::ElideRight, maxTitle);
        const double left = box.left() + kInset;
        painter.setPen(QColor::fromRgba(AppColors::secondaryText));
        painter.drawText(QRectF(left, rect.top(), maxTitle + 4, kHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         title);
        const double iconLeft = left + metrics.horizontalAdvance(title) + 3;
        paintSvgIcon(painter, QRectF(iconLeft, rect.center().y() - 5, 10, 10), sortIconOf(controller(), c.field));
    }
}

void ListWidget::paintRow(QPainter &painter, int index, const QRectF &rect) const
{
    if (index >= rows().size())
        return;
    const SymbolModel &model = rows().at(index);
    painter.fillRect(rect, QColor::fromRgba(index % 2 == 1 ? kOddRow : kEvenRow));
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), QColor::fromRgba(kRowBorder));
    const MarketTradeController &c = controller();
    const std::optional<double> change = model.priceChangePercent;
    const bool rising = change.value_or(0) >= 0;
    const QColor valueColor = !change ? QColor::fromRgba(AppColors::white)
                                      : QColor::fromRgba(rising ? kRising : kFalling);

    auto cell = [&](MarketTradeSortField field) {
        QRectF box = columnRect(field, rect.width());
        box.moveTop(rect.top());
        return box;
    };
    for (int i = 0; i + 1 < kColumnCount; ++i) {
        const QRectF box = cell(kColumns[i].field);
        painter.fillRect(QRectF(box.right(), rect.top(), kSeparator, rect.height()), QColor::fromRgba(kPageBackground));
    }

    // Pair: star, then the pair in white.
    const QRectF pairBox = cell(MarketTradeSortField::pair);
    paintSvgIcon(painter, QRectF(pairBox.left() + kStarCenterX - 5.5, rect.center().y() - 5.5, 11, 11),
                 c.isFavorite(model) ? QStringLiteral("assets/svg/star_active.svg")
                                     : QStringLiteral("assets/svg/star.svg"));
    painter.setFont(pixelFont(this, 12, true));
    painter.setPen(QColor::fromRgba(AppColors::white));
    const QRectF pairText(pairBox.left() + kInset + 11 + 6, rect.top(), pairBox.width() - kInset - 17, rect.height());
    painter.drawText(pairText, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(MarketTradeController::buildSymbolPair(model), Qt::ElideRight,
                                                      int(pairText.width())));

    // Price: the direction arrow, then the price.
    const QRectF priceBox = cell(MarketTradeSortField::price);
    paintSvgIcon(painter, QRectF(priceBox.left() + kInset, rect.center().y() - 3.5, 7, 7),
                 rising ? QStringLiteral("assets/svg/up.svg") : QStringLiteral("assets/svg/down.svg"),
                 QColor::fromRgba(rising ? kRising : kFalling));
    painter.setPen(valueColor);
    painter.drawText(priceBox.adjusted(kInset + 11, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     MarketTradeController::buildPriceText(model));
    painter.drawText(cell(MarketTradeSortField::change).adjusted(kInset, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     MarketTradeController::buildChangeAmountPercentText(model));

    painter.setFont(pixelFont(this, 12));
    painter.setPen(QColor::fromRgba(AppColors::text));
    painter.drawText(cell(MarketTradeSortField::high).adjusted(kInset, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     MarketTradeController::buildHighPriceText(model));
    painter.drawText(cell(MarketTradeSortField::low).adjusted(kInset, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     MarketTradeController::buildLowPriceText(model));
    painter.drawText(cell(MarketTradeSortField::volume).adjusted(kInset, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     MarketTradeController::buildVolumeText(model));
    painter.drawText(cell(MarketTradeSortField::quoteVolume).adjusted(kInset, 0, -4, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, MarketTradeController::buildQuoteVolumeText(model));
}

} // namespace market_trade
