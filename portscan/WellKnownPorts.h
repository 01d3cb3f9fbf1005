// The table of well-known TCP ports that names each scanned port.
#pragma once

#include <cstddef>

struct WellKnownPort {
    int port;                 // 0 in the end record
    const char* name;         // short service name
    const char* description;  // one line of English
};

// 122 rows followed by an end record {0, nullptr, nullptr}. Every port
// occurs once; names do not need to be unique.
extern const WellKnownPort wellKnownPorts[];
constexpr std::size_t kWellKnownPortCount = 122;

struct PortNaming {
    const char* name;
    const char* description;
};

// The first row with this port, from the first row to the end record;
// "UNIQUE" and "..." when none matches.
PortNaming LookUpPort(int port);
