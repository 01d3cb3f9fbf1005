// libFuzzer target: arbitrary bytes opened as a capture file by the
// Sniffer's loader (our pcap and pcapng reader, then the decoders, the
// filters and the frame store, which reads the frames back in place), and
// the same file cut to half its size while its frames are listed. Nothing
// may crash, hang or read past a buffer, whatever the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/FrameFiles.h"

namespace {
class NoSink : public CaptureSink {
public:
    void Stored(std::size_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CaptureStores stores;
    static const int fd = memfd_create("pcap-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    NoSink sink;
    const PcapLoadResult r = LoadPcapFile(path, stores, StopToken(), sink);
    // Every frame read whole is in the store, and each stored one is whole
    // and decodes again.
    if (r.stored != r.read || r.stored != stores.frames.Count()) __builtin_trap();
    for (std::size_t i = 0; i < r.stored; ++i) {
        FrameRecord rec;
        if (!stores.frames.Record(i, rec) || (rec.length > 0 && !rec.bytes) || rec.length < 0) __builtin_trap();
        volatile unsigned char last = rec.length ? rec.bytes[static_cast<std::size_t>(rec.length) - 1] : 0;
        (void)last;
    }
    // Cut short while shown: frames past the cut are unreadable, never
    // read past.
    if (ftruncate(fd, static_cast<off_t>(size / 2)) != 0) return 0;
    for (std::size_t i = 0; i < r.stored; ++i) {
        StoredFrame f;
        const FrameStore::Read read = stores.frames.ReadFrame(i, &f);
        if (read == FrameStore::Read::None) __builtin_trap();
        if (read == FrameStore::Read::Ok && f.length && !f.bytes) __builtin_trap();
    }
    stores.frames.Clear();
    return 0;
}
