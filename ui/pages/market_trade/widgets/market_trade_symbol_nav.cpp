#include "ui/pages/market_trade/widgets/market_trade_symbol_nav.h"

#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "ui/kit/app_colors.h"
#include "ui/pages/home/widgets/quote_item_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr double kChipHeight = 24;
constexpr double kChipGap = 6;
constexpr double kChipPadding = 10;

} // namespace

MarketTradeSymbolNav::MarketTradeSymbolNav(MarketTradeController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("marketTradeSymbolNav"));
    setFixedHeight(int(kChipHeight) + 4);
    setCursor(Qt::PointingHandCursor);
    m_subscriptions << controller.activeNavIndex.listen([this](int) { refresh(); });
    m_subscriptions << ConfigService::to().symbolNavList.listen([this](const QStringList &) { refresh(); });
    refresh();
}

void MarketTradeSymbolNav::refresh()
{
    m_tabs = m_controller.symbolNavTabs();
    const QFontMetricsF metrics(pixelFont(this, 12));
    m_widths.clear();
    for (const QString &tab : m_tabs)
        m_widths.append(std::ceil(metrics.horizontalAdvance(i18n(tab))) + 2 * kChipPadding);
    update();
}

QRectF MarketTradeSymbolNav::chipRect(int index) const
{
    double left = -m_offset;
    for (int i = 0; i < index && i < m_widths.size(); ++i)
        left += m_widths.at(i) + kChipGap;
    const double width = index >= 0 && index < m_widths.size() ? m_widths.at(index) : 0;
    return QRectF(left, (height() - kChipHeight) / 2, width, kChipHeight);
}

void MarketTradeSymbolNav::paintEvent(QPaintEvent *)
{
    if (m_tabs.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(pixelFont(this, 12));
    const int active = std::clamp(m_controller.activeNavIndex(), 0, static_cast<int>(m_tabs.size()) - 1);
    const QColor accent = QColor::fromRgba(AppColors::accent);
    for (int i = 0; i < m_tabs.size(); ++i) {
        const QRectF chip = chipRect(i);
        if (chip.right() < 0 || chip.left() > width())
            continue;
        if (i == active) {
            QColor fill = accent;
            fill.setAlphaF(0.16);
            painter.setBrush(fill);
            painter.setPen(QPen(accent, 1));
            painter.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        painter.setPen(QColor::fromRgba(i == active ? AppColors::white : AppColors::secondaryText));
        painter.drawText(chip, Qt::AlignCenter, i18n(m_tabs.at(i)));
    }
}

void MarketTradeSymbolNav::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (chipRect(i).contains(event->position())) {
            m_controller.setActiveNavIndex(i);
            return;
        }
    }
}

void MarketTradeSymbolNav::wheelEvent(QWheelEvent *event)
{
    double content = 0;
    for (double w : m_widths)
        content += w + kChipGap;
    const QPoint delta = event->angleDelta();
    const double step = (delta.x() != 0 ? delta.x() : delta.y()) / 2.0;
    m_offset = std::clamp(m_offset - step, 0.0, std::max(0.0, content - kChipGap - width()));
    update();
    event->accept();
}
