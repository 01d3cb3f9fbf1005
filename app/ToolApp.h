#pragma once

#include <wx/app.h>

// The application: builds the main window and ends the process when it
// closes, without waiting for workers that are still running.
class ToolApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

    // The page the window opens on (-1: the book's first page).
    static void SetStartPage(int page);
};
