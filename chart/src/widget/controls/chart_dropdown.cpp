#include "chart/src/widget/controls/chart_dropdown.h"

#include "chart/src/widget/controls/outside_press_watcher.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kItemPaddingX = 14;
constexpr int kItemPaddingY = 9;
constexpr int kMenuPaddingY = 4;

QFont itemFont(QFont font)
{
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

// One row of the menu: grey text, white on an orange glow while hovered.
class DropdownItem : public QWidget {
public:
    DropdownItem(QString text, std::function<void()> onChosen, QWidget *parent)
        : QWidget(parent), m_text(std::move(text)), m_onChosen(std::move(onChosen))
    {
        setFont(itemFont(font()));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(QFontMetrics(font()).height() + 2 * kItemPaddingY);
    }
    int contentWidth() const { return QFontMetrics(font()).horizontalAdvance(m_text) + 2 * kItemPaddingX; }
    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *) override { m_hovered = true, update(); }
    void leaveEvent(QEvent *) override { m_hovered = false, update(); }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onChosen();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_hovered) {
            const QColor orange(0xFF, 0x57, 0x14);
            QLinearGradient glow(0, 0, width(), 0);
            const auto at = [&orange](double share) {
                QColor c = orange;
                c.setAlphaF(share);
                return c;
            };
            glow.setColorAt(0, at(0.2));
            glow.setColorAt(0.5, at(0.4));
            glow.setColorAt(1, at(0.2));
            painter.fillRect(rect(), glow);
            QLinearGradient line(0, 0, width(), 0);
            line.setColorAt(0, at(0.4));
            line.setColorAt(0.5, orange);
            line.setColorAt(1, at(0.4));
            painter.fillRect(QRect(0, 0, width(), 1), line);
            painter.fillRect(QRect(0, height() - 1, width(), 1), line);
        }
        painter.setPen(m_hovered ? QColor(Qt::white) : QColor(0xB2, 0xB2, 0xB2));
        painter.drawText(rect().adjusted(kItemPaddingX, 0, -kItemPaddingX, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         m_text);
    }

private:
    QString m_text;
    std::function<void()> m_onChosen;
    bool m_hovered = false;
};

// The menu panel: a dark gradient card with a soft shadow ring.
class DropdownMenu : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, QColor(0x38, 0x38, 0x38));
        fill.setColorAt(1, QColor(0x2E, 0x2E, 0x2E));
        painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(card, 4, 4);
    }
};

} // namespace

ChartDropdown::ChartDropdown(QWidget *field, Options options)
    : QObject(field), m_field(field), m_options(std::move(options))
{
}

ChartDropdown::~ChartDropdown()
{
    if (isOpen())
        closeMenu();
}

void ChartDropdown::pressField()
{
    if (std::exchange(m_suppressNextTap, false))
        return;
    if (isOpen())
        closeMenu();
    else
        showMenu();
}

QRect ChartDropdown::menuGeometry(const QRect &field, const QSize &window, int contentWidth, int contentHeight)
{
    int height = std::min(contentHeight, kMaxMenuHeight);
    const int roomBelow = window.height() - (field.bottom() + 1 + kGap) - kMargin;
    const int roomAbove = field.top() - kMargin;
    int top = field.bottom() + 1 + kGap;
    if (roomBelow < 120 && roomAbove > roomBelow) {
        // Upwards, ending just above the field and no closer than 8 px to the top.
        height = std::min(height, std::max(field.top() - kGap - kMargin, 0));
        top = field.top() - kGap - height;
    } else {
        height = std::min(height, std::max(roomBelow, 0));
    }
    const int left = field.left();
    const int fieldWidth = field.width() > 0 ? field.width() : 40;
    const int widest = std::max(window.width() - left - 16, fieldWidth);
    const int width = std::min(std::clamp(contentWidth, fieldWidth, widest), window.width());
    return {left, top, width, height};
}

void ChartDropdown::showMenu()
{
    QWidget *window = m_field->window();
    if (s_open && s_open != this)
        s_open->closeMenu();

    auto *menu = new DropdownMenu(window);
    auto *shadow = new QGraphicsDropShadowEffect(menu);
    shadow->setBlurRadius(23);
    shadow->setOffset(0, 7.77);
    shadow->setColor(QColor(0, 0, 0, 38));
    menu->setGraphicsEffect(shadow);
    auto *scroll = new QScrollArea(menu);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, kMenuPaddingY, 0, kMenuPaddingY);
    rows->setSpacing(0);
    int contentWidth = 0;
    int contentHeight = 2 * kMenuPaddingY;
    for (int i = 0; i < m_options.items.size(); ++i) {
        auto *item = new DropdownItem(
            m_options.items.at(i), [this, i] { choose(i); }, list);
        contentWidth = std::max(contentWidth, item->contentWidth());
        contentHeight += item->height();
        rows->addWidget(item);
    }
    scroll->setWidget(list);
    auto *frame = new QVBoxLayout(menu);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(scroll);

    const QRect field(m_field->mapTo(window, QPoint(0, 0)), m_field->size());
    m_fieldRect = QRect(m_field->mapToGlobal(QPoint(0, 0)), m_field->size());
    menu->setGeometry(menuGeometry(field, window->size(), contentWidth, contentHeight));
    menu->show();
    menu->raise();
    m_menu = menu;
    m_watcher = new OutsidePressWatcher({menu}, [this](QPoint global) {
        // The press that lands on this field must not reopen the menu.
        if (m_fieldRect.contains(global))
            m_suppressNextTap = true;
        closeMenu();
        return true;
    });
    s_open = this;
    if (m_options.onOpenChanged)
        m_options.onOpenChanged(true);
}

void ChartDropdown::choose(int row)
{
    // Closed first: the owner may rebuild (and delete) the field on change.
    const auto onChanged = m_options.onChanged;
    closeMenu();
    if (onChanged)
        onChanged(row);
}

void ChartDropdown::closeMenu()
{
    if (m_watcher)
        m_watcher->deleteLater();
    if (m_menu) {
        m_menu->hide();
        m_menu->deleteLater();
    }
    m_menu = nullptr;
    if (s_open == this)
        s_open = nullptr;
    if (m_options.onOpenChanged)
        m_options.onOpenChanged(false);
}
