#pragma once

#include <QDate>
#include <QWidget>

#include <functional>

class QCalendarWidget;
class TextWidget;

// The calendar panel of the date chip: header with the selected date, a month
// calendar within the bounds, Cancel and Confirm.
class AppDatePickerPanel : public QWidget {
    Q_OBJECT
public:
    AppDatePickerPanel(double width, const QDate &initialDate, const QDate &firstDate, const QDate &lastDate,
                       std::function<void()> onCancel, std::function<void(const QDate &)> onConfirm,
                       QWidget *parent = nullptr);

    QDate selectedDate() const { return m_selected; }
    void selectDate(const QDate &date);
    QCalendarWidget *calendar() const { return m_calendar; }
    class ButtonWidget *confirmButton() const { return m_confirm; }
    class ButtonWidget *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QDate m_selected;
    QDate m_first;
    QDate m_last;
    QCalendarWidget *m_calendar;
    TextWidget *m_headerDate;
    class ButtonWidget *m_confirm;
    class ButtonWidget *m_cancel;
};
