// libFuzzer target: arbitrary bytes as a proxy site script.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "proxy/ProxySiteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The script in a buffer of exactly its length, so that any read past it
    // is caught.
    char* script = new char[size ? size : 1];
    if (size) std::memcpy(script, data, size);
    ProxySiteList list;
    ParseProxySiteScript(script, size, list);
    for (const ProxySiteRecord& r : list) {
        if (r.url.empty() || r.url.find('"') != std::string::npos || r.url.size() > kProxyScriptLineMax) __builtin_trap();
        if (r.cellLimit < 1 || r.cellLimit <= r.addressColumn || r.cellLimit <= r.portColumn ||
            r.cellLimit <= r.countryColumn || r.cellLimit <= r.protocolColumn || r.cellLimit <= r.anonymityColumn) {
            // Only a column at the largest 32-bit value may reach the limit.
            if (r.cellLimit != INT32_MAX) __builtin_trap();
        }
    }
    delete[] script;
    return 0;
}
