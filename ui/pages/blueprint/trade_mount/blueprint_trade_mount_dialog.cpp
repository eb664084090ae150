#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_dialog.h"
#include "ui/pages/blueprint/trade_mount/blueprint_shape_icon.h"
#include "ui/pages/replay_window/replay_window_openers.h"

#include "core/accounts/api_account_service.h"
#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "strategy/catalog/blueprint_param_display.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/templates/blueprint_template_texts.h"
#include "ui/kit/app_checkbox.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/app_toggle_switch.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/default_dialog_action_scope.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/quantity_slider_bar.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_body.h"
#include "ui/kit/window_title_bar.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QCborArray>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Rules = BlueprintTradeMountRules;

namespace {

const QColor kGrey = QColor::fromRgba(0xFFB2B2B2);
const QColor kAccent = QColor::fromRgba(Rules::kAccentColor);
constexpr int kLabelWidth = 88;

QString marketLabelKey(const QString &market)
{
    return market == u"spot" ? QStringLiteral("spot_label") : QStringLiteral("futures_label");
}

TextWidget *label(const QString &key, QColor color = kGrey, double size = 12, int weight = 400, int maxLines = 1)
{
    TextWidget::Options options;
    options.style = {color, size, weight};
    options.maxLines = maxLines;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(key, options);
}

// A labelled row: the label in a fixed 88 px column, the control beside it.
// A longer label ("Max Order Value") wraps onto a second line rather than
// losing its end.
QWidget *row(const QString &labelKey, QWidget *control, bool alignTop = false)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TextWidget *caption = label(labelKey, kGrey, 12, 400, 2);
    caption->setFixedWidth(kLabelWidth);
    if (alignTop)
        caption->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(caption, 0, alignTop ? Qt::AlignTop : Qt::AlignVCenter);
    layout->addWidget(control, 1);
    return box;
}

QWidget *hint(const QString &key)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("mountHint"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#mountHint{background:#222222;border:1px solid #3A3A3A;border-radius:6px;}"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(label(key, kGrey, 12, 400, 3));
    return box;
}

InputWidget *readOnlyField(const QString &text, int minLines, int maxLines)
{
    InputWidget::Options options;
    options.readOnly = true;
    options.minLines = minLines;
    options.maxLines = maxLines;
    options.fontSize = 12;
    auto *field = new InputWidget(InputWidgetType::TextBorder, options);
    field->setText(text);
    if (maxLines > 1)
        field->setMaximumHeight(20 + maxLines * 18);
    return field;
}

// A select field; without items it is drawn faded and takes no input.
SelectWidget *select(const QVariant &value, const QList<AppDropdownItem> &items,
                     std::function<void(const QVariant &)> onChanged,
                     std::function<QString(const QVariant &)> shownText,
                     std::function<QWidget *(const QVariant &)> selectedView = {}, double width = 322)
{
    SelectWidget::Options options;
    options.value = value;
    options.items = items;
    options.height = 32;
    options.width = width;
    const bool enabled = !items.isEmpty();
    options.onChanged = [onChanged = std::move(onChanged), enabled](const QVariant &chosen) {
        if (enabled && chosen.isValid() && onChanged)
            onChanged(chosen);
    };
    options.displayTextBuilder = std::move(shownText);
    options.selectedBuilder = std::move(selectedView);
    auto *field = new SelectWidget(options);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!enabled) {
        field->setEnabled(false);
        auto *fade = new QGraphicsOpacityEffect(field);
        fade->setOpacity(0.62);
        field->setGraphicsEffect(fade);
    }
    return field;
}

QWidget *optionView(const BlueprintParamSchema &param, const QString &option)
{
    if (QWidget *icon = buildBlueprintShapeIcon(param, option))
        return icon;
    const QString text = formatBlueprintSelectOptionLabel(option, param).trimmed();
    return label(text.isEmpty() ? QStringLiteral("-") : text, Qt::white);
}

// The swatch button of a colour parameter.
class ColorSwatch final : public QWidget {
public:
    explicit ColorSwatch(QColor color) : m_color(color) { setFixedSize(112, 26); }
    void setColor(QColor color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool clear = m_color.alpha() == 0;
        painter.setPen(QColor::fromRgba(clear ? 0xFF2A2A2A : 0xFF4B4C4E));
        painter.setBrush(QColor::fromRgba(0xFF1E1E1E));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        const QRectF swatch(8, (height() - 18) / 2.0, 18, 18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRoundedRect(swatch, 3, 3);
        if (clear) {
            painter.setPen(QPen(kGrey, 1.4));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(swatch.adjusted(3, 3, -3, -3));
            painter.drawLine(swatch.topRight() + QPointF(-5, 5), swatch.bottomLeft() + QPointF(5, -5));
        }
        painter.setPen(kGrey);
        QFont small = font();
        small.setPixelSize(10);
        painter.setFont(small);
        painter.drawText(QRectF(32, 0, width() - 36, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         Rules::formatColor(m_color));
    }

private:
    QColor m_color;
};

// A setting row: title and description on the left, the control on the right.
QWidget *settingRow(const BlueprintProjectParameterOption &option, QWidget *trailing)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 8, 0, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(BlueprintTemplateTexts::shown(option.label), Qt::white, 12, 500));
    if (!option.description.trimmed().isEmpty())
        texts->addWidget(label(BlueprintTemplateTexts::shown(option.description.trimmed()), kGrey, 11, 400, 3));
    layout->addLayout(texts, 1);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return box;
}

// One project parameter: a switch, a colour button, a select or a text field.
QWidget *parameterTile(BlueprintTradeMountEditorState &state, const BlueprintProjectParameterOption &option)
{
    const BlueprintParamSchema &param = option.param;
    const QCborValue value = state.parameterValue(option);
    const QString shown = Rules::displayTextForValue(param, value);
    QPointer<BlueprintTradeMountEditorState> owner(&state);
    const auto change = [owner, option](const QString &text) {
        if (owner)
            owner->setParameterText(option, text);
    };
    QWidget *tile = nullptr;
    if (param.type == BlueprintParamType::boolType) {
        auto *toggle = new AppToggleSwitch(
            shown == u"true", [change](bool on) { change(on ? QStringLiteral("true") : QStringLiteral("false")); },
            Qt::AlignRight);
        toggle->setObjectName(QStringLiteral("mountParamSwitch"));
        tile = settingRow(option, toggle);
    } else if (Rules::isColorParam(param)) {
        const QColor color = Rules::parseColor(value).value_or(Rules::parseColor(param.defaultValue).value_or(kAccent));
        auto *swatch = new ColorSwatch(color);
        swatch->setObjectName(QStringLiteral("mountColorSwatch"));
        ColorPickerDropdown::Options picker;
        picker.value = color;
        picker.child = swatch;
        picker.title = BlueprintTemplateTexts::shown(option.label);
        picker.onChanged = [change, swatch](const QColor &chosen) {
            swatch->setColor(chosen);
            change(Rules::formatColor(chosen));
        };
        auto *button = new ColorPickerDropdown(picker);
        button->setObjectName(QStringLiteral("mountParamColor"));
        tile = settingRow(option, button);
    } else {
        QWidget *editor = nullptr;
        if (param.type == BlueprintParamType::select) {
            if (param.options.isEmpty()) {
                editor = hint(QStringLiteral("no_available_options"));
            } else {
                // A stale value shows the first option; the stored value stays until a pick.
                const QString current = param.options.contains(shown) ? shown : param.options.first();
                QList<AppDropdownItem> items;
                for (const QString &choice : param.options)
                    items << AppDropdownItem{choice, formatBlueprintSelectOptionLabel(choice, param),
                                             [param, choice] { return optionView(param, choice); }};
                // The tab is not rebuilt while the user edits it (a field keeps its
                // focus): the select shows its pick itself.
                auto field = std::make_shared<QPointer<SelectWidget>>();
                SelectWidget *picker = select(
                    current, items,
                    [change, field](const QVariant &chosen) {
                        change(chosen.toString());
                        if (*field)
                            (*field)->setValue(chosen);
                    },
                    [param](const QVariant &chosen) {
                        const QString text = chosen.toString();
                        return text.isEmpty() ? i18n(QStringLiteral("please_select"))
                                              : formatBlueprintSelectOptionLabel(text, param);
                    },
                    [param](const QVariant &chosen) { return buildBlueprintShapeIcon(param, chosen.toString()); }, 410);
                *field = picker;
                editor = picker;
                editor->setObjectName(QStringLiteral("mountParamSelect"));
            }
        } else {
            InputWidget::Options input;
            input.fontSize = 12;
            if (param.type != BlueprintParamType::text)
                input.keyboardType = InputKeyboardType::SignedDecimal;
            input.onChanged = change;
            input.onSubmitted = change;
            auto *field = new InputWidget(InputWidgetType::TextBorder, input);
            field->setText(shown);
            field->setObjectName(QStringLiteral("mountParamField"));
            editor = field;
        }
        tile = new QWidget;
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(6);
        column->addWidget(label(BlueprintTemplateTexts::shown(option.label), Qt::white, 12, 500));
        column->addWidget(editor);
        if (!option.description.trimmed().isEmpty())
            column->addWidget(label(BlueprintTemplateTexts::shown(option.description.trimmed()), kGrey, 11, 400, 3));
    }
    tile->setObjectName(QStringLiteral("mountParam_") + option.id());
    return tile;
}

// The leverage row: minus, the whole-number field with "x", plus, and the percent slider.
QWidget *leverageRow(BlueprintTradeMountEditorState &state)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *line = new QWidget;
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(4);
    QPointer<BlueprintTradeMountEditorState> owner(&state);
    const int maximum = std::clamp(state.maxLeverage(), 1, Rules::kMaxLeverage);
    const auto current = [owner, maximum] {
        if (!owner)
            return Rules::kDefaultLeverage;
        bool ok = false;
        const int value = owner->leverage().text().trimmed().toInt(&ok);
        return std::clamp(ok ? value : Rules::kDefaultLeverage, 1, maximum);
    };
    const auto step = [owner, current](int delta) {
        if (owner)
            owner->setLeverageValue(current() + delta);
    };
    ButtonWidget::Options small;
    small.width = 34;
    small.height = 32;
    small.padding = QMargins(0, 0, 0, 0);
    auto *minus = ButtonWidget::secondary(
        QStringLiteral("−"), [step] { step(-1); }, small);
    minus->setObjectName(QStringLiteral("mountLeverageMinus"));
    auto *plus = ButtonWidget::secondary(
        QStringLiteral("+"), [step] { step(1); }, small);
    plus->setObjectName(QStringLiteral("mountLeveragePlus"));
    InputWidget::Options input;
    input.controller = &state.leverage();
    input.keyboardType = InputKeyboardType::Number;
    input.textAlign = Qt::AlignRight;
    input.suffixText = QStringLiteral("x");
    input.fontSize = 12;
    input.contentPadding = QMargins(5, 6, 5, 6);
    input.inputFormatters = {[](const QString &, const QString &next) {
        QString digits;
        for (QChar c : next)
            if (c.isDigit())
                digits += c;
        return digits;
    }};
    input.onChanged = [owner](const QString &text) {
        if (owner)
            owner->handleLeverageChanged(text);
    };
    auto *field = new InputWidget(InputWidgetType::TextBorder, input);
    field->setObjectName(QStringLiteral("mountLeverageField"));
    lineLayout->addWidget(minus);
    lineLayout->addWidget(field, 1);
    lineLayout->addWidget(plus);
    column->addWidget(line);

    QuantitySliderBar::Options slider;
    slider.value = Rules::sliderPercent(current(), maximum);
    slider.marks = {0, 25, 50, 75, 100};
    slider.rangeMin = 1;
    slider.rangeMax = maximum;
    slider.unit = QStringLiteral("x");
    slider.onChanged = [owner, maximum](double percent) {
        if (owner)
            owner->setLeverageValue(Rules::leverageForPercent(percent, maximum));
    };
    auto *bar = new QuantitySliderBar(slider);
    bar->setObjectName(QStringLiteral("mountLeverageSlider"));
    bar->setFixedHeight(26);
    QObject::connect(&state.leverage(), &TextController::textChanged, bar, [bar, current, maximum](const QString &) {
        bar->setValue(Rules::sliderPercent(current(), maximum));
    });
    column->addWidget(bar);
    return row(QStringLiteral("leverage_label"), box, true);
}

QString metadataText(const std::optional<BlueprintDocument> &document, const QString &key)
{
    const QString text = document ? BlueprintJson::text(document->metadata().value(key)).trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("-") : text;
}

} // namespace

// ---- the flows ---------------------------------------------------------------------

QCoro::Task<bool> BlueprintTradeMountAlertPrompter::confirm(AppAlertType type, QString title, QString message,
                                                            bool cancelIsDefault)
{
    if (!cancelIsDefault) {
        AppAlertOptions options;
        options.title = title;
        options.showCancelButton = true;
        options.width = 360;
        const std::optional<bool> answer = co_await AppAlertDialog::show(m_context, message, type, options);
        co_return answer.value_or(false);
    }
    // A risky step: Enter picks Cancel, only a click on Confirm goes on.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("mountLiveConfirmation"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(15);
    auto *body = new QHBoxLayout;
    body->setSpacing(15);
    IconWidget::Options icon;
    icon.size = 42;
    body->addWidget(IconWidget::svg(AppAlertDialog::iconAsset(type), icon), 0, Qt::AlignTop);
    auto *text = new QLabel(message);
    text->setObjectName(QStringLiteral("alertMessage"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #B2B2B2; font-size: 12px;"));
    body->addWidget(text, 1, Qt::AlignTop);
    column->addLayout(body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const auto answer = [content](bool value) {
        if (DialogRoute *route = DialogRoute::enclosing(content))
            route->pop(QVariant(value));
    };
    ButtonWidget::Options cancel;
    cancel.height = 32;
    cancel.padding = QMargins(0, 0, 0, 0);
    cancel.defaultDialogAction = true;
    auto *cancelButton = ButtonWidget::secondary(
        QStringLiteral("cancel"), [answer] { answer(false); }, cancel);
    cancelButton->setObjectName(QStringLiteral("mountLiveCancel"));
    ButtonWidget::Options confirm = cancel;
    confirm.defaultDialogAction = false;
    confirm.onTap = [answer] { answer(true); };
    auto *confirmButton = ButtonWidget::primary(QStringLiteral("confirm"), confirm);
    confirmButton->setObjectName(QStringLiteral("mountLiveConfirm"));
    buttons->addWidget(cancelButton, 1);
    buttons->addWidget(confirmButton, 1);
    column->addLayout(buttons);
    // The keyboard goes to the question, so Enter reaches its Cancel.
    content->setFocusPolicy(Qt::StrongFocus);
    QMetaObject::invokeMethod(
        content, [content] { content->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
    AppDialog::ShowOptions options;
    options.height = 230;
    const std::optional<QVariant> result = co_await AppDialog::show(m_context, content, title, 380, options);
    co_return result && result->toBool();
}

QCoro::Task<> BlueprintTradeMountAlertPrompter::tell(AppAlertType type, QString title, QString message)
{
    AppAlertOptions options;
    options.title = title;
    co_await AppAlertDialog::show(m_context, message, type, options);
}

namespace BlueprintTradeMountDialog {

namespace {

BlueprintController *editorController()
{
    return ServiceLocator::instance().find<BlueprintController>();
}

struct ExistingMountAnswer {
    bool proceed = true;
    QString replaceMountId;
};

QCoro::Task<ExistingMountAnswer> confirmExistingMountBeforeOpen(QPointer<QWidget> context, bool mountGiven,
                                                                QString marketType, QString symbol)
{
    BlueprintController *controller = editorController();
    if (mountGiven || Rules::normalizeSymbol(symbol).isEmpty() || !controller)
        co_return ExistingMountAnswer{};
    std::optional<QVariantMap> account;
    if (auto *accounts = ServiceLocator::instance().find<ApiAccountService>())
        account = co_await accounts->ensureCurrentLoggedInCredentialsLoaded();
    else
        account = Rules::currentAccountSnapshot();
    if (!context)
        co_return ExistingMountAnswer{false, {}};
    const QString key = Rules::accountKeyOf(account);
    if (key.isEmpty())
        co_return ExistingMountAnswer{};
    BlueprintTradeMountStore *store = controller->tradeMountService();
    const std::optional<BlueprintTradeMount> found =
        Rules::findExistingMount(key, normalizeBlueprintTradeMountMarketTypeName(marketType),
                                 store ? store->mounts().value() : QList<BlueprintTradeMount>(), symbol);
    if (!found)
        co_return ExistingMountAnswer{};
    const QString name = found->blueprintName.trimmed();
    BlueprintTradeMountAlertPrompter prompter(context);
    const bool replace = co_await prompter.confirm(AppAlertType::Caution, i18n(QStringLiteral("confirm_action")),
                                                   i18n(QStringLiteral("blueprint_trade_mount_replace_confirm"),
                                                        {{QStringLiteral("blueprint"),
                                                          name.isEmpty() ? QStringLiteral("-") : name}}),
                                                   false);
    if (!replace || !context)
        co_return ExistingMountAnswer{false, {}};
    co_return ExistingMountAnswer{true, found->id};
}

} // namespace

QCoro::Task<bool> confirmBlueprintMarketBeforeOpen(QWidget *context, QString blueprintId, bool mountGiven,
                                                   QString marketType)
{
    QPointer<QWidget> guard(context);
    BlueprintController *controller = editorController();
    if (mountGiven || marketType.trimmed().isEmpty() || blueprintId.trimmed().isEmpty() || !controller)
        co_return true;
    const std::optional<BlueprintDocument> document = controller->files().blueprintById(blueprintId.trimmed());
    if (!document)
        co_return true;
    const BlueprintTradeMountMarketType market = resolveBlueprintTradeMountMarketType(marketType);
    if (blueprintSupportsTradeMountMarket(*document, market))
        co_return true;
    if (guard) {
        BlueprintTradeMountAlertPrompter prompter(guard);
        co_await prompter.tell(AppAlertType::Warning, i18n(QStringLiteral("mount_blueprint")),
                               i18n(QStringLiteral("blueprint_trade_mount_unsupported_market"),
                                    {{QStringLiteral("blueprint"), controller->blueprintDisplayName(*document)},
                                     {QStringLiteral("market"), i18n(marketLabelKey(enumName(market)))}}));
    }
    co_return false;
}

QCoro::Task<> show(QWidget *context, BlueprintTradeMountWindowRequest request)
{
    QPointer<QWidget> guard(context);
    const bool mountGiven = request.initialMount.has_value();
    if (!co_await confirmBlueprintMarketBeforeOpen(context, request.blueprintId, mountGiven, request.marketType)
        || !guard)
        co_return;
    const ExistingMountAnswer answer = co_await confirmExistingMountBeforeOpen(guard, mountGiven, request.marketType,
                                                                               request.symbol);
    if (!answer.proceed || !guard)
        co_return;
    if (request.parentWindowId.trimmed().isEmpty())
        if (const std::optional<AppWindowEntry> entry = AppWindowSceneScope::maybeOf(guard))
            request.parentWindowId = entry->id();
    co_await openWindow(std::move(request), nullptr, answer.replaceMountId);
}

QCoro::Task<> openWindow(BlueprintTradeMountWindowRequest request, QWidget *context, QString preconfirmedReplaceMountId)
{
    if (context) {
        QPointer<QWidget> guard(context);
        const bool mountGiven = request.initialMount.has_value();
        if (!co_await confirmBlueprintMarketBeforeOpen(context, request.blueprintId, mountGiven, request.marketType)
            || !guard)
            co_return;
        const ExistingMountAnswer answer = co_await confirmExistingMountBeforeOpen(guard, mountGiven,
                                                                                   request.marketType, request.symbol);
        if (!answer.proceed || !guard)
            co_return;
        preconfirmedReplaceMountId = answer.replaceMountId;
    }
    auto *windows = ServiceLocator::instance().find<AppWindowManagerService>();
    if (!windows)
        throw AppError(i18n(QStringLiteral("blueprint_trade_mount_window_manager_not_registered")));
    const auto textOrNull = [](const QString &text) {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QVariant() : QVariant(trimmed);
    };
    AppWindowOpenRequest::Options options;
    if (request.initialMount)
        options.arguments.insert(QStringLiteral("initialMount"), request.initialMount->toJson().toVariantMap());
    options.arguments.insert(QStringLiteral("blueprintId"), textOrNull(request.blueprintId));
    options.arguments.insert(QStringLiteral("symbol"), textOrNull(request.symbol));
    options.arguments.insert(QStringLiteral("marketType"), textOrNull(request.marketType));
    options.arguments.insert(QStringLiteral("initialTabIndex"), request.initialTabIndex);
    options.arguments.insert(QStringLiteral("preconfirmedReplaceMountId"), textOrNull(preconfirmedReplaceMountId));
    options.chrome.fixedSize = true;
    options.chrome.disableMaximizeButton = true;
    options.chrome.showSystemTitleBar = false;
    options.chrome.backgroundColor = QColor::fromRgba(0xFF2E2E2E);
    options.containerType = AppWindowContainerType::ModalDialog;
    options.preferredSize = QSizeF(450, 550);
    options.minSize = QSizeF(450, 550);
    const QString parent = request.parentWindowId.trimmed();
    if (!parent.isEmpty())
        options.parentWindowId = parent;
    const AppWindowOpenRequest open(AppWindowSceneType::BlueprintTradeMount, i18n(QStringLiteral("mount_blueprint")),
                                    options);
    co_await windows->openWindow(open);
}

BlueprintTradeMountEditorInputs inputsFromEntry(const AppWindowEntry &entry)
{
    const WindowArguments &arguments = entry.arguments();
    const auto text = [&](const char *key) {
        const QVariant value = arguments.value(QLatin1String(key));
        return value.isNull() ? QString() : value.toString();
    };
    BlueprintTradeMountEditorInputs inputs;
    const QVariant mount = arguments.value(QStringLiteral("initialMount"));
    if (mount.isValid() && !mount.isNull()) {
        try {
            inputs.initialMount = BlueprintTradeMount::fromJson(QCborMap::fromVariantMap(mount.toMap()));
        } catch (const std::exception &) {
            // An unreadable mount opens the window for a new one.
        }
    }
    inputs.blueprintId = text("blueprintId");
    inputs.symbol = text("symbol");
    inputs.marketType = text("marketType");
    inputs.preconfirmedReplaceMountId = text("preconfirmedReplaceMountId");
    bool ok = false;
    const int tab = arguments.value(QStringLiteral("initialTabIndex")).toString().trimmed().toInt(&ok);
    inputs.initialTabIndex = BlueprintTradeMountEditorState::clampTabIndex(ok ? tab : 0);
    return inputs;
}

namespace {

// The windows the home page, the resource tree and the blueprint list reach.
class TradeMountWindows final : public BlueprintResourceWindows {
public:
    QCoro::Task<> showTradeMountDialog(QObject *context, BlueprintTradeMountWindowRequest request) override
    {
        co_await BlueprintTradeMountDialog::show(qobject_cast<QWidget *>(context), std::move(request));
    }
    QCoro::Task<> openTradeMountWindow(QObject *context, BlueprintTradeMountWindowRequest request) override
    {
        QWidget *view = qobject_cast<QWidget *>(context);
        if (view && request.parentWindowId.trimmed().isEmpty())
            if (const std::optional<AppWindowEntry> entry = AppWindowSceneScope::maybeOf(view))
                request.parentWindowId = entry->id();
        co_await BlueprintTradeMountDialog::openWindow(std::move(request), view);
    }
    QCoro::Task<> openBacktestWindow(BacktestWindowRequest request) override
    {
        co_await ReplayWindowOpeners::openBacktestWindow(ReplayWindowOpeners::fromRequest(request));
    }
    QCoro::Task<> openDebugWindow(BacktestWindowRequest request) override
    {
        co_await ReplayWindowOpeners::openDebugWindow(ReplayWindowOpeners::fromRequest(request));
    }
};

} // namespace

void registerSceneBuilder()
{
    auto &locator = ServiceLocator::instance();
    if (auto *factory = locator.find<AppWindowSceneFactory>())
        factory->registerSceneBuilder(
            [](QWidget *context, const AppWindowEntry &entry) -> QWidget * {
                return new BlueprintTradeMountStandalonePage(entry, context);
            },
            AppWindowSceneType::BlueprintTradeMount);
    if (!locator.find<BlueprintResourceWindows>())
        locator.put<BlueprintResourceWindows>(std::make_unique<TradeMountWindows>(), PutOptions{.permanent = true});
}

} // namespace BlueprintTradeMountDialog

// ---- the editor ----------------------------------------------------------------------

BlueprintTradeMountEditor::BlueprintTradeMountEditor(BlueprintController &controller,
                                                     BlueprintTradeMountEditorInputs inputs,
                                                     std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("blueprintTradeMountEditor"));
    m_state = new BlueprintTradeMountEditorState(controller, std::move(inputs),
                                                 std::make_shared<BlueprintTradeMountAlertPrompter>(this), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *tabBar = new QWidget;
    tabBar->setObjectName(QStringLiteral("mountTabBar"));
    tabBar->setFixedHeight(32);
    auto *tabLayout = new QHBoxLayout(tabBar);
    tabLayout->setContentsMargins(12, 0, 12, 0);
    tabLayout->setSpacing(0);
    m_tabHighlight = new QWidget(tabBar);
    m_tabHighlight->setObjectName(QStringLiteral("mountTabHighlight"));
    m_tabHighlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tabHighlight->setAttribute(Qt::WA_StyledBackground);
    m_tabHighlight->setStyleSheet(
        QStringLiteral("#mountTabHighlight{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 rgba(255,87,20,0),"
                       "stop:1 rgba(255,87,20,70));border-bottom:1px solid #FF5714;}"));
    const QStringList tabKeys{QStringLiteral("mount_info"), QStringLiteral("parameters"),
                              QStringLiteral("risk_control"), QStringLiteral("author")};
    for (int i = 0; i < tabKeys.size(); ++i) {
        ButtonWidget::Options tab;
        TextWidget *text = label(tabKeys[i], kGrey, 12, 500);
        text->setOptions([&] {
            TextWidget::Options options = text->options();
            options.textAlign = Qt::AlignCenter;
            return options;
        }());
        tab.child = text;
        tab.height = 32;
        tab.onTap = [this, i] { m_state->setActiveTab(i); };
        auto *button = new ButtonWidget(ButtonWidgetType::Child, tab);
        button->setObjectName(QStringLiteral("mountTab_%1").arg(i));
        tabLayout->addWidget(button, 1);
        m_tabs << button;
    }
    layout->addWidget(tabBar);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("mountTabScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"
                                           "QScrollArea > QWidget > QWidget{background:transparent;}"));
    layout->addWidget(m_scroll, 1);

    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("mountFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#mountFooter{border-top:1px solid #3A3A3A;}"));
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(12, 10, 12, 10);
    footerLayout->setSpacing(10);
    m_autoTrading = new AppCheckbox(
        m_state->autoTradingEnabled(), [this](bool on) { m_state->setAutoTradingEnabled(on); },
        QStringLiteral("blueprint_trade_mount_enable_auto_trading"));
    m_autoTrading->setObjectName(QStringLiteral("mountAutoTrading"));
    footerLayout->addWidget(m_autoTrading);
    footerLayout->addStretch(1);
    ButtonWidget::Options buttons;
    buttons.height = 32;
    buttons.width = 72;
    buttons.padding = QMargins(0, 0, 0, 0);
    m_reload = ButtonWidget::secondary(
        QStringLiteral("reload"), [this] { runDetached(m_state->reload()); }, buttons);
    m_reload->setObjectName(QStringLiteral("mountReload"));
    m_cancel = ButtonWidget::secondary(
        QStringLiteral("cancel"),
        [this] {
            if (!m_state->busy() && m_onClose)
                m_onClose();
        },
        buttons);
    m_cancel->setObjectName(QStringLiteral("mountCancel"));
    ButtonWidget::Options primary = buttons;
    primary.onTap = [this] { runDetached(m_state->save()); };
    m_confirm = ButtonWidget::primary(QStringLiteral("confirm"), primary);
    m_confirm->setObjectName(QStringLiteral("mountConfirm"));
    footerLayout->addWidget(m_reload);
    footerLayout->addWidget(m_cancel);
    footerLayout->addWidget(m_confirm);
    layout->addWidget(footer);

    connect(m_state, &BlueprintTradeMountEditorState::changed, this, [this] {
        rebuildContent();
        refreshFooter();
    });
    connect(m_state, &BlueprintTradeMountEditorState::closeRequested, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    rebuildContent();
    refreshFooter();
}

void BlueprintTradeMountEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshTabs();
}

void BlueprintTradeMountEditor::refreshTabs()
{
    const int active = m_state->activeTabIndex();
    for (int i = 0; i < m_tabs.size(); ++i)
        if (auto *text = m_tabs[i]->findChild<TextWidget *>())
            text->setColor(i == active ? Qt::white : kGrey);
    if (QWidget *tab = m_tabs.value(active))
        m_tabHighlight->setGeometry(tab->geometry());
    m_tabHighlight->lower();
}

void BlueprintTradeMountEditor::refreshFooter()
{
    const bool busy = m_state->busy();
    m_autoTrading->setValue(m_state->autoTradingEnabled());
    m_autoTrading->setEnabled(!busy);
    m_reload->setEnabledState(m_state->hasInitialMount() && !busy);
    m_reload->setLoading(m_state->reloading());
    m_cancel->setEnabledState(!busy);
    m_confirm->setLoading(m_state->saving());
}

void BlueprintTradeMountEditor::rebuildContent()
{
    refreshTabs();
    const QString signature = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                  .arg(m_state->activeTabIndex())
                                  .arg(m_state->blueprintId(), m_state->symbol(), m_state->marketType(),
                                       m_state->runtimeMode())
                                  .arg(m_state->revision());
    if (signature == m_builtSignature && m_content)
        return;
    const bool sameTab = m_builtSignature.section(u'|', 0, 0) == signature.section(u'|', 0, 0);
    m_builtSignature = signature;
    QWidget *content = nullptr;
    switch (m_state->activeTabIndex()) {
    case 1:
        content = buildParameterTab();
        break;
    case 2:
        content = buildRiskTab();
        break;
    case 3:
        content = buildAuthorTab();
        break;
    default:
        content = buildInfoTab();
        break;
    }
    content->setObjectName(QStringLiteral("mountTabContent_%1").arg(m_state->activeTabIndex()));
    const int scrolled = m_scroll->verticalScrollBar()->value();
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_content = content;
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(sameTab ? scrolled : 0);
}

QWidget *BlueprintTradeMountEditor::buildInfoTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    BlueprintTradeMountEditorState &state = *m_state;
    const QList<Rules::SymbolOption> options = state.availableSymbolOptions();
    if (state.symbolLocked()) {
        InputWidget *field = readOnlyField(state.symbol(), 1, 1);
        field->setObjectName(QStringLiteral("mountSymbolReadOnly"));
        layout->addWidget(row(QStringLiteral("symbol"), field));
    } else if (!options.isEmpty()) {
        const std::optional<Rules::SymbolOption> current = state.symbolOptionForCurrent(options);
        QList<AppDropdownItem> items;
        for (const Rules::SymbolOption &option : options)
            items << AppDropdownItem{option.key(), option.displayText(), {}};
        SelectWidget *field = select(
            current ? QVariant(current->key()) : QVariant(), items,
            [this](const QVariant &key) { m_state->handleSymbolChanged(key.toString()); },
            [current](const QVariant &) {
                return current ? current->displayText() : i18n(QStringLiteral("please_select"));
            });
        field->setObjectName(QStringLiteral("mountSymbolSelect"));
        layout->addWidget(row(QStringLiteral("symbol"), field));
    } else {
        layout->addWidget(hint(QStringLiteral("no_available_options")));
    }
    if (state.marketType() == u"futures")
        layout->addWidget(leverageRow(state));

    const QList<BlueprintDocument> blueprints = state.availableBlueprints();
    const std::optional<BlueprintDocument> selected = state.selectedBlueprint();
    QList<AppDropdownItem> blueprintItems;
    for (const BlueprintDocument &document : blueprints) {
        const QString name = state.controller().blueprintDisplayName(document);
        const bool chosen = selected && selected->id() == document.id();
        blueprintItems << AppDropdownItem{document.id(), name, [name, chosen]() -> QWidget * {
                                              auto *item = new QWidget;
                                              auto *line = new QHBoxLayout(item);
                                              line->setContentsMargins(0, 0, 0, 0);
                                              line->addWidget(label(name, Qt::white), 1);
                                              if (chosen)
                                                  line->addWidget(
                                                      new IconWidget(MaterialGlyph::Check,
                                                                     IconWidget::Options::sized(14, kAccent)));
                                              return item;
                                          }};
    }
    const QString blueprintName = selected ? state.controller().blueprintDisplayName(*selected)
                                           : i18n(QStringLiteral("no_available_blueprints"));
    SelectWidget *blueprintField = select(
        selected ? QVariant(selected->id()) : QVariant(), blueprintItems,
        [this](const QVariant &id) { m_state->handleBlueprintChanged(id.toString()); },
        [blueprintName](const QVariant &) { return blueprintName; });
    blueprintField->setObjectName(QStringLiteral("mountBlueprintSelect"));
    layout->addWidget(row(QStringLiteral("blueprint"), blueprintField));

    const bool live = state.runtimeMode() == u"live";
    SelectWidget *modeField = select(
        state.runtimeMode(),
        {AppDropdownItem{QStringLiteral("paper"), QStringLiteral("paper_trading"), {}},
         AppDropdownItem{QStringLiteral("live"), QStringLiteral("live_trading"), {}}},
        [this](const QVariant &mode) { m_state->setRuntimeMode(mode.toString()); },
        [live](const QVariant &) {
            return i18n(live ? QStringLiteral("live_trading") : QStringLiteral("paper_trading"));
        });
    modeField->setObjectName(QStringLiteral("mountRuntimeModeSelect"));
    layout->addWidget(row(QStringLiteral("runtime_mode"), modeField));
    layout->addSpacing(4);

    InputWidget *version = readOnlyField(selected ? selected->version() : QStringLiteral("-"), 1, 1);
    version->setObjectName(QStringLiteral("mountVersion"));
    layout->addWidget(row(QStringLiteral("blueprint_version"), version));
    // A built-in template's own description reads in the trader's language.
    InputWidget *description =
        readOnlyField(BlueprintTemplateTexts::shown(metadataText(selected, QStringLiteral("description"))), 3, 5);
    description->setObjectName(QStringLiteral("mountDescription"));
    layout->addWidget(row(QStringLiteral("description"), description, true));
    layout->addStretch(1);
    return page;
}

QWidget *BlueprintTradeMountEditor::buildParameterTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 8, 14, 12);
    layout->setSpacing(0);
    if (!m_state->selectedBlueprint()) {
        layout->addWidget(hint(QStringLiteral("no_available_blueprints")));
    } else {
        const QList<BlueprintProjectParameterOption> parameters = m_state->parameters();
        if (parameters.isEmpty())
            layout->addWidget(hint(QStringLiteral("no_custom_parameters")));
        for (const BlueprintProjectParameterOption &option : parameters)
            layout->addWidget(parameterTile(*m_state, option));
    }
    layout->addStretch(1);
    return page;
}

QWidget *BlueprintTradeMountEditor::buildRiskTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);
    const auto field = [](TextController &controller, InputKeyboardType keyboard, const char *name) {
        InputWidget::Options options;
        options.controller = &controller;
        options.keyboardType = keyboard;
        options.fontSize = 12;
        auto *input = new InputWidget(InputWidgetType::TextBorder, options);
        input->setObjectName(QLatin1String(name));
        return input;
    };
    layout->addWidget(row(QStringLiteral("max_order_value"),
                          field(m_state->maxOrderValue(), InputKeyboardType::Decimal, "mountMaxOrderValue")));
    layout->addWidget(row(QStringLiteral("max_daily_orders"),
                          field(m_state->maxDailyOrders(), InputKeyboardType::Number, "mountMaxDailyOrders")));
    layout->addStretch(1);
    return page;
}

QWidget *BlueprintTradeMountEditor::buildAuthorTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 12, 14, 12);
    TextWidget *author = label(metadataText(m_state->selectedBlueprint(), QStringLiteral("author")), Qt::white, 12, 400,
                               3);
    author->setObjectName(QStringLiteral("mountAuthor"));
    layout->addWidget(row(QStringLiteral("author"), author, true));
    layout->addStretch(1);
    return page;
}

// ---- the scene page ------------------------------------------------------------------

BlueprintTradeMountStandalonePage::BlueprintTradeMountStandalonePage(const AppWindowEntry &entry, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("blueprintTradeMountPage"));
    const QString windowId = entry.id();
    const auto close = [windowId] {
        if (auto *windows = ServiceLocator::instance().find<AppWindowManagerService>())
            runDetached(windows->closeWindow(windowId));
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    WindowTitleBar::Options bar;
    bar.title = QStringLiteral("mount_blueprint"); // the key, so the bar follows a language switch
    bar.onClose = close;
    bar.nativeDrag = true;
    layout->addWidget(new WindowTitleBar(bar));
    BlueprintController *controller = ServiceLocator::instance().find<BlueprintController>();
    QWidget *body = nullptr;
    if (controller) {
        m_editor = new BlueprintTradeMountEditor(*controller, BlueprintTradeMountDialog::inputsFromEntry(entry), close);
        body = new DefaultDialogActionScope(m_editor);
    } else {
        body = label(QStringLiteral("no_available_blueprints"));
    }
    WindowBody::Options options;
    options.color = QColor::fromRgba(0xFF2E2E2E);
    layout->addWidget(new WindowBody(body, options), 1);
}
