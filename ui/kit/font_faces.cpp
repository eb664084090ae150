#include "ui/kit/font_faces.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// The weights of a family's upright faces; none for a family not installed.
QList<int> uprightWeights(const QString &family)
{
    QList<int> weights;
    for (const QString &style : QFontDatabase::styles(family)) {
        const QFont face = QFontDatabase::font(family, style, 12);
        if (face.style() == QFont::StyleNormal)
            weights.append(face.weight());
    }
    return weights;
}

// The weight of the face Qt's matcher picks for `weight`: the nearest, in
// steps of ten. None when two weights are equally near, since the winner then
// depends on the database's order.
std::optional<int> pickedWeight(const QList<int> &faces, int weight)
{
    std::optional<int> best;
    int bestDistance = 0;
    bool tied = false;
    for (const int face : faces) {
        const int distance = std::abs(weight - face) / 10;
        if (!best || distance < bestDistance) {
            best = face;
            bestDistance = distance;
            tied = false;
        } else if (distance == bestDistance && face != *best) {
            tied = true;
        }
    }
    return tied ? std::nullopt : best;
}

// fontconfig's generic names: Qt lists one made-up face of each and leaves
// the choice of the real face, by weight too, to fontconfig.
bool isGenericFamily(const QString &family)
{
    for (const QLatin1String generic :
         {QLatin1String("Sans Serif"), QLatin1String("Serif"), QLatin1String("Monospace")})
        if (family.compare(generic, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QFont::Weight lookUpFaceWeight(const QStringList &families, QFont::Weight requested)
{
    QList<QList<int>> faces;
    for (const QString &family : families) {
        if (isGenericFamily(family))
            return requested;
        if (QList<int> weights = uprightWeights(family); !weights.isEmpty())
            faces.append(std::move(weights));
    }
    const auto picked = [&faces](int weight) {
        QList<std::optional<int>> each;
        for (const QList<int> &family : std::as_const(faces))
            each.append(pickedWeight(family, weight));
        return each;
    };
    const QList<std::optional<int>> wanted = picked(requested);
    if (faces.isEmpty() || wanted.contains(std::nullopt))
        return requested;
    // From bold on Qt emboldens a lighter face, which a lighter request would not.
    const bool synthesisedBold = requested >= QFont::Bold
                                 && std::any_of(wanted.cbegin(), wanted.cend(),
                                                [](const std::optional<int> &face) { return *face < QFont::Bold; });
    for (const QFont::Weight common : {QFont::Normal, QFont::DemiBold})
        if (common != requested && !synthesisedBold && picked(common) == wanted)
            return common;
    return requested;
}

} // namespace

QFont::Weight faceWeight(const QFont &font)
{
    // A slanted or stretched request weighs its faces by more than weight.
    if (font.style() != QFont::StyleNormal || font.stretch() != QFont::AnyStretch)
        return font.weight();
    const QStringList families = font.families().isEmpty() ? QStringList{font.family()} : font.families();
    using Known = QHash<std::pair<QStringList, int>, QFont::Weight>;
    static Known *known = [] {
        auto *cache = new Known;
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [cache] { cache->clear(); });
        return cache;
    }();
    const std::pair<QStringList, int> key{families, font.weight()};
    const auto found = known->constFind(key);
    if (found != known->cend())
        return *found;
    const QFont::Weight weight = lookUpFaceWeight(families, font.weight());
    known->insert(key, weight);
    return weight;
}
