// Resident memory a captured frame costs, and frames a second through the
// intake (decode, filters, batch, the write to the program's capture file,
// the index): N frames (default 1,000,000) of a ping flood's size (98
// bytes) or of full size, handed over in batches of 1,024 as a capture
// hands them; resident memory measured after the first batches (the fixed
// base: buffers, the first file block) and at the end.
//   build/bench/capture/store_memory [FRAMES] [BYTES] [FOLDER]
// FOLDER (default /tmp/tarvelo-store-memory) must hold FRAMES x (BYTES + 32)
// bytes besides the disk reserve (TARVELO_CAPTURE_RESERVE=0 lifts it).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/CaptureLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

long RssKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

class CountSink : public CaptureSink {
public:
    void Stored(std::size_t count) override { stored = count; }
    void DiskStopped(const std::string& why) override { stopped = why; }
    std::size_t stored = 0;
    std::string stopped;
};

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::size_t bytes = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 98;
    const std::string folder = argc > 3 ? argv[3] : "/tmp/tarvelo-store-memory";
    if (frames < 4096 || bytes < 60 || bytes > 65535) {
        std::fprintf(stderr, "usage: %s [FRAMES >= 4096] [BYTES 60-65535] [FOLDER]\n", argv[0]);
        return 2;
    }
    // A ping flood's frames: Ethernet, IPv4, ICMP echo, numbered.
    std::vector<unsigned char> f(bytes, 0);
    f[12] = 0x08, f[14] = 0x45, f[22] = 64, f[23] = 1, f[26] = 127, f[29] = 1, f[30] = 127, f[33] = 1, f[34] = 8;
    CaptureStores stores(folder);
    CountSink sink;
    FrameIntake intake(stores, sink);
    long rssBase = 0;
    const long warm = 4 * 1024;
    Clock::time_point start;
    for (long i = 0; i < frames && sink.stopped.empty(); ++i) {
        std::memcpy(&f[40], &i, sizeof i);
        intake.Take(CapturedFrame{f.data(), uint32_t(bytes), uint32_t(bytes), 1700000000 + i / 1000,
                                  int32_t(i % 1000) * 1000});
        if (intake.Waiting() == 1024) intake.Flush();
        if (i + 1 == warm) {
            rssBase = RssKb();
            start = Clock::now();
        }
    }
    intake.Flush();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long rssEnd = RssKb();
    const std::size_t stored = stores.frames.Count();
    std::printf("frames: %zu of %ld stored, %zu bytes each, %.1f MiB on disk%s%s\n", stored, frames, bytes,
                double(stores.frames.BytesOnDisk()) / (1 << 20), sink.stopped.empty() ? "" : "; stopped: ",
                sink.stopped.c_str());
    std::printf("resident memory: %.1f MiB after %ld frames, %.1f MiB at the end: %.1f bytes a frame\n",
                rssBase / 1024.0, warm, rssEnd / 1024.0, double(rssEnd - rssBase) * 1024.0 / double(stored - warm));
    std::printf("intake: %.0f frames a second (%.1f s)\n", double(stored - warm) / seconds, seconds);
    // The last frame comes back from the file as it went in.
    StoredFrame last;
    const bool back = stores.frames.Frame(stored - 1, &last) && last.length == bytes &&
                      std::memcmp(last.bytes + 40, &f[40], sizeof(long)) == 0;
    std::printf("last frame read back: %s\n", back ? "same bytes" : "DIFFERENT");
    return back ? 0 : 1;
}
