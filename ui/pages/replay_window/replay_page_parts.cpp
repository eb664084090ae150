#include "ui/pages/replay_window/replay_page_parts.h"

#include "chart/src/kline_style/lumtra_chart_style.h"
#include "core/i18n/translation.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/icon_widget.h"
#include "ui/pages/replay_window/replay_support.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace ReplayPageParts {

QString css(QRgb color)
{
    return QStringLiteral("#%1").arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QLabel *text(const QString &value, QRgb color, int pixelSize, int weight, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;font-weight:%3;background:transparent;")
                             .arg(css(color))
                             .arg(pixelSize)
                             .arg(weight));
    return label;
}

QString sideText(const QString &side)
{
    if (side == u"BUY")
        return Translation::text(QStringLiteral("buy")).toUpper();
    if (side == u"SELL")
        return Translation::text(QStringLiteral("sell")).toUpper();
    return side;
}

QWidget *line(bool vertical, QRgb color, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QStringLiteral("background:%1;").arg(css(color)));
    if (vertical)
        widget->setFixedWidth(1);
    else
        widget->setFixedHeight(1);
    return widget;
}

QWidget *panelCard(QWidget *child, QWidget *parent)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("replayPanelCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#replayPanelCard{background:#222222;}"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return card;
}

QString windowTitle(const QString &blueprintName, const QString &symbol)
{
    return blueprintName + QStringLiteral(" · ") + symbol;
}

QWidget *toolbarStrip(const QString &objectName, int height, int spacing, QWidget *parent)
{
    auto *toolbar = new QWidget(parent);
    toolbar->setObjectName(objectName);
    toolbar->setAttribute(Qt::WA_StyledBackground);
    toolbar->setStyleSheet(QStringLiteral("#%1{background:#262626;border-bottom:1px solid #303030;}").arg(objectName));
    toolbar->setFixedHeight(height);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(spacing);
    return toolbar;
}

ButtonWidget *labelledButton(const QString &name, double width, double iconSize, std::function<void()> onTap)
{
    ButtonWidget::Options options;
    options.height = 28;
    if (width > 0)
        options.width = width;
    else
        options.padding = QMargins(10, 0, 10, 0);
    options.onTap = std::move(onTap);
    auto *content = new QWidget;
    auto *inner = new QHBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(6);
    if (width > 0)
        inner->addStretch(1);
    auto *icon = IconWidget::svg(QString(), IconWidgetOptions::sized(iconSize, QColor(0xB2, 0xB2, 0xB2)));
    icon->setObjectName(QStringLiteral("icon"));
    inner->addWidget(icon);
    auto *label = text(QString(), 0xFFB2B2B2, 12);
    label->setObjectName(QStringLiteral("label"));
    inner->addWidget(label);
    if (width > 0)
        inner->addStretch(1);
    options.child = content;
    auto *button = new ButtonWidget(ButtonWidgetType::Child, options);
    button->setObjectName(name + QStringLiteral("Button"));
    return button;
}

void setLabelledButton(ButtonWidget *button, const QString &icon, const QString &labelKey)
{
    if (auto *iconWidget = button->findChild<IconWidget *>(QStringLiteral("icon")))
        iconWidget->setAssetPath(icon);
    if (auto *label = button->findChild<QLabel *>(QStringLiteral("label")))
        label->setText(Translation::text(labelKey));
}

} // namespace ReplayPageParts

using namespace ReplayPageParts;

ReplayChartStyleButtons::ReplayChartStyleButtons(const Rx<std::shared_ptr<LumtraChartStyle>> &style,
                                                 std::function<void(ChartStyle)> onPick, QWidget *parent)
    : QWidget(parent), m_style(style)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const struct {
        ChartStyle style;
        const char *icon;
        const char *tooltip;
    } entries[] = {{ChartStyle::hollowCandles, "assets/svg/hollow_candles.svg", "chart_style_hollow_candles"},
                   {ChartStyle::bars, "assets/svg/bars.svg", "chart_style_bars"},
                   {ChartStyle::line, "assets/svg/line.svg", "chart_style_line"},
                   {ChartStyle::stepLine, "assets/svg/step_line.svg", "chart_style_step_line"}};
    for (const auto &entry : entries) {
        ButtonWidget::Options options;
        options.icon = IconWidget::svg(QLatin1String(entry.icon),
                                       IconWidgetOptions::sized(15, QColor(0xB2, 0xB2, 0xB2)));
        options.tooltip = QLatin1String(entry.tooltip);
        options.width = 30;
        options.height = 28;
        options.borderRadius = 4;
        const ChartStyle picked = entry.style;
        options.onTap = [onPick, picked] { onPick(picked); };
        auto *button = new ButtonWidget(ButtonWidgetType::Icon, options, this);
        button->setObjectName(QStringLiteral("chartStyle_") + chartStyleName(picked));
        row->addWidget(button);
        m_buttons.append({picked, button});
    }
    m_subscriptions << m_style.listen([this](const auto &) { refresh(); });
    refresh();
}

ButtonWidget *ReplayChartStyleButtons::button(ChartStyle style) const
{
    for (const auto &[s, button] : m_buttons)
        if (s == style)
            return button;
    return nullptr;
}

bool ReplayChartStyleButtons::isMarked(ChartStyle style) const
{
    return m_style() && m_style()->chartStyle() == style;
}

void ReplayChartStyleButtons::refresh()
{
    for (const auto &[style, button] : m_buttons) {
        const bool marked = isMarked(style);
        button->setProperty("marked", marked);
        button->setStyleSheet(
            marked ? QStringLiteral("border:1px solid #FF5714;border-radius:4px;background:rgba(255,87,20,26);")
                   : QString());
        button->update();
    }
}

// ---- workspace ----------------------------------------------------------------------

ReplayWorkspace::ReplayWorkspace(QWidget *panel, QWidget *content, Rx<double> &panelWidth, QWidget *parent)
    : QWidget(parent), m_panel(panel), m_content(content), m_panelWidth(panelWidth)
{
    m_panel->setParent(this);
    m_content->setParent(this);
    m_divider = line(true, kLine, this);
    m_handle = new QWidget(this);
    m_handle->setObjectName(QStringLiteral("parametersDividerHandle"));
    m_handle->setCursor(Qt::SplitHCursor);
    m_handle->setAttribute(Qt::WA_NoSystemBackground);
    m_handle->installEventFilter(this);
    m_subscriptions << m_panelWidth.listen([this](double) { place(); });
}

void ReplayWorkspace::place()
{
    const double w = width();
    const double panel = ReplayLayout::panelWidth(m_panelWidth(), w);
    const int p = static_cast<int>(std::round(panel));
    m_panel->setGeometry(0, 0, p, height());
    m_divider->setGeometry(p, 0, 1, height());
    m_content->setGeometry(p + 1, 0, std::max(0, width() - p - 1), height());
    m_handle->setGeometry(static_cast<int>(std::round(ReplayLayout::handleLeft(panel, w))), 0, 6, height());
    m_handle->raise();
}

void ReplayWorkspace::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool ReplayWorkspace::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_handle)
        return QWidget::eventFilter(watched, event);
    auto *mouse = dynamic_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_dragging = true;
        m_dragX = mouse->globalPosition().x();
        return true;
    case QEvent::MouseMove:
        if (m_dragging) {
            const double x = mouse->globalPosition().x();
            const double next = ReplayLayout::resizedPanelWidth(m_panelWidth(), x - m_dragX, width());
            m_dragX = x;
            if (next != ReplayLayout::panelWidth(m_panelWidth(), width()))
                m_panelWidth.set(next);
        }
        return true;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
