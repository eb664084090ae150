#pragma once

#include "strategy/model/blueprint_node_schema.h"

#include <QCborValue>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppToggleSwitch;
class ButtonWidget;
class ColorPickerDropdown;
class InputWidget;
class QVBoxLayout;
class SelectWidget;
class TextWidget;

// Small grey text, the panels' secondary line.
TextWidget *propertyPanelCaption(const QString &text, double size = 11, QWidget *parent = nullptr);

// A bordered input whose typing is committed after a pause (through the
// editor's one pending edit, under `pendingKey`), on Enter in a one-line
// field, and just after leaving the field or the field going away. The commit runs
// with the text as typed and must not depend on this widget.
class PendingTextField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString pendingKey;
        QString text;
        QString hint;
        int minLines = 1;
        int maxLines = 1;
        std::function<void(const QString &)> commit;
    };
    explicit PendingTextField(Options options, QWidget *parent = nullptr);
    ~PendingTextField() override;

    InputWidget *input() const { return m_input; }
    bool hasInputFocus() const;
    // A new stored value: shown (caret at the end) unless the field is being typed in.
    void setValue(const QString &value, bool evenWhileFocused = false);
    // Commits the typed text now when it waits.
    void submit();
    // Commits it after the current event.
    void submitLater();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Options m_options;
    InputWidget *m_input = nullptr;
    QString m_value;
};

// The dropdown field of the panels: 32 px, the chosen option's label (or
// "please_select"), a turning arrow; drawn at 62 % and inert when disabled.
// An option `iconOf` draws (a shape's icon) shows as that icon, in the list
// and as the value.
SelectWidget *propertyDropdownField(const QString &value, const QStringList &options,
                                    std::function<QString(const QString &)> labelOf,
                                    std::function<QString(const QString &)> noteOf,
                                    std::function<void(const QString &)> onChanged, bool enabled = true,
                                    std::function<QWidget *(const QString &)> iconOf = {});

// The colour of a colour param: a swatch, the stored text (or "Tap to choose
// colour"), a chevron opening the picker; a clear button while a value is set.
class BlueprintColorEditorField : public QWidget {
    Q_OBJECT
public:
    BlueprintColorEditorField(const BlueprintParamSchema &param, const QCborValue &value,
                              std::function<void(const QString &)> onChanged, QWidget *parent = nullptr);
    void setValue(const QCborValue &value);
    QString valueText() const { return m_valueText; }
    QColor color() const;
    ColorPickerDropdown *picker() const { return m_picker; }
    ButtonWidget *clearButton() const { return m_clear; }

private:
    BlueprintParamSchema m_param;
    QString m_valueText;
    std::function<void(const QString &)> m_onChanged;
    ColorPickerDropdown *m_picker = nullptr;
    QWidget *m_face = nullptr;
    ButtonWidget *m_clear = nullptr;
};

// One parameter row of the property tab: the label, the editor its type asks
// for and the help line. A change hands the text on at once.
class ParamEditorTile : public QWidget {
    Q_OBJECT
public:
    // Bare: the editor alone, for rows that show their own label and help.
    ParamEditorTile(const BlueprintParamSchema &param, const QCborValue &value,
                    std::function<void(const QString &)> onChanged, bool bare = false, QWidget *parent = nullptr);
    const BlueprintParamSchema &param() const { return m_param; }
    // The stored value after a re-render; a field being typed in is left alone.
    void setValue(const QCborValue &value);
    InputWidget *input() const { return m_input; }
    SelectWidget *select() const { return m_select; }
    AppToggleSwitch *toggle() const { return m_toggle; }
    BlueprintColorEditorField *colorField() const { return m_color; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString effectiveValueText(const QString &displayText) const;
    void showHelp(const QString &displayText);

    BlueprintParamSchema m_param;
    QCborValue m_value;
    std::function<void(const QString &)> m_onChanged;
    InputWidget *m_input = nullptr;
    SelectWidget *m_select = nullptr;
    AppToggleSwitch *m_toggle = nullptr;
    TextWidget *m_toggleText = nullptr;
    BlueprintColorEditorField *m_color = nullptr;
    TextWidget *m_help = nullptr;
    bool m_bare = false;
};

// The value items of a chart table or the variables of an expression: a
// header with an add button, one row per input (badge, label field, remove
// button) and a hint. Rows are kept by their input key, so a row keeps its
// field, caret and selection while others come and go.
class KeyedInputList : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString add;
        QString hint;
        QString removeTooltip;
        QString namePrefix; // object names: <prefix>Row:<key>, <prefix>Add
    };
    struct Item {
        QString key;
        QString badge;
        QString hint;
        QString text;
    };
    KeyedInputList(Texts texts, int maxItems, std::function<void()> onAdd,
                   std::function<void(const QString &key)> onRemove,
                   std::function<void(const QString &key, const QString &text)> onChanged, QWidget *parent = nullptr);
    void sync(const QList<Item> &items);
    QStringList keys() const { return m_order; }
    InputWidget *fieldOf(const QString &key) const;
    ButtonWidget *removeButtonOf(const QString &key) const;
    ButtonWidget *addButton() const { return m_add; }

private:
    struct Row {
        QWidget *widget = nullptr;
        InputWidget *field = nullptr;
        ButtonWidget *remove = nullptr;
    };
    Row makeRow(const Item &item);

    Texts m_texts;
    int m_maxItems;
    std::function<void()> m_onAdd;
    std::function<void(const QString &)> m_onRemove;
    std::function<void(const QString &, const QString &)> m_onChanged;
    ButtonWidget *m_add = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QHash<QString, Row> m_byKey;
    QStringList m_order;
};
