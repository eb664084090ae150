#pragma once

#include <QFont>
#include <QHash>
#include <QHashFunctions>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;

// How one chart text is set: colour, size in px, weight (100 to 900, 400
// normal), an optional font family and an optional outline (the glyphs are
// stroked instead of filled).
struct ChartTextStyle {
    ChartTextStyle(QRgb color = 0xFFFFFFFF, double fontSize = 10, int weight = 400, QString family = {})
        : color(color), fontSize(fontSize), weight(weight), family(std::move(family))
    {
    }

    QRgb color = 0xFFFFFFFF;
    double fontSize = 10;
    int weight = 400;
    QString family;
    struct Outline {
        QRgb color = 0xFFFFFFFF;
        double width = 1;
    };
    std::optional<Outline> outline;
};

// The one text layouter that the painter's layers share: measures and draws
// left-to-right texts (several lines where the text holds line breaks).
// Layout tests inject a subclass with fixed metrics, so installed fonts do
// not matter; without a GUI application the default one measures nothing
// and draws nothing instead of aborting.
class ChartTextPainter {
public:
    virtual ~ChartTextPainter() = default;

    virtual QSizeF measure(const QString &text, const ChartTextStyle &style);
    // Draws the text with its layout box's top-left corner at topLeft.
    virtual void draw(QPainter &painter, QPointF topLeft, const QString &text, const ChartTextStyle &style);

    // The process's shared default text painter.
    static const std::shared_ptr<ChartTextPainter> &shared();

private:
    // A font as the styles name it, and the sizes of the texts measured in
    // it: found by its parts, so that measuring a label (every axis label at
    // every paint) writes out no key.
    struct FontKey {
        QString family;
        int pixelSize = 0;
        int weight = 0;
        friend bool operator==(const FontKey &, const FontKey &) = default;
        friend size_t qHash(const FontKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.family, key.pixelSize, key.weight);
        }
    };
    struct Face {
        QFont font;
        double ascent = 0;
        double lineSpacing = 0;
        QHash<QString, QSizeF> sizes;
    };
    Face &faceFor(const ChartTextStyle &style);

    QHash<FontKey, std::shared_ptr<Face>> m_faces;
};
