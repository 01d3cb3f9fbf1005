// Outside text that tarvelo-cli handles: bytes from a peer written as JSON,
// a display filter file, and a port typed on the command line. Each output
// is checked against what it promises; a broken promise aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/ReceivedText.h"
#include "capture/FilterFile.h"
#include "cli/Json.h"
#include "tcpsend/TcpSendText.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A JSON string literal: quoted, no raw control byte, valid escapes, and
// well-formed UTF-8 (decoding it again changes nothing).
void CheckJsonString(const std::string& json) {
    Check(json.size() >= 2 && json.front() == '"' && json.back() == '"');
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(json[i]);
        Check(c >= 0x20 && c != '"');
        if (c != '\\') continue;
        const char e = json[++i];
        Check(i + 1 < json.size());
        if (e == 'u') {
            Check(i + 4 < json.size());
            for (int k = 1; k <= 4; ++k) Check(IsHex(json[i + k]));
            i += 4;
        } else {
            Check(std::string("\"\\/bfnrt").find(e) != std::string::npos);
        }
    }
    Check(DecodeReceivedBytes(json.data(), json.size()) == json);
}

void CheckFilterFile(const std::string& text) {
    std::vector<FilterLine> filters;
    std::string error;
    if (!ParseFilterFile(text, &filters, &error)) {
        Check(!error.empty());
        return;
    }
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    Check(filters.size() <= lines);
    for (const FilterLine& f : filters) Check(f.text.find('\n') == std::string::npos);
}

void CheckPort(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    bool digits = first != std::string::npos;
    long long value = 0;
    if (digits) {
        const std::size_t last = text.find_last_not_of(" \t");
        for (std::size_t i = first; i <= last && digits; ++i) {
            digits = text[i] >= '0' && text[i] <= '9';
            if (digits && value < 100000) value = value * 10 + (text[i] - '0');
        }
    }
    const bool port = digits && value >= 1 && value <= 65535;
    const std::optional<uint16_t> got = PortToConnect(text);
    Check(got.has_value() == port);
    if (port) Check(*got == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckJsonString(JsonString(text));
    CheckFilterFile(text);
    if (size <= 32) CheckPort(text);
    return 0;
}
