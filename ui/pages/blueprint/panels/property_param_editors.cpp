#include "ui/pages/blueprint/panels/property_param_editors.h"

#include "core/i18n/translation.h"
#include "framework/service_locator.h"
#include "strategy/catalog/blueprint_param_display.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/templates/blueprint_template_texts.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_toggle_switch.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/blueprint/panels/blueprint_param_help.h"
#include "ui/pages/blueprint/project_parameters/property_panel_controller.h"
#include "ui/pages/blueprint/trade_mount/blueprint_shape_icon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr auto kCloseGlyph = static_cast<MaterialGlyph>(0xe5cd);

PropertyPanelController *panelController()
{
    return ServiceLocator::instance().find<PropertyPanelController>();
}

TextWidget *text(const QString &content, QRgb color, double size, int weight = 400, int maxLines = 0)
{
    TextWidget::Options options;
    options.style = TextStyle{QColor::fromRgba(color), size, weight};
    if (maxLines > 0) {
        options.maxLines = maxLines;
        options.overflow = TextOverflow::Ellipsis;
    }
    return new TextWidget(content, options);
}

InputWidget *borderedInput(const QString &value, const QString &hint, std::optional<InputKeyboardType> keyboard,
                           std::function<void(const QString &)> onChanged,
                           std::function<void(const QString &)> onSubmitted = {})
{
    InputWidget::Options options;
    options.hintText = hint;
    options.keyboardType = keyboard;
    options.onChanged = std::move(onChanged);
    options.onSubmitted = std::move(onSubmitted);
    options.borderColor = QColor::fromRgba(AppColors::outline);
    options.contentPadding = QMargins(8, 7, 8, 7);
    auto *input = new InputWidget(InputWidgetType::TextBorder, options);
    input->setText(value);
    return input;
}

bool isTyping(const InputWidget *input)
{
    return input && input->editor() && input->editor()->hasFocus();
}

// Shows the stored text unless the user is typing in the field.
void showUnlessTyping(InputWidget *input, const QString &value)
{
    if (input && !isTyping(input) && input->text() != value)
        input->setText(value);
}

ButtonWidget *closeIconButton(const QString &tooltip, QRgb color, std::function<void()> onTap)
{
    ButtonWidget::Options options;
    options.icon = new IconWidget(kCloseGlyph, IconWidget::Options::sized(14, QColor::fromRgba(color)));
    options.tooltip = tooltip;
    options.width = 24;
    options.height = 24;
    options.onTap = std::move(onTap);
    return new ButtonWidget(ButtonWidgetType::Icon, options);
}

// The closed face of the colour field.
class ColorFace : public QWidget {
public:
    ColorFace()
    {
        setFixedHeight(32);
        setCursor(Qt::PointingHandCursor);
    }
    void present(const QColor &color, const QString &label, bool placeholder)
    {
        m_color = color;
        m_label = label;
        m_placeholder = placeholder;
        update();
    }
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QColor::fromRgba(AppColors::outline));
        painter.setBrush(QColor::fromRgba(AppColors::fieldBorder));
        painter.drawRoundedRect(box, 5, 5);
        const QRectF swatch(8, (height() - 16) / 2.0, 16, 16);
        painter.setPen(QColor::fromRgba(AppColors::outline));
        painter.setBrush(m_color);
        painter.drawRoundedRect(swatch, 3, 3);
        QFont font = painter.font();
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(m_placeholder ? AppColors::secondaryText : AppColors::white));
        const QRectF textBox(32, 0, width() - 56, height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         painter.fontMetrics().elidedText(m_label, Qt::ElideRight, int(textBox.width())));
        // The chevron.
        painter.setPen(QPen(QColor::fromRgba(AppColors::text), 1.5));
        const double cx = width() - 14;
        const double cy = height() / 2.0;
        painter.drawPolyline(QPolygonF{QPointF(cx - 4, cy - 2), QPointF(cx, cy + 2), QPointF(cx + 4, cy - 2)});
    }

private:
    QColor m_color;
    QString m_label;
    bool m_placeholder = false;
};

QString valueTextOf(const QCborValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (value.isString())
        return value.toString().trimmed();
    if (value.isDouble() || value.isInteger())
        return trimBlueprintTrailingZeros(QString::number(value.toDouble(), 'g', 15));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace

TextWidget *propertyPanelCaption(const QString &content, double size, QWidget *parent)
{
    TextWidget *caption = text(content, AppColors::secondaryText, size);
    if (parent)
        caption->setParent(parent);
    return caption;
}

// ---- PendingTextField --------------------------------------------------------------

PendingTextField::PendingTextField(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_value(m_options.text)
{
    InputWidget::Options input;
    input.hintText = m_options.hint;
    input.minLines = m_options.minLines;
    input.maxLines = m_options.maxLines;
    input.borderColor = QColor::fromRgba(AppColors::outline);
    input.contentPadding = QMargins(8, 7, 8, 7);
    if (m_options.maxLines != 1)
        input.keyboardType = InputKeyboardType::Multiline;
    input.onChanged = [key = m_options.pendingKey, commit = m_options.commit](const QString &typed) {
        if (auto *panel = panelController())
            panel->schedulePendingEdit(key, [commit, typed] { commit(typed); });
    };
    if (m_options.maxLines == 1)
        input.onSubmitted = [this](const QString &) { submit(); };
    m_input = new InputWidget(InputWidgetType::TextBorder, input);
    m_input->setText(m_options.text);
    m_input->editor()->installEventFilter(this);
    if (auto *lines = qobject_cast<QPlainTextEdit *>(m_input->editor())) {
        // As tall as its lines (scrolling past them) and no taller; Tab leaves
        // the field as it does a one-line one.
        const QMargins &pad = input.contentPadding;
        lines->setFixedHeight(int(std::ceil(lines->fontMetrics().lineSpacing() * std::max(1, m_options.maxLines)
                                            + 2 * lines->document()->documentMargin()))
                              + pad.top() + pad.bottom());
        lines->setTabChangesFocus(true);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_input);
}

PendingTextField::~PendingTextField()
{
    m_input->editor()->removeEventFilter(this);
    // Text typed into a field that goes away still reaches what it was typed for.
    submitLater();
}

bool PendingTextField::hasInputFocus() const
{
    return isTyping(m_input);
}

void PendingTextField::submit()
{
    if (auto *panel = panelController())
        panel->flushPendingEdit(m_options.pendingKey);
}

void PendingTextField::submitLater()
{
    // After the current event: focus also moves and fields go while views are torn
    // down, when a commit must not re-render views that are half gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [key = m_options.pendingKey] {
            if (auto *panel = panelController())
                panel->flushPendingEdit(key);
        },
        Qt::QueuedConnection);
}

void PendingTextField::setValue(const QString &value, bool evenWhileFocused)
{
    const bool changed = value != m_value;
    m_value = value;
    // A field being typed in keeps the typed text; one the user has left shows what is stored.
    const bool show = hasInputFocus() ? changed && evenWhileFocused : true;
    if (show && m_input->text() != value)
        m_input->setText(value);
}

bool PendingTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input->editor() && event->type() == QEvent::FocusOut)
        submitLater();
    return QWidget::eventFilter(watched, event);
}

// ---- dropdown field ------------------------------------------------------------------

SelectWidget *propertyDropdownField(const QString &value, const QStringList &options,
                                    std::function<QString(const QString &)> labelOf,
                                    std::function<QString(const QString &)> noteOf,
                                    std::function<void(const QString &)> onChanged, bool enabled,
                                    std::function<QWidget *(const QString &)> iconOf)
{
    SelectWidget::Options select;
    for (const QString &option : options) {
        AppDropdownItem item;
        item.value = option;
        item.label = labelOf(option);
        const QString note = noteOf ? noteOf(option) : QString();
        if (QWidget *icon = iconOf ? iconOf(option) : nullptr) {
            // The icon alone stands for the choice.
            delete icon;
            item.view = [iconOf, option] { return iconOf(option); };
        } else if (!note.isEmpty()) {
            item.view = [label = item.label, note] {
                auto *box = new QWidget;
                auto *column = new QVBoxLayout(box);
                column->setContentsMargins(0, 2, 0, 2);
                column->setSpacing(2);
                column->addWidget(text(label, AppColors::white, 12));
                column->addWidget(text(note, AppColors::secondaryText, 10, 400, 2));
                return box;
            };
        }
        select.items << item;
    }
    if (!value.isEmpty())
        select.value = value;
    if (iconOf)
        select.selectedBuilder = [iconOf](const QVariant &chosen) { return iconOf(chosen.toString()); };
    select.displayTextBuilder = [labelOf](const QVariant &chosen) {
        return chosen.isValid() && !chosen.toString().isEmpty() ? labelOf(chosen.toString())
                                                                : QStringLiteral("please_select");
    };
    select.onChanged = [onChanged, enabled](const QVariant &chosen) {
        if (enabled && chosen.isValid())
            onChanged(chosen.toString());
    };
    select.height = 32;
    select.menuGap = 4;
    select.textColor = Qt::white;
    select.backgroundColor = QColor::fromRgba(AppColors::fieldBorder);
    auto *field = new SelectWidget(select);
    if (!enabled) {
        field->setEnabled(false);
        auto *dimmed = new QGraphicsOpacityEffect(field);
        dimmed->setOpacity(0.62);
        field->setGraphicsEffect(dimmed);
    }
    return field;
}

// ---- colour field ------------------------------------------------------------------------

BlueprintColorEditorField::BlueprintColorEditorField(const BlueprintParamSchema &param, const QCborValue &value,
                                                     std::function<void(const QString &)> onChanged, QWidget *parent)
    : QWidget(parent), m_param(param), m_onChanged(std::move(onChanged))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_face = new ColorFace;
    m_face->setObjectName(QStringLiteral("colorFieldFace"));
    ColorPickerDropdown::Options picker;
    picker.child = m_face;
    picker.title = BlueprintTemplateTexts::shown(param.label);
    picker.onChanged = [this](const QColor &color) {
        if (m_onChanged)
            m_onChanged(formatMountColorValue(color.rgba()));
    };
    m_picker = new ColorPickerDropdown(picker);
    row->addWidget(m_picker, 1);
    m_clear = closeIconButton(QString(), AppColors::text, [this] {
        if (m_onChanged)
            m_onChanged(QString());
    });
    m_clear->setObjectName(QStringLiteral("colorFieldClear"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setFixedSize(32, 32);
    row->addWidget(m_clear);
    setValue(value);
}

QColor BlueprintColorEditorField::color() const
{
    // The stored colour, else the param's default, else the accent.
    const quint32 fallback = parseBlueprintColor(valueTextOf(m_param.defaultValue), AppColors::accent);
    return QColor::fromRgba(parseBlueprintColor(m_valueText, fallback));
}

void BlueprintColorEditorField::setValue(const QCborValue &value)
{
    m_valueText = valueTextOf(value);
    const bool empty = m_valueText.isEmpty();
    static_cast<ColorFace *>(m_face)->present(color(),
                                              empty ? i18n(QStringLiteral("tap_to_choose_color"))
                                                    : m_valueText.toUpper(),
                                              empty);
    m_picker->setValue(color());
    m_clear->setVisible(!empty);
}

// ---- parameter row -----------------------------------------------------------------

ParamEditorTile::ParamEditorTile(const BlueprintParamSchema &param, const QCborValue &value,
                                 std::function<void(const QString &)> onChanged, bool bare, QWidget *parent)
    : QWidget(parent), m_param(param), m_value(value), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("paramEditor:") + param.key);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!bare)
        column->addWidget(text(BlueprintTemplateTexts::shown(param.label), AppColors::white, 12, 500));

    const QString display = formatBlueprintParamDisplayText(param, value);
    switch (param.type) {
    case BlueprintParamType::boolType: {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_toggle = new AppToggleSwitch(display == u"true", [this](bool on) {
            m_toggleText->setText(on ? QStringLiteral("enable") : QStringLiteral("disable"));
            if (m_onChanged)
                m_onChanged(on ? QStringLiteral("true") : QStringLiteral("false"));
        });
        m_toggle->setObjectName(QStringLiteral("paramToggle"));
        row->addWidget(m_toggle);
        m_toggleText = text(display == u"true" ? QStringLiteral("enable") : QStringLiteral("disable"),
                            AppColors::secondaryText, 12);
        row->addWidget(m_toggleText, 1);
        column->addLayout(row);
        break;
    }
    case BlueprintParamType::select:
        if (param.options.isEmpty()) {
            auto *box = new QWidget;
            box->setFixedHeight(32);
            auto *inner = new QHBoxLayout(box);
            inner->setContentsMargins(10, 0, 10, 0);
            inner->addWidget(text(QStringLiteral("no_available_options"), AppColors::secondaryText, 12));
            column->addWidget(box);
        } else {
            const BlueprintParamSchema schema = param;
            m_select = propertyDropdownField(
                effectiveValueText(display), param.options,
                [schema](const QString &option) { return resolveBlueprintOptionDisplayText(schema, option); },
                [schema](const QString &option) { return resolveBlueprintOptionNote(schema, option); },
                [this](const QString &option) {
                    if (m_onChanged)
                        m_onChanged(option);
                },
                true, [schema](const QString &option) { return buildBlueprintShapeIcon(schema, option); });
            m_select->setObjectName(QStringLiteral("paramSelect"));
            column->addWidget(m_select);
        }
        break;
    case BlueprintParamType::number:
    case BlueprintParamType::integer:
        m_input = borderedInput(
            display, QString(),
            param.type == BlueprintParamType::number ? InputKeyboardType::SignedDecimal : InputKeyboardType::Number,
            [this](const QString &typed) {
                if (m_onChanged)
                    m_onChanged(typed);
            },
            [this](const QString &) {
                if (m_onChanged)
                    m_onChanged(m_input->text());
                // Enter commits what was typed without waiting out the pause.
                if (auto *panel = panelController())
                    panel->flushPendingEdit();
            });
        column->addWidget(m_input);
        break;
    case BlueprintParamType::text:
        if (isMountColorParam(param)) {
            m_color = new BlueprintColorEditorField(param, value, [this](const QString &colour) {
                if (m_onChanged)
                    m_onChanged(colour);
            });
            column->addWidget(m_color);
        } else {
            m_input = borderedInput(display, QString(), std::nullopt, [this](const QString &typed) {
                if (m_onChanged)
                    m_onChanged(typed);
            });
            column->addWidget(m_input);
        }
        break;
    }
    if (m_input)
        m_input->editor()->installEventFilter(this);
    m_help = text(QString(), AppColors::secondaryText, 11);
    column->addWidget(m_help);
    m_help->setVisible(false);
    m_bare = bare;
    showHelp(display);
}

bool ParamEditorTile::eventFilter(QObject *watched, QEvent *event)
{
    if (m_input && watched == m_input->editor() && event->type() == QEvent::FocusOut) {
        // Leaving the field commits what was typed, after the focus has moved.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                if (auto *panel = panelController())
                    panel->flushPendingEdit();
            },
            Qt::QueuedConnection);
        // Once the field is left it shows the stored value in its display form.
        QMetaObject::invokeMethod(
            this, [this] { showUnlessTyping(m_input, formatBlueprintParamDisplayText(m_param, m_value)); },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

QString ParamEditorTile::effectiveValueText(const QString &displayText) const
{
    if (m_param.type == BlueprintParamType::select && !m_param.options.isEmpty())
        return m_param.options.contains(displayText) ? displayText : m_param.options.first();
    if (m_param.type == BlueprintParamType::boolType)
        return displayText == u"true" ? QStringLiteral("true") : QStringLiteral("false");
    return displayText;
}

void ParamEditorTile::showHelp(const QString &displayText)
{
    if (m_bare)
        return;
    const QString help = resolveBlueprintParamHelpText(m_param, effectiveValueText(displayText));
    m_help->setText(help);
    m_help->setVisible(!help.isEmpty());
}

void ParamEditorTile::setValue(const QCborValue &value)
{
    const QString display = formatBlueprintParamDisplayText(m_param, value);
    showUnlessTyping(m_input, display);
    if (value == m_value)
        return;
    m_value = value;
    if (m_toggle) {
        m_toggle->setValue(display == u"true");
        m_toggleText->setText(display == u"true" ? QStringLiteral("enable") : QStringLiteral("disable"));
    }
    if (m_select)
        m_select->setValue(effectiveValueText(display));
    if (m_color)
        m_color->setValue(value);
    showHelp(display);
}

// ---- keyed input list -----------------------------------------------------------------

KeyedInputList::KeyedInputList(Texts texts, int maxItems, std::function<void()> onAdd,
                               std::function<void(const QString &)> onRemove,
                               std::function<void(const QString &, const QString &)> onChanged, QWidget *parent)
    : QWidget(parent),
      m_texts(std::move(texts)),
      m_maxItems(maxItems),
      m_onAdd(std::move(onAdd)),
      m_onRemove(std::move(onRemove)),
      m_onChanged(std::move(onChanged))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->addWidget(text(m_texts.title, AppColors::white, 12, 500), 1);
    m_add = ButtonWidget::secondary(m_texts.add, [this] {
        if (m_onAdd)
            m_onAdd();
    });
    m_add->setObjectName(m_texts.namePrefix + QStringLiteral("Add"));
    header->addWidget(m_add);
    column->addLayout(header);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    column->addLayout(m_rows);
    column->addWidget(text(m_texts.hint, AppColors::secondaryText, 11));
}

KeyedInputList::Row KeyedInputList::makeRow(const Item &item)
{
    Row row;
    row.widget = new QWidget(this);
    row.widget->setObjectName(m_texts.namePrefix + QStringLiteral("Row:") + item.key);
    auto *line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    TextWidget *badge = text(item.badge, AppColors::accent, 12, 700);
    badge->setMinimumWidth(48);
    line->addWidget(badge);
    const QString key = item.key;
    row.field = borderedInput(item.text, item.hint, std::nullopt, [this, key](const QString &typed) {
        if (m_onChanged)
            m_onChanged(key, typed);
    });
    line->addWidget(row.field, 1);
    row.remove = closeIconButton(m_texts.removeTooltip, AppColors::text, [this, key] {
        if (m_onRemove)
            m_onRemove(key);
    });
    row.remove->setObjectName(m_texts.namePrefix + QStringLiteral("Remove"));
    line->addWidget(row.remove);
    return row;
}

void KeyedInputList::sync(const QList<Item> &items)
{
    QStringList order;
    for (const Item &item : items)
        order << item.key;
    for (const QString &key : m_order) {
        if (order.contains(key))
            continue;
        Row row = m_byKey.take(key);
        m_rows->removeWidget(row.widget);
        row.widget->hide();
        row.widget->deleteLater();
    }
    for (const Item &item : items) {
        auto found = m_byKey.find(item.key);
        if (found == m_byKey.end())
            found = m_byKey.insert(item.key, makeRow(item));
        else
            showUnlessTyping(found->field, item.text);
    }
    // Put the kept rows and the new ones in input order without re-creating any.
    for (const QString &key : order)
        m_rows->removeWidget(m_byKey.value(key).widget);
    for (const QString &key : order)
        m_rows->addWidget(m_byKey.value(key).widget);
    m_order = order;
    for (const QString &key : order)
        m_byKey.value(key).remove->setEnabledState(order.size() > 1);
    m_add->setEnabledState(order.size() < m_maxItems);
}

InputWidget *KeyedInputList::fieldOf(const QString &key) const
{
    return m_byKey.value(key).field;
}

ButtonWidget *KeyedInputList::removeButtonOf(const QString &key) const
{
    return m_byKey.value(key).remove;
}
