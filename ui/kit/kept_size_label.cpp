#include "ui/kit/kept_size_label.h"

#include <QGuiApplication>
#include <QHash>

#include <utility>

namespace {

// What QLabel's measurement of its text depends on.
struct LabelLook {
    QString text;
    QFont font;
    bool wordWrap = false;
    bool buddy = false;
    int alignment = 0;
    int textFormat = 0;
    int interaction = 0; // a selectable text is measured through its text control
    int margin = 0;
    int indent = 0;
    int frameWidth = 0;
    QMargins contents;
    QSize minimum;
    QSize maximum;

    bool operator==(const LabelLook &) const = default;
};

size_t qHash(const LabelLook &look, size_t seed = 0)
{
    return qHashMulti(seed, look.text, look.font.pixelSize(), look.font.weight(), look.wordWrap, look.alignment);
}

struct Measured {
    QSize hint;
    QSize minimum;
    QHash<int, int> heights;
};

// Widgets live on the application's thread; bounded, as texts come and go.
struct Measurements {
    QHash<LabelLook, Measured> looks;
    int made = 0;
};

Measurements &kept()
{
    static Measurements measurements = [] {
        // A font added or removed may draw a kept text with other glyphs.
        if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QObject::connect(application, &QGuiApplication::fontDatabaseChanged, application,
                             [] { kept().looks.clear(); });
        return Measurements{};
    }();
    return measurements;
}

constexpr qsizetype kMaxLooks = 512;
constexpr qsizetype kMaxHeights = 8;

// The label's measurements, made now if no label of its look has them.
Measured &measuredFor(const KeptSizeLabel &label)
{
    // The style may still set the font: a label is measured as it is drawn.
    label.ensurePolished();
    LabelLook look{label.text(),
                   label.font(),
                   label.wordWrap(),
                   label.buddy() != nullptr,
                   int(label.alignment()),
                   int(label.textFormat()),
                   int(label.textInteractionFlags()),
                   label.margin(),
                   label.indent(),
                   label.frameWidth(),
                   label.contentsMargins(),
                   label.minimumSize(),
                   label.maximumSize()};
    Measurements &measurements = kept();
    if (const auto found = measurements.looks.find(look); found != measurements.looks.end())
        return *found;
    if (measurements.looks.size() >= kMaxLooks)
        measurements.looks.clear();
    ++measurements.made;
    Measured measured{label.QLabel::sizeHint(), label.QLabel::minimumSizeHint(), {}};
    return *measurements.looks.insert(std::move(look), std::move(measured));
}

// A label without text shows a pixmap, picture or movie: QLabel measures those.
bool showsText(const QLabel &label)
{
    return !label.text().isEmpty();
}

} // namespace

QSize KeptSizeLabel::sizeHint() const
{
    return showsText(*this) ? measuredFor(*this).hint : QLabel::sizeHint();
}

QSize KeptSizeLabel::minimumSizeHint() const
{
    return showsText(*this) ? measuredFor(*this).minimum : QLabel::minimumSizeHint();
}

int KeptSizeLabel::heightForWidth(int width) const
{
    if (!showsText(*this))
        return QLabel::heightForWidth(width);
    Measured &measured = measuredFor(*this);
    if (const auto found = measured.heights.constFind(width); found != measured.heights.cend())
        return *found;
    if (measured.heights.size() >= kMaxHeights)
        measured.heights.clear();
    ++kept().made;
    const int height = QLabel::heightForWidth(width);
    measured.heights.insert(width, height);
    return height;
}

int KeptSizeLabel::measurements()
{
    return kept().made;
}
