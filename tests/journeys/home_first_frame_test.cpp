// The terminal starts on the home page: from the first frame that shows its
// tiles, they stand in their grid cells. Every frame a tile is painted in
// during the start-up shows all four tiles side by side, none over another
// (a cascaded layout, or tiles sliding into the grid, overlap).

#include "tests/journeys/journey_support.h"
#include "ui/pages/home/chart_tile_panel.h"

#include <QPointer>

namespace {

using namespace journey;

// Records, at every paint of a home tile on screen, where all the tiles stand.
class TilePaintRecorder : public QObject {
public:
    QList<QList<QRect>> layouts; // one per paint: each tile's rectangle on its board

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *panel = event->type() == QEvent::Paint ? qobject_cast<ChartTilePanel *>(watched) : nullptr;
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

TEST_F(HomeFirstFrameTest, EveryFrameShowsTheFourTilesInTheirGridCells)
{
    TilePaintRecorder recorder;
    qApp->installEventFilter(&recorder);
    MainWindow *window = startApplication();
    settle(40); // the tiles' history loads and any arrangement end
    qApp->removeEventFilter(&recorder);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(recorder.layouts.isEmpty()) << "no tile was painted";

    for (qsizetype frame = 0; frame < recorder.layouts.size(); ++frame) {
        const QList<QRect> &layout = recorder.layouts[frame];
        SCOPED_TRACE(testing::Message() << "paint " << frame);
        ASSERT_EQ(layout.size(), 4);
        for (qsizetype a = 0; a < layout.size(); ++a)
            for (qsizetype b = a + 1; b < layout.size(); ++b)
                ASSERT_FALSE(layout[a].intersects(layout[b]))
                    << "tiles " << a << " and " << b << " overlap: (" << layout[a].x() << "," << layout[a].y() << " "
                    << layout[a].width() << "x" << layout[a].height() << ") and (" << layout[b].x() << ","
                    << layout[b].y() << " " << layout[b].width() << "x" << layout[b].height() << ")";
    }
}

} // namespace
