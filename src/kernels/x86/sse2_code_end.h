// Ends the SSE2 code that kernels/x86/sse2_code_begin.h began.
#if !defined(__SSE2__)
#pragma GCC diagnostic pop
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
