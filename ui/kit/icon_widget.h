#pragma once

#include "ui/kit/icon_registry.h"

#include <QColor>
#include <QWidget>

#include <optional>

enum class IconWidgetType { Icon, Svg };
enum class IconFit { Contain, Fill, Cover };

struct IconWidgetOptions {
    double size = 24;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<QColor> color;
    IconFit fit = IconFit::Contain;
    bool enableShadow = false;

    static IconWidgetOptions sized(double size, std::optional<QColor> color = std::nullopt)
    {
        IconWidgetOptions options;
        options.size = size;
        options.color = color;
        return options;
    }
};

// How to make an icon where a control builds its icons itself (menus, trees).
struct IconSpec {
    std::optional<MaterialGlyph> glyph;
    QString assetPath;
    IconWidgetOptions options;

    static IconSpec svg(const QString &assetPath, double size, std::optional<QColor> color = std::nullopt);
    static IconSpec font(MaterialGlyph glyph, double size, std::optional<QColor> color = std::nullopt);
    bool isEmpty() const { return !glyph && assetPath.isEmpty(); }
    class IconWidget *create(QWidget *parent = nullptr) const;
};

// An icon: a Material glyph or an SVG asset. An SVG shows an empty box of its
// size until its bytes are there; a failed read is retried five times.
class IconWidget : public QWidget {
    Q_OBJECT
public:
    using Options = IconWidgetOptions;

    // A glyph of the icon font (default size 24, colour 0xFF808080).
    IconWidget(MaterialGlyph glyph, const Options &options, QWidget *parent = nullptr);
    // An SVG asset such as "assets/svg/search.svg".
    static IconWidget *svg(const QString &assetPath, const Options &options = {}, QWidget *parent = nullptr);

    IconWidgetType type() const { return m_type; }
    const QString &assetPath() const { return m_assetPath; }
    std::optional<QColor> color() const { return m_options.color; }
    QSize iconSize() const;
    bool hasImage() const;
    int retries() const { return m_retries; }

    void setAssetPath(const QString &assetPath);
    void setColor(std::optional<QColor> color);

    QSize sizeHint() const override { return iconSize(); }
    QSize minimumSizeHint() const override { return iconSize(); }

    // The picture as painted, for tests and for callers that draw icons themselves.
    QImage render() const;

    // A glyph of the icon font drawn at a size and colour: drawn once per
    // process and kept, on whichever thread asks first (a thread that loads
    // the icon font ahead may draw the first frame's glyphs ahead as well).
    static QImage glyphImage(MaterialGlyph glyph, int size, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconWidget(IconWidgetType type, const Options &options, QWidget *parent);
    void startRead();
    void scheduleRetry();
    QImage renderSvg(const QSize &size, const std::optional<QColor> &tint) const;

    IconWidgetType m_type;
    MaterialGlyph m_glyph = MaterialGlyph::Check;
    QString m_assetPath;
    Options m_options;
    int m_retries = 0;
    bool m_retryScheduled = false;
    bool m_failed = false;
    quint64 m_generation = 0;
};
