#include "app/ToolApp.h"

#include <cstdio>
#include <cstdlib>

#include "app/MainFrame.h"
#include "app/Operation.h"
#include "app/Startup.h"

namespace {
int startPage = -1;
}

void ToolApp::SetStartPage(int page) { startPage = page; }

bool ToolApp::OnInit() {
    InitLibraries();
    MainFrame* frame = CreateMainWindow();
    OpenOnPage(frame, startPage);
    SetTopWindow(frame);
    return true;
}

int ToolApp::OnExit() {
    // Workers still running (a lookup blocked in the resolver, a ping
    // waiting for its reply) end with the process, not before it.
    if (Operation::LiveCount() > 0) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return wxApp::OnExit();
}
