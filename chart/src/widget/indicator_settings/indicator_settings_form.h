#pragma once

#include "chart/src/widget/controls/chart_input_widget.h"

#include <QRgb>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class IndicatorSettingsActions;
class IndicatorSettingsEdit;
class LumtraChartStyle;
class QHBoxLayout;
class QVBoxLayout;

// The one row kit every settings panel is built from. A row has a left half
// (as a rule the label) and a right half (the control); section titles span
// both. The controls are the chart's own: text input, check box, colour
// picker and select. The form owns the panel's edit and registers its reset
// with the dialog's actions for as long as it lives; a reset, a check box, a
// select or a colour rebuilds the rows from the edit's values, while an input
// keeps the text being typed.
class IndicatorSettingsForm : public QWidget {
public:
    using Rows = std::function<void(IndicatorSettingsForm &)>;
    using Keyboard = ChartInputWidget::Keyboard;

    IndicatorSettingsForm(std::unique_ptr<IndicatorSettingsEdit> edit, IndicatorSettingsActions &actions,
                          const LumtraChartStyle &style, Rows rows, QWidget *parent = nullptr);
    ~IndicatorSettingsForm() override;

    // Starts a row; what follows goes into its left half until toRight().
    // A whole row lays its controls out one after another instead.
    enum class Split { halves, whole };
    void beginRow(Split split = Split::halves);
    void toRight();
    void addTitle(const QString &text);
    void addLabel(const QString &text);
    // Reports every change of the text; the edit decides whether it is taken.
    void addInput(const QString &text, const QString &hint, std::function<void(const QString &)> onText,
                  Keyboard keyboard = Keyboard::integer, const QString &suffix = {});
    void addCheck(bool value, std::function<void(bool)> onChanged);
    void addColor(QRgb color, std::function<void(QRgb)> onChosen);
    void addSelect(const QStringList &items, int current, std::function<void(int)> onChosen);

    // A row with a label on the left and one control on the right.
    void labeledInput(const QString &label, const QString &text, const QString &hint,
                      std::function<void(const QString &)> onText, Keyboard keyboard = Keyboard::integer,
                      const QString &suffix = {});
    void labeledColor(const QString &label, QRgb color, std::function<void(QRgb)> onChosen);
    void labeledSelect(const QString &label, const QStringList &items, int current, std::function<void(int)> onChosen);
    void labeledCheck(const QString &label, bool value, std::function<void(bool)> onChanged);

    // Rebuilds the rows from the edit's values (after a reset, a select or a colour).
    void rebuild();

private:
    void addCell(QWidget *widget, bool widens = false);
    void closeRow();

    std::unique_ptr<IndicatorSettingsEdit> m_edit;
    IndicatorSettingsActions &m_actions;
    const LumtraChartStyle &m_style;
    Rows m_rows;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
    QHBoxLayout *m_left = nullptr;
    QHBoxLayout *m_right = nullptr;
    QHBoxLayout *m_half = nullptr;
    QSet<QHBoxLayout *> m_widened;
};
