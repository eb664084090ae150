// Cost of painting the blueprint canvas: a 300-node, 800-connection
// document at 1920 x 1080, offscreen, zoomed out so that every node and line
// is in view. "frame" rebuilds the canvas snapshot (body cache, culling,
// layer split, curve cache) and paints all layers; "pan" moves the view by a
// few pixels and repaints, as each frame of a slow drag does between
// rebuilds; "drag" moves it 24 pixels a frame in one direction, so the cached
// layers are redrawn whenever the view leaves them (every few frames). Both are set
// against a bare QPainter drawing the same 300 rounded rectangles and 800
// cubic paths into the same image in the same loop: "vs_bare" should stay
// within about 2 and "pan_vs_frame" below 1.

#include "strategy/editor/blueprint_controller.h"
#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "ui/pages/blueprint/blueprint_canvas_controller.h"
#include "ui/pages/blueprint/blueprint_canvas_geometry.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kNodes = 300;
constexpr int kConnections = 800;

class NoMarket final : public BlueprintRuntimeMarketSource {
public:
    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &, const QString &) override { return 1.0; }
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext, QString, QString, int) override
    {
        co_return {};
    }
};

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

BlueprintDocument bigDocument()
{
    QList<BlueprintNodeInstance> nodes;
    for (int i = 0; i < kNodes; ++i)
        nodes << BlueprintNodeInstance(QStringLiteral("n%1").arg(i), QStringLiteral("logic.boolean_and"),
                                       QPointF((i % 20) * 240.0, (i / 20) * 170.0));
    QList<BlueprintConnection> connections;
    for (int i = 0; i < kConnections; ++i) {
        const int from = (i * 7) % kNodes;
        const int to = (i * 13 + 1) % kNodes;
        connections << BlueprintConnection(QStringLiteral("e%1").arg(i), QStringLiteral("n%1").arg(from),
                                           QStringLiteral("result"), QStringLiteral("n%1").arg(to),
                                           i % 2 ? QStringLiteral("a") : QStringLiteral("b"), BlueprintFlowKind::data);
    }
    return BlueprintDocument(QStringLiteral("bench"), QStringLiteral("Bench"), QStringLiteral("1.0.0"), 1, nodes,
                             connections, {});
}

struct Canvas {
    QTemporaryDir data;
    BlueprintTradeMountService mounts{data.filePath(QStringLiteral("blueprint"))};
    BlueprintLiveRuntimeManager runtime{mounts, {.marketSource = std::make_shared<NoMarket>()}};
    BlueprintController *controller = nullptr;
    BlueprintCanvasController canvasController;
    std::unique_ptr<BlueprintCanvasView> view;

    Canvas()
    {
        controller = &ServiceLocator::instance().put<BlueprintController>(std::make_unique<BlueprintController>(
            runtime, mounts,
            BlueprintController::Options{.dataFolder = data.path(),
                                         .frameScheduler = std::make_shared<BlueprintManualFrameScheduler>()}));
        controller->workspace()->addDocument(bigDocument());
        controller->openBlueprintTab(QStringLiteral("bench"));
        view = std::make_unique<BlueprintCanvasView>(canvasController);
        view->resize(kWidth, kHeight);
        view->ensureSnapshot(); // the first look centres the blueprint; the frame below sets its own view
        controller->canvas().zoomCanvasAt({0, 0}, 0.4);
        controller->canvas().livePanOffset.set({10, 10});
        view->ensureSnapshot();
    }
    ~Canvas()
    {
        view.reset();
        ServiceLocator::instance().reset();
    }
};

void paintBare(QImage &image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(0xFF1B1B1B));
    p.translate(10, 10);
    p.scale(0.4, 0.4);
    p.setPen(QPen(QColor(0xFF32A5E4), 1.6));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < kConnections; ++i) {
        const int from = (i * 7) % kNodes;
        const int to = (i * 13 + 1) % kNodes;
        const QPointF a((from % 20) * 240.0 + 215, (from / 20) * 170.0 + 47);
        const QPointF b((to % 20) * 240.0 + 13, (to / 20) * 170.0 + 47);
        p.drawPath(BlueprintCanvasGeometry::connectionPath(a, b));
    }
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(0, 0, 0, 128));
    for (int i = 0; i < kNodes; ++i)
        p.drawRoundedRect(QRectF((i % 20) * 240.0, (i / 20) * 170.0, 228, 90), 8, 8);
}

void canvasFrame(benchmark::State &state)
{
    Canvas canvas;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    double seconds[3] = {0, 0, 0};
    int frames = 0;
    bool toggle = false;
    for (auto _ : state) {
        double t = cpuSeconds();
        paintBare(image);
        seconds[0] += cpuSeconds() - t;

        t = cpuSeconds();
        canvas.view->invalidateSnapshot();
        {
            QPainter p(&image);
            canvas.view->paintCanvas(p);
        }
        seconds[1] += cpuSeconds() - t;

        t = cpuSeconds();
        toggle = !toggle;
        canvas.controller->canvas().panCanvas({toggle ? 3.0 : -3.0, 0});
        canvas.controller->canvas().commitCanvasPanOffset();
        {
            QPainter p(&image);
            canvas.view->paintCanvas(p);
        }
        seconds[2] += cpuSeconds() - t;

        ++frames;
    }
    state.counters["lines"] = double(canvas.view->layers().visible.size());
    state.counters["bare_ms"] = seconds[0] / frames * 1e3;
    state.counters["frame_ms"] = seconds[1] / frames * 1e3;
    state.counters["pan_ms"] = seconds[2] / frames * 1e3;
    state.counters["vs_bare"] = seconds[1] / seconds[0];
    state.counters["pan_vs_frame"] = seconds[2] / seconds[1];
}

// A long drag: the view moves 24 pixels a frame, turning every 30 frames,
// with no rebuild in between, beside the bare painter.
void canvasDrag(benchmark::State &state)
{
    Canvas canvas;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    double seconds[2] = {0, 0};
    int frames = 0;
    for (auto _ : state) {
        double t = cpuSeconds();
        paintBare(image);
        seconds[0] += cpuSeconds() - t;

        t = cpuSeconds();
        canvas.controller->canvas().panCanvas({(frames / 30) % 2 ? 24.0 : -24.0, 0});
        canvas.controller->canvas().commitCanvasPanOffset();
        {
            QPainter p(&image);
            canvas.view->paintCanvas(p);
        }
        seconds[1] += cpuSeconds() - t;
        ++frames;
    }
    state.counters["bare_ms"] = seconds[0] / frames * 1e3;
    state.counters["drag_ms"] = seconds[1] / frames * 1e3;
    state.counters["drag_vs_bare"] = seconds[1] / seconds[0];
}

} // namespace

BENCHMARK(canvasDrag)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(canvasFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
