#include <cstdio>
#include <cstdlib>

#include "app/ToolApp.h"

wxIMPLEMENT_APP_NO_MAIN(ToolApp);

int main(int argc, char** argv) {
    // GTK gives up obscurely without a display: say what to do instead.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr,
                     "tarvelo: no display to open the window on; without one, start it under Xvfb: "
                     "xvfb-run -a %s\n",
                     argv[0]);
        return 1;
    }
    return wxEntry(argc, argv);
}
