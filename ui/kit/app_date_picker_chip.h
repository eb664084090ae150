#pragma once

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class OutsidePressWatcher;
class TextWidget;

struct AppDatePickerOptions {
    QString label;
    QDateTime value;
    QDateTime firstDate;
    QDateTime lastDate;
    std::function<void(const QDateTime &)> onChanged;
    std::function<QString(const QDateTime &)> valueFormatter;
};

struct DatePanelPlacement {
    double width = 280;
    double left = 8;
    double top = 8;
    bool above = false;
};

// A labelled date field; a click opens a calendar panel next to it. Only a
// confirmed day is reported; the owner stores it and updates the chip.
class AppDatePickerChip : public QWidget {
    Q_OBJECT
public:
    using Options = AppDatePickerOptions;
    static constexpr double kAssumedPanelHeight = 380;

    explicit AppDatePickerChip(Options options, QWidget *parent = nullptr);
    ~AppDatePickerChip() override;

    void setValue(const QDateTime &value);
    // The selectable days, for owners whose range follows another value.
    void setRange(const QDateTime &firstDate, const QDateTime &lastDate)
    {
        m_options.firstDate = firstDate;
        m_options.lastDate = lastDate;
    }
    bool isOpen() const { return m_open; }
    QWidget *panel() const { return m_panel; }
    QWidget *box() const { return m_box; }
    QString valueText() const;

    static QDate clampDate(const QDate &date, const QDate &lo, const QDate &hi);
    static QDate normalizePickerDate(const QDate &date, const QDate &first, const QDate &last);
    static bool isSameDate(const QDateTime &a, const QDateTime &b);
    static DatePanelPlacement placePanel(const QRectF &anchor, const QSizeF &window);
    // Year, month and day zero-padded and joined by "-".
    static QString headerDate(const QDate &date);

    void showPicker();
    void closePicker(bool updateState = true);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleTap();
    void refreshBox();

    Options m_options;
    QWidget *m_box = nullptr;
    TextWidget *m_valueText = nullptr;
    QPointer<QWidget> m_panel;
    QPointer<OutsidePressWatcher> m_watcher;
    QRectF m_anchorRect;
    bool m_open = false;
    bool m_suppressNextTap = false;
};
