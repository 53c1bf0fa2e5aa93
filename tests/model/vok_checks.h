// Checks that hold for every vok file whatever the pax file was, worked out
// from the echo lines and the tempo alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pax_model.h"

namespace pax2vok::model {

// Gives what is wrong with the vok bytes, or an empty text when nothing is:
// its length is d + 4 + 2N + 8R (d digits of the tempo, N echo lines, R of
// them with token length 9 or 13); every LF has a CR before it and every CR
// a LF after it; it begins with the tempo line and ends in CR LF CR LF; it
// has one row line per echo line, each empty or of eight bytes 0x21..0x7F.
std::string check_vok(const std::string& vok, const std::string& echo, int tempo);

// Gives where two lists of pieces first differ, or an empty text when they
// are the same.
std::string compare_pieces(const std::vector<piece>& expected, const std::vector<piece>& actual);

// Gives a readable hex dump of the bytes, 16 a line, each line headed by its
// offset counted from base.
std::string hex_dump(const std::string& bytes, std::size_t base = 0);

// Gives where two byte strings first differ and a dump of both around it.
std::string describe_difference(const std::string& expected, const std::string& actual);

}  // namespace pax2vok::model
