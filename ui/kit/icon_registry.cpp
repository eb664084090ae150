#include "ui/kit/icon_registry.h"

#include <QFile>
#include <QFontDatabase>
#include <QTimer>

namespace {
QByteArray readResource(const QString &assetPath)
{
    QFile file(IconRegistry::resourcePath(assetPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

const char *kMaterialFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
} // namespace

IconRegistry::IconRegistry() : m_loader(readResource) {}

IconRegistry &IconRegistry::instance()
{
    static IconRegistry registry;
    return registry;
}

QString IconRegistry::resourcePath(const QString &assetPath)
{
    return QStringLiteral(":/common/resources/") + assetPath;
}

const QList<int> &IconRegistry::retryDelaysMs()
{
    static const QList<int> delays{120, 300, 700, 1200, 2000};
    return delays;
}

std::optional<QByteArray> IconRegistry::cached(const QString &assetPath) const
{
    const auto it = m_bytes.constFind(assetPath);
    if (it == m_bytes.cend())
        return std::nullopt;
    return *it;
}

void IconRegistry::setLoader(Loader loader)
{
    m_loader = loader ? std::move(loader) : Loader(readResource);
    m_bytes.clear();
    m_readCount = 0;
}

void IconRegistry::read(const QString &assetPath, QObject *context, std::function<void(bool)> done)
{
    if (m_bytes.contains(assetPath)) {
        done(true);
        return;
    }
    const bool start = !m_pending.contains(assetPath);
    m_pending[assetPath].append(Waiter{context, std::move(done)});
    if (start)
        QTimer::singleShot(0, [this, assetPath] { finish(assetPath); });
}

void IconRegistry::finish(const QString &assetPath)
{
    ++m_readCount;
    const QByteArray bytes = m_loader(assetPath);
    const bool ok = !bytes.isEmpty();
    if (ok)
        m_bytes.insert(assetPath, QByteArray(bytes.constData(), bytes.size()));
    const QList<Waiter> waiters = m_pending.take(assetPath);
    for (const Waiter &waiter : waiters)
        if (waiter.context)
            waiter.done(ok);
}

QFont IconRegistry::materialFont(double pixelSize)
{
    // The TrueType file first: the system may resolve the family to its
    // WOFF2 copy, whose decompression costs the first frame several ms.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kMaterialFontFile));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    }();
    QFont font(family);
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}
