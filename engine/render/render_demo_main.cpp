// eb_render_demo [FILE.png] [WIDTH HEIGHT [SIZE X Y [TIER]]]: draws the demo table
// and writes a screenshot (default demo_table.png, 1280x720); SIZE X Y zoom the
// camera (orthographic size and centre), TIER picks the felt.
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>

#include "engine/render/demo_table.h"

int main(int argc, char** argv) {
    using namespace eb::render;
    std::string out = argc > 1 ? argv[1] : "demo_table.png";
    int w = argc > 3 ? std::atoi(argv[2]) : 1280, h = argc > 3 ? std::atoi(argv[3]) : 720;
    WindowOptions o;
    o.width = w;
    o.height = h;
    o.hidden = true;
    o.vsync = false;
    Renderer r(o);
    if (!r.ok()) return 1;
    DemoTable t = DemoTable::racked();
    if (argc > 7) t.tier = std::atoi(argv[7]);
    DrawList list;
    buildDemoTable(r, t, r.width(), r.height(), list);
    View v = demoView(t, float(r.width()) / float(r.height()));
    if (argc > 6) {
        v.orthographicSize = float(std::atof(argv[4]));
        v.position.x = float(std::atof(argv[5]));
        v.position.y = float(std::atof(argv[6]));
    }
    r.render(v, list);
    return r.screenshot(out) ? 0 : 1;
}
