/* Shared by the Windows test hosts: what today's activity log holds. */
#pragma once

#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Whether today's activity log in the current directory holds text (in its
   first MiB). */
static int LogHolds(const char *text) {
  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA(".\\API*.log", &fd);
  if (f == INVALID_HANDLE_VALUE) return 0;
  FindClose(f);
  FILE *log = fopen(fd.cFileName, "rb");
  if (log == NULL) return 0;
  static char content[1 << 20];
  const size_t n = fread(content, 1, sizeof content, log);
  fclose(log);
  const size_t length = strlen(text);
  for (size_t i = 0; i + length <= n; ++i) {
    if (memcmp(content + i, text, length) == 0) return 1;
  }
  return 0;
}
