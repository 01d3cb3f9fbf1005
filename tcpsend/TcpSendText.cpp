#include "tcpsend/TcpSendText.h"

#include <climits>

std::string ExpandNewlines(const std::string& text, const std::string& replacement) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += replacement;
        else
            out += c;
    }
    return out;
}

std::string EncodeForSending(const std::string& text, LineEnding ending) {
    switch (ending) {
        case LineEnding::CrLf: return ExpandNewlines(text, "\r\n");
        case LineEnding::Lf: return text;
        case LineEnding::Cr: return ExpandNewlines(text, "\r");
        case LineEnding::LfCr: return ExpandNewlines(text, "\n\r");
        case LineEnding::Nul: return ExpandNewlines(text, std::string(1, '\0'));
    }
    return text;
}

int ReadPortText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

std::optional<uint16_t> PortToConnect(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t");
    long value = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > 65535) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return static_cast<uint16_t>(value);
}

std::string RefusedPortLine(const std::string& text) {
    return "--- Port \"" + text + "\" is not a port: use 1 to 65535!\n";
}
