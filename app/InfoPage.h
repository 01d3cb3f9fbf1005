#pragma once

#include <wx/clipbrd.h>
#include <wx/html/htmlwin.h>

class wxPanel;

// The about text's view: http:// links go to the user's browser, any other
// link loads in the view itself.
class InfoHtmlWindow : public wxHtmlWindow {
public:
    explicit InfoHtmlWindow(wxWindow* parent);

    void OnLinkClicked(const wxHtmlLinkInfo& link) override;
    // Copies the selected text (nothing when none is selected).
    void OnCopy(wxClipboardTextEvent& event);

    using wxHtmlWindow::SelectionToText;

private:
    wxDECLARE_EVENT_TABLE();
};

