// The conversion loop: every data line of the pax file gives an echo line on
// standard output and a row line in the vok file, in the order of the pax
// file. It takes the complete lines of each block a span at a time through
// the chosen fast way (kernels/ways.h), guessing where it can that a span's
// lines are all of one kind, and every other piece the plain way: read_piece,
// is_data_line, cut_token, print_echo_line, write_row_line.
#pragma once

#include "kernels/ways.h"
#include "pax_reader.h"
#include "text_stream.h"

namespace pax2vok {

// Ends at the end of the input, at a failed read, or at the first failed
// write of the vok file. The way is the run's (see run_frame.h), the one
// whose lister the pax file was opened with.
void run_conversion(pax_file& pax, output_stream& vok, output_stream& echo,
                    const kernels::way& way);

}  // namespace pax2vok
