#include "tests/support/GuiTest.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/MainFrame.h"
#include "app/ToolPageBook.h"
#include "sys/Worker.h"

namespace guitest {

ModalAnswers::ModalAnswers(int answer) : answer_(answer) { Register(); }
ModalAnswers::~ModalAnswers() { Unregister(); }

int ModalAnswers::Enter(wxDialog* dialog) {
    Asked asked;
    asked.caption = std::string(dialog->GetTitle().utf8_str());
    if (auto* message = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        asked.message = std::string(message->GetMessage().utf8_str());
        asked.style = message->GetMessageDialogStyle();
    }
    asked_.push_back(std::move(asked));
    return answer_;
}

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

long long MsUntilPostedCallRuns(const std::function<void()>& action, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto ranAt = std::make_shared<Clock::time_point>();
    auto ran = std::make_shared<bool>(false);
    wxTheApp->CallAfter([ran, ranAt] {
        *ranAt = Clock::now();
        *ran = true;
    });
    action();
    const int left = timeoutMs - static_cast<int>(
                                     std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (!WaitUntil([ran] { return *ran; }, left > 0 ? left : 0)) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*ranAt - start).count();
}

void Click(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

namespace {
NoticeRecorder noticeRecorder = nullptr;
WebOpenRecorder webOpenRecorder = nullptr;
bool noBrowser = false;
}  // namespace

std::vector<Notice>& NoticesShown() {
    static std::vector<Notice> shown;
    return shown;
}

void SetNoBrowser(bool none) { noBrowser = none; }

void SetNoticeRecorder(NoticeRecorder recorder) { noticeRecorder = recorder; }
void SetWebOpenRecorder(WebOpenRecorder recorder) { webOpenRecorder = recorder; }

void RecordNotice(wxWindow* page, const Notice& notice) {
    NoticesShown().push_back(notice);
    const wxString text = notice.copyable.empty() ? notice.text : notice.text + "\n" + notice.copyable;
    if (noticeRecorder)
        noticeRecorder(page, text);
    else
        std::fprintf(stderr, "[notice: %s] %s\n", static_cast<const char*>(notice.title.utf8_str()),
                     static_cast<const char*>(text.utf8_str()));
}

bool RecordWebOpen(const wxString& address) {
    if (webOpenRecorder)
        webOpenRecorder(address);
    else
        std::fprintf(stderr, "[browser] %s\n", static_cast<const char*>(address.utf8_str()));
    return !noBrowser;
}

bool WaitForOperations(int timeoutMs) {
    bool done = WaitUntil([] { return LiveWorkers() == 0; }, timeoutMs);
    Pump(20);
    return done;
}

void PressControlKey(wxWindow* window, int key) { PressKey(window, key, wxMOD_CONTROL); }

void PressKey(wxWindow* window, int key, int modifiers) {
    if (wxWindow* top = wxGetTopLevelParent(window)) top->Raise();
    window->SetFocus();
    Pump(100);
    wxUIActionSimulator sim;
    sim.MouseMove(window->GetScreenPosition() + wxPoint(window->GetSize().x / 2, window->GetSize().y - 10));
    Pump(50);
    sim.Char(key, modifiers);
    Pump(150);
}

std::string ClipboardSeenByXclip() { return SelectionSeenByXclip("clipboard"); }

std::string SelectionSeenByXclip(const std::string& selection) {
    const std::string out = "/tmp/tarvelo-clip-" + std::to_string(getpid());
    auto run = [](const std::string& command) { return std::system(command.c_str()); };
    run("rm -f " + out + " " + out + ".done; (timeout 5 xclip -o -selection " + selection + " > " + out +
        " 2>/dev/null; echo $? > " + out + ".done) >/dev/null 2>&1 &");
    WaitUntil([&] { return access((out + ".done").c_str(), F_OK) == 0; }, 6000);
    Pump(20);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    run("rm -f " + out + " " + out + ".done");
    return text.str();
}

std::vector<wxWindow*> BuiltPages() {
    std::vector<wxWindow*> pages;
    auto* frame = wxTheApp ? dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow()) : nullptr;
    if (!frame || !frame->Book()) return pages;
    ToolPageBook* book = frame->Book();
    for (size_t n = 0; n < book->GetPageCount(); ++n)
        if (book->IsBuilt(n)) pages.push_back(book->GetPage(n));
    return pages;
}

}  // namespace guitest
