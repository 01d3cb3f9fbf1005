// The name and address lookup behind the NSLookup page, as text.
#pragma once

#include <functional>
#include <string>

// The name of an address type number as the report shows it.
std::string AddressTypeName(int type);

// Whether a text takes the name branch (it starts with a letter A-Z, a-z);
// anything else is read as a dotted address.
bool LooksLikeHostName(const std::string& text);

// Resolves `text` and hands each line of the report to `out` as soon as it
// is formed, from "Resolving ..." to "---------- Done!" or
// "DNS Lookup failed!". Returns whether the resolver answered. Blocks in the
// resolver: the page runs it on a worker.
//
// A name's IPv6 addresses follow its IPv4 ones in the address list; a name
// with IPv6 addresses only is reported from its IPv6 entry (AF_INET6, 16
// bytes). An IPv6 literal takes the address branch, whatever its first
// character, and is looked up in reverse.
bool RunLookup(const std::string& text, const std::function<void(const std::string&)>& out);
