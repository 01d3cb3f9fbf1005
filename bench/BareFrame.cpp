// A bare wxGTK frame of the main window's size, the yardstick for start-up
// time and memory.
#include <wx/app.h>
#include <wx/frame.h>

class BareApp : public wxApp {
public:
    bool OnInit() override {
        wxSize screen = wxGetDisplaySize();
        auto* frame = new wxFrame(nullptr, 0, "Bare frame", wxPoint((screen.x - 730) / 2, (screen.y - 540) / 2),
                                  wxSize(730, 540));
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(BareApp);
