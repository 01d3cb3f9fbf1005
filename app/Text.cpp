#include "app/Text.h"

wxString ToWx(const char* bytes, std::size_t length) {
    wxString s = wxString::FromUTF8(bytes, length);
    if (s.empty() && length > 0) s = wxString(bytes, wxConvISO8859_1, length);
    return s;
}

wxString ToWx(const std::string& bytes) { return ToWx(bytes.data(), bytes.size()); }

std::string FromWx(const wxString& text) {
    wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

namespace {
bool IsValidUtf8(const std::string& bytes, std::size_t length) {
    return length == 0 || !wxString::FromUTF8(bytes.data(), length).empty();
}

// Where a trailing character that is still missing bytes begins, or the
// length when the bytes end on a character boundary.
std::size_t IncompleteTailStart(const std::string& bytes) {
    const std::size_t n = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
        std::size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        return need > back ? n - back : n;
    }
    return n;
}

wxString Shown(wxString text) {
    text.Replace(wxString(wxUniChar(0)), wxString(wxUniChar(0x2400)));
    return text;
}
}  // namespace

wxString IncomingText::Take(const char* bytes, std::size_t length) {
    held_.append(bytes, length);
    std::size_t cut = IncompleteTailStart(held_);
    if (cut < held_.size() && IsValidUtf8(held_, cut)) {
        wxString text = ToWx(held_.data(), cut);
        held_.erase(0, cut);
        return Shown(text);
    }
    wxString text = ToWx(held_);
    held_.clear();
    return Shown(text);
}

wxString IncomingText::Flush() {
    wxString text(held_.data(), wxConvISO8859_1, held_.size());
    held_.clear();
    return Shown(text);
}
