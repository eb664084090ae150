#pragma once

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// Material icon-font glyphs the kit and its screens use (code points of the
// Material Icons font).
enum class MaterialGlyph : char16_t {
    Add = 0xe145,
    ArrowBack = 0xe5c4,
    ArrowDropDown = 0xe5c5,
    ArrowDropUp = 0xe5c7,
    CalendarToday = 0xe935,
    Check = 0xe5ca,
    ChevronRight = 0xe5cc,
    Close = 0xe5cd,
    ExpandMore = 0xe5cf,
    Extension = 0xe87b,
    ExtensionOff = 0xe4f5,
    FileDownload = 0xe2c4,
    KeyboardArrowDown = 0xe313,
    Search = 0xe8b6,
    SearchOff = 0xea76,
    Star = 0xe838,
    StarBorder = 0xe83a,
    StarHalf = 0xe839,
    UnfoldMore = 0xe5d7,
    Verified = 0xef76,
};

// The one place icons come from: SVG assets ("assets/svg/<name>.svg", read
// once per process and shared) and the Material icon font.
class IconRegistry {
public:
    using Loader = std::function<QByteArray(const QString &assetPath)>;

    static IconRegistry &instance();

    // The bytes of an asset when they were read before.
    std::optional<QByteArray> cached(const QString &assetPath) const;

    // Reads an asset after the current event; callers asking for a path
    // whose read is pending share it. `done` runs with the outcome unless
    // `context` is gone by then.
    void read(const QString &assetPath, QObject *context, std::function<void(bool ok)> done);
    bool isPending(const QString &assetPath) const { return m_pending.contains(assetPath); }

    // Where asset paths live in the compiled-in resources.
    static QString resourcePath(const QString &assetPath);

    // Swaps how assets are read (tests count and fail reads); null restores
    // the resource loader. Clears the cache.
    void setLoader(Loader loader);
    int readCount() const { return m_readCount; }

    static QFont materialFont(double pixelSize);
    static QString glyphText(MaterialGlyph glyph) { return QString(QChar(static_cast<char16_t>(glyph))); }

    // Delays before the retries of a failed read: 120 ms, 300 ms, 700 ms, 1.2 s, 2 s.
    static const QList<int> &retryDelaysMs();

private:
    IconRegistry();
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };
    void finish(const QString &assetPath);

    Loader m_loader;
    QHash<QString, QByteArray> m_bytes;
    QHash<QString, QList<Waiter>> m_pending;
    int m_readCount = 0;
};
