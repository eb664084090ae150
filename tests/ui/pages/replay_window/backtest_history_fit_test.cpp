// The backtest window's history at the window's default size on a
// 1280x800 screen: every header and every cell of the run's rows reads
// whole, in both languages, without a sideways scroll.
#include "tests/ui/pages/replay_window/replay_window_ui_support.h"

#include "core/i18n/translation.h"
#include "ui/kit/app_table.h"
#include "ui/kit/text_widget.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>

using namespace replay_window_test;
using namespace std::chrono_literals;

namespace {

// The texts of `table` that are cut short: a title or a cell drawn in a
// text view that elides it, or a plain cell's text wider than its column.
QStringList cutTexts(AppTable *table)
{
    QStringList cut;
    for (QWidget *header : table->headerCells())
        for (TextWidget *title : header->findChildren<TextWidget *>())
            if (title->isElided())
                cut << QStringLiteral("header ") + title->displayText();
    QFont font = QApplication::font();
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const QList<AppTableColumn> &columns = table->columns();
    for (int k = 0; k < table->displayedRows().size(); ++k) {
        QWidget *row = table->rowWidget(k);
        if (!row)
            continue;
        for (TextWidget *text : row->findChildren<TextWidget *>())
            if (text->isElided())
                cut << text->displayText();
        for (int column = 0; column < columns.size(); ++column) {
            const QString text = Translation::text(table->cellText(k, column));
            const QMargins padding = columns[column].padding;
            const double inner = table->headerCells()[column]->width() - padding.left() - padding.right();
            if (!text.isEmpty() && metrics.horizontalAdvance(text) > inner)
                cut << text;
        }
    }
    return cut;
}

} // namespace

TEST_F(ReplayWindowUiTest, TheHistoryReadsWholeAtTheWindowsDefaultSize)
{
    for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        SCOPED_TRACE(language.toStdString());
        Translation::setCurrentLocale(language);
        BackTestPage *page = openBacktest(args(1200));
        ASSERT_NE(page, nullptr);
        BackTestController *controller = page->controller();
        ASSERT_TRUE(waitUntil([&] { return controller->backtestCompleted() && !controller->isLaunching(); }, 60s));
        // Its own size as a 1280x800 screen bounds it (the journeys open it on one).
        page->window()->resize(1280, 800);
        settle();
        ui_events::click(page->tabButton(1));
        settle();
        AppTable *history = page->historyTable();
        ASSERT_NE(history, nullptr);
        ASSERT_FALSE(history->displayedRows().isEmpty()) << "the run made no trades";
        // A remark of the simulated fills is among the texts read.
        bool remarked = false;
        for (const QVariantMap &row : history->displayedRows())
            remarked = remarked || row.value(QStringLiteral("remark")).toString() != u"-";
        EXPECT_TRUE(remarked);
        EXPECT_EQ(cutTexts(history), QStringList()) << "cut in " << language.toStdString();
        EXPECT_FALSE(history->body()->horizontalScrollBar()->isVisible()) << "the history scrolls sideways";
        savePng(page, QStringLiteral("backtest_history_fit_") + language);
        testing_support::runTask(manager().closeAllSecondaryWindows());
        settle();
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}
