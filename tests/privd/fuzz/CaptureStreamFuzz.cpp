// The program's reader of the helper's capture stream, fed in pieces whose
// sizes the input's first byte chooses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sys/PrivProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] * 97;
    CaptureStreamReader reader(65536);
    size_t at = 1;
    while (at < size && !reader.Broken()) {
        size_t room = 0;
        uint8_t* space = reader.Space(&room);
        const size_t n = std::min({piece, room, size - at});
        std::memcpy(space, data + at, n);
        reader.Added(n);
        at += n;
        CaptureStreamReader::Frame f{};
        while (reader.NextFrame(&f)) {
            if (f.caplen > 65536 || f.caplen > f.wireLength || f.micros < 0 || f.micros >= 1000000) std::abort();
            volatile uint8_t sum = 0;
            for (uint32_t i = 0; i < f.caplen; ++i) sum = static_cast<uint8_t>(sum + f.data[i]);
        }
    }
    return 0;
}
