// Replays inputs through a fuzz target's LLVMFuzzerTestOneInput without
// libFuzzer: every file named on the command line, and every file inside a
// folder named there (sorted, not recursive), once each. Arguments starting
// with '-' are libFuzzer's options and are skipped, so one command line
// serves this main and a real libFuzzer binary alike.
//
// Each input lies in a heap buffer of exactly its length, so a read past it
// is caught under AddressSanitizer. A crash ends the program; an unreadable
// file, or no input at all, ends it with status 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool ReadWhole(const fs::path& path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool RunOne(const fs::path& path) {
    std::vector<char> bytes;
    if (!ReadWhole(path, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    std::fprintf(stderr, "%s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    return true;
}

void Collect(const fs::path& arg, std::vector<fs::path>& files) {
    std::error_code ec;
    if (!fs::is_directory(arg, ec)) {
        files.push_back(arg);
        return;
    }
    std::vector<fs::path> inside;
    for (const fs::directory_entry& e : fs::directory_iterator(arg, ec))
        if (!e.is_directory(ec)) inside.push_back(e.path());
    std::sort(inside.begin(), inside.end());
    files.insert(files.end(), inside.begin(), inside.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') Collect(argv[i], files);
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FILE|FOLDER... (no input found)\n", argv[0]);
        return 1;
    }
    for (const fs::path& f : files)
        if (!RunOne(f)) return 1;
    std::fprintf(stderr, "replayed %zu inputs\n", files.size());
    return 0;
}
