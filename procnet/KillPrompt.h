// What the Process List and Active Ports pages say around Kill Process: the
// question before, and the refusal after. GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

// A process a Kill Process press would end: the one a row showed.
struct KillTarget {
    uint32_t pid = 0;
    uint64_t startTime = 0;
    std::string name;
};

// Asks once whether to end the targets, naming the process and its pid, or
// their number when there are several; No is the default. True for Yes.
bool ConfirmKill(wxWindow* page, const std::vector<KillTarget>& targets);

// Tells the user once per page that Linux refused to end process `pid`.
void NotifyKillRefused(wxWindow* page, uint32_t pid);
