#pragma once

#include <QRgb>
#include <QWidget>

#include <functional>
#include <memory>

class IndicatorSettingsActions;
class IndicatorSettingsEdit;
class QGridLayout;

// The one row kit every settings panel is built from: label, numeric input,
// check box, colour swatch and select, laid out in rows. The form owns the
// panel's edit and registers its reset with the dialog's actions for as long
// as it lives; a reset rebuilds the rows from the edit's values.
class IndicatorSettingsForm : public QWidget {
public:
    using Rows = std::function<void(IndicatorSettingsForm &)>;

    IndicatorSettingsForm(std::unique_ptr<IndicatorSettingsEdit> edit, IndicatorSettingsActions &actions,
                          Rows rows, QWidget *parent = nullptr);
    ~IndicatorSettingsForm() override;

    void beginRow();
    void addLabel(const QString &text);
    // Reports every change of the text; the edit decides whether it is taken.
    void addInput(const QString &text, const QString &hint, std::function<void(const QString &)> onText);
    void addCheck(bool value, std::function<void(bool)> onChanged);
    void addColor(QRgb color, std::function<void(QRgb)> onChosen);
    void addSelect(const QStringList &items, int current, std::function<void(int)> onChosen);
    // Rebuilds the rows from the edit's values (after a reset, a select or a colour).
    void rebuild();

private:
    void addCell(QWidget *widget);

    std::unique_ptr<IndicatorSettingsEdit> m_edit;
    IndicatorSettingsActions &m_actions;
    Rows m_rows;
    QWidget *m_body = nullptr;
    QGridLayout *m_grid = nullptr;
    int m_row = -1;
    int m_column = 0;
};
