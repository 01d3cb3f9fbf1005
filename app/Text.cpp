#include "app/Text.h"

#include "app/ReceivedText.h"

wxString ToWx(const char* bytes, std::size_t length) {
    wxString s = wxString::FromUTF8(bytes, length);
    if (s.empty() && length > 0) s = wxString::FromUTF8(DecodeReceivedBytes(bytes, length));
    return s;
}

wxString ToWx(const std::string& bytes) { return ToWx(bytes.data(), bytes.size()); }

std::string FromWx(const wxString& text) {
    wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}
