#include "app/ToolPage.h"

#include "app/GuiThread.h"

namespace {
std::atomic<int> liveOperations{0};

bool CreateAndRun(Operation* op) {
    return op->Create() == wxTHREAD_NO_ERROR && op->Run() == wxTHREAD_NO_ERROR;
}

OperationStarter starter = &CreateAndRun;
}  // namespace

Operation::Operation() : wxThread(wxTHREAD_DETACHED), state_(std::make_shared<OperationState>()) {
    ++liveOperations;
}

Operation::~Operation() { --liveOperations; }

int Operation::LiveCount() { return liveOperations.load(); }

bool Operation::ShouldStop() {
    return state_->stopRequest.load() || gui::IsClosing() || TestDestroy();
}

wxThread::ExitCode Operation::Entry() {
    // Keep the record alive past the last access even if the page let go.
    std::shared_ptr<OperationState> state = state_;
    Work();
    state->finished = true;
    return nullptr;
}

bool StartOperation(Operation* op) {
    if (starter(op)) return true;
    delete op;
    return false;
}

void SetOperationStarterForTests(OperationStarter s) { starter = s ? s : &CreateAndRun; }

ToolPage::ToolPage(wxWindow* book, const wxSize& designSize, long style)
    : wxPanel(book, wxID_ANY, wxDefaultPosition, designSize, style, "panel"), pollTimer_(this, kPollTimerId) {}

void ToolPage::StartPolling(int periodMs) { pollTimer_.Start(periodMs, wxTIMER_CONTINUOUS); }
