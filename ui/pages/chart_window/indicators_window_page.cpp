#include "ui/pages/chart_window/indicators_window_page.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/window_title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A clickable row or card.
class Tappable final : public QWidget {
public:
    Tappable(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

QLabel *text(const QString &value, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    label->setStyleSheet(style + QStringLiteral("background:transparent;border:none;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

IndicatorsWindowController::IndicatorsWindowController(IndicatorList &list, Toggle onToggle)
    : indicators(list), m_onToggle(std::move(onToggle))
{
}

bool IndicatorsWindowController::isIndicatorActive(const ChartIndicatorOption &option) const
{
    return ChartIndicators::isActive(indicators(), option);
}

QCoro::Task<> IndicatorsWindowController::toggleIndicator(ChartIndicatorOption option)
{
    if (m_onToggle)
        co_await m_onToggle(option);
}

void IndicatorsWindowController::changeTab(int index)
{
    if (index >= 0 && index < categories().size())
        currentIndex.set(index);
}

IndicatorsWindowPage::IndicatorsWindowPage(IndicatorList &indicators, IndicatorsWindowController::Toggle onToggle,
                                           DialogRoute *route)
    : m_controller(indicators, std::move(onToggle))
{
    setObjectName(QStringLiteral("indicatorsDialog"));
    setFixedSize(560, 520);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#indicatorsDialog{background:#262626;border:1px solid #3A3A3A;border-radius:8px;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    WindowTitleBar::Options bar;
    bar.title = Translation::text(QStringLiteral("indicator"));
    QPointer<DialogRoute> owner(route);
    bar.onClose = [owner] {
        if (owner)
            owner->pop();
    };
    if (route)
        route->setEscapeAction(bar.onClose); // Escape closes it as its close button does
    bar.topRadius = 8;
    column->addWidget(new WindowTitleBar(bar, this));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_navigation = new QWidget(this);
    m_navigation->setFixedWidth(160);
    new QVBoxLayout(m_navigation);
    row->addWidget(m_navigation);
    auto *divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background:#303030;"));
    row->addWidget(divider);
    // Eight cards do not fit the panel's height: the content scrolls.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("indicatorContent"));
    m_content->setStyleSheet(QStringLiteral("#indicatorContent{background:#262626;}"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(20, 20, 20, 20);
    m_contentLayout->setSpacing(10);
    scroll->setWidget(m_content);
    row->addWidget(scroll, 1);
    column->addLayout(row, 1);

    m_subscriptions << m_controller.currentIndex.listen([this](const int &) {
        rebuildNavigation();
        rebuildContent();
    }) << indicators.listen([this](const auto &) { rebuildContent(); });
    rebuildNavigation();
    rebuildContent();
}

QCoro::Task<> IndicatorsWindowPage::show(QWidget *context, IndicatorList &indicators,
                                         IndicatorsWindowController::Toggle onToggle)
{
    if (!context)
        co_return;
    OverlayDialogOptions options;
    options.transitionMs = 200;
    co_await showOverlayDialog(
        true,
        [&indicators, onToggle](DialogRoute *route) { return new IndicatorsWindowPage(indicators, onToggle, route); },
        context, options);
}

static void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
}

void IndicatorsWindowPage::rebuildNavigation()
{
    auto *layout = static_cast<QVBoxLayout *>(m_navigation->layout());
    clearLayout(layout);
    layout->setContentsMargins(0, 30, 0, 0);
    layout->setSpacing(0);
    const int current = m_controller.currentIndex();
    for (int i = 0; i < m_controller.categories().size(); ++i) {
        auto *rowWidget = new Tappable([this, i] { m_controller.changeTab(i); }, m_navigation);
        rowWidget->setObjectName(QStringLiteral("indicatorCategory:") + m_controller.categories()[i].titleKey);
        rowWidget->setFixedHeight(44);
        const bool selected = i == current;
        // The selected row: a soft accent band with a bright bar at its right edge.
        rowWidget->setStyleSheet(selected ? QStringLiteral("background:rgba(255,87,20,0.12);border-top:1px solid "
                                                           "rgba(255,87,20,0.35);border-bottom:1px solid "
                                                           "rgba(255,87,20,0.35);border-right:3px solid #FF5714;")
                                          : QString());
        auto *rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(20, 0, 10, 0);
        rowLayout->addWidget(text(Translation::text(m_controller.categories()[i].titleKey),
                                  selected ? QStringLiteral("color:#FFFFFF;font-size:13px;font-weight:600;")
                                           : QStringLiteral("color:#B2B2B2;font-size:13px;"),
                                  rowWidget));
        layout->addWidget(rowWidget);
    }
    layout->addStretch(1);
}

void IndicatorsWindowPage::rebuildContent()
{
    clearLayout(m_contentLayout);
    const IndicatorsCategoryGroup &category = m_controller.currentCategory();
    m_contentLayout->addWidget(text(Translation::text(category.titleKey),
                                    QStringLiteral("color:#FFFFFF;font-size:15px;font-weight:600;"), m_content));
    auto *hint = text(Translation::text(QStringLiteral("toggle_indicator_hint"),
                                        {{QStringLiteral("count"), QString::number(m_controller.indicators().size())}}),
                      QStringLiteral("color:#808080;font-size:12px;"), m_content);
    hint->setObjectName(QStringLiteral("indicatorHint"));
    hint->setWordWrap(true);
    m_contentLayout->addWidget(hint);
    for (const ChartIndicatorOption &option : category.options) {
        const bool active = m_controller.isIndicatorActive(option);
        auto *card = new Tappable([this, option] { runDetached(m_controller.toggleIndicator(option)); }, m_content);
        card->setObjectName(QStringLiteral("indicatorCard:") + option.key);
        card->setProperty("active", active);
        card->setFixedHeight(52);
        card->setStyleSheet(
            active ? QStringLiteral("background:rgba(255,87,20,0.12);border:1px solid #FF5714;border-radius:6px;")
                   : QStringLiteral("background:#2E2E2E;border:1px solid #3A3A3A;border-radius:6px;"));
        auto *cardLayout = new QHBoxLayout(card);
        cardLayout->setContentsMargins(12, 6, 12, 6);
        cardLayout->setSpacing(10);
        IconWidget *check = IconSpec::svg(active ? QStringLiteral("assets/svg/checked.svg")
                                                 : QStringLiteral("assets/svg/check.svg"),
                                          16)
                                .create(card);
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        cardLayout->addWidget(check);
        auto *names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(text(option.key, QStringLiteral("color:#FFFFFF;font-size:13px;font-weight:600;"), card));
        names->addWidget(text(option.subtitle, QStringLiteral("color:#808080;font-size:11px;"), card));
        cardLayout->addLayout(names, 1);
        auto *pill = text(Translation::text(active ? QStringLiteral("enabled_label")
                                                   : QStringLiteral("disabled_label")),
                          active ? QStringLiteral("color:#FF5714;font-size:11px;padding:2px 8px;")
                                 : QStringLiteral("color:#808080;font-size:11px;padding:2px 8px;"),
                          card);
        cardLayout->addWidget(pill);
        m_contentLayout->addWidget(card);
    }
    m_contentLayout->addStretch(1);
}
