#include "chart/src/widget/indicator_settings/indicator_settings_dialog_view.h"

#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/widget/chart_button_widget.h"
#include "chart/src/widget/indicator_settings/indicator_settings_actions.h"
#include "chart/src/widget/indicator_settings/indicator_settings_registry.h"
#include "framework/async_event.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 420;
constexpr double kMaxHeightShare = 0.7;

} // namespace

IndicatorSettingsDialogView::IndicatorSettingsDialogView(QWidget *window, IndicatorInstancePtr instance,
                                                         std::function<void()> onChanged, const LumtraChartStyle &style)
    : QWidget(window), m_instance(std::move(instance)), m_actions(new IndicatorSettingsActions)
{
    m_actions->setParent(this);
    const auto &l = style.localizations();
    setGeometry(window->rect());
    window->installEventFilter(this);

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("indicatorSettingsCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setStyleSheet(QStringLiteral("#indicatorSettingsCard { background: #262626; border: 1px solid #3B3B3B;"
                                         " border-radius: 8px; } QLabel { color: #EAECEF; }"));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(16, 0, 16, 16);

    m_titleBar = new QWidget(m_card);
    m_titleBar->setFixedHeight(34);
    m_titleBar->setCursor(Qt::SizeAllCursor);
    m_titleBar->installEventFilter(this);
    auto *titleRow = new QHBoxLayout(m_titleBar);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(new QLabel(l.settings(), m_titleBar));
    titleRow->addStretch();
    auto *closeButton = new ChartButtonWidget({.icon = QStringLiteral("assets/svg/close.svg"),
                                               .size = 22,
                                               .iconSize = 12,
                                               .tooltip = l.closeAction(),
                                               .onTap = [this] { close(); },
                                               .color = QColor(0x80, 0x80, 0x80)},
                                              m_titleBar);
    titleRow->addWidget(closeButton);
    column->addWidget(m_titleBar);

    auto *name = new QLabel(l.indicatorDisplayName(m_instance->name()), m_card);
    name->setStyleSheet(QStringLiteral("font-size: 15px"));
    column->addWidget(name);
    if (const auto subtitle = subtitleFor(*m_instance, style)) {
        auto *sub = new QLabel(*subtitle, m_card);
        sub->setObjectName(QStringLiteral("subtitle"));
        sub->setStyleSheet(QStringLiteral("font-size: 12px; color: #808080"));
        column->addWidget(sub);
    }
    column->addSpacing(12);

    m_panel = IndicatorSettingsRegistry::buildPanel({m_instance, style, std::move(onChanged), *m_actions});
    if (m_panel) {
        auto *scroll = new QScrollArea(m_card);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Scoped to the area itself, so the panel's own controls keep their looks.
        scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
            "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
            "QScrollBar::handle:vertical { background: #4A4A4A; border-radius: 3px; min-height: 24px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
        m_panel->setContentsMargins(0, 0, 12, 0); // room for the scroll bar
        scroll->setWidget(m_panel);
        column->addWidget(scroll, 1);
    } else {
        auto *none = new QLabel(l.indicatorNoConfigurableItems(), m_card);
        none->setObjectName(QStringLiteral("noOptions"));
        none->setStyleSheet(QStringLiteral("color: #B2B2B2"));
        none->setWordWrap(true);
        column->addWidget(none, 1);
    }

    column->addSpacing(12);
    auto *footer = new QHBoxLayout;
    footer->addStretch();
    m_reset = ChartButtonWidget::secondary(
        l.resetDefaults(), [this] { m_actions->reset(); }, QSize(96, 32), 4, m_card);
    m_confirm = ChartButtonWidget::primary(
        l.confirm(), [this] { close(); }, QSize(96, 32), 4, m_card);
    footer->addWidget(m_reset);
    footer->addSpacing(10);
    footer->addWidget(m_confirm);
    column->addLayout(footer);

    const auto syncReset = [this] { m_reset->setEnabledState(m_actions->hasResetHook()); };
    syncReset();
    connect(m_actions, &IndicatorSettingsActions::changed, this, syncReset);

    placeCard();
    show();
    raise();
    m_card->setFocus();
}

IndicatorSettingsDialogView::~IndicatorSettingsDialogView()
{
    // A view that goes with its window still tells whoever waits on it.
    if (!m_closed) {
        m_closed = true;
        emit closed();
    }
    // The panel goes first so it clears its hook while the actions still exist.
    delete m_card;
}

std::optional<QString> IndicatorSettingsDialogView::subtitleFor(const IndicatorInstance &instance,
                                                                const LumtraChartStyle &style)
{
    if (auto subtitle = style.localizations().indicatorSubtitle(instance.name()))
        return subtitle;
    if (instance.renderer() && instance.renderer()->fullName())
        return instance.renderer()->fullName();
    return std::nullopt;
}

void IndicatorSettingsDialogView::placeCard()
{
    const QWidget *window = parentWidget();
    setGeometry(window->rect());
    const int width = std::min(kMaxWidth, window->width() - 32);
    const int maxHeight = int(window->height() * kMaxHeightShare);
    m_card->setFixedWidth(std::max(width, 0));
    m_card->setMaximumHeight(maxHeight);
    m_card->adjustSize();
    const QSize size(m_card->width(), std::min(m_card->sizeHint().height(), maxHeight));
    m_card->resize(size);
    m_card->move(QRect(QPoint(), this->size()).center() - QPoint(size.width() / 2, size.height() / 2) + m_dragOffset);
}

bool IndicatorSettingsDialogView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeCard();
    if (watched == m_titleBar) {
        // Checked, not cast blindly: the title bar also gets paint and hover events.
        auto *mouse = dynamic_cast<QMouseEvent *>(event);
        switch (mouse ? event->type() : QEvent::None) {
        case QEvent::MouseButtonPress:
            m_dragStart = mouse->globalPosition().toPoint() - m_dragOffset;
            return true;
        case QEvent::MouseMove:
            if (m_dragStart) {
                // Unbounded: the card may be dragged partly out of the window.
                m_dragOffset = mouse->globalPosition().toPoint() - *m_dragStart;
                placeCard();
            }
            return true;
        case QEvent::MouseButtonRelease:
            m_dragStart.reset();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void IndicatorSettingsDialogView::mousePressEvent(QMouseEvent *event)
{
    // A press on the veil outside the card closes, keeping every applied edit.
    if (!m_card->geometry().contains(event->position().toPoint()))
        close();
}

void IndicatorSettingsDialogView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0x80));
}

void IndicatorSettingsDialogView::close()
{
    if (m_closed)
        return;
    m_closed = true;
    hide();
    emit closed();
    deleteLater();
}

QCoro::Task<> showIndicatorSettingsDialog(QWidget *context, IndicatorInstancePtr instance,
                                          std::function<void()> onChanged, const LumtraChartStyle &style)
{
    if (!context || !instance)
        co_return;
    auto *view = new IndicatorSettingsDialogView(context->window(), std::move(instance), std::move(onChanged), style);
    // The view's last word may come from its destructor: a resume queued to the view would be dropped with it.
    AsyncEvent closed;
    const QMetaObject::Connection connection = QObject::connect(view, &IndicatorSettingsDialogView::closed,
                                                                [&closed] { closed.set(); });
    co_await closed.wait();
    QObject::disconnect(connection);
}
