#include "app/HeaderPanel.h"

#include <wx/dcclient.h>
#include <wx/font.h>

wxBEGIN_EVENT_TABLE(HeaderPanel, wxWindow)
    EVT_PAINT(HeaderPanel::OnPaint)
wxEND_EVENT_TABLE()

HeaderPanel::HeaderPanel(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN, "panel") {}

void HeaderPanel::PaintHeader(wxDC& dc, const wxSize& size) {
    dc.SetFont(wxFont(12, wxFONTFAMILY_DECORATIVE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial",
                      wxFONTENCODING_DEFAULT));
    dc.GradientFillLinear(wxRect(0, 0, size.GetWidth(), size.GetHeight()), wxColour(0, 51, 208),
                          wxColour(14, 182, 252), wxDOWN);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(wxColour(0, 0, 0));
    dc.DrawText("Tarvelo", 7, 7);
    dc.DrawText("Professional", 7, 27);
    dc.SetTextForeground(wxColour(255, 255, 255));
    dc.DrawText("Tarvelo", 5, 5);
    dc.DrawText("Professional", 5, 25);
}

void HeaderPanel::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintHeader(dc, GetClientSize());
}
