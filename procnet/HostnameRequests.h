// What the Active Ports page asks of the rest of the program when the user
// presses "Get Hostname": the main window hands it over at construction.
#pragma once

#include <string>

class HostnameRequests {
public:
    virtual ~HostnameRequests() = default;
    // Puts `address` (a dotted IPv4 or an IPv6 address) into the NSLookup
    // page's address field and shows that page. GUI thread.
    virtual void ShowLookUp(const std::string& address) = 0;
};
