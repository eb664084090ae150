#include "ui/kit/icon_widget.h"

#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_sleeps.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

#include <cmath>

namespace {
// A cheap Gaussian stand-in: three box blurs of the alpha channel.
QImage blurAlpha(const QImage &source, double sigma)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int radius = std::max(1, static_cast<int>(std::lround(sigma)));
    const int w = image.width(), h = image.height();
    std::vector<int> alpha(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            alpha[static_cast<size_t>(y * w + x)] = qAlpha(image.pixel(x, y));
    std::vector<int> temp(alpha.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0, count = 0;
                for (int k = -radius; k <= radius; ++k)
                    if (x + k >= 0 && x + k < w)
                        sum += alpha[static_cast<size_t>(y * w + x + k)], ++count;
                temp[static_cast<size_t>(y * w + x)] = sum / count;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0, count = 0;
                for (int k = -radius; k <= radius; ++k)
                    if (y + k >= 0 && y + k < h)
                        sum += temp[static_cast<size_t>((y + k) * w + x)], ++count;
                alpha[static_cast<size_t>(y * w + x)] = sum / count;
            }
    }
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            result.setPixel(x, y, qRgba(0, 0, 0, alpha[static_cast<size_t>(y * w + x)]));
    return result;
}

struct SvgImageKey {
    QByteArray bytes;
    QSize size;
    QRgb tint;
    bool tinted;
    IconFit fit;
    bool shadow;
    bool operator==(const SvgImageKey &) const = default;
};

size_t qHash(const SvgImageKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.bytes, key.size.width(), key.size.height(), key.tint, key.tinted, int(key.fit),
                      key.shadow);
}

// Pictures drawn once and kept for every thread. Few glyphs, icons, sizes
// and colours are drawn; a colour animated through many values only makes
// the store start afresh.
template <class Key>
class KeptImages {
public:
    template <class Draw>
    QImage get(const Key &key, const Draw &draw)
    {
        {
            const QMutexLocker locked(&m_lock);
            if (const auto found = m_kept.constFind(key); found != m_kept.cend())
                return *found;
        }
        QImage image = draw();
        const QMutexLocker locked(&m_lock);
        if (m_kept.size() >= kKept)
            m_kept.clear();
        m_kept.insert(key, image);
        return image;
    }

private:
    static constexpr qsizetype kKept = 256;
    QMutex m_lock;
    QHash<Key, QImage> m_kept;
};
} // namespace

IconWidget::IconWidget(IconWidgetType type, const Options &options, QWidget *parent)
    : QWidget(parent), m_type(type), m_options(options)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

IconWidget::IconWidget(MaterialGlyph glyph, const Options &options, QWidget *parent)
    : IconWidget(IconWidgetType::Icon, options, parent)
{
    m_glyph = glyph;
    if (!m_options.color)
        m_options.color = QColor::fromRgba(0xFF808080);
}

IconWidget *IconWidget::svg(const QString &assetPath, const Options &options, QWidget *parent)
{
    auto *icon = new IconWidget(IconWidgetType::Svg, options, parent);
    icon->m_assetPath = assetPath;
    icon->startRead();
    return icon;
}

QSize IconWidget::iconSize() const
{
    if (m_type == IconWidgetType::Icon)
        return QSize(qRound(m_options.size), qRound(m_options.size));
    return QSize(qRound(m_options.width.value_or(m_options.size)), qRound(m_options.height.value_or(m_options.size)));
}

bool IconWidget::hasImage() const
{
    return m_type == IconWidgetType::Icon || IconRegistry::instance().cached(m_assetPath).has_value();
}

void IconWidget::setAssetPath(const QString &assetPath)
{
    if (assetPath == m_assetPath)
        return;
    m_assetPath = assetPath;
    m_retries = 0;
    m_retryScheduled = false;
    ++m_generation; // drops a scheduled retry of the old path
    startRead();
    update();
}

void IconWidget::setColor(std::optional<QColor> color)
{
    if (color == m_options.color)
        return;
    m_options.color = color;
    update();
}

void IconWidget::startRead()
{
    m_failed = false;
    if (m_type != IconWidgetType::Svg || IconRegistry::instance().cached(m_assetPath))
        return;
    const quint64 generation = m_generation;
    IconRegistry::instance().read(m_assetPath, this, [this, generation](bool ok) {
        if (generation != m_generation)
            return;
        m_failed = !ok;
        if (!ok)
            scheduleRetry();
        update();
    });
}

void IconWidget::scheduleRetry()
{
    const auto &delays = IconRegistry::retryDelaysMs();
    if (m_retryScheduled || m_retries >= delays.size())
        return;
    m_retryScheduled = true;
    const int delay = delays[m_retries];
    ++m_retries;
    auto wait = [](QPointer<IconWidget> self, quint64 generation, int delayMs) -> QCoro::Task<> {
        if (!co_await ServiceSleeps::sleep(std::chrono::milliseconds(delayMs)) || !self
            || self->m_generation != generation)
            co_return;
        self->m_retryScheduled = false;
        self->startRead();
        self->update();
    };
    runDetached(wait(QPointer<IconWidget>(this), m_generation, delay));
}

QImage IconWidget::renderSvg(const QSize &size, const std::optional<QColor> &tint) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const auto bytes = IconRegistry::instance().cached(m_assetPath);
    if (!bytes)
        return image;
    QSvgRenderer renderer(*bytes);
    if (!renderer.isValid())
        return image;
    QSizeF target = size;
    const QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(size) : QSizeF(renderer.defaultSize());
    if (m_options.fit != IconFit::Fill)
        target = natural.scaled(size, m_options.fit == IconFit::Contain ? Qt::KeepAspectRatio
                                                                        : Qt::KeepAspectRatioByExpanding);
    const QRectF box((size.width() - target.width()) / 2.0, (size.height() - target.height()) / 2.0, target.width(),
                     target.height());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRect(QPoint(), size));
    renderer.render(&painter, box);
    if (tint) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), *tint);
    }
    return image;
}

QImage IconWidget::glyphImage(MaterialGlyph glyph, int size, const QColor &color)
{
    static KeptImages<quint64> kept;
    const quint64 key = quint64(color.rgba()) << 32 | quint64(quint16(size)) << 16 | quint64(char16_t(glyph));
    return kept.get(key, [&] {
        QImage image(QSize(size, size), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(IconRegistry::materialFont(size));
        painter.setPen(color);
        painter.drawText(image.rect(), Qt::AlignCenter, IconRegistry::glyphText(glyph));
        painter.end();
        return image;
    });
}

QImage IconWidget::render() const
{
    const QSize size = iconSize();
    if (m_type == IconWidgetType::Icon)
        return glyphImage(m_glyph, size.width(), m_options.color.value_or(QColor::fromRgba(0xFF808080)));
    const std::optional<QByteArray> bytes = IconRegistry::instance().cached(m_assetPath);
    if (!bytes)
        return renderSvg(size, m_options.color);
    // A paint would parse the SVG again: each picture is drawn once per
    // document, size, colour and look, and kept (keyed by the bytes, which a
    // swapped loader may change under the same path).
    const SvgImageKey key{*bytes,
                          size,
                          m_options.color ? m_options.color->rgba() : 0,
                          m_options.color.has_value(),
                          m_options.fit,
                          m_options.enableShadow};
    static KeptImages<SvgImageKey> kept;
    return kept.get(key, [&] {
        const QImage icon = renderSvg(size, m_options.color);
        if (!m_options.enableShadow)
            return icon;
        QImage result(size, QImage::Format_ARGB32_Premultiplied);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        painter.drawImage(QPoint(0, 1), blurAlpha(renderSvg(size, QColor(Qt::black)), 3.0));
        painter.drawImage(QPoint(0, 0), icon);
        painter.end();
        return result;
    });
}

void IconWidget::paintEvent(QPaintEvent *)
{
    if (!hasImage())
        return;
    QPainter painter(this);
    const QSize size = iconSize();
    painter.drawImage(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), render());
}

IconSpec IconSpec::svg(const QString &assetPath, double size, std::optional<QColor> color)
{
    IconSpec iconSpec;
    iconSpec.assetPath = assetPath;
    iconSpec.options.size = size;
    iconSpec.options.color = color;
    return iconSpec;
}

IconSpec IconSpec::font(MaterialGlyph glyph, double size, std::optional<QColor> color)
{
    IconSpec iconSpec;
    iconSpec.glyph = glyph;
    iconSpec.options.size = size;
    iconSpec.options.color = color;
    return iconSpec;
}

IconWidget *IconSpec::create(QWidget *parent) const
{
    if (glyph)
        return new IconWidget(*glyph, options, parent);
    if (!assetPath.isEmpty())
        return IconWidget::svg(assetPath, options, parent);
    return nullptr;
}
