// The gradient strip with the product name across the top of the window.
#pragma once

#include <wx/window.h>

class wxDC;

class HeaderPanel : public wxWindow {
public:
    explicit HeaderPanel(wxWindow* parent);

    // Paints the strip of the given size onto dc.
    static void PaintHeader(wxDC& dc, const wxSize& size);

private:
    void OnPaint(wxPaintEvent& event);
    wxDECLARE_EVENT_TABLE();
};
