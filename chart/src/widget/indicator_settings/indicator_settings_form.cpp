#include "chart/src/widget/indicator_settings/indicator_settings_form.h"

#include "chart/src/widget/indicator_settings/indicator_settings_actions.h"
#include "chart/src/indicator_settings/indicator_settings_edits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

IndicatorSettingsForm::IndicatorSettingsForm(std::unique_ptr<IndicatorSettingsEdit> edit,
                                             IndicatorSettingsActions &actions, Rows rows, QWidget *parent)
    : QWidget(parent), m_edit(std::move(edit)), m_actions(actions), m_rows(std::move(rows))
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
    // Inputs keep their own text while typing; only a rebuild rewrites them.
    // Deferred: the rebuild may run from a signal of one of the old rows.
    if (m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    m_grid = new QGridLayout(m_body);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(12);
    m_grid->setHorizontalSpacing(8);
    m_row = -1;
    m_rows(*this);
    m_grid->setRowStretch(m_row + 1, 1);
    layout()->addWidget(m_body);
}

void IndicatorSettingsForm::beginRow()
{
    ++m_row;
    m_column = 0;
}

void IndicatorSettingsForm::addCell(QWidget *widget)
{
    m_grid->addWidget(widget, m_row, m_column++);
}

void IndicatorSettingsForm::addLabel(const QString &text)
{
    auto *label = new QLabel(text, m_body);
    label->setStyleSheet(QStringLiteral("color: #808080"));
    addCell(label);
}

void IndicatorSettingsForm::addInput(const QString &text, const QString &hint,
                                     std::function<void(const QString &)> onText)
{
    auto *input = new QLineEdit(text, m_body);
    input->setPlaceholderText(hint);
    input->setMinimumWidth(64);
    connect(input, &QLineEdit::textEdited, input, [onText = std::move(onText)](const QString &t) { onText(t); });
    addCell(input);
}

void IndicatorSettingsForm::addCheck(bool value, std::function<void(bool)> onChanged)
{
    auto *check = new QCheckBox(m_body);
    check->setChecked(value);
    connect(check, &QCheckBox::clicked, this, [this, onChanged = std::move(onChanged)](bool on) {
        onChanged(on);
        rebuild();
    });
    addCell(check);
}

void IndicatorSettingsForm::addColor(QRgb color, std::function<void(QRgb)> onChosen)
{
    auto *swatch = new QPushButton(m_body);
    swatch->setFixedSize(20, 20);
    swatch->setStyleSheet(QStringLiteral("background: %1; border: 1px solid #555; border-radius: 3px")
                              .arg(QColor::fromRgba(color).name(QColor::HexArgb)));
    swatch->setProperty("swatchColor", QVariant::fromValue(color));
    (void)onChosen; // the palette dropdown opens from here once it exists
    addCell(swatch);
}

void IndicatorSettingsForm::addSelect(const QStringList &items, int current, std::function<void(int)> onChosen)
{
    auto *select = new QComboBox(m_body);
    select->addItems(items);
    select->setCurrentIndex(current);
    connect(select, &QComboBox::activated, this, [this, onChosen = std::move(onChosen)](int index) {
        if (index < 0)
            return;
        onChosen(index);
        rebuild();
    });
    addCell(select);
}
