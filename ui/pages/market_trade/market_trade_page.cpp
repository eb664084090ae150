#include "ui/pages/market_trade/market_trade_page.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/text_controller.h"
#include "ui/pages/market_trade/widgets/grid_widget.h"
#include "ui/pages/market_trade/widgets/list_widget.h"
#include "ui/pages/market_trade/widgets/market_trade_symbol_nav.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr QRgb kAppBarBackground = 0xFF1F1F1F;

// A 14 px icon in a 4 px margin that reports clicks.
class ViewModeButton : public QWidget {
public:
    ViewModeButton(const QString &iconAsset, std::function<void()> onClicked) : m_onClicked(std::move(onClicked))
    {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        auto *box = new QHBoxLayout(this);
        box->setContentsMargins(4, 4, 4, 4);
        box->addWidget(IconWidget::svg(iconAsset, IconWidget::Options::sized(14)));
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_selected)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = QColor::fromRgba(AppColors::accent);
        fill.setAlphaF(0.2);
        painter.setBrush(fill);
        painter.setPen(QPen(QColor::fromRgba(AppColors::accent), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_onClicked)
            m_onClicked();
    }

private:
    std::function<void()> m_onClicked;
    bool m_selected = false;
};

} // namespace

MarketTradePage::MarketTradePage(QWidget *parent) : QWidget(parent), m_controller(MarketTradeController::to())
{
    setObjectName(QStringLiteral("/marketTrade"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor::fromRgba(AppColors::windowBackground));
    setPalette(background);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(buildAppBar());
    m_subscriptions << m_controller.isLoading.listen([this](bool) { buildContent(); });
    m_subscriptions << m_controller.viewMode.listen([this](MarketTradeViewMode mode) {
        static_cast<ViewModeButton *>(m_listButton)->setSelected(mode == MarketTradeViewMode::list);
        static_cast<ViewModeButton *>(m_gridButton)->setSelected(mode == MarketTradeViewMode::grid);
        buildContent();
    });
    buildContent();
}

MarketTradePage::~MarketTradePage() = default;

QWidget *MarketTradePage::viewModeButton(MarketTradeViewMode mode) const
{
    return mode == MarketTradeViewMode::list ? m_listButton : m_gridButton;
}

QWidget *MarketTradePage::buildAppBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("marketTradeAppBar"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kAppBarBackground));
    bar->setPalette(palette);
    bar->setFixedHeight(44);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);

    InputWidget::Options searchOptions;
    searchOptions.controller = &m_controller.searchController();
    searchOptions.fontSize = 12;
    searchOptions.onChanged = [this](const QString &text) { m_controller.searchKeyword.set(text.trimmed()); };
    m_search = InputWidget::search(QColor::fromRgba(AppColors::fieldBorder), QMargins(6, 6, 6, 6),
                                   QColor::fromRgba(AppColors::body), QStringLiteral("symbol_hint"), 4, 28,
                                   searchOptions);
    m_search->setFixedSize(250, 30);
    row->addWidget(m_search);
    row->addSpacing(15);
    m_nav = new MarketTradeSymbolNav(m_controller);
    row->addWidget(m_nav, 1);
    row->addSpacing(12);
    m_listButton = buildViewModeButton(QStringLiteral("assets/svg/list_2.svg"), MarketTradeViewMode::list);
    m_gridButton = buildViewModeButton(QStringLiteral("assets/svg/grid.svg"), MarketTradeViewMode::grid);
    row->addWidget(m_listButton);
    row->addSpacing(10);
    row->addWidget(m_gridButton);
    return bar;
}

QWidget *MarketTradePage::buildViewModeButton(const QString &iconAsset, MarketTradeViewMode mode)
{
    auto *button = new ViewModeButton(iconAsset, [this, mode] { m_controller.setViewMode(mode); });
    button->setObjectName(mode == MarketTradeViewMode::list ? QStringLiteral("marketTradeListButton")
                                                            : QStringLiteral("marketTradeGridButton"));
    button->setSelected(m_controller.viewMode() == mode);
    return button;
}

void MarketTradePage::buildContent()
{
    delete m_content;
    if (m_controller.isLoading()) {
        auto *slot = new QWidget;
        auto *box = new QVBoxLayout(slot);
        box->setContentsMargins(0, 0, 0, 0);
        auto *bar = new LoadingBar(200);
        bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        box->addWidget(bar);
        box->addStretch(1);
        m_content = slot;
        m_view = nullptr;
    } else {
        MarketTradeItemsView *view = nullptr;
        if (m_controller.viewMode() == MarketTradeViewMode::grid)
            view = new market_trade::GridWidget;
        else
            view = new market_trade::ListWidget;
        m_content = view;
        m_view = view;
    }
    m_column->addWidget(m_content, 1);
}
