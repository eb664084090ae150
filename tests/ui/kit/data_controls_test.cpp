#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/app_checkbox.h"
#include "ui/kit/app_switch.h"
#include "ui/kit/app_switch_multi.h"
#include "ui/kit/app_table.h"
#include "ui/kit/app_toggle_switch.h"
#include "ui/kit/chart_history_loading_badge.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/mug_loader.h"
#include "ui/kit/quantity_slider_bar.h"
#include "ui/kit/text_widget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include <cmath>

namespace {

// ---- table ----

AppTableColumn column(const QString &field, double width)
{
    AppTableColumn c;
    c.title = field;
    c.field = field;
    c.width = width;
    return c;
}

QList<AppTableColumn> columns(double width = 100, bool sortable = false)
{
    AppTableColumn symbol = column(QStringLiteral("symbol"), width);
    AppTableColumn qty = column(QStringLiteral("qty"), width);
    symbol.sortable = qty.sortable = sortable;
    return {symbol, qty};
}

TEST(AppTable, ColumnsStretchToAWideViewAndScrollInANarrowOne)
{
    const auto wide = AppTable::layoutColumns({column(QString(), 200), column(QString(), 300)}, 1000);
    EXPECT_EQ(wide.widths, (QList<double>{400, 600}));
    EXPECT_EQ(wide.contentWidth, 1000);
    const auto narrow = AppTable::layoutColumns({column(QString(), 200), column(QString(), 300)}, 400);
    EXPECT_EQ(narrow.widths, (QList<double>{200, 300}));
    EXPECT_EQ(narrow.contentWidth, 500);
}

// A stretch column alone takes the spare width of a wide view, and gives
// its own up, down to its least, when the others need the room.
TEST(AppTable, AStretchColumnTakesOrGivesTheViewsSpareWidth)
{
    AppTableColumn note = column(QString(), 300);
    note.stretch = true;
    note.minWidth = 80;
    struct Case {
        double available;
        QList<double> widths;
        double contentWidth;
    };
    for (const Case &c : {Case{1000, {200, 600, 200}, 1000}, Case{600, {200, 200, 200}, 600},
                          Case{500, {200, 100, 200}, 500}, Case{300, {200, 80, 200}, 480}}) {
        const auto layout = AppTable::layoutColumns({column(QString(), 200), note, column(QString(), 200)},
                                                    c.available);
        EXPECT_EQ(layout.widths, c.widths) << c.available;
        EXPECT_EQ(layout.contentWidth, c.contentWidth) << c.available;
    }
    // Its least is never below its title's width.
    note.minWidth = 0;
    note.title = QStringLiteral("A remark title");
    const QList<AppTableColumn> fitted = AppTable::columnsFittingTitles({note});
    EXPECT_GT(fitted[0].minWidth, note.padding.left() + note.padding.right());
    EXPECT_EQ(AppTable::layoutColumns(fitted, 0).widths, QList<double>{fitted[0].minWidth});
}

TEST(AppTable, AColumnIsNeverNarrowerThanItsHeaderTitle)
{
    AppTableColumn longTitle = column(QStringLiteral("side"), 40);
    longTitle.title = QStringLiteral("Direction of the position");
    AppTableColumn sortedLongTitle = longTitle;
    sortedLongTitle.sortable = true;
    AppTableColumn shortTitle = column(QStringLiteral("qty"), 200);
    shortTitle.title = QStringLiteral("Qty");
    AppTableColumn untitled = column(QStringLiteral("action"), 30);
    untitled.title.clear();

    const auto fitted = AppTable::columnsFittingTitles({longTitle, sortedLongTitle, shortTitle, untitled});
    TextWidget::Options style;
    style.style = TextStyle{QColor(Qt::white), AppTable::kHeaderTitlePixelSize, 400};
    const TextWidget probe(longTitle.title, style);
    EXPECT_GE(fitted[0].width, probe.sizeHint().width() + longTitle.padding.left() + longTitle.padding.right());
    EXPECT_GE(fitted[1].width, fitted[0].width + 16); // room for the sort glyph
    EXPECT_EQ(fitted[2].width, 200);                  // a set width that fits is kept
    EXPECT_EQ(fitted[3].width, 30);
}

TEST(AppTable, DefaultCompareSortsAbsentValuesLast)
{
    EXPECT_EQ(AppTable::defaultCompare(QVariant(), QVariant()), 0);
    EXPECT_EQ(AppTable::defaultCompare(QVariant(), 1), 1);
    EXPECT_EQ(AppTable::defaultCompare(1, QVariant()), -1);
    EXPECT_EQ(AppTable::defaultCompare(2, 10.5), -1);
    EXPECT_EQ(AppTable::defaultCompare(QStringLiteral("b"), QStringLiteral("a")), 1);
    EXPECT_EQ(AppTable::defaultCompare(QStringLiteral("B"), QStringLiteral("a")), -1) << "code unit order";
}

class TableTest : public ::testing::Test {
protected:
    AppTable *table(AppTable::Options options, int width = 400)
    {
        auto *t = new AppTable(std::move(options), ui.window.get());
        t->setGeometry(0, 0, width, 300);
        t->show();
        ui.settle();
        return t;
    }
    static QList<QVariantMap> rows()
    {
        return {{{QStringLiteral("symbol"), QStringLiteral("ETH")}, {QStringLiteral("qty"), 2}},
                {{QStringLiteral("symbol"), QStringLiteral("BTC")}},
                {{QStringLiteral("symbol"), QStringLiteral("SOL")}, {QStringLiteral("qty"), 10}}};
    }
    static QStringList symbols(const QList<QVariantMap> &list)
    {
        QStringList out;
        for (const QVariantMap &row : list)
            out.append(row.value(QStringLiteral("symbol")).toString());
        return out;
    }

    UiFixtureWindow ui;
};

TEST_F(TableTest, HeaderClicksSortAscendingThenDescendingAndSwitchColumns)
{
    AppTable::Options options;
    options.columns = columns(100, true);
    options.rows = rows();
    AppTable *t = table(options);
    ui_events::press(t->headerCells()[1], QPoint(5, 5));
    EXPECT_EQ(symbols(t->displayedRows()), (QStringList{"ETH", "SOL", "BTC"})) << "absent quantity sorts last";
    ui_events::press(t->headerCells()[1], QPoint(5, 5));
    EXPECT_FALSE(t->ascending());
    EXPECT_EQ(symbols(t->displayedRows()), (QStringList{"BTC", "SOL", "ETH"}));
    ui_events::press(t->headerCells()[0], QPoint(5, 5));
    EXPECT_TRUE(t->ascending());
    EXPECT_EQ(symbols(t->displayedRows()), (QStringList{"BTC", "ETH", "SOL"}));
}

// A plain cell too narrow for its text ends it in an ellipsis and shows it
// whole in the tooltip of the pointer resting on it; one that fits has none.
TEST_F(TableTest, ACutCellShowsItsWholeTextInItsTooltip)
{
    const QString remark = QStringLiteral("Filled at execution bar open after the trend turned");
    AppTable::Options options;
    options.columns = columns(100);
    options.columns[1].field = QStringLiteral("remark");
    options.columns[1].stretch = true;
    options.rows = {{{QStringLiteral("symbol"), QStringLiteral("ETH")}, {QStringLiteral("remark"), remark}}};
    AppTable *t = table(options, 240);
    QWidget *row = t->rowWidget(0);
    ASSERT_NE(row, nullptr);
    const auto tooltipAt = [&](int x) {
        const QPoint at(x, row->height() / 2);
        QHelpEvent help(QEvent::ToolTip, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &help);
        return QToolTip::text();
    };
    const int remarkX = t->headerCells()[1]->x() + t->headerCells()[1]->width() / 2;
    EXPECT_EQ(tooltipAt(t->headerCells()[0]->width() / 2), QString()) << "a whole text has no tooltip";
    EXPECT_EQ(tooltipAt(remarkX), remark);
    QToolTip::hideText();
}

TEST_F(TableTest, ColumnCompareAndUnsortableColumns)
{
    AppTable::Options options;
    options.columns = columns(100, false);
    options.rows = rows();
    AppTable *t = table(options);
    t->toggleSort(0);
    EXPECT_FALSE(t->sortField().has_value());
    options.columns = columns(100, true);
    options.columns[0].compare = [](const QVariant &a, const QVariant &b) { return -AppTable::defaultCompare(a, b); };
    t->setOptions(options);
    t->toggleSort(0);
    EXPECT_EQ(symbols(t->displayedRows()), (QStringList{"SOL", "ETH", "BTC"}));
}

TEST_F(TableTest, RemovingTheSortColumnRestoresPageOrder)
{
    AppTable::Options options;
    options.columns = columns(100, true);
    options.rows = rows();
    AppTable *t = table(options);
    t->toggleSort(0);
    options.columns = {options.columns[1]};
    options.columns[0].sortable = false;
    t->setOptions(options);
    EXPECT_FALSE(t->sortField().has_value());
    EXPECT_EQ(symbols(t->displayedRows()), (QStringList{"ETH", "BTC", "SOL"}));
}

TEST_F(TableTest, HighlightFollowsPressesAndDropsWhenRowsShrink)
{
    QVariantMap secondary;
    AppTable::Options options;
    options.columns = columns();
    options.rows = rows();
    options.onRowSecondaryTapDown = [&](QWidget *, const QVariantMap &row, QPoint) { secondary = row; };
    AppTable *t = table(options);
    ui_events::press(t->rowWidgets()[2], QPoint(3, 3));
    EXPECT_EQ(t->highlightedIndex(), 2);
    EXPECT_EQ(t->rowColor(2).rgba(), 0xFF3A3A3Au);
    EXPECT_EQ(t->rowColor(0).rgba(), 0xFF222222u);
    EXPECT_EQ(t->rowColor(1).alpha(), 115);
    ui_events::press(t->rowWidgets()[1], QPoint(3, 3), Qt::RightButton);
    EXPECT_EQ(secondary.value(QStringLiteral("symbol")).toString(), QStringLiteral("BTC"));
    t->setRows(rows().mid(0, 1));
    EXPECT_FALSE(t->highlightedIndex().has_value());
}

TEST_F(TableTest, CellsShowValuesOrBuiltViews)
{
    AppTable::Options options;
    options.columns = columns();
    options.columns[0].cellBuilder = [](const QVariantMap &, const QVariant &value) -> QWidget * {
        auto *label = new TextWidget(value.toString() + QStringLiteral("!"));
        label->setObjectName(QStringLiteral("built"));
        return label;
    };
    options.rows = rows();
    AppTable *t = table(options);
    EXPECT_EQ(t->cellText(0, 1), QStringLiteral("2"));
    EXPECT_EQ(t->cellText(1, 1), QString()) << "an absent value is an empty cell";
    auto *built = t->rowWidgets()[0]->findChild<TextWidget *>(QStringLiteral("built"));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->text(), QStringLiteral("ETH!"));
    EXPECT_GE(built->x(), 12) << "inside the cell padding";
}

// Only the rows in view are built: a refresh of 10,000 rows builds about
// as many cells as one of 100, and scrolling builds the rows coming into view.
TEST_F(TableTest, BuildsOnlyTheRowsInView)
{
    int built = 0;
    AppTable::Options options;
    options.columns = columns();
    options.columns[0].cellBuilder = [&built](const QVariantMap &, const QVariant &value) -> QWidget * {
        ++built;
        return new TextWidget(value.toString());
    };
    const auto numbered = [](int count) {
        QList<QVariantMap> list;
        for (int i = 0; i < count; ++i)
            list.append({{QStringLiteral("symbol"), QStringLiteral("S%1").arg(i)}, {QStringLiteral("qty"), i}});
        return list;
    };
    options.rows = numbered(100);
    AppTable *t = table(options);
    built = 0;
    t->setRows(numbered(100));
    const int forHundred = built;
    built = 0;
    t->setRows(numbered(10'000));
    ui.settle();
    EXPECT_GT(forHundred, 0);
    EXPECT_LE(built, forHundred + 1);
    const int inView = 300 / 34 + 2 + 2 * AppTable::kOverscanRows;
    EXPECT_LE(t->rowWidgets().size(), inView);
    EXPECT_EQ(t->cellText(9'999, 1), QStringLiteral("9999")) << "values of rows not built are still known";

    t->body()->verticalScrollBar()->setValue(t->body()->verticalScrollBar()->maximum());
    ui.settle();
    ASSERT_NE(t->rowWidget(9'999), nullptr);
    EXPECT_EQ(t->rowWidget(0), nullptr);
    EXPECT_EQ(t->rowWidget(9'999)->y(), 9'999 * 34);
    EXPECT_EQ(t->cellText(9'999, 1), QStringLiteral("9999"));
    EXPECT_LE(t->rowWidgets().size(), inView);
    ui_events::press(t->rowWidget(9'998), QPoint(3, 3));
    EXPECT_EQ(t->highlightedIndex(), 9'998);
}

TEST_F(TableTest, EmptyViewAndLoadingBarShowOverTheBody)
{
    AppTable::Options options;
    options.columns = columns();
    options.emptyView = [] { return new TextWidget(QStringLiteral("no_data")); };
    options.showHeaderLoadingBar = true;
    AppTable *t = table(options);
    ASSERT_NE(t->emptyView(), nullptr);
    EXPECT_EQ(t->emptyView()->geometry(), t->body()->viewport()->rect());
    ASSERT_NE(t->loadingBar(), nullptr);
    EXPECT_EQ(t->loadingBar()->segmentWidth(), 200);
}

TEST_F(TableTest, HeaderAndBodyScrollSidewaysTogether)
{
    AppTable::Options options;
    options.columns = columns(300);
    options.rows = rows();
    AppTable *t = table(options, 400);
    ui.settle();
    t->body()->horizontalScrollBar()->setValue(120);
    EXPECT_EQ(t->header()->horizontalScrollBar()->value(), 120);
    t->header()->horizontalScrollBar()->setValue(40);
    EXPECT_EQ(t->body()->horizontalScrollBar()->value(), 40);
}

// A pinned last column stays at the right edge of a narrow view while the
// others scroll under it, and sits in its own place once scrolled to the end;
// its cells and header go with it, in every built row.
TEST_F(TableTest, APinnedLastColumnStaysInViewWhileTheOthersScroll)
{
    AppTable::Options options;
    options.columns = columns(300);
    AppTableColumn action = column(QStringLiteral("action"), 100);
    action.padding = QMargins(10, 0, 10, 0);
    action.cellBuilder = [](const QVariantMap &, const QVariant &) {
        auto *button = new QWidget;
        button->setObjectName(QStringLiteral("actionCell"));
        button->setFixedSize(60, 20);
        return button;
    };
    options.columns.append(action);
    options.rows = rows();
    options.pinLastColumn = true;
    AppTable *t = table(options, 400);
    const int view = t->body()->viewport()->width();
    QScrollBar *bar = t->body()->horizontalScrollBar();
    ASSERT_EQ(bar->maximum(), 700 - view);
    for (const int scrolled : {0, 150, bar->maximum()}) {
        SCOPED_TRACE(scrolled);
        bar->setValue(scrolled);
        ui.settle();
        const double expected = std::min<double>(scrolled + view - 100, 600);
        EXPECT_DOUBLE_EQ(t->lastColumnX(), expected);
        for (int row = 0; row < 3; ++row) {
            auto *cell = t->rowWidget(row)->findChild<QWidget *>(QStringLiteral("actionCell"));
            ASSERT_NE(cell, nullptr);
            const QRect inView(cell->mapTo(t->body()->viewport(), QPoint(0, 0)), cell->size());
            EXPECT_TRUE(t->body()->viewport()->rect().contains(inView)) << row;
            EXPECT_EQ(cell->x(), int(expected) + 10);
        }
        EXPECT_EQ(t->headerCells().last()->x(), int(expected));
    }
    options.pinLastColumn = false;
    t->setOptions(options);
    bar->setValue(0);
    ui.settle();
    EXPECT_DOUBLE_EQ(t->lastColumnX(), 600);
}

// ---- tree ----

CollapsibleTreeNode node(const QString &key, QList<CollapsibleTreeNode> children = {}, bool expanded = false)
{
    CollapsibleTreeNode n;
    n.key = key;
    n.label = [key] { return new TextWidget(key); };
    n.children = std::move(children);
    n.initiallyExpanded = expanded;
    n.showToggle = true;
    return n;
}

TEST(CollapsibleTree, ExpansionIsKeptByKeyAndReconciled)
{
    UiFixtureWindow ui;
    CollapsibleTree::Options options;
    options.nodes = {node(QStringLiteral("accounts"), {node(QStringLiteral("a1")), node(QStringLiteral("a2"))}),
                     node(QStringLiteral("folders"), {node(QStringLiteral("f1"))}, true)};
    CollapsibleTree tree(options);
    EXPECT_FALSE(tree.isExpanded(QStringLiteral("accounts")));
    EXPECT_TRUE(tree.isExpanded(QStringLiteral("folders")));
    EXPECT_EQ(tree.rowFor(QStringLiteral("a1")), nullptr);
    tree.toggle(QStringLiteral("accounts"));
    EXPECT_NE(tree.rowFor(QStringLiteral("a1")), nullptr);

    tree.toggle(QStringLiteral("folders"));
    EXPECT_FALSE(tree.isExpanded(QStringLiteral("folders")));
    tree.setNodes(options.nodes);
    EXPECT_TRUE(tree.isExpanded(QStringLiteral("folders"))) << "initiallyExpanded reopens at every update";
    EXPECT_TRUE(tree.isExpanded(QStringLiteral("accounts")));

    tree.setNodes({options.nodes[1]});
    EXPECT_FALSE(tree.expansion().contains(QStringLiteral("accounts")));
    tree.setNodes(options.nodes);
    EXPECT_FALSE(tree.isExpanded(QStringLiteral("accounts"))) << "a returning key starts afresh";
}

TEST(CollapsibleTree, NewRowsShowAtOnceSoATreeUpdatedBeforeAClickNeverPaintsBlank)
{
    UiFixtureWindow ui;
    CollapsibleTree::Options options;
    options.nodes = {node(QStringLiteral("accounts"), {node(QStringLiteral("a1"))}, true)};
    auto *tree = new CollapsibleTree(options, ui.window.get());
    tree->show();
    ui.settle();
    // An update (a mount ticking, say) rebuilds the rows; without an event
    // turn in between they are on screen and take the trader's click.
    tree->setNodes(options.nodes);
    QWidget *row = tree->innerRowFor(QStringLiteral("a1"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isVisible());
    int taps = 0;
    options.nodes[0].children[0].onTap = [&] { ++taps; };
    tree->setNodes(options.nodes);
    ui_events::click(tree->innerRowFor(QStringLiteral("a1")), QPoint(3, 3));
    EXPECT_EQ(taps, 1);
}

TEST(CollapsibleTree, EmptyChildOnlyBelowTopLevelNodes)
{
    CollapsibleTreeNode top = node(QStringLiteral("accounts"));
    top.emptyChild = std::make_shared<CollapsibleTreeNode>(node(QStringLiteral("no_accounts")));
    EXPECT_EQ(CollapsibleTree::effectiveChildren(top, 0).size(), 1);
    EXPECT_EQ(CollapsibleTree::effectiveChildren(top, 1).size(), 0);
}

TEST(CollapsibleTree, SelectionTapsAndDoubleTaps)
{
    UiFixtureWindow ui;
    int taps = 0, doubleTaps = 0;
    CollapsibleTreeNode leaf = node(QStringLiteral("leaf"));
    leaf.onTap = [&] { ++taps; };
    leaf.onDoubleTap = [&] { ++doubleTaps; };
    CollapsibleTree::Options options;
    options.nodes = {node(QStringLiteral("root"), {leaf}, false)};
    auto *tree = new CollapsibleTree(options, ui.window.get());
    tree->show();
    tree->toggle(QStringLiteral("root"));
    QWidget *inner = tree->innerRowFor(QStringLiteral("leaf"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->findChild<QWidget *>(QStringLiteral("treeToggle")), nullptr) << "a leaf shows the empty box";
    ui_events::click(inner, QPoint(3, 3));
    ui.settle();
    EXPECT_EQ(tree->selectedKey(), QStringLiteral("leaf"));
    EXPECT_EQ(taps, 1);
    ui_events::mouse(tree->innerRowFor(QStringLiteral("leaf")), QEvent::MouseButtonDblClick, QPoint(3, 3));
    EXPECT_EQ(doubleTaps, 1);
    ui_events::mouse(tree->innerRowFor(QStringLiteral("root")), QEvent::MouseButtonDblClick, QPoint(3, 3));
    ui.settle();
    EXPECT_FALSE(tree->isExpanded(QStringLiteral("root"))) << "double tap toggles a node with children";
    tree->setNodes({node(QStringLiteral("other"))});
    EXPECT_FALSE(tree->selectedKey().has_value());
}

// Rows see every kind of event (hover, keys, paint); only mouse events are
// read as mouse events. The sanitizer build reported the cast of the others
// (run this under ./ombrix.sh test --sanitize to see the old fault).
TEST(CollapsibleTree, NonMouseEventsOnARowAreLeftAlone)
{
    UiFixtureWindow ui;
    int taps = 0;
    CollapsibleTreeNode leaf = node(QStringLiteral("leaf"));
    leaf.onTap = [&] { ++taps; };
    auto *tree = new CollapsibleTree(CollapsibleTree::Options{{leaf}}, ui.window.get());
    tree->show();
    ui.settle();
    QWidget *row = tree->innerRowFor(QStringLiteral("leaf"));
    ASSERT_NE(row, nullptr);
    QEvent enter(QEvent::Enter);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QEvent leave(QEvent::Leave);
    for (QEvent *event : {&enter, static_cast<QEvent *>(&key), &leave})
        QCoreApplication::sendEvent(row, event);
    ui.settle();
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(tree->selectedKey().has_value());
    ui_events::click(row, QPoint(3, 3));
    EXPECT_EQ(taps, 1);
}

TEST(CollapsibleTree, ConnectorLines)
{
    const double step = 26, h = 30;
    // Last child at depth 1: its vertical line stops at the middle of its row.
    const auto last = CollapsibleTree::connectorLines(1, true, {true}, step, h);
    ASSERT_EQ(last.size(), 2);
    EXPECT_EQ(last[0], QLineF(47, 0, 47, 15));
    EXPECT_EQ(last[1], QLineF(47, 15, 61, 15));
    // A non-last node at depth 2 under an ancestor with later siblings.
    const auto middle = CollapsibleTree::connectorLines(2, false, {false, true}, step, h);
    EXPECT_EQ(middle[0], QLineF(21, 0, 21, 30));
    EXPECT_EQ(middle[1], QLineF(73, 0, 73, 30));
    EXPECT_TRUE(CollapsibleTree::connectorLines(1, true, {true}, step, 7, CollapsibleTree::GapMode::Bottom).isEmpty());
    EXPECT_EQ(CollapsibleTree::connectorLines(1, false, {true}, step, 7, CollapsibleTree::GapMode::Bottom).size(), 1);
}

// ---- slider ----

TEST(QuantitySlider, GeometryAndPointerMapping)
{
    const double w = 211; // track length 200
    EXPECT_DOUBLE_EQ(QuantitySliderBar::xOf(50, w), 105.5);
    EXPECT_EQ(QuantitySliderBar::percentageAt(0, w), 0);
    EXPECT_EQ(QuantitySliderBar::percentageAt(5.5, w), 0);
    EXPECT_EQ(QuantitySliderBar::percentageAt(w, w), 100);
    EXPECT_EQ(QuantitySliderBar::percentageAt(w - 5.5, w), 100);
    EXPECT_EQ(QuantitySliderBar::percentageAt(5.5 + 101, w), 51) << "whole percent, no snapping to marks";
    EXPECT_EQ(QuantitySliderBar::percentageAt(10, 0), std::nullopt);
}

TEST(QuantitySlider, BubbleAndTickLabels)
{
    QuantitySliderBar::Options plain;
    plain.value = 130;
    QuantitySliderBar over(plain);
    EXPECT_EQ(over.bubbleText(), QStringLiteral("100%"));
    EXPECT_EQ(over.tickLabels(), (QStringList{"0", "25", "50", "75", "100"}));

    QuantitySliderBar::Options leverage;
    leverage.value = 50;
    leverage.rangeMin = 1;
    leverage.rangeMax = 125;
    leverage.unit = QStringLiteral("x");
    leverage.mapTickLabels = true;
    leverage.marks = {0, 25, 50, 75, 100};
    QuantitySliderBar lever(leverage);
    EXPECT_EQ(lever.bubbleText(), QStringLiteral("63x"));
    EXPECT_EQ(lever.tickLabels(), (QStringList{"1", "32", "63", "94", "125"}));
}

TEST(QuantitySlider, DragReportsWholePercentagesAndReleaseDoesNotReportAgain)
{
    UiFixtureWindow ui;
    QList<double> values;
    int starts = 0, ends = 0;
    QuantitySliderBar::Options options;
    options.onChanged = [&](double v) { values.append(v); };
    options.onDragStart = [&] { ++starts; };
    options.onDragEnd = [&] { ++ends; };
    auto *slider = new QuantitySliderBar(options, ui.window.get());
    slider->setGeometry(10, 10, 211, 30);
    slider->show();
    ui_events::press(slider, QPoint(55, 5));
    ui_events::move(slider, QPoint(105, 5));
    ui_events::release(slider, QPoint(105, 5));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(values, (QList<double>{25, 50}));
    EXPECT_FALSE(slider->bubbleShown());
    slider->setShowValueLabel(true);
    EXPECT_TRUE(slider->bubbleShown());
}

TEST(QuantitySlider, NotANumberShowsDashes)
{
    QuantitySliderBar::Options options;
    options.value = std::nan("");
    QuantitySliderBar slider(options);
    EXPECT_EQ(slider.bubbleText(), QStringLiteral("--"));
    options.rangeMin = 1;
    options.rangeMax = 125;
    QuantitySliderBar mapped(options);
    EXPECT_EQ(mapped.bubbleText(), QStringLiteral("--"));
    slider.setValue(40);
    EXPECT_EQ(slider.bubbleText(), QStringLiteral("40%"));
}

TEST(QuantitySlider, EndTickLabelsStayInside)
{
    UiFixtureWindow ui;
    QuantitySliderBar::Options options;
    options.rangeMin = 1;
    options.rangeMax = 125;
    options.mapTickLabels = true;
    auto *slider = new QuantitySliderBar(options, ui.window.get());
    slider->setGeometry(10, 10, 211, 30);
    slider->show();
    for (int i = 0; i < slider->ticks().size(); ++i) {
        const QRectF label = slider->tickLabelRect(i);
        EXPECT_GE(label.left(), 0) << i;
        EXPECT_LE(label.right(), slider->width()) << i;
    }
    // The middle label stays centred under its tick.
    EXPECT_NEAR(slider->tickLabelRect(2).center().x(), QuantitySliderBar::xOf(50, 211), 0.5);
}

TEST(QuantitySlider, CancelledDragCallsItsCancelCallback)
{
    UiFixtureWindow ui;
    int ends = 0, cancels = 0;
    QuantitySliderBar::Options options;
    options.onDragEnd = [&] { ++ends; };
    options.onDragCancel = [&] { ++cancels; };
    auto *slider = new QuantitySliderBar(options, ui.window.get());
    slider->setGeometry(10, 10, 211, 30);
    slider->show();
    ui_events::press(slider, QPoint(55, 5));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &escape);
    ui_events::release(slider, QPoint(55, 5));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(ends, 0) << "a cancelled drag does not also end";

    ui_events::press(slider, QPoint(55, 5));
    slider->hide();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(ends, 0);
}

// ---- switches ----

TEST(Switches, CheckboxTogglesOnlyWhenEnabled)
{
    UiFixtureWindow ui;
    QList<bool> changes;
    auto *enabled = new AppCheckbox(
        false, [&](bool v) { changes.append(v); }, QStringLiteral("tp_sl"), true, std::nullopt, ui.window.get());
    auto *disabled = new AppCheckbox(
        true, [&](bool v) { changes.append(v); }, QStringLiteral("   "), false, std::nullopt, ui.window.get());
    enabled->show();
    disabled->show();
    ui_events::click(enabled, QPoint(3, 3));
    ui_events::click(disabled, QPoint(3, 3));
    EXPECT_EQ(changes, QList<bool>{true});
    EXPECT_EQ(disabled->opacity(), 0.55);
    EXPECT_FALSE(disabled->hasLabel());
    EXPECT_TRUE(enabled->hasLabel());
}

TEST(Switches, TwoOptionSwitchReportsBothSidesAlways)
{
    UiFixtureWindow ui;
    int left = 0, right = 0;
    auto *s = new AppSwitch(
        true, QStringLiteral("spot_label"), QStringLiteral("futures_label"), [&] { ++left; }, [&] { ++right; },
        ui.window.get());
    s->show();
    EXPECT_EQ(s->size(), QSize(126, 26));
    ui_events::click(s, QPoint(20, 10));
    ui_events::click(s, QPoint(100, 10));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 1);
    EXPECT_EQ(s->leftLabel()->effectiveColor(), QColor(Qt::white));
    EXPECT_EQ(s->thumbLeft(), 0);
}

// The threads of this process, as the kernel lists them.
int processThreads()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// The track's first paint starts the raster engine's helper threads for its
// glow; painted ahead on another thread, the switch's own paint starts none.
// In a process of its own, so that no earlier paint has started them.
TEST(Switches, TwoOptionSwitchPaintsOnThreadsStartedAhead)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread(&AppSwitch::paintTrackAhead).join();
            const int before = processThreads();
            AppSwitch view(true, QStringLiteral("spot_label"), QStringLiteral("futures_label"), {}, {});
            view.grab();
            std::exit(processThreads() == before && before > 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Switches, SegmentedSwitchWidthsAndClamping)
{
    EXPECT_EQ(AppSwitchMulti::segmentWidthFor({10, 12}), 44);
    EXPECT_EQ(AppSwitchMulti::segmentWidthFor({30, 50}), 70);
    UiFixtureWindow ui;
    QList<int> taps;
    auto *multi = new AppSwitchMulti(
        {QStringLiteral("buy"), QStringLiteral("sell")}, 5, [&](int i) { taps.append(i); }, ui.window.get());
    multi->setGeometry(0, 0, 206, 32);
    multi->show();
    EXPECT_DOUBLE_EQ(multi->segmentWidth(), 100);
    EXPECT_DOUBLE_EQ(multi->thumbLeft(), 100) << "an index past the end shows the last segment";
    ui_events::click(multi, QPoint(150, 10));
    ui_events::click(multi, QPoint(20, 10));
    EXPECT_EQ(taps, (QList<int>{1, 0}));
    AppSwitchMulti empty({}, 0, nullptr);
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
}

TEST(Switches, ToggleReportsTheNewValue)
{
    UiFixtureWindow ui;
    QList<bool> values;
    auto *toggle = new AppToggleSwitch(
        false, [&](bool v) { values.append(v); }, Qt::AlignRight, ui.window.get());
    toggle->setGeometry(0, 0, 100, 20);
    toggle->show();
    EXPECT_EQ(toggle->trackRect().right(), 100);
    ui_events::click(toggle, toggle->trackRect().center().toPoint());
    EXPECT_EQ(values, QList<bool>{true});
}

// ---- loaders ----

TEST(Loaders, MugSteamAtKeyMoments)
{
    EXPECT_DOUBLE_EQ(MugLoader::steamAlpha(0, 0), 0);
    EXPECT_DOUBLE_EQ(MugLoader::steamAlpha(1, 0), 0.3);
    EXPECT_DOUBLE_EQ(MugLoader::steamAlpha(2, 0), 0);
    EXPECT_DOUBLE_EQ(MugLoader::steamAlpha(0, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(MugLoader::steamAlpha(2, 0.5), 0.6);
    EXPECT_DOUBLE_EQ(MugLoader::steamRise(0, 1), -0.2);
    EXPECT_DOUBLE_EQ(MugLoader::steamRise(1, 0.25), -0.0375);
    QImage image(36, 34, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    MugLoader::paint(painter, image.size(), 0);
    painter.end();
    EXPECT_EQ(image.pixelColor(3, 25), QColor(Qt::white)) << "the mug body is white";
}

TEST(Loaders, BarSegmentSweepsAcross)
{
    EXPECT_DOUBLE_EQ(LoadingBar::segmentLeft(500, 100, 0), -100);
    EXPECT_DOUBLE_EQ(LoadingBar::segmentLeft(500, 100, 0.5), 200);
    EXPECT_DOUBLE_EQ(LoadingBar::segmentLeft(500, 100, 1), 500);
    LoadingBar unbounded;
    const QScreen *screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(unbounded.stripWidth(), screen->size().width());
}

TEST(Loaders, HiddenBadgeTakesNoSpace)
{
    ChartHistoryLoadingBadge hidden(false, QStringLiteral("Loading history..."));
    EXPECT_EQ(hidden.sizeHint(), QSize(0, 0));
    ChartHistoryLoadingBadge shown(true, QStringLiteral("Loading history..."));
    EXPECT_GT(shown.sizeHint().width(), 10 + 8 + 16);
    EXPECT_NE(shown.findChild<QWidget *>(QStringLiteral("history-loading-indicator")), nullptr);
}

} // namespace
