// One JSON object per line for the command-line front end. Texts from
// outside (answers, names) may hold any bytes: each is written as UTF-8,
// a byte that is not part of a well-formed sequence taken as Latin-1, so
// every line parses.
#pragma once

#include <cstdint>
#include <string>

class JsonLine {
public:
    explicit JsonLine(const char* type);

    JsonLine& Add(const char* key, const std::string& text);
    JsonLine& Add(const char* key, const char* text) { return Add(key, std::string(text)); }
    JsonLine& Add(const char* key, long long number);
    JsonLine& Add(const char* key, int number) { return Add(key, static_cast<long long>(number)); }
    JsonLine& Add(const char* key, unsigned number) { return Add(key, static_cast<long long>(number)); }
    JsonLine& Add(const char* key, uint64_t number) { return Add(key, static_cast<long long>(number)); }
    JsonLine& Add(const char* key, bool value);
    JsonLine& AddNull(const char* key);
    // A value written as it stands (an array or object already in JSON).
    JsonLine& AddRaw(const char* key, const std::string& json);

    // The object's text, without a line end.
    std::string Text() const { return text_ + "}"; }

private:
    void Key(const char* key);
    std::string text_;
};

// A JSON string literal of `bytes`, quotes included.
std::string JsonString(const std::string& bytes);
