// The proxy site script: which pages list proxy servers, and in which cells
// of a table row each page keeps a proxy's address, port, country, protocol
// and anonymity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ProxySiteRecord {
    std::string url;
    int32_t addressColumn = -1;
    int32_t portColumn = -1;      // -1: the port follows the address after a colon
    int32_t countryColumn = -1;
    int32_t protocolColumn = -1;
    int32_t anonymityColumn = -1;
    int32_t cellLimit = 1;        // cells of a row at this index or beyond are not examined
    std::string defaultProtocol;
    std::string defaultCountry;
    std::string defaultAnonymity;
    int32_t pauseMs = 0;
};

using ProxySiteList = std::vector<ProxySiteRecord>;

// The longest line the reader examines; a longer line is ignored whole.
constexpr std::size_t kProxyScriptLineMax = 4095;

// The largest script read: a longer file is refused whole.
constexpr std::size_t kProxyScriptMaxBytes = 1u << 20;

// Empties `list`, then reads the script at `path` into it. False when the
// file cannot be opened or read, is no regular file (a FIFO or a device
// is never waited on) or is larger than kProxyScriptMaxBytes (the list is
// then empty, and *error, when given, says why); true otherwise, also when
// no line was accepted.
bool LoadProxySiteList(const std::string& path, ProxySiteList& list, std::string* error = nullptr);

// The same walk over a script already in memory.
void ParseProxySiteScript(const char* data, std::size_t length, ProxySiteList& list);

// The script the Proxy Catcher reads: "ProxySiteList.dbc" in the user's
// configuration directory ($XDG_CONFIG_HOME/tarvelo/, by default
// ~/.config/tarvelo/) when that file exists, otherwise `besideProgram`.
std::string ProxySiteScriptPath(const std::string& besideProgram);
