#include <wx/app.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>

#include "app/MainFrame.h"
#include "app/Operation.h"
#include "app/Startup.h"

class ToolApp : public wxApp {
public:
    bool OnInit() override {
        InitLibraries();
        SetTopWindow(CreateMainWindow());
        return true;
    }

    int OnExit() override {
        // Closing the main window ends the program without waiting for the
        // workers still running: they are ended with the process.
        if (Operation::LiveCount() > 0) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
        return wxApp::OnExit();
    }
};

wxIMPLEMENT_APP_NO_MAIN(ToolApp);

int main(int argc, char** argv) {
    // GTK aborts without a display; say what to do instead.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr,
                     "tarvelo: no display (DISPLAY is not set); on a machine without one, start it under Xvfb: "
                     "xvfb-run -a ./build/tarvelo\n");
        return 1;
    }
    return wxEntry(argc, argv);
}
