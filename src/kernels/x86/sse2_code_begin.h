// Included where a kernel file starts its SSE2 code, after everything that
// other files share (the standard headers, format.h, kernels/interface.h ...), so
// that no inline function of theirs is built for SSE2 here and then taken by
// the linker for a file built without it. A build for a 32-bit processor
// that may lack SSE2 builds every function from here to
// kernels/x86/sse2_code_end.h for SSE2; such code runs only where the processor
// has it (kernels/dispatch.cpp). A build that has SSE2 anyway needs nothing.
//
// No include guard: each kernel file includes this once, and the end once.
#if !defined(__SSE2__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif
// Vectors are handed between the functions of this file alone, all built for
// SSE2: the calling convention of the rest does not matter to them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
