#include "ui/pages/extension/extension_page.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "strategy/extensions/extension_controller.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/extension/extension_details_page.h"
#include "ui/pages/extension/extension_display.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTimer>

namespace {

const QColor kAccent = QColor::fromRgba(AppColors::accent);
const QColor kNeutral = QColor::fromRgba(0xFF303030);
const QColor kSecondaryText = QColor::fromRgba(AppColors::text);
const QColor kGrey = QColor::fromRgba(AppColors::secondaryText);

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

TextWidget *label(const QString &content, const QColor &colour, double size, int weight = 400, int maxLines = 1)
{
    TextWidgetOptions options;
    options.color = colour;
    options.size = size;
    options.weight = weight;
    options.maxLines = maxLines;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(content, options);
}

TextWidget *separator(double size)
{
    return label(QStringLiteral("|"), withAlpha(kGrey, 0.34), size);
}

QWidget *glyph(MaterialGlyph symbol, double size, const QColor &colour)
{
    return new IconWidget(symbol, IconWidget::Options::sized(size, colour));
}

QScrollArea *scrollArea(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the layout it would stay on screen, and take clicks,
            // until the deferred delete runs.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

// A muted symbol above a text: the empty states of both lists.
QWidget *emptyState(MaterialGlyph symbol, const QString &key, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 32, 0, 32);
    column->setSpacing(8);
    column->addWidget(glyph(symbol, 32, withAlpha(kGrey, 0.6)), 0, Qt::AlignHCenter);
    column->addWidget(label(key, kGrey, 13), 0, Qt::AlignHCenter);
    return box;
}

QString filterLabel(const QString &value)
{
    if (value == MarketState::allFilter)
        return i18n(QStringLiteral("extension_filter_all"));
    return market_extension_readers::localizedMarketType(value);
}

// A rounded surface that takes taps: filter chips and list items.
class TapSurface : public QWidget {
public:
    explicit TapSurface(std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }
    void setLook(QColor fill, QColor border, double radius)
    {
        m_fill = fill;
        m_border = border;
        m_radius = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_fill.isValid() && !m_border.isValid())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(m_border.isValid() ? QPen(m_border, 1) : Qt::NoPen);
        painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    QColor m_fill;
    QColor m_border;
    double m_radius = 6;
};

class FilterChip : public TapSurface {
public:
    FilterChip(const QString &value, bool selected, bool oneLine, std::function<void()> onTap)
        : TapSurface(std::move(onTap))
    {
        setObjectName(QStringLiteral("extensionChip"));
        setProperty("value", value);
        setProperty("selected", selected);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 10, 5);
        TextWidget *text = label(filterLabel(value), selected ? Qt::white : kSecondaryText, 12, 400, oneLine ? 1 : 2);
        if (oneLine)
            text->setMaximumWidth(220);
        row->addWidget(text);
        setLook(selected ? withAlpha(kAccent, 0.18) : withAlpha(kNeutral, 0.58), selected ? kAccent : kNeutral, 6);
    }
};

// The installed panel's item; its look follows the selection and its
// button the item's running action.
class InstalledItem : public TapSurface {
public:
    InstalledItem(const MarketExtension &extension, ExtensionController &controller)
        : TapSurface([&controller, extension] { runDetached(controller.selectExtension(extension)); }),
          m_extension(extension),
          m_controller(controller)
    {
        setObjectName(QStringLiteral("extensionInstalledItem"));
        setProperty("extensionId", extension.id);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(new ExtensionThumbnail(extension, 50, 50), 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        auto *first = new QHBoxLayout;
        first->setSpacing(6);
        first->addWidget(label(extension.name(), Qt::white, 13, 600), 1);
        if (extension.hasUpdate())
            first->addWidget(new ExtensionUpdatePill);
        column->addLayout(first);
        auto *second = new QHBoxLayout;
        second->setSpacing(4);
        if (extension.authorInfo.certified)
            second->addWidget(glyph(MaterialGlyph::Verified, 12, QColor::fromRgba(0xFF32A5E4)));
        second->addWidget(label(extension.displayAuthorName(), kGrey, 11));
        const QString version = (extension.installed ? extension.currentVersion : extension.version).trimmed();
        if (!version.isEmpty()) {
            second->addWidget(separator(11));
            second->addWidget(label(QStringLiteral("v") + version, kGrey, 11));
        }
        second->addStretch();
        column->addLayout(second);
        auto *third = new QHBoxLayout;
        third->setSpacing(4);
        third->addWidget(glyph(MaterialGlyph::FileDownload, 12, kGrey));
        third->addWidget(label(formatExtensionDownloadText(extension.downloadCount), kGrey, 11));
        third->addStretch();
        m_action = buildAction();
        third->addWidget(m_action);
        column->addLayout(third);
        row->addLayout(column, 1);
        refresh();
    }

    void refresh()
    {
        const auto &selected = m_controller.state.selectedExtension.value();
        const bool isSelected = selected && selected->id == m_extension.id;
        setProperty("selected", isSelected);
        setLook(withAlpha(isSelected ? kAccent : kNeutral, isSelected ? 0.16 : 0.58), isSelected ? kAccent : kNeutral,
                8);
        m_action->setLoading(m_controller.isItemActionLoading(m_extension));
    }

private:
    ButtonWidget *buildAction()
    {
        QString asset = QStringLiteral("assets/svg/cloud_download.svg");
        QString tooltip = QStringLiteral("extension_download_install_tooltip");
        QString name = QStringLiteral("extensionDownloadInstallButton");
        std::function<QCoro::Task<>()> call = [this] {
            return m_controller.downloadAndInstallUserExtension(m_extension);
        };
        if (m_extension.hasUpdate()) {
            asset = QStringLiteral("assets/svg/refresh.svg");
            tooltip = QStringLiteral("extension_upgrade_tooltip");
            name = QStringLiteral("extensionUpgradeItemButton");
            call = [this] { return m_controller.upgradeUserExtension(m_extension); };
        } else if (m_extension.installed) {
            asset = QStringLiteral("assets/svg/delete.svg");
            tooltip = QStringLiteral("extension_uninstall_tooltip");
            name = QStringLiteral("extensionUninstallItemButton");
            call = [this] { return m_controller.uninstallUserExtension(m_extension); };
        }
        ButtonWidget::Options options;
        options.icon = IconWidget::svg(asset, IconWidget::Options::sized(16, kSecondaryText));
        options.hoverIconColor = QColor(Qt::white);
        options.tooltip = tooltip;
        options.width = 26;
        options.height = 26;
        options.loadingColor = kAccent;
        options.showDisabledOverlay = false; // the spinner alone says it is busy
        options.onTap = [call] { runDetached(call()); };
        auto *button = new ButtonWidget(ButtonWidgetType::Icon, options);
        button->setObjectName(name);
        return button;
    }

    MarketExtension m_extension;
    ExtensionController &m_controller;
    ButtonWidget *m_action = nullptr;
};

// One extension of the market list; compact below 500 pixels of its own width.
class MarketItem : public TapSurface {
public:
    MarketItem(const MarketExtension &extension, ExtensionController &controller)
        : TapSurface([&controller, extension] { runDetached(controller.selectExtension(extension)); }),
          m_extension(extension)
    {
        setObjectName(QStringLiteral("extensionMarketItem"));
        setProperty("extensionId", extension.id);
        setLook(withAlpha(kNeutral, 0.35), kNeutral, 8);
        build();
    }
    bool isCompact() const { return m_compact; }
    static constexpr int kCompactBelow = 500;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TapSurface::resizeEvent(event);
        const bool compact = width() < kCompactBelow;
        if (compact != m_compact) {
            m_compact = compact;
            // Rebuilt after this layout pass, never inside it.
            QTimer::singleShot(0, this, [this] { build(); });
        }
    }

private:
    void build()
    {
        if (QLayout *old = layout()) {
            clearLayout(old);
            delete old;
        }
        setProperty("compact", m_compact);
        const double thumb = m_compact ? 72 : 96;
        const double small = m_compact ? 10 : 11;
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(new ExtensionThumbnail(m_extension, thumb, thumb), 0, Qt::AlignTop);

        auto *column = new QVBoxLayout;
        column->setSpacing(6);
        auto *title = new QHBoxLayout;
        title->setSpacing(6);
        title->addWidget(new ExtensionModePill(m_extension.mode));
        title->addWidget(label(m_extension.name(), Qt::white, 14, 600), 1);
        if (m_extension.installed) {
            title->addWidget(new ExtensionInstalledPill);
            if (m_extension.hasUpdate())
                title->addWidget(new ExtensionUpdatePill);
        }
        column->addLayout(title);

        auto *meta = new QHBoxLayout;
        meta->setSpacing(5);
        if (m_extension.authorInfo.certified)
            meta->addWidget(glyph(MaterialGlyph::Verified, m_compact ? 12 : 14, QColor::fromRgba(0xFF32A5E4)));
        meta->addWidget(label(m_extension.displayAuthorName(), kGrey, small));
        meta->addWidget(separator(small));
        meta->addWidget(new MarketRatingStars(m_extension.score, m_compact ? 11 : 12));
        meta->addWidget(label(QString::number(m_extension.score, 'f', 1), kGrey, small));
        if (!m_extension.version.trimmed().isEmpty()) {
            meta->addWidget(separator(small));
            meta->addWidget(label(QStringLiteral("v") + m_extension.version.trimmed(), kGrey, small));
        }
        const QStringList types = market_extension_readers::resolveMarketTypes(m_extension.market);
        if (!types.isEmpty()) {
            meta->addWidget(separator(small));
            for (const QString &type : types)
                meta->addWidget(new MarketTypePill(type));
        }
        meta->addStretch();
        column->addLayout(meta);
        const QString summary = m_extension.describe.isEmpty() ? m_extension.description() : m_extension.describe;
        column->addWidget(label(summary, kSecondaryText, 12, 400, 2));
        auto *categories = new QWidget;
        auto *flow = new FlowLayout(categories, 6, 6);
        for (const QString &name : m_extension.categoryNames())
            flow->addWidget(new MarketCategoryPill(name));
        column->addWidget(categories);
        row->addLayout(column, 1);

        auto *downloads = new QWidget;
        downloads->setFixedWidth(m_compact ? 72 : 88);
        auto *downloadRow = new QHBoxLayout(downloads);
        downloadRow->setContentsMargins(0, 0, 0, 0);
        downloadRow->setSpacing(3);
        downloadRow->addWidget(glyph(MaterialGlyph::FileDownload, m_compact ? 11 : 12, kGrey), 0, Qt::AlignTop);
        TextWidgetOptions countOptions;
        countOptions.color = kGrey;
        countOptions.size = small;
        countOptions.maxLines = 2;
        countOptions.overflow = TextOverflow::Ellipsis;
        countOptions.textAlign = Qt::AlignRight;
        downloadRow->addWidget(new TextWidget(formatExtensionDownloadText(m_extension.downloadCount), countOptions), 1);
        row->addWidget(downloads, 0, Qt::AlignTop);
    }

    MarketExtension m_extension;
    bool m_compact = false;
};

// The banner's picture under a left-to-right shade that keeps the texts readable.
class Banner : public QWidget {
public:
    Banner() : m_picture(IconRegistry::resourcePath(QStringLiteral("assets/svg/market_hero.svg")))
    {
        setObjectName(QStringLiteral("extensionBanner"));
        setFixedHeight(166);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        painter.setClipPath(path);
        if (m_picture.isValid()) {
            const QSizeF covered = QSizeF(m_picture.defaultSize()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            m_picture.render(&painter,
                             QRectF(box.center().x() - covered.width() / 2, box.center().y() - covered.height() / 2,
                                    covered.width(), covered.height()));
        }
        QLinearGradient shade(box.topLeft(), box.topRight());
        const QColor base = QColor::fromRgba(0xFF222222);
        shade.setColorAt(0, withAlpha(base, 0.86));
        shade.setColorAt(0.5, withAlpha(base, 0.45));
        shade.setColorAt(1, withAlpha(base, 0));
        painter.fillPath(path, shade);
        painter.setClipping(false);
        painter.setPen(QPen(kNeutral, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }

private:
    QSvgRenderer m_picture;
};

// The 6-pixel handle over the divider line; reports horizontal drags.
class DividerHandle : public QWidget {
public:
    explicit DividerHandle(std::function<void(double)> onDrag) : m_onDrag(std::move(onDrag))
    {
        setObjectName(QStringLiteral("extensionDividerHandle"));
        setCursor(Qt::SplitHCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        m_last = event->globalPosition().x();
        m_dragging = event->button() == Qt::LeftButton;
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging)
            return;
        const double x = event->globalPosition().x();
        const double dx = x - m_last;
        m_last = x;
        if (dx != 0)
            m_onDrag(dx);
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_dragging = false; }

private:
    std::function<void(double)> m_onDrag;
    double m_last = 0;
    bool m_dragging = false;
};

} // namespace

// ---- panel widths ----

ExtensionPanelBounds ExtensionPanelBounds::forWidth(double w)
{
    ExtensionPanelBounds bounds;
    bounds.minLeft = std::min(260.0, std::max(190.0, 0.38 * w));
    bounds.minRight = std::min(520.0, std::max(260.0, w - bounds.minLeft - 1));
    bounds.maxLeft = std::max(bounds.minLeft, w - bounds.minRight - 1);
    return bounds;
}

double ExtensionPanelBounds::clamp(double width) const
{
    return std::clamp(width, minLeft, maxLeft);
}

// ---- page ----

ExtensionPage::ExtensionPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("/market"));
    m_installedPanel = buildInstalledPanel();
    m_installedPanel->setParent(this);
    m_divider = new QWidget(this);
    m_divider->setAutoFillBackground(true);
    QPalette palette = m_divider->palette();
    palette.setColor(QPalette::Window, kNeutral);
    m_divider->setPalette(palette);
    m_right = new QStackedWidget(this);
    m_home = buildHome();
    m_right->addWidget(m_home);
    m_handle = new DividerHandle([this](double dx) { resizeLeft(dx, width()); });
    m_handle->setParent(this);
    m_handle->raise();

    MarketState &state = controller().state;
    m_subscriptions << state.installedExtensions.listen([this](const auto &) { rebuildInstalledList(); });
    m_subscriptions << state.loading.listen([this](bool) {
        rebuildInstalledList();
        rebuildMarketList();
    });
    m_subscriptions << state.selectedExtension.listen([this](const auto &) {
        refreshInstalledItems();
        showSelection();
    });
    m_subscriptions << state.itemActionPid.listen([this](const QString &) { refreshInstalledItems(); });
    for (const auto *list : {&state.activeCategory, &state.activeMarketType, &state.searchKeyword})
        m_subscriptions << list->listen([this](const QString &) {
            placeFilters();
            rebuildMarketList();
        });
    m_subscriptions << state.marketExtensions.listen([this](const auto &) {
        placeFilters();
        rebuildMarketList();
    });
    m_subscriptions << state.marketCategories.listen([this](const auto &) {
        placeFilters();
        rebuildMarketList();
    });
    rebuildInstalledList();
    placeFilters();
    rebuildMarketList();
    showSelection();
    // Texts built from translations (counts, chip labels) are built again in the new language.
    m_localeListener = Translation::addLocaleListener([self = QPointer<ExtensionPage>(this)] {
        if (!self)
            return;
        self->rebuildInstalledList();
        self->placeFilters();
        self->rebuildMarketList();
    });
}

ExtensionPage::~ExtensionPage()
{
    Translation::removeLocaleListener(m_localeListener);
}

ExtensionDetailsPage *ExtensionPage::detailsPage() const
{
    return m_details;
}

ExtensionController &ExtensionPage::controller() const
{
    return ExtensionController::to();
}

void ExtensionPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_refreshedOnce)
        return;
    m_refreshedOnce = true;
    // After the first frame, as long as the page is still there.
    QTimer::singleShot(0, this, [this] {
        if (ServiceLocator::instance().isRegistered<ExtensionController>())
            runDetached(controller().refreshExtensions());
    });
}

bool ExtensionPage::resizeLeft(double dx, double pageWidth)
{
    const double next = ExtensionPanelBounds::forWidth(pageWidth).clamp(m_storedPanelWidth + dx);
    if (next == m_storedPanelWidth)
        return false;
    m_storedPanelWidth = next;
    layoutPanels();
    return true;
}

void ExtensionPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanels();
}

void ExtensionPage::layoutPanels()
{
    const int w = width();
    const int h = height();
    if (w <= 0) {
        m_installedPanel->hide();
        m_right->hide();
        return;
    }
    const double left = ExtensionPanelBounds::forWidth(w).clamp(m_storedPanelWidth);
    const int leftWidth = qRound(left);
    m_installedPanel->setGeometry(0, 0, leftWidth, h);
    m_divider->setGeometry(leftWidth, 0, 1, h);
    const double handleLeft = std::clamp(left + 0.5 - 3, 0.0, std::max(w - 6.0, 0.0));
    m_handle->setGeometry(qRound(handleLeft), 0, 6, h);
    m_right->setGeometry(leftWidth + 1, 0, std::max(w - leftWidth - 1, 0), h);
    m_installedPanel->show();
    m_right->show();
    m_handle->raise();
    const bool wide = m_right->width() - 48 >= kWideBodyWidth;
    if (wide != m_wideBody) {
        m_wideBody = wide;
        placeFilters();
    }
}

QWidget *ExtensionPage::buildInstalledPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("extensionInstalledPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 14, 14, 0);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("extension_mine"), Qt::white, 15, 600), 1);
    ButtonWidget::Options refresh;
    refresh.icon = IconWidget::svg(QStringLiteral("assets/svg/refresh.svg"),
                                   IconWidget::Options::sized(16, kSecondaryText));
    refresh.hoverIconColor = QColor(Qt::white);
    refresh.tooltip = QStringLiteral("extension_refresh_tooltip");
    refresh.width = 26;
    refresh.height = 26;
    refresh.onTap = [this] { runDetached(controller().refreshExtensions()); };
    auto *refreshButton = new ButtonWidget(ButtonWidgetType::Icon, refresh);
    refreshButton->setObjectName(QStringLiteral("extensionRefreshButton"));
    header->addWidget(refreshButton);
    column->addLayout(header);
    m_installedLoading = new LoadingBar(60);
    m_installedLoading->setObjectName(QStringLiteral("extensionInstalledLoading"));
    column->addWidget(m_installedLoading);
    auto *list = new QWidget;
    m_installedColumn = new QVBoxLayout(list);
    m_installedColumn->setContentsMargins(0, 0, 0, 14);
    m_installedColumn->setSpacing(6);
    column->addWidget(scrollArea(list), 1);
    return panel;
}

void ExtensionPage::rebuildInstalledList()
{
    const MarketState &state = controller().state;
    const QList<MarketExtension> &installed = state.installedExtensions.value();
    m_installedLoading->setVisible(state.loading.value() && installed.isEmpty());
    clearLayout(m_installedColumn);
    if (installed.isEmpty() && !state.loading.value())
        m_installedColumn->addWidget(emptyState(MaterialGlyph::ExtensionOff, QStringLiteral("extension_empty_mine"),
                                                QStringLiteral("extensionEmptyMine")));
    m_installedItems.clear();
    for (const MarketExtension &extension : installed) {
        auto *item = new InstalledItem(extension, controller());
        m_installedItems.append(item);
        m_installedColumn->addWidget(item);
    }
    m_installedColumn->addStretch();
}

void ExtensionPage::refreshInstalledItems()
{
    for (const QPointer<QWidget> &item : std::as_const(m_installedItems))
        if (item)
            static_cast<InstalledItem *>(item.data())->refresh();
}

QWidget *ExtensionPage::buildHome()
{
    auto *home = new QWidget;
    home->setObjectName(QStringLiteral("extensionHome"));
    auto *column = new QVBoxLayout(home);
    column->setContentsMargins(24, 18, 24, 0);
    column->setSpacing(16);
    column->addWidget(buildBanner());

    m_body = new QWidget;
    auto *body = new QHBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(18);
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 18);
    listColumn->setSpacing(8);
    m_filterSlot = new QVBoxLayout;
    m_filterSlot->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(m_filterSlot);
    m_marketColumn = new QVBoxLayout;
    m_marketColumn->setSpacing(8);
    listColumn->addLayout(m_marketColumn);
    listColumn->addStretch();
    auto *listScroll = scrollArea(list);
    listScroll->setObjectName(QStringLiteral("extensionMarketList"));
    body->addWidget(listScroll, 1);
    m_rail = scrollArea(new QWidget);
    m_rail->setObjectName(QStringLiteral("extensionFilterRail"));
    m_rail->setFixedWidth(kFilterRailWidth);
    body->addWidget(m_rail);
    column->addWidget(m_body, 1);
    return home;
}

QWidget *ExtensionPage::buildBanner()
{
    auto *banner = new Banner;
    auto *column = new QVBoxLayout(banner);
    column->setContentsMargins(28, 22, 28, 22);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("extension_market_title"), Qt::white, 22, 700));
    TextWidget *subtitle = label(QStringLiteral("extension_market_subtitle"), kSecondaryText, 13, 400, 2);
    subtitle->setMaximumWidth(620);
    column->addWidget(subtitle);
    column->addStretch();
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    InputWidget::Options options;
    options.onSubmitted = [this](const QString &text) { controller().submitSearch(text); };
    options.textInputAction = TextInputAction::Search;
    m_search = InputWidget::search(QColor::fromRgba(0xFF3B3B3B), QMargins(5, 8, 5, 8), QColor::fromRgba(0xFF262626),
                                   QStringLiteral("extension_search_placeholder"), 6, 30, options);
    m_search->setObjectName(QStringLiteral("extensionSearchField"));
    m_search->setMaximumWidth(420);
    toolbar->addWidget(m_search, 1);
    ButtonWidget::Options search;
    search.tooltip = QStringLiteral("extension_search_tooltip");
    search.height = 34;
    search.padding = QMargins(20, 0, 20, 0);
    search.onTap = [this] { controller().submitSearch(m_search->text()); };
    auto *searchButton = ButtonWidget::primary(QStringLiteral("extension_search_button"), search);
    searchButton->setObjectName(QStringLiteral("extensionSearchButton"));
    toolbar->addWidget(searchButton);
    toolbar->addStretch();
    column->addLayout(toolbar);
    return banner;
}

QWidget *ExtensionPage::buildFilters()
{
    ExtensionController &c = controller();
    auto *filters = new QWidget;
    filters->setObjectName(QStringLiteral("extensionFilters"));
    auto *column = new QVBoxLayout(filters);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const auto group = [&](const QString &titleKey, const QStringList &values, const QString &active, bool oneLine,
                           const std::function<void(const QString &)> &choose) {
        column->addWidget(label(titleKey, Qt::white, 14, 600));
        auto *chips = new QWidget;
        auto *flow = new FlowLayout(chips, 8, 8);
        for (const QString &value : values)
            flow->addWidget(new FilterChip(value, value == active, oneLine, [choose, value] { choose(value); }));
        column->addWidget(chips);
    };
    group(QStringLiteral("extension_category"), c.categories(), c.state.activeCategory.value(), true,
          [&c](const QString &value) { c.setCategory(value); });
    auto *rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, kNeutral);
    rule->setPalette(palette);
    column->addSpacing(4);
    column->addWidget(rule);
    column->addSpacing(4);
    group(QStringLiteral("extension_market_type"), c.marketTypes(), c.state.activeMarketType.value(), false,
          [&c](const QString &value) { c.setMarketType(value); });
    return filters;
}

void ExtensionPage::placeFilters()
{
    clearLayout(m_filterSlot);
    QWidget *filters = buildFilters();
    if (m_wideBody) {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 18);
        column->addWidget(filters);
        column->addStretch();
        m_rail->setWidget(content); // deletes the previous filters
        m_rail->show();
    } else {
        m_rail->hide();
        m_filterSlot->addWidget(filters);
        m_filterSlot->addSpacing(8);
    }
}

void ExtensionPage::rebuildMarketList()
{
    ExtensionController &c = controller();
    clearLayout(m_marketColumn);
    if (c.state.loading.value() && c.state.marketExtensions.value().isEmpty()) {
        auto *bar = new LoadingBar(100);
        bar->setObjectName(QStringLiteral("extensionMarketLoading"));
        m_marketColumn->addWidget(bar);
        return;
    }
    const QList<MarketExtension> visible = c.visibleMarketExtensions();
    if (visible.isEmpty()) {
        m_marketColumn->addWidget(emptyState(MaterialGlyph::SearchOff, QStringLiteral("extension_no_match"),
                                             QStringLiteral("extensionNoMatch")));
        return;
    }
    for (const MarketExtension &extension : visible)
        m_marketColumn->addWidget(new MarketItem(extension, c));
}

void ExtensionPage::showSelection()
{
    const std::optional<MarketExtension> &selected = controller().state.selectedExtension.value();
    if (!selected) {
        m_right->setCurrentWidget(m_home);
        if (m_details) {
            m_right->removeWidget(m_details);
            m_details->deleteLater();
        }
        return;
    }
    if (m_details) {
        m_details->setItem(*selected);
    } else {
        m_details = new ExtensionDetailsPage(*selected, controller());
        m_right->addWidget(m_details);
    }
    m_right->setCurrentWidget(m_details);
}
