#include "ui/pages/extension/extension_display.h"

#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/vendor_endpoints.h"
#include "framework/async.h"
#include "framework/service_locator.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/icon_registry.h"

#include <QCache>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace {

constexpr qint64 kThumbnailMaxBytes = 2 * 1024 * 1024;
constexpr double kThumbnailRadius = 7;

bool interfaceIsChinese()
{
    const std::optional<QString> locale = Translation::currentLocale();
    return locale && QLocale(*locale).language() == QLocale::Chinese;
}

// The value written with `decimals` decimals, rounded from its exact binary
// value with an exact half going up (printf would round a tie to even).
QString fixedHalfUp(double value, int decimals)
{
    QString exact = QString::asprintf("%.60f", value); // glibc prints the exact expansion
    const int point = exact.indexOf(u'.');
    QString kept = exact.left(point + 1 + decimals);
    const bool roundUp = exact.at(point + 1 + decimals) >= u'5';
    if (kept.endsWith(u'.'))
        kept.chop(1);
    if (!roundUp)
        return kept;
    // Add one unit in the last kept place.
    for (int i = kept.size() - 1; i >= 0; --i) {
        if (kept.at(i) == u'.')
            continue;
        if (kept.at(i) == u'9') {
            kept[i] = u'0';
            if (i == 0)
                kept.prepend(u'1');
            continue;
        }
        kept[i] = QChar(kept.at(i).unicode() + 1);
        break;
    }
    return kept;
}

// The cached pictures of thumbnails already fetched (by address).
QCache<QString, QImage> &thumbnailCache()
{
    static QCache<QString, QImage> cache(64);
    return cache;
}

QFont badgeFont(double size)
{
    QFont font;
    font.setPixelSize(qRound(size));
    return font;
}

} // namespace

QColor extensionAccentForType(const QString &type)
{
    static const std::array<std::pair<QLatin1String, QRgb>, 5> rows = {{
        {QLatin1String("risk"), 0xFFED201D},
        {QLatin1String("signal"), 0xFF32A5E4},
        {QLatin1String("indicator"), 0xFF32A5E4},
        {QLatin1String("debug"), 0xFF00C2A8},
        {QLatin1String("blueprint"), 0xFFFF5714},
    }};
    const QString text = type.toLower();
    for (const auto &[word, colour] : rows)
        if (text.contains(word))
            return QColor::fromRgba(colour);
    return QColor::fromRgba(0xFF5ECC89);
}

QString extensionModeLabel(const QString &mode)
{
    const QString text = mode.trimmed().toLower();
    if (text == QLatin1String("blueprint"))
        return i18n(QStringLiteral("extension_mode_blueprint"));
    if (text == QLatin1String("script"))
        return i18n(QStringLiteral("extension_mode_script"));
    return {};
}

QString resolveExtensionApiImageUrl(const QString &pathOrUrl)
{
    const QString text = pathOrUrl.trimmed();
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
        return text;
    const QUrl base(VendorEndpoints::apiBaseUrl());
    const QString origin = base.scheme() + QStringLiteral("://") + base.authority();
    return text.startsWith(u'/') ? origin + text : origin + u'/' + text;
}

QString formatExtensionInstalls(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    if (count < 10000)
        return fixedHalfUp(static_cast<double>(count) / 1000.0, 1) + u'k';
    const bool chinese = interfaceIsChinese();
    const double x = static_cast<double>(count) / (chinese ? 10000.0 : 1000.0);
    const QString unit = chinese ? i18n(QStringLiteral("extension_wan_unit")) : QStringLiteral("k");
    return fixedHalfUp(x, x >= 10 ? 0 : 1) + unit;
}

QString formatExtensionDownloadText(qint64 count)
{
    return i18n(QStringLiteral("extension_downloads"), {{QStringLiteral("count"), formatExtensionInstalls(count)}});
}

// ---- badges ----

ExtensionBadge::ExtensionBadge(std::function<QString()> label, Style style, QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_style(style)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFont(badgeFont(10));
    m_localeListener = Translation::addLocaleListener([self = QPointer<ExtensionBadge>(this)] {
        if (self) {
            self->updateGeometry();
            self->update();
        }
    });
}

ExtensionBadge::~ExtensionBadge()
{
    Translation::removeLocaleListener(m_localeListener);
}

ExtensionBadge::Style ExtensionBadge::tinted(const QColor &colour, const QColor &textColour)
{
    QColor fill = colour;
    fill.setAlphaF(0.16f);
    QColor border = colour;
    border.setAlphaF(0.46f);
    return {fill, border, textColour, 5, 18};
}

QSize ExtensionBadge::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(label()) + 14, m_style.height);
}

void ExtensionBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_style.border, 1));
    painter.setBrush(m_style.fill);
    painter.drawRoundedRect(box, m_style.radius, m_style.radius);
    painter.setPen(m_style.text);
    const QRect textBox = rect().adjusted(6, 0, -6, 0);
    painter.drawText(textBox, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(label(), Qt::ElideRight, textBox.width()));
}

ExtensionModePill::ExtensionModePill(const QString &mode, QWidget *parent)
    : ExtensionBadge([mode] { return extensionModeLabel(mode); }, tinted(extensionAccentForType(mode), Qt::white),
                     parent)
{
    if (extensionModeLabel(mode).isEmpty())
        setVisible(false);
}

ExtensionInstalledPill::ExtensionInstalledPill(QWidget *parent)
    : ExtensionBadge([] { return i18n(QStringLiteral("extension_installed")); },
                     tinted(QColor::fromRgba(0xFF5ECC89), QColor::fromRgba(0xFF5ECC89)), parent)
{
}

ExtensionUpdatePill::ExtensionUpdatePill(QWidget *parent)
    : ExtensionBadge([] { return i18n(QStringLiteral("extension_update_available")); },
                     tinted(QColor::fromRgba(0xFF32A5E4), QColor::fromRgba(0xFF32A5E4)), parent)
{
}

MarketCategoryPill::MarketCategoryPill(const QString &label, QWidget *parent)
    : ExtensionBadge([label] { return label; },
                     {QColor::fromRgba(0xFF303030), QColor::fromRgba(0xFF3B3B3B), QColor::fromRgba(0xFFB2B2B2), 6, 20},
                     parent)
{
}

MarketTypePill::MarketTypePill(const QString &value, QWidget *parent)
    : ExtensionBadge([value] { return market_extension_readers::localizedMarketType(value); },
                     {QColor::fromRgbF(0x32 / 255.0, 0xA5 / 255.0, 0xE4 / 255.0, 0.12),
                      QColor::fromRgbF(0x32 / 255.0, 0xA5 / 255.0, 0xE4 / 255.0, 0.5), Qt::white, 6, 20},
                     parent)
{
}

// ---- thumbnail ----

ExtensionThumbnail::ExtensionThumbnail(const MarketExtension &extension, double width, double height, QWidget *parent)
    : QWidget(parent),
      m_address(resolveExtensionApiImageUrl(extension.effectiveThumbnailUrl())),
      m_accent(extensionAccentForType(extension.type()))
{
    setFixedSize(qRound(width), qRound(height));
    if (m_address.isEmpty()) {
        m_shows = Shows::generated;
        return;
    }
    if (const QImage *cached = thumbnailCache().object(m_address)) {
        showImage(*cached);
        return;
    }
    if (!ServiceLocator::instance().isRegistered<HttpService>()) {
        m_shows = Shows::generated;
        return;
    }
    runDetached([](QPointer<ExtensionThumbnail> self, QString address) -> QCoro::Task<> {
        HttpDownloadLimits limits;
        limits.maxBytes = kThumbnailMaxBytes;
        const std::optional<QByteArray> bytes = co_await HttpService::to().downloadBytes(address, limits);
        QImage image;
        if (bytes)
            image.loadFromData(*bytes);
        if (!image.isNull())
            thumbnailCache().insert(address, new QImage(image));
        if (self)
            self->showImage(image);
    }(QPointer<ExtensionThumbnail>(this), m_address));
}

void ExtensionThumbnail::showImage(const QImage &image)
{
    m_image = image;
    m_shows = image.isNull() ? Shows::generated : Shows::picture;
    update();
}

void ExtensionThumbnail::clearCache()
{
    thumbnailCache().clear();
}

void ExtensionThumbnail::paintGenerated(QPainter &painter, const QRectF &box, const QColor &accent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    QColor top = accent;
    top.setAlphaF(0.3f);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, QColor::fromRgba(0xFF303030));
    QColor outline = accent;
    outline.setAlphaF(0.34f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), kThumbnailRadius, kThumbnailRadius);
    painter.setFont(IconRegistry::materialFont(20));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, IconRegistry::glyphText(MaterialGlyph::Extension));
    painter.restore();
}

void ExtensionThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF box(rect());
    if (m_shows == Shows::generated) {
        paintGenerated(painter, box, m_accent);
        return;
    }
    if (m_shows != Shows::picture)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(BoxDecoration::roundedPath(box, CornerRadii::all(kThumbnailRadius)));
    const QSizeF covered = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - covered.width() / 2, box.center().y() - covered.height() / 2,
                        covered.width(), covered.height());
    painter.drawImage(target, m_image);
}

// ---- rating stars ----

MarketRatingStars::MarketRatingStars(double rating, double starSize, QWidget *parent)
    : QWidget(parent), m_rating(rating), m_starSize(starSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::array<MarketRatingStars::Star, 5> MarketRatingStars::starsFor(double rating)
{
    const double v = std::isfinite(rating) ? std::clamp(rating, 0.0, 5.0) : 0.0;
    std::array<Star, 5> stars{};
    for (int i = 1; i <= 5; ++i)
        stars[i - 1] = v >= i ? Star::filled : v >= i - 0.5 ? Star::half : Star::outlined;
    return stars;
}

QSize MarketRatingStars::sizeHint() const
{
    const int size = qCeil(m_starSize);
    return QSize(size * 5, size);
}

void MarketRatingStars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(IconRegistry::materialFont(m_starSize));
    const int size = qCeil(m_starSize);
    const auto stars = starsFor(m_rating);
    for (int i = 0; i < 5; ++i) {
        const Star star = stars[static_cast<size_t>(i)];
        painter.setPen(QColor::fromRgba(star == Star::outlined ? 0xFF808080 : 0xFFFEBC2E));
        const MaterialGlyph glyph = star == Star::filled ? MaterialGlyph::Star
                                    : star == Star::half ? MaterialGlyph::StarHalf
                                                         : MaterialGlyph::StarBorder;
        painter.drawText(QRect(i * size, 0, size, size), Qt::AlignCenter, IconRegistry::glyphText(glyph));
    }
}
