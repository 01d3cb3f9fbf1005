// The common shape of a tool page: a panel in the page book, built by its
// page creator, polled by its own timer (id 50) where it polls.
#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>

class ToolPage : public wxPanel {
public:
    static constexpr int kPollTimerId = 50;

    explicit ToolPage(wxWindow* book, const wxSize& designSize = wxSize(500, 300), long style = wxTAB_TRAVERSAL);

    wxTimer& PollTimer() { return pollTimer_; }

protected:
    // Starts the page's continuous timer; its ticks arrive as wxEVT_TIMER
    // with id kPollTimerId.
    void StartPolling(int periodMs);

private:
    wxTimer pollTimer_;
};
