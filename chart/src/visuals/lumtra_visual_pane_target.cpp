#include "chart/src/visuals/lumtra_visual_pane_target.h"

const LumtraVisualPaneTarget &LumtraVisualPaneTarget::mainPane()
{
    static const LumtraVisualPaneTarget target{LumtraVisualPaneKind::main, std::nullopt};
    return target;
}
