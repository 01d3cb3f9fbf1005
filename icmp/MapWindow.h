// The "Map Mode" view of the Trace Route page: the world map picture with
// the hops of the last trace joined by red lines and marked with navy
// circles. Dragging with the left button pans the picture; releasing the
// right button puts it back.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/window.h>

#include <memory>
#include <vector>

#include "icmp/WorldMapData.h"

// Paints the view into dc: white wherever the picture (drawn at the pan
// offset) does not reach, then, with at least two points that have a
// position, a red line between each and the next and a navy circle in the
// 4 x 4 box around each. Points without a position are not drawn.
void PaintWorldMap(wxDC& dc, const wxSize& client, const wxBitmap& map, int panX, int panY,
                   const std::vector<MapPoint>& points);

class MapWindow : public wxWindow {
public:
    static constexpr int kMapImageId = 500;

    // Loads the data files from the program's folder (or the given paths);
    // Loaded() tells whether the IPv4 ranges and the countries were read
    // whole (the IPv6 ranges are optional).
    explicit MapWindow(wxWindow* parent, const std::string& rangesPath = WorldMapRangesPath(),
                       const std::string& countriesPath = WorldMapCountriesPath(),
                       const std::string& ranges6Path = WorldMapRanges6Path());
    ~MapWindow() override;

    bool Loaded() const { return loaded_; }
    // Shared with the trace workers, which may outlive the window.
    const std::shared_ptr<WorldMapData>& Data() const { return data_; }
    wxPoint Pan() const { return wxPoint(panX_, panY_); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);

    std::shared_ptr<WorldMapData> data_;
    wxBitmap map_;  // decoded at the first paint
    int panX_ = 0, panY_ = 0;
    bool dragging_ = false;
    int lastX_ = 0, lastY_ = 0;
    bool loaded_ = false;

    wxDECLARE_EVENT_TABLE();
};
