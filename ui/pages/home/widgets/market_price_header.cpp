#include "ui/pages/home/widgets/market_price_header.h"

#include "chart/src/utils/text_size_cache.h"
#include "core/i18n/translation.h"
#include "ui/kit/app_colors.h"
#include "ui/pages/home/widgets/quote_item_view.h"

#include <QMouseEvent>
#include <QPainter>

using MarketPriceRules::SortField;
using MarketPriceRules::SortOrder;

namespace {

constexpr double kSidePadding = 10;
constexpr double kIconSize = 10;

struct Title {
    SortField field;
    const char *key;
};
constexpr Title kTitles[] = {{SortField::pair, "trading_pair"},
                             {SortField::price, "latest_price"},
                             {SortField::change, "price_change_24h"}};

} // namespace

MarketPriceHeader::MarketPriceHeader(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(28);
}

void MarketPriceHeader::setSort(const MarketPriceRules::SortState &sort)
{
    m_sort = sort;
    update();
}

// Pair takes three parts of the width, price and change two each; the
// pair title is left-aligned, the others right-aligned.
QRectF MarketPriceHeader::titleRect(SortField field) const
{
    const double inner = width() - 2 * kSidePadding;
    const double part = inner / 7;
    const QFont font = pixelFont(this, 12);
    for (int i = 0; i < 3; ++i) {
        if (kTitles[i].field != field)
            continue;
        const double textWidth = textAdvance(font, i18n(QString::fromLatin1(kTitles[i].key))) + 3 + kIconSize;
        const double columnLeft = kSidePadding + (i == 0 ? 0 : (i == 1 ? 3 * part : 5 * part));
        const double columnWidth = i == 0 ? 3 * part : 2 * part;
        const double left = i == 0 ? columnLeft : columnLeft + columnWidth - textWidth;
        return QRectF(left, 0, textWidth, height());
    }
    return {};
}

void MarketPriceHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(pixelFont(this, 12));
    painter.setPen(QColor::fromRgba(AppColors::secondaryText));
    for (const Title &title : kTitles) {
        const QRectF box = titleRect(title.field);
        const QRectF text(box.left(), box.top(), box.width() - 3 - kIconSize, box.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, i18n(QString::fromLatin1(title.key)));
        QString asset = QStringLiteral("assets/svg/arrow_all.svg");
        if (m_sort.field == title.field && m_sort.order == SortOrder::asc)
            asset = QStringLiteral("assets/svg/arrow_down.svg");
        else if (m_sort.field == title.field && m_sort.order == SortOrder::desc)
            asset = QStringLiteral("assets/svg/arrow_up.svg");
        paintSvgIcon(painter, QRectF(box.right() - kIconSize, box.center().y() - kIconSize / 2, kIconSize, kIconSize),
                     asset);
    }
}

void MarketPriceHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (const Title &title : kTitles) {
        if (titleRect(title.field).contains(event->position()) && onTitleClicked) {
            onTitleClicked(title.field);
            return;
        }
    }
}
