// How pages ask for each other's help without knowing each other: the main
// window implements these and hands them to the pages' creators, or finds
// them on the page it built.
#pragma once

#include <string>

// What the Active Ports page asks of the rest of the program when the user
// presses "Get Hostname": the main window hands it over at construction.
class HostnameRequests {
public:
    virtual ~HostnameRequests() = default;
    // Puts `address` (a dotted IPv4 or an IPv6 address) into the NSLookup
    // page's address field and shows that page. GUI thread.
    virtual void ShowLookUp(const std::string& address) = 0;
};

// A page with an address field that others may fill in (the NSLookup page).
class AddressReceiver {
public:
    virtual ~AddressReceiver() = default;
    // Puts `address` into the field, for the user to look up. GUI thread.
    virtual void SetAddress(const std::string& address) = 0;
};
