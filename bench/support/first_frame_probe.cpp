// Preloaded into a program the start-up benchmark launches: reports, once,
// the moment the first window's first frame is painted (the backing store's
// first endPaint, right before the frame is flushed) on the program's error
// output as "ombrix-first-frame <CLOCK_MONOTONIC ns> <window class>".
// Widgets call QBackingStore::endPaint across the library boundary, so the
// preloaded definition is the one they reach; it calls Qt's own first.
//
// With OMBRIX_FIRST_FRAME_TILES set it also reports, once, the first frame
// that shows at least four home chart tiles with none over another (the
// board's grid, not a cascade) as "ombrix-tiles-frame <ns> <tiles>
// <earlier frames with tiles over each other>".
#include <QApplication>
#include <QBackingStore>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void report(const char *line, int length)
{
    if (length > 0)
        (void)!write(STDERR_FILENO, line, size_t(length));
}

// The shown home tiles' boxes in their windows, when no two overlap; none
// while any do (counted in `overlapping`).
int tilesInPlace(int &overlapping)
{
    QList<QRect> boxes;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->isVisible() && widget->objectName().startsWith(QLatin1String("chartTile:")))
            boxes.append(QRect(widget->mapTo(widget->window(), QPoint()), widget->size()));
    }
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        for (qsizetype j = i + 1; j < boxes.size(); ++j) {
            if (boxes.at(i).intersects(boxes.at(j))) {
                ++overlapping;
                return 0;
            }
        }
    }
    return int(boxes.size());
}

void reportTiles()
{
    static const bool wanted = qEnvironmentVariableIsSet("OMBRIX_FIRST_FRAME_TILES");
    static bool reported = false;
    static int overlapping = 0;
    if (!wanted || reported || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const int tiles = tilesInPlace(overlapping);
    if (tiles < 4)
        return;
    reported = true;
    char line[128];
    report(line,
           std::snprintf(line, sizeof line, "ombrix-tiles-frame %lld %d %d\n", monotonicNs(), tiles, overlapping));
}

} // namespace

extern "C" Q_DECL_EXPORT void _ZN13QBackingStore8endPaintEv(QBackingStore *self)
{
    using EndPaint = void (*)(QBackingStore *);
    static const auto real = reinterpret_cast<EndPaint>(dlsym(RTLD_NEXT, "_ZN13QBackingStore8endPaintEv"));
    if (real)
        real(self);
    static std::atomic_bool reported{false};
    if (!reported.exchange(true)) {
        const long long now = monotonicNs();
        const QWindow *window = self->window();
        const QByteArray title = window ? window->title().toUtf8().left(120) : QByteArray("none");
        char line[256];
        report(line, std::snprintf(line, sizeof line, "ombrix-first-frame %lld %s\n", now,
                                   title.isEmpty() ? "untitled" : title.constData()));
    }
    reportTiles();
}
