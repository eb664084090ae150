#include "tests/ui/pages/blueprint/mount_window_support.h"

#include "ui/kit/app_checkbox.h"
#include "ui/kit/app_toggle_switch.h"
#include "ui/kit/color_palette_picker.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/color_picker_panel.h"
#include "ui/kit/quantity_slider_bar.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/window_title_bar.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QRegularExpression>

namespace {

using namespace mount_window_test;

class TradeMountWindowTest : public MountWindowTest {
protected:
    // Drags a blueprint over the chart window's chart and drops it there.
    void dropBlueprint(ChartWindowPage *page, const QString &blueprintId, const QString &hintPicture = {})
    {
        auto *drop = page->findChild<BlueprintTradeMountDropTarget *>();
        ASSERT_NE(drop, nullptr);
        QMimeData data;
        BlueprintTradeMountDragPayload{blueprintId}.writeTo(data);
        const QPoint at = drop->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(drop, &enter);
        EXPECT_TRUE(drop->isHintShown());
        if (!hintPicture.isEmpty())
            savePicture(page, hintPicture);
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(drop, &dropEvent);
        EXPECT_FALSE(drop->isHintShown());
        settle();
    }

    BlueprintTradeMountEditor *openByDrop(const QString &blueprintId)
    {
        ChartWindowPage *page = openChart();
        dropBlueprint(page, blueprintId);
        return waitForEditor();
    }

    // The chart's own opening path without the compile check of a drop.
    BlueprintTradeMountEditor *openFromChart(const QString &blueprintId)
    {
        ChartWindowPage *page = openChart();
        BlueprintTradeMountWindowRequest request;
        request.blueprintId = blueprintId;
        request.symbol = QStringLiteral("BTCUSDT");
        request.marketType = QStringLiteral("Futures");
        testing_support::runTask(BlueprintTradeMountDialog::show(page, request));
        return waitForEditor();
    }

    static void confirmEditor(BlueprintTradeMountEditor *editor) { click(editor->confirmButton()); }

    bool waitClosed()
    {
        return waitUntil([&] { return editors().isEmpty(); });
    }
};

TEST_F(TradeMountWindowTest, ADroppedBlueprintOpensTheEditorThatSavesAndStartsAPaperMount)
{
    addBlueprint(strategy(QStringLiteral("bp_trend"), QStringLiteral("Trend")));
    ChartWindowPage *chart = openChart();
    const QString chartWindowId = windowsOf(AppWindowSceneType::Chart).last().id();
    dropBlueprint(chart, QStringLiteral("bp_trend"), QStringLiteral("drop_hint_en"));
    BlueprintTradeMountEditor *editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    const AppWindowEntry entry = windowsOf(AppWindowSceneType::BlueprintTradeMount).last();
    EXPECT_EQ(entry.title(), QStringLiteral("Mount Blueprint"));
    EXPECT_EQ(entry.parentWindowId(), chartWindowId);
    EXPECT_EQ(editor->window()->size(), QSize(450, 550));

    // Info: the chart's symbol fixed, the leverage of a futures chart, the dropped blueprint.
    EXPECT_EQ(child<InputWidget>(editor, QStringLiteral("mountSymbolReadOnly"))->text(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(child<InputWidget>(editor, QStringLiteral("mountLeverageField"))->text(), QStringLiteral("10"));
    EXPECT_EQ(child<SelectWidget>(editor, QStringLiteral("mountBlueprintSelect"))->displayText(),
              QStringLiteral("Trend"));
    EXPECT_EQ(child<InputWidget>(editor, QStringLiteral("mountVersion"))->text(), QStringLiteral("1.0.0"));
    EXPECT_FALSE(editor->reloadButton()->isActive()); // a new mount has nothing to reload

    // Every tab in both languages.
    for (const char *locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        for (int tab : {1, 2, 3, 0}) {
            click(child(editor, QStringLiteral("mountTab_%1").arg(tab)));
            ASSERT_EQ(editor->state().activeTabIndex(), tab);
            ASSERT_NE(editor->findChild<QWidget *>(QStringLiteral("mountTabContent_%1").arg(tab)), nullptr);
            savePicture(editor, QStringLiteral("mount_tab_%1_%2").arg(tab).arg(QLatin1String(locale)));
        }
        // The window's own title bar follows the switch too.
        auto *titleBar = editor->window()->findChild<WindowTitleBar *>();
        ASSERT_NE(titleBar, nullptr);
        EXPECT_EQ(qobject_cast<TextWidget *>(titleBar->leadingArea())->displayText(),
                  i18n(QStringLiteral("mount_blueprint")));
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    click(child(editor, QStringLiteral("mountTab_3")));
    EXPECT_EQ(child<TextWidget>(editor, QStringLiteral("mountAuthor"))->displayText(), QStringLiteral("Quant Desk"));
    click(child(editor, QStringLiteral("mountTab_0")));

    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(mounts->mounts().value().size(), 1);
    const BlueprintTradeMount saved = mounts->mounts().value().first();
    EXPECT_EQ(saved.blueprintId, QStringLiteral("bp_trend"));
    EXPECT_EQ(saved.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(saved.marketType, BlueprintTradeMountMarketType::futures);
    EXPECT_EQ(saved.runtimeMode, BlueprintTradeMountRuntimeMode::paper);
    EXPECT_EQ(saved.accountKey, myKey());
    EXPECT_EQ(saved.riskConfig.value(QStringLiteral("leverage")).toInteger(), 10);
    EXPECT_TRUE(saved.riskConfig.value(QStringLiteral("liveConfirmed")).isFalse());
    EXPECT_TRUE(waitUntil([&] { return controller->runs().isTradeMountRunning(saved.id); }));

    // The chart's badge now names the running mount.
    auto *badge = chart->findChild<ChartMountedBlueprintBadge *>();
    ASSERT_TRUE(waitUntil([&] { return badge->isVisible(); }));
    EXPECT_EQ(badge->text(), QStringLiteral("Trend"));
    savePicture(chart, QStringLiteral("chart_badge_en"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    savePicture(chart, QStringLiteral("chart_badge_zh_CN"));
    dropBlueprint(chart, QStringLiteral("bp_trend"), QStringLiteral("drop_hint_zh_CN"));
    // The same account already has a mount there: the replacement is asked first.
    AppAlertDialog *ask = waitForAlert(chart);
    ASSERT_NE(ask, nullptr);
    click(ask->cancelButton());
    settle();
    EXPECT_TRUE(editors().isEmpty());
}

TEST_F(TradeMountWindowTest, LeverageFollowsTypingTheButtonsAndTheMaximum)
{
    addBlueprint(strategy(QStringLiteral("bp_trend"), QStringLiteral("Trend")));
    BlueprintTradeMountEditor *editor = openByDrop(QStringLiteral("bp_trend"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->state().maxLeverage(), 50); // Binance's futures maximum, no catalog row
    auto *field = child<InputWidget>(editor, QStringLiteral("mountLeverageField"));
    auto *slider = child<QuantitySliderBar>(editor, QStringLiteral("mountLeverageSlider"));
    typeInto(field, QStringLiteral("0"));
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(slider->displayValue(), 0.0);
    typeInto(field, QStringLiteral("999"));
    EXPECT_EQ(field->text(), QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(slider->displayValue(), 100.0);
    click(child(editor, QStringLiteral("mountLeveragePlus")));
    EXPECT_EQ(field->text(), QStringLiteral("50"));
    click(child(editor, QStringLiteral("mountLeverageMinus")));
    EXPECT_EQ(field->text(), QStringLiteral("49"));
    // An emptied field stays empty until Confirm writes the normalised value back.
    typeInto(field, QString());
    EXPECT_EQ(field->text(), QString());
    click(editor->autoTradingBox());
    EXPECT_FALSE(editor->state().autoTradingEnabled());
    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(mounts->mounts().value().size(), 1);
    EXPECT_EQ(mounts->mounts().value().first().riskConfig.value(QStringLiteral("leverage")).toInteger(), 10);
    EXPECT_EQ(mounts->mounts().value().first().status, BlueprintTradeMountStatus::stopped);
    EXPECT_TRUE(mounts->mounts().value().first().stoppedAtMs.has_value());
}

TEST_F(TradeMountWindowTest, ParameterTilesShowAndStoreTheirValues)
{
    BlueprintDocument document = strategy(QStringLiteral("bp_tiles"), QStringLiteral("Tiles"));
    QList<BlueprintNodeInstance> nodes = document.nodes();
    nodes << BlueprintNodeInstance(QStringLiteral("n_color"), QStringLiteral("chart.color"), QPointF(0, 400), {},
                                   {{QStringLiteral("color"), QStringLiteral("#FF38BDF8")}})
          << BlueprintNodeInstance(QStringLiteral("n_shape"), QStringLiteral("chart.shapes"), QPointF(0, 500), {},
                                   {{QStringLiteral("shape"), QStringLiteral("circle_sharp")}});
    QCborMap metadata = document.metadata();
    QCborArray entries = metadata.value(QStringLiteral("customParameters")).toArray();
    const auto entry = [](const char *node, const char *key, const char *label, QCborValue value) {
        return QCborMap{{QStringLiteral("nodeId"), QLatin1String(node)},
                        {QStringLiteral("paramKey"), QLatin1String(key)},
                        {QStringLiteral("label"), QLatin1String(label)},
                        {QStringLiteral("value"), value}};
    };
    entries[2] = entry("n_order", "qtyMode", "Quantity mode", QStringLiteral("legacy")); // no longer an option
    entries << entry("n_order", "qty", "Quantity", 2.50)
            << entry("n_color", "color", "Line colour", QStringLiteral("00FF00"))
            << entry("n_shape", "shape", "Marker", QStringLiteral("circle_sharp"));
    metadata.insert(QStringLiteral("customParameters"), entries);
    addBlueprint(document.copyWith({.nodes = nodes, .metadata = metadata}));

    BlueprintTradeMountEditor *editor = openFromChart(QStringLiteral("bp_tiles"));
    ASSERT_NE(editor, nullptr);
    click(child(editor, QStringLiteral("mountTab_1")));
    QWidget *qty = child(editor, QStringLiteral("mountParam_n_order::qty"));
    EXPECT_EQ(child<InputWidget>(qty, QStringLiteral("mountParamField"))->text(), QStringLiteral("2.5"));
    QWidget *mode = child(editor, QStringLiteral("mountParam_n_order::qtyMode"));
    EXPECT_EQ(child<SelectWidget>(mode, QStringLiteral("mountParamSelect"))->displayText(), QStringLiteral("Fixed"));
    QWidget *shape = child(editor, QStringLiteral("mountParam_n_shape::shape"));
    EXPECT_NE(shape->findChild<QWidget *>(QStringLiteral("mountShapeIcon")), nullptr);
    auto *toggle = child<AppToggleSwitch>(child(editor, QStringLiteral("mountParam_n_risk::enabled")),
                                          QStringLiteral("mountParamSwitch"));
    EXPECT_TRUE(toggle->value());
    savePicture(editor, QStringLiteral("mount_parameters_tiles_en"));

    // Switch off, a new quantity typed, a colour picked.
    click(toggle);
    typeInto(child(qty, QStringLiteral("mountParamField")), QStringLiteral("3.75"));
    auto *color = child<ColorPickerDropdown>(child(editor, QStringLiteral("mountParam_n_color::color")),
                                             QStringLiteral("mountParamColor"));
    EXPECT_EQ(color->value(), QColor::fromRgba(0xFF00FF00));
    click(color);
    ASSERT_TRUE(waitUntil([&] { return color->isOpen() && color->panel(); }));
    ColorPickerPanel *panel = color->panel();
    QWidget *palette = static_cast<QWidget *>(panel->picker());
    QTest::mouseClick(palette, Qt::LeftButton, Qt::NoModifier, QPoint(palette->width() / 3, palette->height() / 4));
    settle();
    const QColor picked = panel->draftColor();
    savePicture(editor, QStringLiteral("mount_parameters_color_en"));
    click(panel->confirmButton());

    click(editor->autoTradingBox());
    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(mounts->mounts().value().size(), 1);
    const QCborMap values = mounts->mounts().value().first().parameterValues;
    EXPECT_TRUE(values.value(QStringLiteral("n_risk::enabled")).isFalse());
    EXPECT_DOUBLE_EQ(values.value(QStringLiteral("n_order::qty")).toDouble(), 3.75);
    EXPECT_EQ(values.value(QStringLiteral("n_order::qtyMode")).toString(), QStringLiteral("legacy")); // kept
    const QString storedColor = values.value(QStringLiteral("n_color::color")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^#[0-9A-F]{8}$")).match(storedColor).hasMatch())
        << storedColor.toStdString();
    EXPECT_EQ(storedColor, BlueprintTradeMountRules::formatColor(picked));
}

// A choice picked in a parameter's select shows there at once (the tab is
// not rebuilt while it is edited) and is the value the mount stores.
TEST_F(TradeMountWindowTest, AChoicePickedForAParameterShowsInItsSelectAndIsStored)
{
    addBlueprint(strategy(QStringLiteral("bp_pick"), QStringLiteral("Pick")));
    BlueprintTradeMountEditor *editor = openFromChart(QStringLiteral("bp_pick"));
    ASSERT_NE(editor, nullptr);
    click(child(editor, QStringLiteral("mountTab_1")));
    auto *mode = child<SelectWidget>(child(editor, QStringLiteral("mountParam_n_order::qtyMode")),
                                     QStringLiteral("mountParamSelect"));
    const QString before = mode->displayText();
    click(mode->valueText());
    ASSERT_TRUE(waitUntil([&] { return !mode->dropdown()->rows().isEmpty(); }));
    const QList<AppDropdownItem> items = mode->dropdown()->visibleItems();
    qsizetype other = -1;
    for (qsizetype i = 0; i < items.size() && other < 0; ++i)
        if (items[i].label != before)
            other = i;
    ASSERT_GE(other, 0) << "the select offers one choice only";
    click(mode->dropdown()->rows().at(other));
    settle();
    EXPECT_EQ(mode->displayText(), items[other].label);
    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(mounts->mounts().value().size(), 1);
    EXPECT_EQ(mounts->mounts().value().first().parameterValues.value(QStringLiteral("n_order::qtyMode")).toString(),
              items[other].value.toString());
}

// A shape picked in its select, whose choices are icons, shows its own icon
// there at once, and the old one is gone.
TEST_F(TradeMountWindowTest, APickedShapeShowsItsIconInTheSelect)
{
    BlueprintDocument document = strategy(QStringLiteral("bp_shape"), QStringLiteral("Shape"));
    QList<BlueprintNodeInstance> nodes = document.nodes();
    nodes << BlueprintNodeInstance(QStringLiteral("n_shape"), QStringLiteral("chart.shapes"), QPointF(0, 500), {},
                                   {{QStringLiteral("shape"), QStringLiteral("circle_sharp")}});
    QCborMap metadata = document.metadata();
    QCborArray entries = metadata.value(QStringLiteral("customParameters")).toArray();
    entries << QCborMap{{QStringLiteral("nodeId"), QStringLiteral("n_shape")},
                        {QStringLiteral("paramKey"), QStringLiteral("shape")},
                        {QStringLiteral("label"), QStringLiteral("Marker")},
                        {QStringLiteral("value"), QStringLiteral("circle_sharp")}};
    metadata.insert(QStringLiteral("customParameters"), entries);
    addBlueprint(document.copyWith({.nodes = nodes, .metadata = metadata}));
    BlueprintTradeMountEditor *editor = openFromChart(QStringLiteral("bp_shape"));
    ASSERT_NE(editor, nullptr);
    click(child(editor, QStringLiteral("mountTab_1")));
    auto *shape = child<SelectWidget>(child(editor, QStringLiteral("mountParam_n_shape::shape")),
                                      QStringLiteral("mountParamSelect"));
    ASSERT_NE(shape, nullptr);
    const auto shownIcons = [&] {
        QStringList shown;
        for (QWidget *icon : shape->findChildren<QWidget *>(QStringLiteral("mountShapeIcon")))
            if (icon->isVisible())
                shown << icon->toolTip();
        return shown;
    };
    ASSERT_EQ(shownIcons(), QStringList{QStringLiteral("circle_sharp")});

    for (const QString &picked : {QStringLiteral("square_sharp"), QStringLiteral("flag_sharp")}) {
        SCOPED_TRACE(picked.toStdString());
        click(shape->dropdown());
        ASSERT_TRUE(waitUntil([&] { return !shape->dropdown()->rows().isEmpty(); }));
        settle();
        const QList<AppDropdownItem> items = shape->dropdown()->visibleItems();
        qsizetype row = -1;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].value.toString() == picked)
                row = i;
        ASSERT_GE(row, 0) << "the select offers no such shape";
        click(shape->dropdown()->rows().at(row));
        settle();
        EXPECT_FALSE(shape->isOpen());
        EXPECT_EQ(shownIcons(), QStringList{picked});
    }
    savePicture(editor, QStringLiteral("mount_parameters_shape_picked"));
    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(mounts->mounts().value().size(), 1);
    EXPECT_EQ(mounts->mounts().value().first().parameterValues.value(QStringLiteral("n_shape::shape")).toString(),
              QStringLiteral("flag_sharp"));
}

TEST_F(TradeMountWindowTest, ALiveMountIsStoredOnlyAfterItsConfirmation)
{
    addBlueprint(strategy(QStringLiteral("bp_trend"), QStringLiteral("Trend")));
    BlueprintTradeMountEditor *editor = openByDrop(QStringLiteral("bp_trend"));
    ASSERT_NE(editor, nullptr);
    choose(child<SelectWidget>(editor, QStringLiteral("mountRuntimeModeSelect")), QStringLiteral("Live Trading"));
    EXPECT_EQ(editor->state().runtimeMode(), QStringLiteral("live"));
    click(editor->autoTradingBox()); // stored, not started

    const auto confirmations = [&] {
        QList<QWidget *> shown;
        for (QWidget *w : editor->window()->findChildren<QWidget *>(QStringLiteral("mountLiveConfirmation")))
            if (w->isVisible())
                shown << w;
        return shown;
    };
    const auto waitForConfirmation = [&]() -> QWidget * {
        EXPECT_TRUE(waitUntil([&] { return !confirmations().isEmpty(); }));
        settle();
        return confirmations().isEmpty() ? nullptr : confirmations().last();
    };
    for (const char *locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        confirmEditor(editor);
        QWidget *ask = waitForConfirmation();
        ASSERT_NE(ask, nullptr);
        EXPECT_TRUE(editor->state().saving());
        EXPECT_TRUE(editor->confirmButton()->options().loading);
        EXPECT_FALSE(editor->cancelButton()->isActive());
        if (QString::fromLatin1(locale) == u"en_US") {
            const QString text = child<QLabel>(ask, QStringLiteral("alertMessage"))->text();
            for (const char *part : {"Trend", "main", "BTCUSDT", "Futures", "10", "Real orders"})
                EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " in " << text.toStdString();
        }
        savePicture(editor, QStringLiteral("mount_live_confirmation_%1").arg(QLatin1String(locale)));
        // Confirm again during the save asks nothing more.
        click(editor->confirmButton());
        EXPECT_EQ(confirmations().size(), 1);
        // Enter picks Cancel: nothing is stored and the editor stays.
        QWidget *focused = QApplication::focusWidget();
        EXPECT_TRUE(focused && (focused == ask || ask->isAncestorOf(focused)));
        ui_events::key(focused ? focused : ask->window(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return confirmations().isEmpty() && !editor->state().saving(); }));
        EXPECT_TRUE(mounts->mounts().value().isEmpty());
        EXPECT_EQ(editors().size(), 1);
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    confirmEditor(editor);
    QWidget *ask = waitForConfirmation();
    ASSERT_NE(ask, nullptr);
    click(child(ask, QStringLiteral("mountLiveConfirm")));
    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(mounts->mounts().value().size(), 1);
    const BlueprintTradeMount saved = mounts->mounts().value().first();
    EXPECT_EQ(saved.runtimeMode, BlueprintTradeMountRuntimeMode::live);
    EXPECT_TRUE(saved.riskConfig.value(QStringLiteral("liveConfirmed")).isTrue());
    EXPECT_TRUE(saved.liveConfirmed());
}

TEST_F(TradeMountWindowTest, RiskFieldsRefuseTextThatIsNoNumber)
{
    addBlueprint(strategy(QStringLiteral("bp_trend"), QStringLiteral("Trend")));
    BlueprintTradeMountEditor *editor = openByDrop(QStringLiteral("bp_trend"));
    ASSERT_NE(editor, nullptr);
    click(editor->autoTradingBox());
    click(child(editor, QStringLiteral("mountTab_2")));
    struct Case {
        const char *orderValue;
        const char *dailyOrders;
        const char *field; // named in the warning; none: stored
    };
    for (const Case &c : {Case{"12abc", "5", "Max Order Value"}, Case{"-3", "5", "Max Order Value"},
                          Case{"100", "2.5", "Max Daily Orders"}}) {
        SCOPED_TRACE(c.orderValue);
        typeInto(child(editor, QStringLiteral("mountMaxOrderValue")), QString::fromLatin1(c.orderValue));
        typeInto(child(editor, QStringLiteral("mountMaxDailyOrders")), QString::fromLatin1(c.dailyOrders));
        confirmEditor(editor);
        AppAlertDialog *warning = waitForAlert(editor);
        ASSERT_NE(warning, nullptr);
        EXPECT_TRUE(alertText(warning).contains(QLatin1String(c.field))) << alertText(warning).toStdString();
        click(warning->confirmButton());
        ASSERT_TRUE(waitUntil([&] { return alerts(editor).isEmpty(); }));
        EXPECT_TRUE(mounts->mounts().value().isEmpty());
    }
    typeInto(child(editor, QStringLiteral("mountMaxOrderValue")), QStringLiteral("250.5"));
    typeInto(child(editor, QStringLiteral("mountMaxDailyOrders")), QString());
    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    ASSERT_EQ(mounts->mounts().value().size(), 1);
    EXPECT_DOUBLE_EQ(mounts->mounts().value().first().maxOrderValue(), 250.5);
    EXPECT_EQ(mounts->mounts().value().first().maxDailyOrders(), 0);
}

TEST_F(TradeMountWindowTest, TheBadgeOpensARunningMountThatUpdatesInPlaceAndReloads)
{
    addBlueprint(strategy(QStringLiteral("bp_trend"), QStringLiteral("Trend")));
    BlueprintTradeMount mount = mountOf(QStringLiteral("m_run"), QStringLiteral("bp_trend"), myKey(),
                                        BlueprintTradeMountStatus::stopped, 1);
    testing_support::runTask(controller->saveTradeMount(mount));
    ASSERT_TRUE(testing_support::runTask(controller->startTradeMount(QStringLiteral("m_run"))));
    const std::optional<qint64> startedAt = stored(QStringLiteral("m_run"))->startedAtMs;

    ChartWindowPage *chart = openChart();
    auto *badge = chart->findChild<ChartMountedBlueprintBadge *>();
    ASSERT_TRUE(waitUntil([&] { return badge->isVisible(); }));
    click(badge);
    BlueprintTradeMountEditor *editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->state().activeTabIndex(), 1);
    EXPECT_TRUE(editor->state().autoTradingEnabled());
    EXPECT_TRUE(editor->reloadButton()->isActive());
    QWidget *period = child(child(editor, QStringLiteral("mountParam_n_sma::period")),
                            QStringLiteral("mountParamField"));
    EXPECT_EQ(static_cast<InputWidget *>(period)->text(), QStringLiteral("30"));
    typeInto(period, QStringLiteral("45"));
    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(controller->runs().isTradeMountRunning(QStringLiteral("m_run")));
    EXPECT_EQ(stored(QStringLiteral("m_run"))->parameterValues.value(QStringLiteral("n_sma::period")).toInteger(), 45);
    EXPECT_EQ(stored(QStringLiteral("m_run"))->status, BlueprintTradeMountStatus::running);
    EXPECT_EQ(stored(QStringLiteral("m_run"))->startedAtMs, startedAt); // updated in place, not restarted

    // Reload drops what was typed and shows the stored mount again.
    click(badge);
    editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    period = child(child(editor, QStringLiteral("mountParam_n_sma::period")), QStringLiteral("mountParamField"));
    typeInto(period, QStringLiteral("77"));
    click(editor->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return !editor->state().reloading(); }));
    settle();
    period = child(child(editor, QStringLiteral("mountParam_n_sma::period")), QStringLiteral("mountParamField"));
    EXPECT_EQ(static_cast<InputWidget *>(period)->text(), QStringLiteral("45"));
    EXPECT_TRUE(controller->runs().isTradeMountRunning(QStringLiteral("m_run")));

    // Clearing auto trading stores the mount stopped and stops it.
    click(editor->autoTradingBox());
    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    EXPECT_FALSE(controller->runs().isTradeMountRunning(QStringLiteral("m_run")));
    EXPECT_EQ(stored(QStringLiteral("m_run"))->status, BlueprintTradeMountStatus::stopped);
}

TEST_F(TradeMountWindowTest, TheBadgePrefersTheRunningMountOfTheCurrentAccount)
{
    addBlueprint(strategy(QStringLiteral("bp_a"), QStringLiteral("Alpha")));
    addBlueprint(strategy(QStringLiteral("bp_b"), QStringLiteral("Beta")));
    addBlueprint(strategy(QStringLiteral("bp_c"), QStringLiteral("Gamma")));
    ChartWindowPage *chart = openChart();
    auto *badge = chart->findChild<ChartMountedBlueprintBadge *>();
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->isVisible());
    struct Case {
        const char *name;
        QList<BlueprintTradeMount> list;
        QString shown; // empty: hidden
    };
    BlueprintTradeMount stopped = mountOf("s", "bp_a", myKey(), BlueprintTradeMountStatus::stopped, 9);
    BlueprintTradeMount running = mountOf("r", "bp_b", myKey(), BlueprintTradeMountStatus::running, 1);
    BlueprintTradeMount otherAccount = mountOf("o", "bp_c", QStringLiteral("id:99"), BlueprintTradeMountStatus::running,
                                               5);
    BlueprintTradeMount anyAccount = mountOf("k", "bp_c", QString(), BlueprintTradeMountStatus::stopped, 1);
    anyAccount.symbol = QStringLiteral("btc-usdt");
    BlueprintTradeMount spot = mountOf("p", "bp_c", myKey(), BlueprintTradeMountStatus::running, 5,
                                       BlueprintTradeMountMarketType::spot);
    for (const Case &c : {Case{"running before stopped", {stopped, running}, QStringLiteral("Beta")},
                          Case{"another account hidden", {otherAccount}, QString()},
                          Case{"no key: every account", {otherAccount, anyAccount}, QStringLiteral("Gamma")},
                          Case{"other market hidden", {spot}, QString()}}) {
        SCOPED_TRACE(c.name);
        const QList<BlueprintTradeMount> before = mounts->mounts().value();
        for (const BlueprintTradeMount &m : before)
            testing_support::runTask(mounts->remove(m.id));
        for (const BlueprintTradeMount &m : c.list)
            testing_support::runTask(mounts->upsert(m));
        settle();
        EXPECT_EQ(badge->isVisible(), !c.shown.isEmpty());
        EXPECT_EQ(badge->text(), c.shown);
    }
}

TEST_F(TradeMountWindowTest, ASpotOnlyBlueprintDroppedOnAFuturesChartIsRefused)
{
    addBlueprint(strategy(QStringLiteral("bp_spot"), QStringLiteral("Spot Grid"), QStringLiteral("spot")));
    ChartWindowPage *chart = openChart();
    dropBlueprint(chart, QStringLiteral("bp_spot"));
    AppAlertDialog *warning = waitForAlert(chart);
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(alertText(warning).contains(QStringLiteral("Blueprint Spot Grid cannot be mounted to a Futures chart")))
        << alertText(warning).toStdString();
    savePicture(chart, QStringLiteral("drop_refused_en"));
    click(warning->confirmButton());
    settle();
    EXPECT_TRUE(windowsOf(AppWindowSceneType::BlueprintTradeMount).isEmpty());
    // An id that names no workspace blueprint is never read as a path.
    dropBlueprint(chart, QStringLiteral("../../etc/passwd"));
    settle();
    EXPECT_TRUE(windowsOf(AppWindowSceneType::BlueprintTradeMount).isEmpty());
}

TEST_F(TradeMountWindowTest, AReplacementConfirmedOnOpeningIsNotAskedAgainOnSaving)
{
    addBlueprint(strategy(QStringLiteral("bp_a"), QStringLiteral("Alpha")));
    addBlueprint(strategy(QStringLiteral("bp_b"), QStringLiteral("Beta")));
    testing_support::runTask(mounts->upsert(
        mountOf(QStringLiteral("m_old"), QStringLiteral("bp_a"), myKey(), BlueprintTradeMountStatus::stopped, 1)));
    ChartWindowPage *chart = openChart();
    dropBlueprint(chart, QStringLiteral("bp_b"));
    AppAlertDialog *ask = waitForAlert(chart);
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(alertText(ask).contains(QStringLiteral("Blueprint Alpha is already mounted. Replace it?")));
    click(ask->confirmButton());
    BlueprintTradeMountEditor *editor = waitForEditor();
    ASSERT_NE(editor, nullptr);
    click(editor->autoTradingBox());
    confirmEditor(editor);
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(alerts(chart).isEmpty()); // asked once, on opening
    ASSERT_EQ(mounts->mounts().value().size(), 1);
    EXPECT_EQ(mounts->mounts().value().first().blueprintId, QStringLiteral("bp_b"));
    EXPECT_FALSE(stored(QStringLiteral("m_old")));
}

} // namespace
