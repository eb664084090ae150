#include "core/i18n/translation.h"
#include "core/shell/window_control_service.h"
#include "framework/method_channel.h"
#include "tests/ui/kit/ui_events.h"
#include "tests/ui/kit/ui_test_support.h"
#include "ui/kit/app_tooltip.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/font_faces.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_title_bar.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

TEST(TextWidget, ShowsTranslationsAndUnknownTextUnchanged)
{
    Translation::ensureRegistered();
    TextWidget known(QStringLiteral("confirm"));
    EXPECT_EQ(known.displayText(), i18n(QStringLiteral("confirm")));
    TextWidget literal(QStringLiteral("BTC-USDT 42"));
    EXPECT_EQ(literal.displayText(), QStringLiteral("BTC-USDT 42"));
    TextWidget empty{QString()};
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
}

TEST(TextWidget, ButtonLabelStyle)
{
    std::unique_ptr<TextWidget> label(
        TextWidget::button(Qt::white, QStringLiteral("x"), 11, 1, TextOverflow::Ellipsis));
    EXPECT_EQ(label->effectiveFont().pixelSize(), 11);
    EXPECT_EQ(label->options().weight.value_or(label->options().style.weight), QFont::Medium);
    // Drawn through the weight that draws a medium font alike.
    QFont medium = label->effectiveFont();
    medium.setWeight(QFont::Medium);
    EXPECT_EQ(label->effectiveFont().weight(), faceWeight(medium));
    EXPECT_FALSE(label->options().softWrap);
}

// The label keeps its font between measuring and painting, yet follows a new
// application font and new options.
TEST(TextWidget, FontFollowsTheApplicationFontAndTheOptions)
{
    const QFont before = QApplication::font();
    TextWidget label(QStringLiteral("BTC-USDT 42"));
    const int narrow = label.sizeHint().width();
    EXPECT_EQ(label.effectiveFont().family(), before.family());

    QFont wider = before;
    wider.setFamily(QStringLiteral("DejaVu Sans Mono"));
    QApplication::setFont(wider);
    EXPECT_EQ(label.effectiveFont().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(label.effectiveFont().pixelSize(), 12);
    QApplication::setFont(before);
    EXPECT_EQ(label.effectiveFont().family(), before.family());

    TextWidget::Options larger = label.options();
    larger.size = 24;
    label.setOptions(larger);
    EXPECT_EQ(label.effectiveFont().pixelSize(), 24);
    EXPECT_GT(label.sizeHint().width(), narrow);
}

// The label keeps its lines between measuring and painting, yet measures
// anew after a change of text, options, language or width.
TEST(TextWidget, MeasuresAnewAfterEachChange)
{
    Translation::ensureRegistered();
    const auto previous = Translation::currentLocale();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    TextWidget label(QStringLiteral("cancel"));
    const QSize cancel = label.sizeHint();
    EXPECT_EQ(label.sizeHint(), cancel) << "asked again, answered alike";
    const auto expectFresh = [&label](const char *change) {
        TextWidget fresh(label.text(), label.options());
        EXPECT_EQ(label.sizeHint(), fresh.sizeHint()) << change;
        for (const int width : {20, 60, 300})
            EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width)) << change << " at " << width;
    };

    label.setText(QStringLiteral("A longer text that wraps onto several lines when narrow"));
    EXPECT_GT(label.sizeHint().width(), cancel.width());
    expectFresh("the text");
    const int oneLine = label.heightForWidth(1000);
    EXPECT_GT(label.heightForWidth(60), oneLine) << "a narrower width wraps onto more lines";
    EXPECT_EQ(label.heightForWidth(1000), oneLine) << "and back";

    TextWidget::Options larger = label.options();
    larger.size = 24;
    label.setOptions(larger);
    expectFresh("the options");
    EXPECT_GT(label.heightForWidth(1000), oneLine);

    label.setText(QStringLiteral("cancel"));
    const QSize english = label.sizeHint();
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_NE(label.sizeHint(), english);
    expectFresh("the language");
    Translation::setCurrentLocale(previous);

    // Elided to its width: the lines follow the width they are asked for.
    TextWidget::Options oneLineOptions;
    oneLineOptions.softWrap = false;
    oneLineOptions.maxLines = 1;
    oneLineOptions.overflow = TextOverflow::Ellipsis;
    TextWidget elided(QStringLiteral("A text too long for a narrow label"), oneLineOptions);
    elided.resize(40, 20);
    EXPECT_TRUE(elided.isElided());
    elided.resize(1000, 20);
    EXPECT_FALSE(elided.isElided());
}

class ButtonTest : public ::testing::Test {
protected:
    UiFixtureWindow ui;
};

TEST_F(ButtonTest, WithoutOnTapLooksEnabledAndDoesNothing)
{
    auto *button = ButtonWidget::primary(QStringLiteral("go"));
    button->setParent(ui.window.get());
    button->show();
    EXPECT_TRUE(button->isActive());
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    ui_events::click(button);
}

TEST_F(ButtonTest, DisabledAndLoadingButtonsIgnoreTapsAndHover)
{
    for (bool loading : {false, true}) {
        int taps = 0;
        ButtonWidget::Options options;
        options.onTap = [&] { ++taps; };
        options.isEnabled = loading;
        options.loading = loading;
        options.icon = IconWidget::svg(QStringLiteral("assets/svg/close.svg"));
        options.iconColor = QColor(Qt::gray);
        options.hoverIconColor = QColor(Qt::white);
        auto *button = new ButtonWidget(ButtonWidgetType::Icon, options, ui.window.get());
        button->resize(30, 30);
        button->show();
        ui_events::hover(button, true);
        EXPECT_FALSE(button->isHovering());
        EXPECT_EQ(options.icon->color(), QColor(Qt::gray));
        ui_events::click(button);
        EXPECT_EQ(taps, 0);
        EXPECT_EQ(button->cursor().shape(), Qt::ForbiddenCursor);
    }
}

TEST_F(ButtonTest, HoverTintsIconButtons)
{
    ButtonWidget::Options options;
    options.icon = IconWidget::svg(QStringLiteral("assets/svg/close.svg"));
    options.iconColor = QColor(Qt::gray);
    options.hoverIconColor = QColor(Qt::white);
    auto *button = new ButtonWidget(ButtonWidgetType::Icon, options, ui.window.get());
    button->show();
    ui_events::hover(button, true);
    EXPECT_TRUE(button->isHovering());
    EXPECT_EQ(options.icon->color(), QColor(Qt::white));
    ui_events::hover(button, false);
    EXPECT_EQ(options.icon->color(), QColor(Qt::gray));
}

TEST_F(ButtonTest, TapReleasesFocusFirstAndRunsAfterTheEvent)
{
    auto *field = new QLineEdit(ui.window.get());
    field->show();
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    int taps = 0;
    ButtonWidget::Options options;
    options.onTap = [&] { ++taps; };
    auto *button = ButtonWidget::primary(QStringLiteral("go"), options);
    button->setParent(ui.window.get());
    button->show();
    ui_events::click(button);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(taps, 0);
    ui.settle();
    EXPECT_EQ(taps, 1);

    field->setFocus();
    ui_events::click(button);
    delete button;
    ui.settle();
    EXPECT_EQ(taps, 1) << "a button gone by then does not run its action";
}

TEST_F(ButtonTest, PointerDownModeRunsOnPressWithThePrimaryButtonOnly)
{
    int taps = 0;
    ButtonWidget::Options options;
    options.onTap = [&] { ++taps; };
    options.activateOnPointerDown = true;
    options.child = new QWidget;
    auto *button = new ButtonWidget(ButtonWidgetType::Child, options, ui.window.get());
    button->resize(40, 20);
    button->show();
    ui_events::press(button, QPoint(5, 5));
    EXPECT_EQ(taps, 1);
    ui_events::release(button, QPoint(5, 5));
    EXPECT_EQ(taps, 1);
    ui_events::press(button, QPoint(5, 5), Qt::RightButton);
    EXPECT_EQ(taps, 1);
}

TEST(IconRegistry, ConcurrentReadsShareOneReadAndCachedIconsDrawAtOnce)
{
    UiFixtureWindow ui;
    int reads = 0;
    IconRegistry::instance().setLoader([&](const QString &path) {
        ++reads;
        return path.endsWith(u"empty.svg")
                   ? QByteArray()
                   : QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' "
                                       "height='4' fill='red'/></svg>");
    });
    std::unique_ptr<IconWidget> a(IconWidget::svg(QStringLiteral("assets/svg/a.svg")));
    std::unique_ptr<IconWidget> b(IconWidget::svg(QStringLiteral("assets/svg/a.svg")));
    EXPECT_FALSE(a->hasImage());
    ui.settle();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(a->hasImage());
    EXPECT_TRUE(b->hasImage());
    std::unique_ptr<IconWidget> c(IconWidget::svg(QStringLiteral("assets/svg/a.svg")));
    EXPECT_TRUE(c->hasImage()) << "cached bytes are there in the first frame";
    EXPECT_EQ(c->render().pixelColor(2, 2), QColor(Qt::red));
    IconRegistry::instance().setLoader(nullptr);
}

// An SVG's picture is drawn once per document, size, colour and look and then
// shared by every paint; a document read anew under the same path is drawn anew.
TEST(IconWidget, SvgPictureIsKeptPerDocumentSizeAndColour)
{
    UiFixtureWindow ui;
    QByteArray fill = "red";
    IconRegistry::instance().setLoader([&](const QString &) {
        return "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4' fill='" + fill
               + "'/></svg>";
    });
    const auto icon = [](IconWidget::Options options) {
        return std::unique_ptr<IconWidget>(IconWidget::svg(QStringLiteral("assets/svg/kept.svg"), options));
    };
    IconWidget::Options plain = IconWidgetOptions::sized(8);
    std::unique_ptr<IconWidget> first = icon(plain);
    ui.settle();
    const QImage picture = first->render();
    EXPECT_EQ(picture.pixelColor(4, 4), QColor(Qt::red));
    EXPECT_EQ(first->render().cacheKey(), picture.cacheKey()) << "a repaint draws the kept picture";
    EXPECT_EQ(icon(plain)->render().cacheKey(), picture.cacheKey()) << "another icon of the look shares it";

    struct Case {
        const char *name;
        IconWidget::Options options;
        QColor centre;
        QSize size;
    };
    IconWidget::Options tinted = IconWidgetOptions::sized(8, QColor(0x10, 0x20, 0x30));
    IconWidget::Options larger = IconWidgetOptions::sized(12);
    IconWidget::Options wide = IconWidgetOptions::sized(8);
    wide.width = 16;
    IconWidget::Options stretched = wide;
    stretched.fit = IconFit::Fill;
    IconWidget::Options shadowed = plain;
    shadowed.enableShadow = true;
    const Case cases[] = {{"tinted", tinted, QColor(0x10, 0x20, 0x30), QSize(8, 8)},
                          {"larger", larger, QColor(Qt::red), QSize(12, 12)},
                          {"contained", wide, QColor(Qt::red), QSize(16, 8)},
                          {"filled", stretched, QColor(Qt::red), QSize(16, 8)},
                          {"shadowed", shadowed, QColor(Qt::red), QSize(8, 8)}};
    for (const Case &c : cases) {
        const QImage other = icon(c.options)->render();
        EXPECT_NE(other.cacheKey(), picture.cacheKey()) << c.name;
        EXPECT_EQ(other.size(), c.size) << c.name;
        EXPECT_EQ(other.pixelColor(c.size.width() / 2, 4), c.centre) << c.name;
    }
    EXPECT_EQ(icon(wide)->render().pixelColor(1, 4).alpha(), 0) << "contained keeps its aspect";
    EXPECT_EQ(icon(stretched)->render().pixelColor(1, 4), QColor(Qt::red)) << "filled stretches";

    fill = "blue";
    IconRegistry::instance().setLoader([&](const QString &) {
        return "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4' fill='" + fill
               + "'/></svg>";
    });
    std::unique_ptr<IconWidget> reread = icon(plain);
    ui.settle();
    EXPECT_EQ(reread->render().pixelColor(4, 4), QColor(Qt::blue));
    IconRegistry::instance().setLoader(nullptr);
}

TEST(IconRegistry, EmptyAssetIsRetriedFiveTimesWithGrowingDelays)
{
    UiFixtureWindow ui;
    int reads = 0;
    IconRegistry::instance().setLoader([&](const QString &) {
        ++reads;
        return QByteArray();
    });
    IconWidget::Options options;
    options.width = 20;
    std::unique_ptr<IconWidget> icon(IconWidget::svg(QStringLiteral("assets/svg/empty.svg"), options));
    EXPECT_EQ(icon->iconSize(), QSize(20, 24));
    ui.settle();
    EXPECT_EQ(reads, 1);
    for (int delay : {120, 300, 700, 1200, 2000}) {
        ui.settle(delay - 1);
        const int before = reads;
        ui.settle(1);
        EXPECT_EQ(reads, before + 1) << delay;
    }
    ui.settle(10000);
    EXPECT_EQ(reads, 6);
    EXPECT_EQ(icon->retries(), 5);
    icon->setAssetPath(QStringLiteral("assets/svg/other.svg"));
    EXPECT_EQ(icon->retries(), 0);
    IconRegistry::instance().setLoader(nullptr);
}

TEST(IconRegistry, ShippedAssetsAndMaterialFontLoad)
{
    UiFixtureWindow ui;
    IconRegistry::instance().setLoader(nullptr);
    std::unique_ptr<IconWidget> close(IconWidget::svg(QStringLiteral("assets/svg/close.svg")));
    ui.settle();
    EXPECT_TRUE(close->hasImage());
    EXPECT_EQ(IconRegistry::materialFont(18).family(), QStringLiteral("Material Icons"));
}

// A glyph may be drawn ahead on another thread and kept for the first frame:
// that thread's picture must be the one the window's thread draws.
TEST(IconWidget, GlyphDrawnOnAnotherThreadIsTheGuiThreadsPicture)
{
    UiFixtureWindow ui;
    const QColor color(0x12, 0x34, 0x56);
    const std::pair<MaterialGlyph, int> cases[] = {{MaterialGlyph::KeyboardArrowDown, 16},
                                                   {MaterialGlyph::Check, 13},
                                                   {MaterialGlyph::Add, 24}};
    for (const auto &[glyph, size] : cases) {
        QImage ahead;
        std::thread([&, glyph = glyph, size = size] { ahead = IconWidget::glyphImage(glyph, size, color); }).join();
        QImage here(size, size, QImage::Format_ARGB32_Premultiplied);
        here.fill(Qt::transparent);
        {
            QPainter painter(&here);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setFont(IconRegistry::materialFont(size));
            painter.setPen(color);
            painter.drawText(here.rect(), Qt::AlignCenter, IconRegistry::glyphText(glyph));
        }
        EXPECT_EQ(ahead, here) << size;
        EXPECT_EQ(IconWidget(glyph, IconWidgetOptions::sized(size, color)).render(), here) << size;
        EXPECT_NE(IconWidget(glyph, IconWidgetOptions::sized(size, Qt::red)).render(), here) << size;
    }
}

TEST(InputWidget, SurvivesItsControllerBeingDeleted)
{
    UiFixtureWindow ui;
    auto *controller = new TextController(QStringLiteral("12.5"));
    InputWidget::Options options;
    options.controller = controller;
    auto *input = new InputWidget(InputWidgetType::Text, options, ui.window.get());
    EXPECT_EQ(input->text(), QStringLiteral("12.5"));
    controller->setText(QStringLiteral("13"));
    EXPECT_EQ(input->text(), QStringLiteral("13"));
    delete controller;
    EXPECT_EQ(input->text(), QStringLiteral("13"));
    EXPECT_EQ(input->lineEdit()->cursorPosition(), 2);
    input->lineEdit()->setFocus();
    input->lineEdit()->insert(QStringLiteral("7"));
    EXPECT_EQ(input->boundController()->text(), QStringLiteral("137"));
}

TEST(InputWidget, ReadOnlyHoverAndMultiLine)
{
    UiFixtureWindow ui;
    InputWidget::Options readOnly;
    readOnly.readOnly = true;
    readOnly.fillColor = QColor(Qt::red);
    InputWidget ro(InputWidgetType::Text, readOnly);
    EXPECT_EQ(ro.backgroundColor().rgba(), 0xFF4A4A4Au);

    InputWidget::Options noHover;
    noHover.enableHoverHighlight = false;
    auto *search = InputWidget::search(QColor(Qt::gray), QMargins(), QColor(Qt::black), QStringLiteral("search"), 4, 20,
                                       noHover);
    search->setParent(ui.window.get());
    search->show();
    for (QWidget *child : search->findChildren<QWidget *>())
        ui_events::hover(child, true);
    ui.settle(500);
    EXPECT_EQ(search->hoverAmount(), 0.0);
    EXPECT_EQ(search->backgroundColor(), QColor(Qt::black));

    InputWidget::Options multi;
    multi.maxLines = 3;
    multi.title = QStringLiteral("  ");
    InputWidget area(InputWidgetType::TextBorder, multi);
    EXPECT_TRUE(area.isMultiLine());
    EXPECT_TRUE(area.findChildren<TextWidget *>().isEmpty()) << "a blank title shows no caption";
}

TEST(InputWidget, FormattersShapeEveryEdit)
{
    UiFixtureWindow ui;
    QStringList changes;
    InputWidget::Options options;
    options.inputFormatters = {[](const QString &oldText, const QString &newText) {
        for (QChar c : newText)
            if (!c.isDigit())
                return oldText;
        return newText;
    }};
    options.onChanged = [&](const QString &text) { changes.append(text); };
    InputWidget input(InputWidgetType::Text, options);
    input.lineEdit()->insert(QStringLiteral("12"));
    input.lineEdit()->insert(QStringLiteral("a"));
    EXPECT_EQ(input.text(), QStringLiteral("12"));
    EXPECT_EQ(changes.last(), QStringLiteral("12"));
}

class TooltipTest : public ::testing::Test {
protected:
    UiFixtureWindow ui;
};

TEST_F(TooltipTest, StandardModeShowsAfterRestAndHidesAfterThreeSeconds)
{
    auto *control = new QWidget(ui.window.get());
    control->setGeometry(10, 10, 40, 20);
    control->show();
    AppTooltip *tip = AppTooltip::attach(control, QStringLiteral("close_label"));
    ui_events::hover(control, true);
    ui.settle(299);
    EXPECT_FALSE(tip->isShown());
    ui.settle(1);
    ASSERT_TRUE(tip->isShown());
    EXPECT_EQ(tip->hint()->y(), 10 + 20 + 15);
    ui.settle(3000);
    EXPECT_FALSE(tip->isShown());
}

TEST_F(TooltipTest, SelectableModeStaysWhilePointerMovesOntoTheHint)
{
    auto *control = new QWidget(ui.window.get());
    control->setGeometry(10, 10, 40, 20);
    control->show();
    AppTooltip *tip = AppTooltip::attach(control, QStringLiteral("some long text"), true);
    ui_events::hover(control, true);
    ui.settle(300);
    ASSERT_TRUE(tip->isShown());
    EXPECT_EQ(tip->hint()->pos(), QPoint(10, 35));
    ui_events::hover(control, false);
    ui.settle(50);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(tip->hint(), &enter);
    ui.settle(3000);
    EXPECT_TRUE(tip->isShown()) << "hovered hint stays past the 3-second check";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tip->hint(), &leave);
    ui.settle(80);
    EXPECT_FALSE(tip->isShown());
}

TEST_F(TooltipTest, QuickPassStillShowsThenAutoHides)
{
    auto *control = new QWidget(ui.window.get());
    control->setGeometry(10, 10, 40, 20);
    control->show();
    AppTooltip *tip = AppTooltip::attach(control, QStringLiteral("t"), true);
    ui_events::hover(control, true);
    ui.settle(100);
    ui_events::hover(control, false);
    ui.settle(200);
    EXPECT_TRUE(tip->isShown());
    ui.settle(3000);
    EXPECT_FALSE(tip->isShown());
}

class TitleBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MethodChannelHub::instance().setHostHandler(QString::fromLatin1(WindowControlService::kChannel),
                                                    [this](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                        calls.append(call);
                                                        co_return QVariant();
                                                    });
    }
    void TearDown() override { MethodChannelHub::instance().clear(); }

    WindowTitleBar *bar(WindowTitleBar::Options options)
    {
        auto *b = new WindowTitleBar(std::move(options), ui.window.get());
        b->setGeometry(0, 0, 400, WindowTitleBar::kHeight);
        b->show();
        ui.settle();
        return b;
    }

    void drag(WindowTitleBar *b, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        ui_events::mouse(b, QEvent::MouseButtonPress, from, button, button);
        ui_events::mouse(b, QEvent::MouseMove, to, Qt::NoButton, button);
        ui_events::mouse(b, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
        ui.settle();
    }

    UiFixtureWindow ui;
    QList<MethodCall> calls;
};

TEST_F(TitleBarTest, NativeDragAsksTheHostWithTheViewId)
{
    ui.window->setProperty("ombrixViewId", 7);
    WindowTitleBar::Options options;
    options.nativeDrag = true;
    options.onClose = [] {};
    WindowTitleBar *b = bar(options);
    drag(b, QPoint(50, 10), QPoint(80, 20));
    ASSERT_EQ(calls.size(), 1);
    // The drag names the bar's own window by its view id.
    const QVariantMap arguments = calls[0].arguments.toMap();
    EXPECT_TRUE(calls[0].method == u"startWindowDragByViewId" || calls[0].method == u"startCurrentWindowDrag");
    EXPECT_EQ(arguments.value(QStringLiteral("targetViewId"), arguments.value(QStringLiteral("viewId"))).toInt(), 7);
    EXPECT_EQ(arguments.value(QStringLiteral("globalX")).toDouble(), b->mapToGlobal(QPoint(50, 10)).x());
    ui.window->setProperty("ombrixViewId", QVariant());
}

TEST_F(TitleBarTest, RightButtonOrCloseButtonDragsDoNotMoveTheWindow)
{
    int closed = 0;
    WindowTitleBar::Options options;
    options.nativeDrag = true;
    options.onClose = [&] { ++closed; };
    WindowTitleBar *b = bar(options);
    drag(b, QPoint(50, 10), QPoint(80, 20), Qt::RightButton);
    const QPoint onClose = b->closeButton()->geometry().center();
    drag(b, onClose, onClose + QPoint(30, 0));
    EXPECT_TRUE(calls.isEmpty());
    ui_events::click(b->closeButton());
    ui.settle();
    EXPECT_EQ(closed, 1);
}

TEST_F(TitleBarTest, CentreTitleIsPaddedByTheWiderSide)
{
    WindowTitleBar::Options options;
    options.title = QStringLiteral("a fairly long leading title");
    options.centerTitle = QStringLiteral("mid");
    WindowTitleBar *b = bar(options);
    const int leading = b->leadingArea()->width();
    EXPECT_EQ(b->leadingWidth(), leading);
    EXPECT_EQ(b->trailingWidth(), 0) << "no close button";
    EXPECT_EQ(b->closeButton(), nullptr);
    const QRect centre = b->centerArea()->geometry();
    EXPECT_GE(centre.left(), 15 + leading);
    EXPECT_NEAR(centre.center().x(), 15 + (400 - 23) / 2.0, 1.0);
    const int layouts = b->layoutCount();
    b->measure();
    EXPECT_EQ(b->layoutCount(), layouts) << "no change, no new layout";
}

TEST_F(TitleBarTest, DialogBarReportsDeltasAndNeverMovesTheWindow)
{
    QPointF total;
    WindowTitleBar::Options options;
    options.onDrag = [&](QPointF delta) { total += delta; };
    WindowTitleBar *b = bar(options);
    drag(b, QPoint(50, 10), QPoint(90, 25));
    EXPECT_EQ(total, QPointF(40, 15));
    EXPECT_TRUE(calls.isEmpty());
}

} // namespace

namespace {

TEST(TextWidget, FollowsTheLanguage)
{
    Translation::ensureRegistered();
    const auto previous = Translation::currentLocale();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    TextWidget label(QStringLiteral("cancel"));
    const QSize english = label.sizeHint();
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(label.displayText(), QStringLiteral("取消"));
    EXPECT_NE(label.sizeHint(), english);
    Translation::setCurrentLocale(previous);
}

TEST(InputWidget, PlaceholderFollowsTheLanguage)
{
    Translation::ensureRegistered();
    const auto previous = Translation::currentLocale();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    std::unique_ptr<InputWidget> single(
        InputWidget::search(Qt::gray, {}, Qt::black, QStringLiteral("search_asset"), 4, 26));
    InputWidget::Options multiOptions;
    multiOptions.hintText = QStringLiteral("search_asset");
    multiOptions.maxLines = 3;
    InputWidget multi(InputWidgetType::Text, multiOptions);
    EXPECT_EQ(single->lineEdit()->placeholderText(), QStringLiteral("Search asset"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(single->lineEdit()->placeholderText(), QStringLiteral("搜索资产"));
    EXPECT_EQ(static_cast<QPlainTextEdit *>(multi.editor())->placeholderText(), QStringLiteral("搜索资产"));
    single.reset(); // a deleted field is no longer told
    Translation::setCurrentLocale(previous);
}

} // namespace
