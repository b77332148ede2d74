/*
 * Stand-in for the companion library "DU20RAVA.DLL" that a host installation
 * provides beside the trading client.  The client only loads the library by
 * that exact file name and looks up the entry "TxmmJiami"; it never calls
 * the entry.  So this stand-in is deliberately trivial: the entry copies its
 * input text to its output buffer and returns the number of bytes copied.
 */
#include <stddef.h>

#if defined(_WIN32)
#define COMPANION_EXPORT __declspec(dllexport)
#if !defined(_WIN64)
#define COMPANION_CALL __stdcall
#else
#define COMPANION_CALL
#endif
#else
#define COMPANION_EXPORT __attribute__((visibility("default")))
#define COMPANION_CALL
#endif

COMPANION_EXPORT int COMPANION_CALL TxmmJiami(const char *in, char *out, int out_size) {
  int n = 0;
  if (in == NULL || out == NULL || out_size <= 0) return 0;
  while (n < out_size - 1 && in[n] != '\0') {
    out[n] = in[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}
