#include "ui/kit/app_date_picker_panel.h"

#include "core/i18n/translation.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_date_picker_chip.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/panel_action_buttons.h"
#include "ui/kit/text_widget.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QTextCharFormat>
#include <QVBoxLayout>

AppDatePickerPanel::AppDatePickerPanel(double width, const QDate &initialDate, const QDate &firstDate,
                                       const QDate &lastDate, std::function<void()> onCancel,
                                       std::function<void(const QDate &)> onConfirm, QWidget *parent)
    : QWidget(parent), m_first(std::min(firstDate, lastDate)), m_last(std::max(firstDate, lastDate))
{
    setFixedWidth(qRound(width));
    m_selected = AppDatePickerChip::clampDate(initialDate, m_first, m_last);
    applyDropShadow(this, {BoxShadow{QColor::fromRgba(0x3D000000), QPointF(0, 8), 18, 0}});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 10, 12);
    header->setSpacing(4);
    TextWidget::Options titleStyle;
    titleStyle.style = TextStyle{Qt::white, 12, 700};
    titleStyle.softWrap = false;
    header->addWidget(new TextWidget(QStringLiteral("select_date"), titleStyle, this));
    TextWidget::Options dateStyle;
    dateStyle.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), 11, 400};
    dateStyle.softWrap = false;
    m_headerDate = new TextWidget(AppDatePickerChip::headerDate(m_selected), dateStyle, this);
    header->addWidget(m_headerDate);
    header->addStretch(1);
    ButtonWidget::Options close;
    close.icon = new IconWidget(MaterialGlyph::Close,
                                IconWidgetOptions{12, {}, {}, QColor::fromRgba(AppColors::secondaryText)});
    close.iconColor = QColor::fromRgba(AppColors::secondaryText);
    close.hoverIconColor = QColor(Qt::white);
    close.width = 20;
    close.height = 20;
    close.onTap = onCancel;
    header->addWidget(new ButtonWidget(ButtonWidgetType::Icon, close, this));
    column->addLayout(header);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #303030;"));
    column->addWidget(divider);

    m_calendar = new QCalendarWidget(this);
    m_calendar->setGridVisible(false);
    // Month and weekday names in the application's language.
    m_calendar->setLocale(QLocale(Translation::currentLocale().value_or(QStringLiteral("en_US"))));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(m_first, m_last);
    m_calendar->setSelectedDate(m_selected);
    m_calendar->setFixedWidth(qRound(width - 24));
    m_calendar->setStyleSheet(QStringLiteral(
        "QCalendarWidget QWidget { background: #222222; color: white; alternate-background-color: #222222; }"
        "QCalendarWidget QAbstractItemView { selection-background-color: #FF5714; selection-color: black;"
        " outline: none; }"
        "QCalendarWidget QAbstractItemView:disabled { color: #5A5A5A; }"
        "QCalendarWidget QToolButton { background: transparent; color: white; border: none; padding: 4px; }"
        "QCalendarWidget QToolButton:hover { background: #303030; border-radius: 4px; }"
        "QCalendarWidget QSpinBox { background: #222222; color: white; }"));
    QTextCharFormat weekend;
    weekend.setForeground(Qt::white);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate date) { selectDate(date); });
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate date) { selectDate(date); });
    column->addWidget(m_calendar, 0, Qt::AlignHCenter | Qt::AlignTop);
    column->addSpacing(8);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(12, 0, 12, 12);
    actions->setSpacing(8);
    const PanelActionButtons buttons = PanelActionButtons::addTo(actions, QSize(84, 32), onCancel,
                                                                 [this, onConfirm] { onConfirm(m_selected); });
    m_cancel = buttons.cancel;
    m_confirm = buttons.confirm;
    column->addLayout(actions);
    adjustSize();
}

void AppDatePickerPanel::selectDate(const QDate &date)
{
    m_selected = AppDatePickerChip::clampDate(date, m_first, m_last);
    m_calendar->setSelectedDate(m_selected);
    m_headerDate->setText(AppDatePickerChip::headerDate(m_selected));
}

void AppDatePickerPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BoxDecoration box;
    box.fill = QColor::fromRgba(AppColors::windowBackground);
    box.border = QColor::fromRgba(AppColors::body);
    box.radii = CornerRadii::all(8);
    box.paint(painter, rect());
}
