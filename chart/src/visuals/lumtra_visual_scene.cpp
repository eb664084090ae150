#include "chart/src/visuals/lumtra_visual_scene.h"

const std::shared_ptr<const LumtraVisualScene> &LumtraVisualScene::empty()
{
    static const std::shared_ptr<const LumtraVisualScene> scene = std::make_shared<const LumtraVisualScene>();
    return scene;
}
