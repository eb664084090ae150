#include "ui/kit/app_date_picker_chip.h"

#include "chart/src/widget/controls/outside_press_watcher.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_date_picker_panel.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/text_widget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
class ChipBox : public QWidget {
public:
    explicit ChipBox(const bool *open) : m_open(open) { setCursor(Qt::PointingHandCursor); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration box;
        box.fill = QColor::fromRgba(AppColors::fieldFill);
        box.border = QColor::fromRgba(*m_open ? AppColors::accent : AppColors::fieldBorder);
        box.radii = CornerRadii::all(5);
        box.paint(painter, rect());
    }

private:
    const bool *m_open;
};
} // namespace

AppDatePickerChip::AppDatePickerChip(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    TextWidget::Options labelStyle;
    labelStyle.style = TextStyle{QColor::fromRgba(AppColors::text), 12, 400};
    column->addWidget(new TextWidget(m_options.label, labelStyle, this));
    m_box = new ChipBox(&m_open);
    m_box->installEventFilter(this);
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(7, 5, 7, 5);
    row->setSpacing(6);
    TextWidget::Options valueStyle;
    valueStyle.style = TextStyle{Qt::white, 11, 400};
    valueStyle.softWrap = false;
    valueStyle.maxLines = 1;
    valueStyle.overflow = TextOverflow::Ellipsis;
    m_valueText = new TextWidget(QString(), valueStyle, m_box);
    m_valueText->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_valueText, 1);
    auto *icon = new IconWidget(MaterialGlyph::CalendarToday,
                                IconWidgetOptions{11, {}, {}, QColor::fromRgba(AppColors::secondaryText)}, m_box);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    column->addWidget(m_box);
    refreshBox();
}

AppDatePickerChip::~AppDatePickerChip()
{
    closePicker(false);
}

QString AppDatePickerChip::valueText() const
{
    return m_options.valueFormatter ? m_options.valueFormatter(m_options.value)
                                    : m_options.value.date().toString(Qt::ISODate);
}

void AppDatePickerChip::refreshBox()
{
    m_valueText->setText(valueText());
    m_box->update();
}

void AppDatePickerChip::setValue(const QDateTime &value)
{
    m_options.value = value;
    refreshBox();
}

QDate AppDatePickerChip::clampDate(const QDate &date, const QDate &lo, const QDate &hi)
{
    if (date < lo)
        return lo;
    if (date > hi)
        return hi;
    return date;
}

QDate AppDatePickerChip::normalizePickerDate(const QDate &date, const QDate &first, const QDate &last)
{
    const QDate lower = first > last ? last : first;
    const QDate upper = last < first ? first : last;
    return clampDate(date, lower, upper);
}

bool AppDatePickerChip::isSameDate(const QDateTime &a, const QDateTime &b)
{
    return a.date() == b.date();
}

QString AppDatePickerChip::headerDate(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

DatePanelPlacement AppDatePickerChip::placePanel(const QRectF &anchor, const QSizeF &window)
{
    const double W = window.width(), H = window.height();
    DatePanelPlacement p;
    p.width = std::clamp(W - 16, 280.0, 285.0);
    const double below = std::clamp(H - anchor.bottom() - 6 - 8, 0.0, std::max(0.0, H));
    const double above = std::clamp(anchor.top() - 6 - 8, 0.0, std::max(0.0, H));
    p.above = below < kAssumedPanelHeight && above > 0;
    p.left = W - p.width - 8 < 8 ? 8 : std::clamp(anchor.left(), 8.0, W - p.width - 8);
    const double top = p.above ? anchor.top() - 6 - kAssumedPanelHeight : anchor.bottom() + 6;
    p.top = std::clamp(top, 8.0, std::max(8.0, H - kAssumedPanelHeight - 8));
    return p;
}

bool AppDatePickerChip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box) {
        if (event->type() == QEvent::MouseButtonPress) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && m_box->rect().contains(mouse->position().toPoint()))
                handleTap();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppDatePickerChip::handleTap()
{
    if (m_suppressNextTap) {
        m_suppressNextTap = false;
        return;
    }
    if (m_open)
        closePicker();
    else
        showPicker();
}

void AppDatePickerChip::showPicker()
{
    QWidget *host = window();
    if (!m_box->isVisible() || m_box->size().isEmpty())
        return;
    m_anchorRect = QRectF(QPointF(m_box->mapTo(host, QPoint(0, 0))), QSizeF(m_box->size()));
    const DatePanelPlacement placement = placePanel(m_anchorRect, host->size());
    const QDate first = normalizePickerDate(m_options.firstDate.date(), m_options.firstDate.date(),
                                            m_options.lastDate.date());
    const QDate last = normalizePickerDate(m_options.lastDate.date(), m_options.firstDate.date(),
                                           m_options.lastDate.date());
    const QDate initial = normalizePickerDate(m_options.value.date(), first, last);

    QPointer<AppDatePickerChip> self(this);
    auto *panel = new AppDatePickerPanel(
        placement.width, initial, first, last,
        [self] {
            if (self)
                self->closePicker();
        },
        [self](const QDate &date) {
            if (!self)
                return;
            if (self->m_options.onChanged)
                self->m_options.onChanged(QDateTime(date, QTime(0, 0)));
            self->closePicker();
        },
        host);
    panel->setObjectName(QStringLiteral("chip-%1-%2-%3")
                             .arg(QDateTime(initial, QTime(0, 0)).toMSecsSinceEpoch())
                             .arg(QDateTime(first, QTime(0, 0)).toMSecsSinceEpoch())
                             .arg(QDateTime(last, QTime(0, 0)).toMSecsSinceEpoch()));
    panel->move(qRound(placement.left), qRound(placement.top));
    panel->show();
    panel->raise();
    m_panel = panel;

    const QRectF assumed(placement.left, placement.top, placement.width, kAssumedPanelHeight);
    m_watcher = new OutsidePressWatcher(
        {panel},
        [self, assumed](QPoint global) {
            if (!self)
                return true;
            const QPointF local = QPointF(self->window()->mapFromGlobal(global));
            if (assumed.contains(local))
                return false;
            if (self->m_anchorRect.contains(local))
                self->m_suppressNextTap = true;
            self->closePicker();
            return true;
        },
        this);
    m_open = true;
    refreshBox();
}

void AppDatePickerChip::closePicker(bool updateState)
{
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    if (m_watcher)
        m_watcher->deleteLater();
    m_watcher = nullptr;
    if (!m_open)
        return;
    m_open = false;
    if (updateState)
        refreshBox();
}
