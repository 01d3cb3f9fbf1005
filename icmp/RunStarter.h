// How the ICMP pages start a run: RunLink::Start unless a page is built
// with another starter (a test gives one that fails, as a system that
// grants no thread would).
#pragma once

#include <functional>

#include "app/RunLink.h"

using RunStarter = std::function<bool(RunLink&, RunWork, RunEnded)>;

inline RunStarter StartOnLink() {
    return [](RunLink& link, RunWork work, RunEnded ended) { return link.Start(std::move(work), std::move(ended)); };
}
