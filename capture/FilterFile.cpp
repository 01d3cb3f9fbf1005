#include "capture/FilterFile.h"

bool ParseFilterFile(const std::string& text, std::vector<FilterLine>* filters, std::string* error) {
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '+' && line[0] != '-') {
            *error = "line " + std::to_string(number) + ": a filter starts with + (permit) or - (forbid)";
            return false;
        }
        filters->push_back({line.substr(1), line[0] == '+'});
    }
    return true;
}
