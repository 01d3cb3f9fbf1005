#include "cli/Json.h"

#include <cstdio>

#include "app/ReceivedText.h"

std::string JsonString(const std::string& bytes) {
    const std::string text = DecodeReceivedBytes(bytes.data(), bytes.size());
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

JsonLine::JsonLine(const char* type) : text_("{") {
    Add("type", type);
}

void JsonLine::Key(const char* key) {
    if (text_.size() > 1) text_ += ",";
    text_ += JsonString(key) + ":";
}

JsonLine& JsonLine::Add(const char* key, const std::string& text) {
    Key(key);
    text_ += JsonString(text);
    return *this;
}

JsonLine& JsonLine::Add(const char* key, long long number) {
    Key(key);
    text_ += std::to_string(number);
    return *this;
}

JsonLine& JsonLine::Add(const char* key, bool value) {
    Key(key);
    text_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::AddNull(const char* key) {
    Key(key);
    text_ += "null";
    return *this;
}

JsonLine& JsonLine::AddRaw(const char* key, const std::string& json) {
    Key(key);
    text_ += json;
    return *this;
}
