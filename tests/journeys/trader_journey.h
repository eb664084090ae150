#pragma once

#include "chart/src/widget/chart_top_bar.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "chart/src/widget/quick_trade_panel.h"
#include "tests/journeys/journey_support.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/app_table.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/chart_window/chart_window_page.h"
#include "ui/pages/home/chart_tile_panel.h"
#include "ui/pages/home/data_list/home_data_list_page.h"
#include "ui/pages/order/create_order_controller.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/pages/window/account/account_add_dialog.h"
#include "ui/pages/window/account/account_api_verify_dialog.h"
#include "ui/pages/window/account/login_dialog.h"

#include <QLabel>
#include <QToolButton>

// What a trader's journeys share: reading the alert, the lists under the
// tiles and the trade lines, and dragging a line by its handle.
namespace journey {

class TraderJourney : public JourneyFixture {
protected:
    // The text of the alert on screen, if any.
    static QString alertText()
    {
        auto *alert = visible<AppAlertDialog>();
        if (!alert)
            return {};
        QStringList texts;
        for (TextWidget *text : alert->findChildren<TextWidget *>())
            texts << text->text();
        for (QLabel *label : alert->findChildren<QLabel *>())
            texts << label->text();
        return texts.join(QLatin1Char('|'));
    }

    HomeDataListPage *lists() const { return mainWindow->findChild<HomeDataListPage *>(); }
    // The lists' sub-tab columns on screen (only the open-order and history tabs have one).
    int shownSubTabColumns() const
    {
        int shown = 0;
        for (QWidget *column : lists()->findChildren<QWidget *>(QStringLiteral("dataListSubTabs")))
            shown += column->isVisible();
        return shown;
    }
    // The sign-in prompt filled as a trader does: the e-mail, then the password.
    void fillSignIn(LoginDialog *login)
    {
        ASSERT_NE(login, nullptr);
        clickOn(login->emailInput()->editor());
        typeText(QStringLiteral("trader@mail.io"));
        clickOn(login->passwordInput()->editor());
        typeText(QStringLiteral("secret-pw"));
    }
    // The add-account form filled as a trader does: the name, the API key and
    // the secret, each typed into its field.
    void fillAccountForm(AccountAddDialog *add, const QString &apiKey, const QString &apiSecret)
    {
        ASSERT_NE(add, nullptr);
        QList<QWidget *> editors;
        for (InputWidget *input : add->findChildren<InputWidget *>())
            if (input->isVisible() && input->editor() && input->editor()->isEnabled())
                editors << input->editor();
        ASSERT_GE(editors.size(), 3);
        clickOn(editors.first());
        typeText(QStringLiteral("main"));
        clickOn(add->apiKeyInput()->editor());
        typeText(apiKey);
        clickOn(editors.last());
        typeText(apiSecret);
    }

    // A click on a row's button of the lists, scrolled into view by dragging
    // the list's scroll bar when it is out of it.
    void clickListButton(const QString &name) { dragIntoViewAndClick(lists()->table()->findChild<QWidget *>(name)); }
    // A click on a tab of the lists under the tiles.
    enum List { positions = 0, openOrders = 1 };
    void openList(List list)
    {
        HomeDataListTabBar *bar = lists()->tabBar();
        clickOn(bar, bar->tabRect(list).center().toPoint());
    }
    // What the list shows: one line of cell texts per row, as they read on screen.
    QStringList shownRows() const
    {
        QStringList rows;
        AppTable *table = lists()->table();
        for (int row = 0; row < table->displayedRows().size(); ++row) {
            QStringList cells;
            if (QWidget *built = table->rowWidget(row))
                for (TextWidget *text : built->findChildren<TextWidget *>())
                    if (text->isVisible() && !text->displayText().isEmpty())
                        cells << text->displayText();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // The trade-line labels of a tile (their text is their accessible name).
    static QList<QWidget *> lineLabels(ChartTilePanel *panel)
    {
        QList<QWidget *> labels;
        if (auto *overlay = panel->findChild<QWidget *>(QStringLiteral("trade-line-label-overlay")))
            for (QWidget *child : overlay->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (child->isVisible() && !child->accessibleName().isEmpty())
                    labels << child;
        return labels;
    }
    static QStringList lineTexts(ChartTilePanel *panel)
    {
        QStringList texts;
        for (QWidget *label : lineLabels(panel))
            texts << label->accessibleName();
        return texts;
    }
    // The price a label shows ("Limit order(Long) 34,950.00" reads 34950).
    static double labelPrice(const QString &text)
    {
        return text.section(QLatin1Char(' '), -1).remove(QLatin1Char(',')).toDouble();
    }
    static QWidget *tradeLineLabel(ChartTilePanel *panel, const QString &price)
    {
        for (QWidget *label : lineLabels(panel))
            if (label->accessibleName().contains(price))
                return label;
        return nullptr;
    }
    // Where the label shows the drag cursor, found as a trader finds it: by
    // moving the pointer along the label.
    QPoint dragHandleOf(QWidget *label)
    {
        for (int x = 2; x < label->width(); x += 3) {
            const QPoint at(x, label->height() / 2);
            QTest::mouseMove(mainWindow->windowHandle(), label->mapTo(mainWindow.data(), at));
            if (label->cursor().shape() == Qt::SizeVerCursor)
                return at;
        }
        return {};
    }

    ChartTilePanel *tile(const QString &symbol) const
    {
        if (!mainWindow)
            return nullptr;
        for (ChartTilePanel *panel : mainWindow->findChildren<ChartTilePanel *>())
            if (panel->isVisible() && panel->tile()->symbol == symbol)
                return panel;
        return nullptr;
    }

    // The tile's own chart window, opened by its header's new-window button,
    // once its chart shows; none when no such window opened.
    ChartWindowPage *popOut(const QString &symbol)
    {
        ChartTilePanel *panel = tile(symbol);
        if (!panel)
            return nullptr;
        clickOn(panel->newWindowButton());
        ChartWindowPage *page = nullptr;
        settleUntil([&] { return (page = visible<ChartWindowPage>()) && page->chartState() == 2; }, 300);
        return page && page->chartState() == 2 ? page : nullptr;
    }

    // Drags a trade-line label by its handle `dy` pixels (up when negative),
    // in small steps as a hand does.
    void dragLabel(QWidget *label, int dy)
    {
        const QPoint handle = dragHandleOf(label);
        ASSERT_FALSE(handle.isNull()) << "the label has no drag handle";
        QWidget *top = mainWindow;
        const QPoint from = label->mapTo(top, handle);
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
        const int step = dy < 0 ? -4 : 4;
        for (int moved = step; std::abs(moved) <= std::abs(dy); moved += step)
            QTest::mouseMove(top->windowHandle(), from + QPoint(0, moved));
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, dy));
    }
    // Closes the alert on screen by its confirm button.
    void dismissAlert()
    {
        if (auto *alert = visible<AppAlertDialog>())
            clickOn(alert->confirmButton());
        settleUntil([&] { return alertText().isEmpty(); }, 50);
    }
};

} // namespace journey
