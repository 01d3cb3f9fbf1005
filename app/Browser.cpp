#include "app/Browser.h"

#include <wx/log.h>
#include <wx/utils.h>

namespace {
void LaunchBrowser(const wxString& address) {
    wxLogNull quiet;
    wxLaunchDefaultBrowser(address);
}
WebAddressOpener opener = &LaunchBrowser;
}  // namespace

void OpenWebAddress(const wxString& address) { opener(address); }

void SetWebAddressOpenerForTests(WebAddressOpener o) { opener = o ? o : &LaunchBrowser; }
