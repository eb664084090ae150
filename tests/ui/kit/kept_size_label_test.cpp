#include "ui/kit/kept_size_label.h"

#include <QApplication>
#include <QFontDatabase>
#include <gtest/gtest.h>

#include <functional>

namespace {

// One label's setup, applied alike to a QLabel and to a KeptSizeLabel.
struct LabelCase {
    const char *name;
    QString text;
    std::function<void(QLabel &)> setUp;
};

void expectSameAnswers(const QLabel &plain, const KeptSizeLabel &kept, const char *name)
{
    EXPECT_EQ(kept.sizeHint(), plain.sizeHint()) << name;
    EXPECT_EQ(kept.minimumSizeHint(), plain.minimumSizeHint()) << name;
    for (const int width : {0, 1, 40, 90, 200, 2000})
        EXPECT_EQ(kept.heightForWidth(width), plain.heightForWidth(width)) << name << " at " << width;
}

// The kept answers are QLabel's own, whatever the label's setup.
TEST(KeptSizeLabel, AnswersAsQLabelDoes)
{
    const QString sentence = QStringLiteral("No candlestick data for this market yet");
    const LabelCase cases[] = {
        {"one line", QStringLiteral("M15"), [](QLabel &) {}},
        {"wrapped", sentence, [](QLabel &label) { label.setWordWrap(true); }},
        {"wrapped, centred", sentence,
         [](QLabel &label) {
             label.setWordWrap(true);
             label.setAlignment(Qt::AlignCenter);
         }},
        {"bold and large", QStringLiteral("BTCUSDT"),
         [](QLabel &label) {
             QFont font = label.font();
             font.setPixelSize(20);
             font.setWeight(QFont::Bold);
             label.setFont(font);
         }},
        {"margins and indent", QStringLiteral("Perpetual"),
         [](QLabel &label) {
             label.setMargin(3);
             label.setIndent(7);
             label.setContentsMargins(2, 4, 6, 8);
         }},
        {"size bounds", sentence,
         [](QLabel &label) {
             label.setWordWrap(true);
             label.setMinimumSize(30, 30);
             label.setMaximumWidth(120);
         }},
        {"empty", QString(), [](QLabel &) {}},
    };
    for (const LabelCase &c : cases) {
        QLabel plain(c.text);
        KeptSizeLabel kept(c.text);
        c.setUp(plain);
        c.setUp(kept);
        expectSameAnswers(plain, kept, c.name);
        // Asked again: the same answers from what was kept.
        expectSameAnswers(plain, kept, c.name);
    }
}

// Labels of one look share one measurement, and each height is measured once
// per width.
TEST(KeptSizeLabel, MeasuresEachLookOnce)
{
    const QString text = QStringLiteral("Shared look 1");
    KeptSizeLabel first(text);
    first.setWordWrap(true);
    KeptSizeLabel second(text);
    second.setWordWrap(true);
    const int before = KeptSizeLabel::measurements();
    const QSize hint = first.sizeHint();
    first.minimumSizeHint();
    first.heightForWidth(60);
    first.heightForWidth(60);
    EXPECT_EQ(KeptSizeLabel::measurements(), before + 2) << "the hints once, the height at 60 once";
    EXPECT_EQ(second.sizeHint(), hint);
    second.heightForWidth(60);
    EXPECT_EQ(KeptSizeLabel::measurements(), before + 2) << "the second label shares the first one's";
    second.heightForWidth(61);
    EXPECT_EQ(KeptSizeLabel::measurements(), before + 3);
}

// A change of text, font, wrap or width is measured anew: never a size kept
// from before the change.
TEST(KeptSizeLabel, NeverAnswersFromBeforeAChange)
{
    const QString sentence = QStringLiteral("Changes measured anew every time");
    QLabel plain(sentence);
    KeptSizeLabel kept(sentence);
    const auto both = [&](const std::function<void(QLabel &)> &change) {
        change(plain);
        change(kept);
    };
    const std::pair<const char *, std::function<void(QLabel &)>> changes[] = {
        {"the text", [](QLabel &label) { label.setText(QStringLiteral("A much longer text than the one before it")); }},
        {"the wrap", [](QLabel &label) { label.setWordWrap(true); }},
        {"the font",
         [](QLabel &label) {
             QFont font = label.font();
             font.setPixelSize(23);
             label.setFont(font);
         }},
        {"the weight",
         [](QLabel &label) {
             QFont font = label.font();
             font.setWeight(QFont::Bold);
             label.setFont(font);
         }},
        {"the alignment", [](QLabel &label) { label.setAlignment(Qt::AlignRight); }},
        {"the margins", [](QLabel &label) { label.setContentsMargins(5, 5, 5, 5); }},
        {"the text back", [&](QLabel &label) { label.setText(sentence); }},
    };
    for (const auto &[name, change] : changes) {
        const QSize hintBefore = kept.sizeHint();
        const int heightBefore = kept.heightForWidth(80);
        both(change);
        expectSameAnswers(plain, kept, name);
        EXPECT_TRUE(kept.sizeHint() != hintBefore || kept.heightForWidth(80) != heightBefore
                    || std::string_view(name) == "the alignment")
            << name << " changed nothing measurable: the case proves nothing";
    }

    // A parent's font reaches a label that sets none of its own.
    QWidget parent;
    auto *follower = new KeptSizeLabel(QStringLiteral("Follows the parent's font"), &parent);
    auto *reference = new QLabel(QStringLiteral("Follows the parent's font"), &parent);
    const QSize hint = follower->sizeHint();
    QFont larger = parent.font();
    larger.setPixelSize(30);
    parent.setFont(larger);
    EXPECT_NE(follower->sizeHint(), hint);
    EXPECT_EQ(follower->sizeHint(), reference->sizeHint());
    parent.setFont(QFont());
    EXPECT_EQ(follower->sizeHint(), hint);
}

// A font added to the application may draw a kept text with other glyphs:
// what was kept is measured again.
TEST(KeptSizeLabel, MeasuresAgainAfterTheFontsChange)
{
    KeptSizeLabel label(QStringLiteral("Measured before a font is added"));
    label.sizeHint();
    const int before = KeptSizeLabel::measurements();
    label.sizeHint();
    ASSERT_EQ(KeptSizeLabel::measurements(), before);
    const int added = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    ASSERT_GE(added, 0);
    label.sizeHint();
    EXPECT_EQ(KeptSizeLabel::measurements(), before + 1);
    QFontDatabase::removeApplicationFont(added);
}

} // namespace
