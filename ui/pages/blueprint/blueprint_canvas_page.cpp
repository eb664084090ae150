#include "ui/pages/blueprint/blueprint_canvas_page.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "strategy/editor/blueprint_controller.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/icon_widget.h"
#include "ui/pages/blueprint/blueprint_canvas_controller.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"
#include "ui/pages/blueprint/blueprint_dash_flow_ticker.h"
#include "ui/shortcuts/command_bridge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

BlueprintCanvasController &canvasController()
{
    auto &locator = ServiceLocator::instance();
    if (!locator.isRegistered<BlueprintCanvasController>())
        locator.put<BlueprintCanvasController>(std::make_unique<BlueprintCanvasController>());
    return BlueprintCanvasController::to();
}

// A toolbar icon from an SVG asset, drawn in the button's text colour.
QIcon toolIcon(const QString &assetPath)
{
    QIcon icon;
    QSvgRenderer renderer(IconRegistry::resourcePath(assetPath));
    if (!renderer.isValid())
        return icon;
    for (const double dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        renderer.render(&p, QRectF(0, 0, 16, 16));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(0, 0, 16, 16), QColor(0xE6, 0xE6, 0xE6));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPushButton *toolButton(const QString &objectName, const QString &iconPath, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    if (!iconPath.isEmpty()) {
        button->setIcon(toolIcon(iconPath));
        button->setIconSize(QSize(16, 16));
    }
    button->setStyleSheet(QStringLiteral(
        "QPushButton{color:#E6E6E6;background:transparent;border:1px solid #3A3A3A;border-radius:4px;padding:3px 8px;}"
        "QPushButton:hover{border-color:#FF5714;}QPushButton:checked{color:#FF5714;border-color:#FF5714;}"));
    return button;
}

// The blueprint's name, cut with an ellipsis when the toolbar is short of room.
class ToolbarTitle : public QWidget {
public:
    ToolbarTitle()
    {
        setObjectName(QStringLiteral("blueprintTabTitle"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(28);
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        setFont(bold);
    }
    void setText(const QString &text)
    {
        m_text = text;
        setToolTip(text);
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    int naturalWidth() const { return fontMetrics().horizontalAdvance(m_text) + 20; }
    QSize sizeHint() const override { return {naturalWidth(), 28}; }
    QSize minimumSizeHint() const override { return {std::min(naturalWidth(), 40), 28}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int room = std::min(width(), naturalWidth());
        p.setPen(Qt::white);
        p.drawText(QRect(8, 0, room - 16, height() - 2), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(m_text, Qt::ElideRight, room - 16));
        p.fillRect(QRect(0, height() - 2, room, 2), QColor(0xFF, 0x57, 0x14));
    }

private:
    QString m_text;
};

// Labels with icons fold to the icon alone (the label stays as the tooltip)
// when the row would not fit; the title gives way down to its first few letters.
class BlueprintCanvasToolbar : public QWidget {
public:
    struct Entry {
        QPushButton *button;
        QString textKey;
        bool iconOnly; // always just the icon
    };
    using QWidget::QWidget;
    ToolbarTitle *title = nullptr;
    QList<Entry> entries;

    void setEntryKey(QPushButton *button, const QString &textKey)
    {
        for (Entry &entry : entries)
            if (entry.button == button)
                entry.textKey = textKey;
        retranslate();
    }
    void retranslate()
    {
        for (const Entry &entry : entries) {
            entry.button->setToolTip(i18n(entry.textKey));
            entry.button->setText(entry.iconOnly ? QString() : i18n(entry.textKey));
        }
        m_compact = false;
        fit();
    }
    void fit()
    {
        if (!layout())
            return;
        const auto needed = [this] {
            layout()->invalidate();
            const int titleWidth = title ? title->naturalWidth() : 0;
            return layout()->sizeHint().width() - titleWidth + std::min(titleWidth, 160);
        };
        const bool compact = width() > 0 && !m_compact && needed() > width();
        if (compact || (m_compact && width() > 0)) {
            // Try the labels again when there may be room now.
            for (const Entry &entry : entries)
                if (!entry.iconOnly)
                    entry.button->setText(i18n(entry.textKey));
            if (auto *row = qobject_cast<QBoxLayout *>(layout()))
                row->setSpacing(6);
            m_compact = needed() > width();
            if (m_compact) {
                for (const Entry &entry : entries)
                    if (!entry.iconOnly && !entry.button->icon().isNull())
                        entry.button->setText(QString());
                if (auto *row = qobject_cast<QBoxLayout *>(layout()))
                    row->setSpacing(3);
            }
            layout()->activate();
        }
    }
    bool compact() const { return m_compact; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }

private:
    bool m_compact = false;
};

} // namespace

// ---- blank ----------------------------------------------------------------------

BlueprintCanvasBlank::BlueprintCanvasBlank(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("blueprintCanvasBlank"));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    auto *icon =
        IconSpec::svg(QStringLiteral("assets/svg/blueprint_box.svg"), 34, QColor::fromRgba(0xFF808080)).create();
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto *hint = new QLabel;
    hint->setObjectName(QStringLiteral("blueprintBlankHint"));
    hint->setStyleSheet(QStringLiteral("color:#808080;"));
    column->addWidget(hint, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    auto *create = new QPushButton;
    create->setObjectName(QStringLiteral("createBlueprintButton"));
    create->setFlat(true);
    create->setCursor(Qt::PointingHandCursor);
    create->setStyleSheet(
        QStringLiteral("QPushButton{color:#FF5714;font-weight:600;border:none;background:transparent;}"));
    column->addWidget(create, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(create, &QPushButton::clicked, this, [this] { runDetached(showCreateBlueprintDialog(this)); });
    const auto retranslate = [hint, create] {
        hint->setText(i18n(QStringLiteral("select_blueprint_from_left")));
        create->setText(i18n(QStringLiteral("create_new_blueprint")));
    };
    retranslate();
    m_localeListener = Translation::addLocaleListener([self = QPointer<BlueprintCanvasBlank>(this), retranslate] {
        if (self)
            retranslate();
    });
}

BlueprintCanvasBlank::~BlueprintCanvasBlank()
{
    Translation::removeLocaleListener(m_localeListener);
}

QCoro::Task<> BlueprintCanvasBlank::showCreateBlueprintDialog(QWidget *context)
{
    const QString fallback = i18n(QStringLiteral("new_blueprint_default_name"));
    auto *input = new QLineEdit(fallback);
    input->setObjectName(QStringLiteral("blueprintNameField"));
    input->setPlaceholderText(i18n(QStringLiteral("enter_blueprint_name")));
    auto typed = std::make_shared<QString>(fallback);
    QObject::connect(input, &QLineEdit::textChanged, input, [typed](const QString &text) { *typed = text; });
    const std::optional<bool> confirmed =
        co_await AppAlertDialog::show(context, QString(), AppAlertType::Caution,
                                      {.title = QStringLiteral("new_blueprint"), .width = 360, .content = input});
    if (confirmed != std::optional<bool>(true))
        co_return;
    const QString name = typed->trimmed().isEmpty() ? fallback : typed->trimmed();
    co_await BlueprintController::to().documents().createBlueprintWithLoading(name);
}

// ---- page -----------------------------------------------------------------------

BlueprintCanvasPage::BlueprintCanvasPage(QWidget *parent) : QWidget(parent), m_controller(canvasController())
{
    setObjectName(QStringLiteral("/bluePrint"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget;
    column->addWidget(m_stack);
    m_blank = new BlueprintCanvasBlank;
    m_stack->addWidget(m_blank);

    m_editorArea = new QWidget;
    auto *editorColumn = new QVBoxLayout(m_editorArea);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(0);
    auto *toolbar = new BlueprintCanvasToolbar;
    m_toolbar = toolbar;
    m_toolbar->setObjectName(QStringLiteral("blueprintToolbar"));
    m_toolbar->setFixedHeight(40);
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    auto *title = new ToolbarTitle;
    toolbar->title = title;
    m_tabTitle = title;
    row->addWidget(title);
    m_leaveGroupButton = toolButton(QStringLiteral("leaveGroupButton"), QStringLiteral("assets/svg/rewind.svg"),
                                    m_toolbar);
    row->addWidget(m_leaveGroupButton);
    row->addStretch(1);
    auto *create = toolButton(QStringLiteral("newBlueprintButton"), QStringLiteral("assets/svg/add.svg"), m_toolbar);
    auto *import = toolButton(QStringLiteral("importBlueprintButton"), QStringLiteral("assets/svg/import.svg"),
                              m_toolbar);
    auto *save = toolButton(QStringLiteral("saveBlueprintButton"), QString(), m_toolbar);
    m_groupButton = toolButton(QStringLiteral("groupCreateButton"), QStringLiteral("assets/svg/rectangle.svg"),
                               m_toolbar);
    m_groupButton->setCheckable(true);
    auto *zoomOut = toolButton(QStringLiteral("zoomOutButton"), QStringLiteral("assets/svg/shrink.svg"), m_toolbar);
    m_zoomLabel = new QLabel;
    m_zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    m_zoomLabel->setStyleSheet(QStringLiteral("color:#B2B2B2;"));
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    m_zoomLabel->setMinimumWidth(m_zoomLabel->fontMetrics().horizontalAdvance(QStringLiteral("200%")) + 6);
    auto *zoomIn = toolButton(QStringLiteral("zoomInButton"), QStringLiteral("assets/svg/zoom.svg"), m_toolbar);
    auto *zoomReset = toolButton(QStringLiteral("zoomResetButton"), QStringLiteral("assets/svg/refresh.svg"),
                                 m_toolbar);
    m_backtestButton = toolButton(QStringLiteral("backtestButton"), QStringLiteral("assets/svg/play.svg"), m_toolbar);
    auto *debug = toolButton(QStringLiteral("debugButton"), QStringLiteral("assets/svg/breakpoint.svg"), m_toolbar);
    toolbar->entries = {{m_leaveGroupButton, QStringLiteral("leave_group_view"), false},
                        {create, QStringLiteral("new_blueprint"), false},
                        {import, QStringLiteral("import_label"), false},
                        {save, QStringLiteral("save"), false},
                        {m_groupButton, QStringLiteral("draw_background_board"), false},
                        {zoomOut, QStringLiteral("zoom_out"), true},
                        {zoomIn, QStringLiteral("zoom_in"), true},
                        {zoomReset, QStringLiteral("reset_zoom"), true},
                        {m_backtestButton, QStringLiteral("backtest"), false},
                        {debug, QStringLiteral("debug_label"), false}};
    const auto gap = [row] { row->addSpacing(6); };
    row->addWidget(create);
    row->addWidget(import);
    row->addWidget(save);
    row->addWidget(m_groupButton);
    gap();
    row->addWidget(zoomOut);
    row->addWidget(m_zoomLabel);
    row->addWidget(zoomIn);
    row->addWidget(zoomReset);
    gap();
    row->addWidget(m_backtestButton);
    row->addWidget(debug);
    toolbar->retranslate();
    editorColumn->addWidget(m_toolbar);

    m_canvas = new BlueprintCanvasView(m_controller);
    m_menuHost = new ContextMenuHost(m_canvas);
    m_canvas->setMenuHost(m_menuHost);
    editorColumn->addWidget(m_menuHost, 1);
    m_stack->addWidget(m_editorArea);

    const auto run = [](const QString &command) { runDetached(BlueprintToolbarShortcutBridge::execute(command)); };
    connect(create, &QPushButton::clicked, this, [run] { run(QStringLiteral("blueprint.toolbar.new")); });
    connect(import, &QPushButton::clicked, this, [run] { run(QStringLiteral("blueprint.toolbar.open")); });
    connect(save, &QPushButton::clicked, this, [this] { runDetached(saveFromToolbar()); });
    connect(m_groupButton, &QPushButton::clicked, this, [this] {
        m_controller.toggleCanvasGroupCreateMode();
        refresh();
    });
    connect(zoomIn, &QPushButton::clicked, this, [this] { m_controller.zoomIn(m_canvas->size()); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { m_controller.zoomOut(m_canvas->size()); });
    connect(zoomReset, &QPushButton::clicked, this, [this] { m_controller.resetZoom(m_canvas->size()); });
    connect(m_backtestButton, &QPushButton::clicked, this,
            [run] { run(QStringLiteral("blueprint.toolbar.backtest.toggle")); });
    connect(debug, &QPushButton::clicked, this, [run] { run(QStringLiteral("blueprint.toolbar.debug.open")); });
    connect(m_leaveGroupButton, &QPushButton::clicked, this,
            [this] { m_controller.editor().canvas().exitAllCanvasGroupViews(); });
    connect(m_canvas, &BlueprintCanvasView::saved, this, [this] { showSaveToast(); });

    BlueprintController &e = m_controller.editor();
    const auto refreshed = [this](const auto &) { refresh(); };
    m_subscriptions << e.documents().activeBlueprintId.listen(refreshed) << e.files().blueprints().listen(refreshed)
                    << e.canvas().zoom.listen(refreshed) << e.canvas().canvasGroupCreateMode.listen(refreshed)
                    << e.canvas().enteredGroupPath.listen(refreshed)
                    << e.runs().backtestReplayRunning.listen(refreshed);
    installToolbarHandlers();
    m_localeListener = Translation::addLocaleListener([self = QPointer<BlueprintCanvasPage>(this)] {
        if (!self)
            return;
        static_cast<BlueprintCanvasToolbar *>(self->m_toolbar)->retranslate();
        self->refresh();
    });
    refresh();
}

BlueprintCanvasPage::~BlueprintCanvasPage()
{
    Translation::removeLocaleListener(m_localeListener);
}

void BlueprintCanvasPage::showEvent(QShowEvent *event)
{
    installToolbarHandlers();
    QWidget::showEvent(event);
}

void BlueprintCanvasPage::refresh()
{
    BlueprintController &e = m_controller.editor();
    const std::optional<BlueprintDocument> document = e.documents().activeDocument();
    m_stack->setCurrentWidget(document ? m_editorArea : static_cast<QWidget *>(m_blank));
    if (!document) {
        BlueprintDashFlowTicker::instance().setActive(false);
        return;
    }
    auto *toolbar = static_cast<BlueprintCanvasToolbar *>(m_toolbar);
    static_cast<ToolbarTitle *>(m_tabTitle)->setText(e.blueprintDisplayName(*document));
    m_zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(e.canvas().zoom() * 100)));
    m_groupButton->setChecked(e.canvas().canvasGroupCreateMode());
    const bool inGroup = !e.canvas().enteredGroupPath().isEmpty();
    const bool running = e.runs().backtestReplayRunning();
    if (m_leaveGroupButton->isVisibleTo(m_toolbar) != inGroup || m_backtestRunningShown != running) {
        m_leaveGroupButton->setVisible(inGroup);
        m_backtestRunningShown = running;
        m_backtestButton->setIcon(
            toolIcon(running ? QStringLiteral("assets/svg/stop.svg") : QStringLiteral("assets/svg/play.svg")));
        toolbar->setEntryKey(m_backtestButton, running ? QStringLiteral("stop") : QStringLiteral("backtest"));
    }
}

QCoro::Task<> BlueprintCanvasPage::saveFromToolbar()
{
    QPointer<BlueprintCanvasPage> self(this);
    const bool saved = co_await m_controller.editor().documents().saveActiveBlueprintToDisk();
    if (saved && self)
        self->showSaveToast();
}

void BlueprintCanvasPage::showSaveToast()
{
    if (m_toast)
        m_toast->deleteLater();
    if (!m_canvas->isVisible() || m_canvas->size().isEmpty())
        return;
    auto *toast = new QWidget(m_canvas);
    toast->setObjectName(QStringLiteral("blueprintSaveToast"));
    toast->setAttribute(Qt::WA_StyledBackground);
    toast->setStyleSheet(
        QStringLiteral("#blueprintSaveToast{background:#2E2E2E;border:1px solid #5ECC89;border-radius:6px;}"
                       "QLabel{color:#E6E6E6;}"));
    auto *column = new QVBoxLayout(toast);
    column->setContentsMargins(12, 8, 12, 8);
    auto *title = new QLabel(i18n(QStringLiteral("save_success")));
    title->setStyleSheet(QStringLiteral("color:#5ECC89;font-weight:600;"));
    column->addWidget(title);
    column->addWidget(new QLabel(i18n(QStringLiteral("blueprint_saved_to_workspace"))));
    toast->adjustSize();
    toast->move(12, 8);
    toast->show();
    toast->raise();
    m_toast = toast;
    QTimer::singleShot(2000, toast, [toast] { toast->deleteLater(); });
}

namespace {

// The page may go away while a handler runs; the handler's own captures may
// too when the handlers are replaced, so the coroutine owns its copies.
QCoro::Task<> runOnPage(QPointer<BlueprintCanvasPage> page, std::function<QCoro::Task<>(BlueprintCanvasPage &)> body)
{
    if (page)
        co_await body(*page);
}

QCoro::Task<> runNow(std::function<void()> body)
{
    body();
    co_return;
}

} // namespace

void BlueprintCanvasPage::installToolbarHandlers()
{
    QPointer<BlueprintCanvasPage> self(this);
    const auto wrap = [self](std::function<QCoro::Task<>(BlueprintCanvasPage &)> body) {
        return [self, body]() { return runOnPage(self, body); };
    };
    const auto sync = [wrap](std::function<void(BlueprintCanvasPage &)> body) {
        return wrap([body](BlueprintCanvasPage &page) { return runNow([body, &page] { body(page); }); });
    };
    BlueprintToolbarShortcutBridge::setHandlers({
        {QStringLiteral("blueprint.toolbar.new"),
         wrap([](BlueprintCanvasPage &page) { return BlueprintCanvasBlank::showCreateBlueprintDialog(&page); })},
        {QStringLiteral("blueprint.toolbar.open"),
         wrap([](BlueprintCanvasPage &page) { return page.m_controller.editor().importBlueprint(); })},
        {QStringLiteral("blueprint.toolbar.save"),
         wrap([](BlueprintCanvasPage &page) { return page.saveFromToolbar(); })},
        {QStringLiteral("blueprint.toolbar.background_board.toggle"),
         sync([](BlueprintCanvasPage &page) { page.m_controller.toggleCanvasGroupCreateMode(); })},
        {QStringLiteral("blueprint.toolbar.zoom_in"),
         sync([](BlueprintCanvasPage &page) { page.m_controller.zoomIn(page.m_canvas->size()); })},
        {QStringLiteral("blueprint.toolbar.zoom_reset"),
         sync([](BlueprintCanvasPage &page) { page.m_controller.resetZoom(page.m_canvas->size()); })},
        {QStringLiteral("blueprint.toolbar.zoom_out"),
         sync([](BlueprintCanvasPage &page) { page.m_controller.zoomOut(page.m_canvas->size()); })},
        {QStringLiteral("blueprint.toolbar.backtest.toggle"),
         wrap([](BlueprintCanvasPage &page) { return page.m_controller.toggleToolbarBacktest(); })},
        {QStringLiteral("blueprint.toolbar.debug.open"),
         wrap([](BlueprintCanvasPage &page) { return page.m_controller.openDebugWindow(); })},
        {QStringLiteral("blueprint.toolbar.group.exit"),
         sync([](BlueprintCanvasPage &page) { page.m_controller.editor().canvas().exitAllCanvasGroupViews(); })},
    });
}
