// The terminal starts on the home page: its first frame already shows the
// four tiles in their grid cells (empty or loading), and every frame a tile
// is painted in during the start-up shows all four side by side, none over
// another (a cascaded layout, or tiles sliding into the grid, overlap).

#include "core/shell/audio_cue_backend.h"
#include "tests/journeys/journey_support.h"
#include "ui/pages/home/chart_tile_panel.h"

#include <QFileInfo>
#include <QPointer>

#include <dlfcn.h>

#include <optional>
#include <string>

namespace {

using namespace journey;

// Records, at every paint of a home tile on screen, where all the tiles stand,
// and which tiles the main window's first frame shows.
class TilePaintRecorder : public QObject {
public:
    QList<QList<QRect>> layouts;            // one per paint: each tile's rectangle on its board
    std::optional<QList<QRect>> firstFrame; // the shown tiles when the main window first paints

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        // A frame paints the window first, then its children.
        if (auto *window = qobject_cast<MainWindow *>(watched); window && !firstFrame) {
            QList<QRect> shown;
            for (ChartTilePanel *tile : window->findChildren<ChartTilePanel *>())
                if (tile->isVisibleTo(window) && !tile->geometry().isEmpty())
                    shown.append(tile->geometry());
            firstFrame = shown;
        }
        auto *panel = qobject_cast<ChartTilePanel *>(watched);
        if (panel && panel->isVisible() && panel->parentWidget()) {
            QList<QRect> layout;
            for (ChartTilePanel *tile :
                 panel->parentWidget()->findChildren<ChartTilePanel *>(Qt::FindDirectChildrenOnly))
                layout.append(tile->geometry());
            layouts.append(layout);
        }
        return false;
    }
};

class HomeFirstFrameTest : public JourneyFixture {};

TEST_F(HomeFirstFrameTest, TheFirstFrameAndEveryLaterOneShowTheFourTilesInTheirGridCells)
{
    TilePaintRecorder recorder;
    qApp->installEventFilter(&recorder);
    MainWindow *window = startApplication();
    settle(40); // the tiles' history loads and any arrangement end
    qApp->removeEventFilter(&recorder);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(recorder.firstFrame) << "the main window was never painted";
    ASSERT_FALSE(recorder.layouts.isEmpty()) << "no tile was painted";

    QList<QList<QRect>> frames{*recorder.firstFrame};
    frames += recorder.layouts;
    for (qsizetype frame = 0; frame < frames.size(); ++frame) {
        const QList<QRect> &layout = frames[frame];
        SCOPED_TRACE(frame == 0 ? std::string("the first frame") : "paint " + std::to_string(frame));
        ASSERT_EQ(layout.size(), 4);
        for (qsizetype a = 0; a < layout.size(); ++a)
            for (qsizetype b = a + 1; b < layout.size(); ++b)
                ASSERT_FALSE(layout[a].intersects(layout[b]))
                    << "tiles " << a << " and " << b << " overlap: (" << layout[a].x() << "," << layout[a].y() << " "
                    << layout[a].width() << "x" << layout[a].height() << ") and (" << layout[b].x() << ","
                    << layout[b].y() << " " << layout[b].width() << "x" << layout[b].height() << ")";
    }
}

// Whether the dynamic loader has this object mapped, without loading it.
bool isMapped(const QString &path)
{
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

TEST_F(HomeFirstFrameTest, TheSoundEngineModuleTheTerminalShipsLoadsAfterTheFirstFrame)
{
    const QString module = defaultSoundModulePath();
    ASSERT_TRUE(QFileInfo::exists(module)) << module.toStdString();
    MainWindow *window = startApplication();
    ASSERT_NE(window, nullptr);
    settle(10);
    EXPECT_TRUE(isMapped(module)) << module.toStdString();
}

} // namespace
