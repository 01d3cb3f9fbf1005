// The helper's request parser: whatever arrives on its socket pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sys/PrivProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrivRequest r;
    if (!ParsePrivRequest(data, size, &r)) return 0;
    // What parses must say the same once encoded again.
    const std::vector<uint8_t> again = EncodePrivRequest(r);
    if (again.size() != size) std::abort();
    for (size_t i = 0; i < size; ++i)
        if (again[i] != data[i]) std::abort();
    return 0;
}
