#pragma once

#include "strategy/extensions/market_extension.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <functional>

// The small controls and texts the market page and the detail page draw every
// extension with. Each is drawn from the values it is given and the current
// language; none calls the controller or keeps anything between frames.

// The accent of an extension kind: the first of risk, signal, indicator,
// debug, blueprint that the lower-cased text contains; green otherwise.
QColor extensionAccentForType(const QString &type);
// "Blueprint" or "Script" in the current language, "" for any other mode.
QString extensionModeLabel(const QString &mode);
// An image path of the vendor made absolute against the origin of the vendor's
// API address (its "/api" path dropped); absolute addresses pass unchanged.
QString resolveExtensionApiImageUrl(const QString &pathOrUrl);
// A short download count: 999, 1.2k, 12k, or 1.2万 in Chinese (half up).
QString formatExtensionInstalls(qint64 count);
QString formatExtensionDownloadText(qint64 count);

// A rounded label: the pills below are badges with their own colours.
class ExtensionBadge : public QWidget {
public:
    struct Style {
        QColor fill;
        QColor border;
        QColor text;
        double radius = 5;
        int height = 18;
    };
    // The label is read again on every paint, so a change of language shows
    // at the next redraw.
    ExtensionBadge(std::function<QString()> label, Style style, QWidget *parent = nullptr);
    ~ExtensionBadge() override;

    QString label() const { return m_label(); }
    const Style &style() const { return m_style; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(m_style.height, m_style.height); }

    // The common badge: the colour at 0.16 as fill and at 0.46 as outline.
    static Style tinted(const QColor &colour, const QColor &textColour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QString()> m_label;
    Style m_style;
    int m_localeListener = -1;
};

// The mode of an extension on its accent; takes no space for a mode without a label.
class ExtensionModePill : public ExtensionBadge {
public:
    explicit ExtensionModePill(const QString &mode, QWidget *parent = nullptr);
};

class ExtensionInstalledPill : public ExtensionBadge {
public:
    explicit ExtensionInstalledPill(QWidget *parent = nullptr);
};

class ExtensionUpdatePill : public ExtensionBadge {
public:
    explicit ExtensionUpdatePill(QWidget *parent = nullptr);
};

class MarketCategoryPill : public ExtensionBadge {
public:
    explicit MarketCategoryPill(const QString &label, QWidget *parent = nullptr);
};

// A market type ("Spot", "Futures" or the value as it came) on a blue pill.
class MarketTypePill : public ExtensionBadge {
public:
    explicit MarketTypePill(const QString &value, QWidget *parent = nullptr);
};

// The extension's picture, fetched through the application's HTTP client (at
// most 2 MiB, no sign-in headers) and covering the box; the generated picture
// when there is no address or the picture cannot be fetched or decoded.
class ExtensionThumbnail : public QWidget {
public:
    ExtensionThumbnail(const MarketExtension &extension, double width, double height, QWidget *parent = nullptr);

    enum class Shows { nothing, picture, generated };
    Shows shows() const { return m_shows; }
    QString address() const { return m_address; }

    // The generated picture: the kind's accent fading into grey, a puzzle piece in the middle.
    static void paintGenerated(QPainter &painter, const QRectF &box, const QColor &accent);
    static void clearCache();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showImage(const QImage &image);

    QString m_address;
    QColor m_accent;
    QImage m_image;
    Shows m_shows = Shows::nothing;
};

// Five stars for a rating clamped to 0..5: filled, half or outlined.
class MarketRatingStars : public QWidget {
public:
    enum class Star { filled, half, outlined };
    MarketRatingStars(double rating, double starSize, QWidget *parent = nullptr);

    static std::array<Star, 5> starsFor(double rating);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_rating;
    double m_starSize;
};
