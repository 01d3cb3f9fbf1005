#include "icmp/MapWindow.h"

#include <wx/dcbuffer.h>

#include "app/EmbeddedImages.h"

void PaintWorldMap(wxDC& dc, const wxSize& client, const wxBitmap& map, int panX, int panY,
                   const std::vector<MapPoint>& points) {
    const int mapW = map.IsOk() ? map.GetWidth() : 0, mapH = map.IsOk() ? map.GetHeight() : 0;
    dc.SetPen(wxPen(*wxWHITE, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxWHITE_BRUSH);
    const int w = client.GetWidth(), h = client.GetHeight();
    const int right = panX + mapW, bottom = panY + mapH;
    if (panY > 0) dc.DrawRectangle(0, 0, w, panY);                        // above
    if (panX > 0) dc.DrawRectangle(0, panY, panX, mapH);                  // left
    if (right < w) dc.DrawRectangle(right, panY, w - right, mapH);        // right
    if (bottom < h) dc.DrawRectangle(0, bottom, w, h - bottom);           // below
    if (map.IsOk()) dc.DrawBitmap(map, panX, panY, false);

    std::vector<wxPoint> placed;
    for (const MapPoint& p : points)
        if (p.hasPosition)
            placed.emplace_back(static_cast<int>(static_cast<float>(panX) + p.x),
                                static_cast<int>(static_cast<float>(panY) + p.y));
    if (placed.size() < 2) return;
    dc.SetPen(wxPen(wxColour(255, 0, 0), 1, wxPENSTYLE_SOLID));
    for (std::size_t i = 0; i + 1 < placed.size(); ++i) dc.DrawLine(placed[i], placed[i + 1]);
    dc.SetPen(wxPen(wxColour(0, 0, 128), 1, wxPENSTYLE_SOLID));
    for (const MapPoint& p : points) {
        if (!p.hasPosition) continue;
        dc.DrawEllipse(static_cast<int>(p.x - 2 + static_cast<float>(panX)),
                       static_cast<int>(p.y - 2 + static_cast<float>(panY)), 4, 4);
    }
}

wxBEGIN_EVENT_TABLE(MapWindow, wxWindow)
    EVT_PAINT(MapWindow::OnPaint)
    EVT_LEFT_DOWN(MapWindow::OnLeftDown)
    EVT_LEFT_UP(MapWindow::OnLeftUp)
    EVT_MOTION(MapWindow::OnMotion)
    EVT_RIGHT_UP(MapWindow::OnRightUp)
wxEND_EVENT_TABLE()

MapWindow::MapWindow(wxWindow* parent, const std::string& rangesPath, const std::string& countriesPath,
                     const std::string& ranges6Path)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxSUNKEN_BORDER | wxCLIP_CHILDREN | wxTAB_TRAVERSAL),
      data_(std::make_shared<WorldMapData>()) {
    // Every repaint covers the whole window: no background erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    loaded_ = data_->Load(rangesPath, countriesPath, ranges6Path);
}

// The tables go with the last holder: the window, or a worker that is
// still annotating when the window goes.
MapWindow::~MapWindow() = default;

void MapWindow::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    if (!map_.IsOk()) map_ = LoadEmbeddedBitmap(kMapImageId);
    PaintWorldMap(dc, GetClientSize(), map_, panX_, panY_, data_->MapPoints());
}

void MapWindow::OnLeftDown(wxMouseEvent& event) {
    dragging_ = true;
    event.Skip();
}

void MapWindow::OnLeftUp(wxMouseEvent& event) {
    dragging_ = false;
    event.Skip();
}

void MapWindow::OnMotion(wxMouseEvent& event) {
    const int x = event.GetX(), y = event.GetY();
    if (dragging_ && (x != lastX_ || y != lastY_)) {
        panX_ += x - lastX_;
        panY_ += y - lastY_;
        Refresh(false);
    }
    lastX_ = x;
    lastY_ = y;
}

void MapWindow::OnRightUp(wxMouseEvent& event) {
    if (panX_ != 0 || panY_ != 0) {
        panX_ = panY_ = 0;
        Refresh(false);
        dragging_ = false;
    }
    event.Skip();
}
