#pragma once

#include "framework/reactive.h"

#include <QPointer>
#include <QWidget>

class AppDatePickerChip;
class InputWidget;
class QScrollArea;
class ReplayRunSettings;
class SelectWidget;

// The parameters panel on the left of a replay window: trading pair, market
// mode and timeframe dropdowns, margin and leverage (futures only), capital,
// fee and the date range. Every control commits through the settings'
// setters, which apply their own limits; values follow the settings while a
// field is not being edited.
class ReplayParametersPanel : public QWidget {
    Q_OBJECT
public:
    enum class Twin { backtest, debug };

    ReplayParametersPanel(ReplayRunSettings &settings, Twin twin, QWidget *parent = nullptr);

    SelectWidget *symbolSelect() const { return m_symbol; }
    SelectWidget *marketSelect() const { return m_market; }
    SelectWidget *intervalSelect() const { return m_interval; }
    InputWidget *marginInput() const { return m_margin; }
    InputWidget *leverageInput() const { return m_leverage; }
    InputWidget *capitalInput() const { return m_capital; }
    InputWidget *feeInput() const { return m_fee; }
    AppDatePickerChip *startChip() const { return m_start; }
    AppDatePickerChip *endChip() const { return m_end; }

    // The dropdown's items: the current value first, then the options, without blanks or repeats.
    static QStringList dropdownValues(const QString &current, const QStringList &options);
    // The catalog's symbols of the market with the current one, sorted.
    static QStringList symbolOptions(bool futures, const QString &current);
    static qint64 startOfDay(const QDate &date);
    static qint64 endOfDay(const QDate &date);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    InputWidget *numberInput(const QString &label, const QString &hint, const QString &suffix,
                             std::function<void(double)> commit);
    void refresh();
    void refreshItems();

    ReplayRunSettings &m_settings;
    Twin m_twin;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    SelectWidget *m_symbol = nullptr;
    SelectWidget *m_market = nullptr;
    SelectWidget *m_interval = nullptr;
    InputWidget *m_margin = nullptr;
    InputWidget *m_leverage = nullptr;
    InputWidget *m_capital = nullptr;
    InputWidget *m_fee = nullptr;
    AppDatePickerChip *m_start = nullptr;
    AppDatePickerChip *m_end = nullptr;
    QList<QWidget *> m_controls;
    SubscriptionBag m_subscriptions;
};
