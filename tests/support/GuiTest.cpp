#include "tests/support/GuiTest.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>

#include "app/Operation.h"

namespace guitest {

std::vector<std::string>& LoggedMessages() {
    static std::vector<std::string> messages;
    return messages;
}

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return cond();
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(5);
    }
    return true;
}

void Pump(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(5);
    }
}

void Click(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

bool WaitForOperations(int timeoutMs) {
    bool done = WaitUntil([] { return Operation::LiveCount() == 0; }, timeoutMs);
    Pump(20);
    return done;
}

}  // namespace guitest
