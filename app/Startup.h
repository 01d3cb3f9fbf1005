// Start-up steps shared by the program and the GUI tests.
#pragma once

#include <wx/gdicmn.h>

#include "app/MainFrame.h"

// Socket layer, image handlers and file-system handlers, once per process,
// on the main thread.
void InitLibraries();

// Starts reading the system's font configuration on a thread of its own,
// before the toolkit starts: the first text the window lays out waits for
// it, and the read (tens of milliseconds) then overlaps the toolkit's own
// start instead of following it. Once per process; returns at once.
void StartFontConfigLoad();

// Where a 730 x 540 window stands centred on a screen of the given size
// (integer division truncating toward zero: a small screen gives a negative
// origin).
wxPoint CentredOrigin(const wxSize& screen);

// The settings the last run left, and where to write them at close: read
// from the user's settings file (a damaged or foreign one is ignored with a
// line on standard error).
void LoadRememberedSettings(MainFrameOptions* options);

// Builds and shows the main window: where and as large as the last run left
// it, otherwise at 730 x 540 centred on the display.
MainFrame* CreateMainWindow(const MainFrameOptions& options = {});

// Shows the page at `page` in the book (the first page stays for -1 or a
// position beyond the book).
void OpenOnPage(MainFrame* frame, int page);
