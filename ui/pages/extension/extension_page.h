#pragma once

#include "framework/reactive.h"
#include "strategy/extensions/market_extension.h"

#include <QPointer>
#include <QWidget>

class ExtensionController;
class ExtensionDetailsPage;
class FlowLayout;
class InputWidget;
class LoadingBar;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The widths of the installed panel for a page width W: the stored width is
// drawn clamped to [minLeft, maxLeft]; the right pane keeps at least minRight.
struct ExtensionPanelBounds {
    double minLeft = 0;
    double minRight = 0;
    double maxLeft = 0;

    static ExtensionPanelBounds forWidth(double pageWidth);
    double clamp(double width) const;
};

// The market tab: the user's extensions on the left, a draggable divider, and
// on the right the market home (banner, search, filters, list) or the
// selected extension's detail page. All data comes from ExtensionController;
// every action is one call of it.
class ExtensionPage : public QWidget {
    Q_OBJECT
public:
    explicit ExtensionPage(QWidget *parent = nullptr);
    ~ExtensionPage() override;

    static constexpr double kInitialPanelWidth = 310;
    static constexpr int kWideBodyWidth = 760;
    static constexpr int kFilterRailWidth = 320;

    double storedPanelWidth() const { return m_storedPanelWidth; }
    // Applies a drag of the divider by dx in a page of width pageWidth; true
    // when the stored width changed (and the page was laid out again).
    bool resizeLeft(double dx, double pageWidth);

    QWidget *installedPanel() const { return m_installedPanel; }
    QWidget *dividerHandle() const { return m_handle; }
    ExtensionDetailsPage *detailsPage() const;
    InputWidget *searchField() const { return m_search; }
    bool showsFilterRail() const { return m_wideBody; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    ExtensionController &controller() const;
    void layoutPanels();
    QWidget *buildInstalledPanel();
    void rebuildInstalledList();
    void refreshInstalledItems();
    QWidget *buildHome();
    QWidget *buildBanner();
    QWidget *buildFilters();
    void placeFilters();
    void rebuildMarketList();
    void showSelection();

    double m_storedPanelWidth = kInitialPanelWidth;
    bool m_refreshedOnce = false;
    int m_localeListener = -1;
    bool m_wideBody = true;
    QWidget *m_installedPanel = nullptr;
    LoadingBar *m_installedLoading = nullptr;
    QVBoxLayout *m_installedColumn = nullptr;
    QList<QPointer<QWidget>> m_installedItems;
    QWidget *m_divider = nullptr;
    QWidget *m_handle = nullptr;
    QStackedWidget *m_right = nullptr;
    QWidget *m_home = nullptr;
    QWidget *m_body = nullptr;
    InputWidget *m_search = nullptr;
    QScrollArea *m_rail = nullptr;
    QVBoxLayout *m_filterSlot = nullptr;
    QVBoxLayout *m_marketColumn = nullptr;
    QPointer<ExtensionDetailsPage> m_details;
    SubscriptionBag m_subscriptions;
};
