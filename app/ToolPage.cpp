#include "app/ToolPage.h"

#include "app/GuiThread.h"

ToolPage::ToolPage(wxWindow* book, const wxSize& designSize, long style)
    : wxPanel(book, wxID_ANY, wxDefaultPosition, designSize, style, "panel"), pollTimer_(this, kPollTimerId) {}

void ToolPage::StartPolling(int periodMs) { pollTimer_.Start(periodMs, wxTIMER_CONTINUOUS); }
