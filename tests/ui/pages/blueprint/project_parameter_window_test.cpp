#include "tests/ui/pages/blueprint/mount_window_support.h"

#include "ui/kit/app_dialog.h"
#include "ui/kit/window_title_bar.h"

#include <QLabel>

namespace {

using namespace mount_window_test;

class ProjectParameterWindowTest : public MountWindowTest {
protected:
    void SetUp() override
    {
        MountWindowTest::SetUp();
        BlueprintDocument base = loadBlueprintFixture(QStringLiteral("valid_strategy"));
        QList<BlueprintNodeInstance> nodes = base.nodes();
        nodes << BlueprintNodeInstance(QStringLiteral("n_rsi"), QStringLiteral("indicator.rsi"), QPointF(0, 300), {},
                                       {{QStringLiteral("period"), 14}});
        nodes << BlueprintNodeInstance(QStringLiteral("n_bars"), QStringLiteral("market.get_ohlcv"), QPointF(0, 400),
                                       {}, {{QStringLiteral("timeframe"), QStringLiteral("runtime")}});
        QCborMap metadata = base.metadata();
        QCborArray entries;
        for (const char *key : {"side", "qtyMode"})
            entries << QCborMap{{QStringLiteral("nodeId"), QStringLiteral("n_order")},
                                {QStringLiteral("paramKey"), QLatin1String(key)}};
        metadata.insert(QStringLiteral("customParameters"), entries);
        addBlueprint(base.copyWith({.id = QStringLiteral("bp_params"), .nodes = nodes, .metadata = metadata}));
        controller->openBlueprintTab(QStringLiteral("bp_params"));
        ASSERT_EQ(controller->documents().activeBlueprintId(), QStringLiteral("bp_params"));
    }

    ProjectParameterPicker *openPicker()
    {
        auto *panel = ServiceLocator::instance().find<PropertyPanelController>();
        EXPECT_NE(panel, nullptr);
        testing_support::runTask(panel->openProjectParameterWindow(mainWindow.get()));
        ProjectParameterPicker *picker = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const auto open = windowsOf(AppWindowSceneType::BlueprintProjectParameter);
            auto *page = open.isEmpty() ? nullptr : pageOf<BlueprintProjectParameterStandalonePage>(open.last());
            picker = page ? page->picker() : nullptr;
            return picker && picker->isVisible();
        }));
        settle();
        return picker;
    }

    static QStringList cardNodes(ProjectParameterPicker *picker)
    {
        settle();
        QStringList ids;
        for (QWidget *card : picker->cards())
            ids << card->property("nodeId").toString();
        return ids;
    }
    static QWidget *cardOf(ProjectParameterPicker *picker, const QString &nodeId)
    {
        for (QWidget *card : picker->cards())
            if (card->property("nodeId").toString() == nodeId)
                return card;
        return nullptr;
    }
    static QString badgeOf(ProjectParameterPicker *picker, const QString &nodeId)
    {
        QWidget *card = cardOf(picker, nodeId);
        auto *badge = card ? card->findChild<TextWidget *>(QStringLiteral("projectParameterBadge")) : nullptr;
        return badge ? badge->displayText() : QString();
    }
    static QWidget *rowOf(ProjectParameterPicker *picker, const QString &id)
    {
        return picker->findChild<QWidget *>(QStringLiteral("projectParameterRow_") + id);
    }
    BlueprintProjectParameterMetadataEditor *labelDialog(QWidget *window) const
    {
        for (auto *editor : window->window()->findChildren<BlueprintProjectParameterMetadataEditor *>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }
    std::optional<BlueprintProjectParameterOption> option(const QString &id) const
    {
        for (const BlueprintProjectParameterOption &o : controller->documents().projectParameterOptions())
            if (o.id() == id)
                return o;
        return std::nullopt;
    }
};

TEST_F(ProjectParameterWindowTest, SearchFindsNodesByNameParameterAndType)
{
    ProjectParameterPicker *picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const AppWindowEntry entry = windowsOf(AppWindowSceneType::BlueprintProjectParameter).last();
    EXPECT_EQ(entry.title(), QStringLiteral("Add parameter"));
    EXPECT_EQ(entry.singletonKey(), QStringLiteral("blueprint_project_parameter_bp_params"));
    EXPECT_EQ(picker->window()->size(), QSize(680, 560));
    const QStringList all = cardNodes(picker);
    EXPECT_TRUE(all.contains(QStringLiteral("n_rsi")));
    EXPECT_TRUE(all.contains(QStringLiteral("n_order")));
    EXPECT_EQ(badgeOf(picker, QStringLiteral("n_order")), QStringLiteral("2/3"));
    // A preview of a number trims its zeros, a select shows its readable label.
    EXPECT_EQ(BlueprintProjectParameterDialog::previewText(option(QStringLiteral("n_order::qty"))->param, 0.50),
              QStringLiteral("0.5"));
    EXPECT_EQ(BlueprintProjectParameterDialog::previewText(option(QStringLiteral("n_rsi::period"))->param, 14),
              QStringLiteral("14"));
    EXPECT_TRUE(BlueprintProjectParameterDialog::previewText(option(QStringLiteral("n_rsi::period"))->param,
                                                             QCborValue(QCborValue::Null))
                    .isEmpty());

    for (const char *locale : {"en_US", "zh_CN"}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        picker->rebuild();
        savePicture(picker, QStringLiteral("project_parameters_%1").arg(QLatin1String(locale)));
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    typeInto(picker->searchField(), QStringLiteral("rsi"));
    EXPECT_TRUE(cardNodes(picker).contains(QStringLiteral("n_rsi")));
    EXPECT_FALSE(cardNodes(picker).contains(QStringLiteral("n_sma")));
    // The type name boolType matches: every card left has a boolean parameter.
    typeInto(picker->searchField(), QStringLiteral("bool"));
    const QStringList withBool = cardNodes(picker);
    EXPECT_TRUE(withBool.contains(QStringLiteral("n_risk")));
    EXPECT_FALSE(withBool.contains(QStringLiteral("n_sma")));
    for (const QString &node : withBool) {
        bool hasBool = false;
        for (const BlueprintProjectParameterOption &o : controller->documents().projectParameterOptions())
            hasBool = hasBool || (o.nodeId == node && o.param.type == BlueprintParamType::boolType);
        EXPECT_TRUE(hasBool) << node.toStdString();
    }
    typeInto(picker->searchField(), QStringLiteral("   "));
    EXPECT_EQ(cardNodes(picker), all);
    typeInto(picker->searchField(), QStringLiteral("no such thing"));
    EXPECT_TRUE(cardNodes(picker).isEmpty());
    EXPECT_NE(picker->findChild<QWidget *>(QStringLiteral("projectParameterEmpty")), nullptr);
}

// Every value preview of the cards shows whole in its label, or cut at its
// end with an ellipsis and whole in its tooltip: never clipped at its start.
TEST_F(ProjectParameterWindowTest, ValuePreviewsShowWholeOrEndInAnEllipsis)
{
    ProjectParameterPicker *picker = openPicker();
    ASSERT_NE(picker, nullptr);
    settle();
    int previews = 0;
    for (QLabel *preview : picker->findChildren<QLabel *>(QStringLiteral("projectParameterPreview"))) {
        if (!preview->isVisible())
            continue;
        ++previews;
        const QString shown = preview->text();
        SCOPED_TRACE(shown.toStdString());
        EXPECT_GE(preview->width(), preview->fontMetrics().horizontalAdvance(shown)) << "the label clips its text";
        if (shown.endsWith(QChar(0x2026)))
            EXPECT_TRUE(preview->toolTip().startsWith(shown.chopped(1)));
        else
            EXPECT_TRUE(preview->toolTip().isEmpty());
    }
    EXPECT_GT(previews, 0);
}

// The rows' type names read as the file spells them and a choice's preview in
// the window's language; the stored value stays the id the runtime reads.
TEST_F(ProjectParameterWindowTest, TypeNamesStayAsSpelledAndChoicesReadInTheLanguage)
{
    ProjectParameterPicker *picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const auto shown = [&picker](const QString &id, const QString &part) {
        QWidget *row = picker->findChild<QWidget *>(QStringLiteral("projectParameterRow_") + id);
        auto *label = row ? row->findChild<QLabel *>(part) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    };
    struct Case {
        const char *locale;
        const char *integer;
        const char *select;
        const char *runtime;
    };
    for (const Case &c :
         {Case{"en_US", "integer", "select", "Chart interval"}, Case{"zh_CN", "integer", "select", "图表周期"}}) {
        SCOPED_TRACE(c.locale);
        Translation::setCurrentLocale(QString::fromLatin1(c.locale));
        picker->rebuild();
        settle();
        EXPECT_EQ(shown(QStringLiteral("n_rsi::period"), QStringLiteral("projectParameterType")),
                  QString::fromUtf8(c.integer));
        EXPECT_EQ(shown(QStringLiteral("n_bars::timeframe"), QStringLiteral("projectParameterType")),
                  QString::fromUtf8(c.select));
        EXPECT_EQ(shown(QStringLiteral("n_bars::timeframe"), QStringLiteral("projectParameterPreview")),
                  QString::fromUtf8(c.runtime));
    }
    savePicture(picker, QStringLiteral("project_parameter_types_zh_CN"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_EQ(option(QStringLiteral("n_bars::timeframe"))->value, QCborValue(QStringLiteral("runtime")));
}

TEST_F(ProjectParameterWindowTest, ExposingOpensTheLabelDialogAndHidingOpensNone)
{
    ProjectParameterPicker *picker = openPicker();
    ASSERT_NE(picker, nullptr);
    click(rowOf(picker, QStringLiteral("n_risk::enabled")));
    BlueprintProjectParameterMetadataEditor *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = labelDialog(picker)) != nullptr; }));
    settle();
    EXPECT_TRUE(option(QStringLiteral("n_risk::enabled"))->exposed);
    auto *frame = qobject_cast<AppDialog *>(dialog->parentWidget());
    for (QWidget *up = dialog; up && !frame; up = up->parentWidget())
        frame = qobject_cast<AppDialog *>(up);
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->findChild<TextWidget *>(), nullptr);
    QStringList titles;
    for (TextWidget *t : frame->titleBar()->findChildren<TextWidget *>())
        titles << t->displayText();
    EXPECT_TRUE(titles.contains(QStringLiteral("Edit Parameters"))) << titles.join('|').toStdString();
    const QString schemaLabel = option(QStringLiteral("n_risk::enabled"))->param.label;
    EXPECT_EQ(dialog->labelField()->text(), schemaLabel);
    savePicture(picker, QStringLiteral("project_parameter_label_en"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    savePicture(picker, QStringLiteral("project_parameter_label_zh_CN"));
    Translation::setCurrentLocale(QStringLiteral("en_US"));

    typeInto(dialog->labelField(), QStringLiteral("Stop all"));
    typeInto(dialog->descriptionField(), QStringLiteral("Halts orders when the RSI guard trips"));
    click(child(dialog, QStringLiteral("projectParameterSave")));
    ASSERT_TRUE(waitUntil([&] { return labelDialog(picker) == nullptr; }));
    EXPECT_EQ(option(QStringLiteral("n_risk::enabled"))->label, QStringLiteral("Stop all"));
    // A card whose only match is a description stays, with all its parameters.
    typeInto(picker->searchField(), QStringLiteral("rsi"));
    EXPECT_TRUE(cardNodes(picker).contains(QStringLiteral("n_risk")));
    EXPECT_TRUE(cardNodes(picker).contains(QStringLiteral("n_rsi")));
    // ... listing all its parameters.
    EXPECT_NE(rowOf(picker, QStringLiteral("n_risk::enabled")), nullptr);
    typeInto(picker->searchField(), QString());

    // Hiding: no dialog, the badge counts one fewer.
    EXPECT_EQ(badgeOf(picker, QStringLiteral("n_order")), QStringLiteral("2/3"));
    click(rowOf(picker, QStringLiteral("n_order::side")));
    settle();
    EXPECT_EQ(labelDialog(picker), nullptr);
    EXPECT_TRUE(waitUntil([&] { return badgeOf(picker, QStringLiteral("n_order")) == QStringLiteral("1/3"); }));
    EXPECT_FALSE(option(QStringLiteral("n_order::side"))->exposed);

    // An emptied label falls back to the schema's.
    click(rowOf(picker, QStringLiteral("n_rsi::period")));
    ASSERT_TRUE(waitUntil([&] { return (dialog = labelDialog(picker)) != nullptr; }));
    settle();
    typeInto(dialog->labelField(), QString());
    click(child(dialog, QStringLiteral("projectParameterSave")));
    ASSERT_TRUE(waitUntil([&] { return labelDialog(picker) == nullptr; }));
    EXPECT_EQ(option(QStringLiteral("n_rsi::period"))->label, option(QStringLiteral("n_rsi::period"))->param.label);
    // The changes reached the blueprint's file.
    EXPECT_TRUE(waitUntil([&] {
        const auto onDisk = controller->documents().projectParametersForBlueprint(QStringLiteral("bp_params"));
        return onDisk.size() == 3;
    }));
}

TEST_F(ProjectParameterWindowTest, ShowingTwiceLeavesOneWindowPerBlueprint)
{
    ASSERT_NE(openPicker(), nullptr);
    ASSERT_NE(openPicker(), nullptr);
    EXPECT_EQ(windowsOf(AppWindowSceneType::BlueprintProjectParameter).size(), 1);
}

} // namespace
