// The texts of the TCP Send page: what a typed text becomes on the wire and
// how the port field is read. GUI-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A copy of text with every LF replaced by replacement.
std::string ExpandNewlines(const std::string& text, const std::string& replacement);

// The line endings of the choice, by index.
enum class LineEnding { CrLf = 0, Lf = 1, Cr = 2, LfCr = 3, Nul = 4 };

// The bytes sent for a typed text (its line breaks are LF) with the chosen
// ending in place of each LF. Nothing is added at the end.
std::string EncodeForSending(const std::string& text, LineEnding ending);

// The port text read as a decimal integer the way atoi reads it (leading
// blanks, a sign, digits up to the first other character; no digits gives
// 0). Numbers past the int range are held at its ends.
int ReadPortText(const std::string& text);

// The port a port text names: decimal digits only (blanks around them
// allowed) with a value from 1 to 65535; none for anything else, which is
// refused rather than connected to at another number.
std::optional<uint16_t> PortToConnect(const std::string& text);

// The line shown when a port text is refused.
std::string RefusedPortLine(const std::string& text);
