// Preloaded into a program the start-up benchmark launches: reports, once,
// the moment the first window's first frame is painted (the backing store's
// first endPaint, right before the frame is flushed) on the program's error
// output as "ombrix-first-frame <CLOCK_MONOTONIC ns> <window class>".
// Widgets call QBackingStore::endPaint across the library boundary, so the
// preloaded definition is the one they reach; it calls Qt's own first.
#include <QBackingStore>
#include <QWindow>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

extern "C" Q_DECL_EXPORT void _ZN13QBackingStore8endPaintEv(QBackingStore *self)
{
    using EndPaint = void (*)(QBackingStore *);
    static const auto real = reinterpret_cast<EndPaint>(dlsym(RTLD_NEXT, "_ZN13QBackingStore8endPaintEv"));
    if (real)
        real(self);
    static std::atomic_bool reported{false};
    if (reported.exchange(true))
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const QWindow *window = self->window();
    const QByteArray title = window ? window->title().toUtf8().left(120) : QByteArray("none");
    char line[256];
    const int length = std::snprintf(line, sizeof line, "ombrix-first-frame %lld %s\n",
                                     static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
                                     title.isEmpty() ? "untitled" : title.constData());
    if (length > 0)
        (void)!write(STDERR_FILENO, line, size_t(length));
}
