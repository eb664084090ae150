#include "chart/src/widget/indicator_settings/indicator_settings_form.h"

#include "chart/src/indicator_settings/indicator_settings_edits.h"
#include "chart/src/widget/controls/chart_check_widget.h"
#include "chart/src/widget/controls/chart_color_picker_dropdown.h"
#include "chart/src/widget/controls/chart_select_widget.h"
#include "chart/src/widget/indicator_settings/indicator_settings_actions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

IndicatorSettingsForm::IndicatorSettingsForm(std::unique_ptr<IndicatorSettingsEdit> edit,
                                             IndicatorSettingsActions &actions, const LumtraChartStyle &style,
                                             Rows rows, QWidget *parent)
    : QWidget(parent), m_edit(std::move(edit)), m_actions(actions), m_style(style), m_rows(std::move(rows))
{
    setLayout(new QVBoxLayout);
    layout()->setContentsMargins(0, 0, 0, 0);
    m_actions.setResetHook(this, [this] {
        m_edit->resetDefaults();
        rebuild();
    });
    rebuild();
}

IndicatorSettingsForm::~IndicatorSettingsForm()
{
    m_actions.releaseResetHook(this);
}

void IndicatorSettingsForm::rebuild()
{
    // Deferred: the rebuild may run from a callback of one of the old rows.
    if (m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    m_left = m_right = m_half = nullptr;
    m_rows(*this);
    closeRow();
    m_column->addStretch(1);
    layout()->addWidget(m_body);
}

void IndicatorSettingsForm::closeRow()
{
    // Halves without a widening input or select keep their controls at the start.
    for (QHBoxLayout *half : {m_left, m_right})
        if (half && !m_widened.contains(half))
            half->addStretch(1);
    m_widened.clear();
    m_left = m_right = m_half = nullptr;
}

void IndicatorSettingsForm::beginRow(Split split)
{
    closeRow();
    if (split == Split::whole) {
        m_left = new QHBoxLayout;
        m_left->setSpacing(8);
        m_column->addLayout(m_left);
        m_half = m_left;
        return;
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_left = new QHBoxLayout;
    m_right = new QHBoxLayout;
    for (QHBoxLayout *half : {m_left, m_right}) {
        half->setSpacing(8);
        row->addLayout(half, 1);
    }
    m_column->addLayout(row);
    m_half = m_left;
}

void IndicatorSettingsForm::toRight()
{
    if (m_right)
        m_half = m_right;
}

void IndicatorSettingsForm::addCell(QWidget *widget, bool widens)
{
    if (!m_half)
        beginRow();
    m_half->addWidget(widget, widens ? 1 : 0);
    if (widens)
        m_widened.insert(m_half);
}

void IndicatorSettingsForm::addTitle(const QString &text)
{
    closeRow();
    auto *title = new QLabel(text, m_body);
    title->setStyleSheet(QStringLiteral("background: transparent; color: #B2B2B2; font-size: 12px; font-weight: 600"));
    m_column->addWidget(title);
}

void IndicatorSettingsForm::addLabel(const QString &text)
{
    auto *label = new QLabel(text, m_body);
    label->setStyleSheet(QStringLiteral("background: transparent; color: #B2B2B2; font-size: 12px"));
    addCell(label);
}

void IndicatorSettingsForm::addInput(const QString &text, const QString &hint,
                                     std::function<void(const QString &)> onText, Keyboard keyboard,
                                     const QString &suffix)
{
    addCell(new ChartInputWidget({text, hint, suffix, keyboard, std::move(onText)}, m_body), true);
}

void IndicatorSettingsForm::addCheck(bool value, std::function<void(bool)> onChanged)
{
    addCell(new ChartCheckWidget(
        value,
        [this, onChanged = std::move(onChanged)](bool on) {
            onChanged(on);
            rebuild();
        },
        m_body));
}

void IndicatorSettingsForm::addColor(QRgb color, std::function<void(QRgb)> onChosen)
{
    addCell(new ChartColorPickerDropdown(
        color,
        [this, onChosen = std::move(onChosen)](QRgb chosen) {
            onChosen(chosen);
            rebuild();
        },
        m_style, m_body));
}

void IndicatorSettingsForm::addSelect(const QStringList &items, int current, std::function<void(int)> onChosen)
{
    addCell(new ChartSelectWidget(
                items, current,
                [this, onChosen = std::move(onChosen)](int index) {
                    onChosen(index);
                    rebuild();
                },
                m_body),
            true);
}

void IndicatorSettingsForm::labeledInput(const QString &label, const QString &text, const QString &hint,
                                         std::function<void(const QString &)> onText, Keyboard keyboard,
                                         const QString &suffix)
{
    beginRow();
    addLabel(label);
    toRight();
    addInput(text, hint, std::move(onText), keyboard, suffix);
}

void IndicatorSettingsForm::labeledColor(const QString &label, QRgb color, std::function<void(QRgb)> onChosen)
{
    beginRow();
    addLabel(label);
    toRight();
    addColor(color, std::move(onChosen));
}

void IndicatorSettingsForm::labeledSelect(const QString &label, const QStringList &items, int current,
                                          std::function<void(int)> onChosen)
{
    beginRow();
    addLabel(label);
    toRight();
    addSelect(items, current, std::move(onChosen));
}

void IndicatorSettingsForm::labeledCheck(const QString &label, bool value, std::function<void(bool)> onChanged)
{
    beginRow();
    addLabel(label);
    toRight();
    addCheck(value, std::move(onChanged));
}
