#include "app/Browser.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "app/MainFrame.h"

void OpenWebAddress(const wxString& address) {
    auto* frame = dynamic_cast<MainFrame*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    if (frame && frame->Options().openWebAddress) {
        frame->Options().openWebAddress(address);
        return;
    }
    wxLogNull quiet;
    wxLaunchDefaultBrowser(address);
}
