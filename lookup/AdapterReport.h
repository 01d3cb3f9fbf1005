// The Adapters page's report of one interface, as HTML text.
#pragma once

#include <string>

#include "sys/NetAdapters.h"

// The text of an IANA interface type number.
std::string AdapterTypeName(unsigned type);

// Text made safe to stand in HTML.
std::string HtmlEscape(const std::string& text);

// The record shown when no interface could be read: everything empty or
// zero, with one empty address entry.
netadapters::AdapterFacts ZeroedAdapter();

// The whole report, from "<HTML><BODY><BR>" to "</BODY></HTML>". IPv6
// addresses, where the interface has any, follow the DHCP server.
std::string AdapterReport(const netadapters::AdapterFacts& adapter);
