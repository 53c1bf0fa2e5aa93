#pragma once
// Names as Windows gives them (UTF-16) and as the converter passes them on
// (UTF-8). Kept apart from the stream layer so that a build which never calls
// them links none of the string code they use.
#include <string>
#include <string_view>

namespace pax2vok {

// Wide text as Windows hands a program its command line (UTF-16) in UTF-8,
// and back. A lone surrogate, which a Windows file name may hold, is coded as
// if it were a character of its own (three bytes), so that every name comes
// back as it was. utf16_of_utf8 gives false for bytes that no UTF-16 text
// gives.
std::string utf8_of_utf16(std::u16string_view text);
bool utf16_of_utf8(const char* utf8, std::u16string& text);

}  // namespace pax2vok
