#include "verez/xsocket/activity_log.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace verez::activity_log {
namespace {

VEREZ_IMMORTAL_MUTEX(LogMutex)
platform::AppendFile g_file;
long g_connections = 0;

}  // namespace

void FileNameFor(int year, int month, int day, char *out, size_t capacity) {
  std::snprintf(out, capacity, "%sAPI%02d%02d%02d.log", platform::CurrentDirectoryPrefix(),
                year % 100, month % 100, day % 100);
}

void ConnectionCreated() {
  platform::LocalDate d = platform::Today();
  char name[32];
  FileNameFor(d.year, d.month, d.day, name, sizeof name);
  platform::MutexGuard guard(LogMutex());
  ++g_connections;
  // The newest connection's file becomes the stream; the stream it replaces
  // is not used again, so it is closed now.
  g_file.Close();
  g_file.Open(name);
}

void ConnectionEnded() {
  platform::MutexGuard guard(LogMutex());
  if (g_connections > 0) --g_connections;
  if (g_connections == 0) g_file.Close();
}

bool IsOpen() {
  platform::MutexGuard guard(LogMutex());
  return g_file.IsOpen();
}

void WriteLine(const char *tag, long socket, const char *body, size_t body_length, char *buffer,
               size_t capacity) {
  if (capacity < 3) return;
  int head = std::snprintf(buffer, capacity, "%s:%li  ", tag, socket);
  if (head < 0) return;
  size_t n = static_cast<size_t>(head);
  if (n > capacity - 2) n = capacity - 2;
  size_t room = capacity - 2 - n;
  if (body_length > room) body_length = room;
  std::memcpy(buffer + n, body, body_length);
  n += body_length;
  buffer[n++] = '\r';
  buffer[n++] = '\n';
  platform::MutexGuard guard(LogMutex());
  g_file.Write(buffer, n);
}

void WriteNote(const char *text) {
  char line[256];
  size_t n = std::strlen(text);
  if (n > sizeof line - 2) n = sizeof line - 2;
  std::memcpy(line, text, n);
  line[n++] = '\r';
  line[n++] = '\n';
  platform::MutexGuard guard(LogMutex());
  if (g_file.IsOpen()) {
    g_file.Write(line, n);
    return;
  }
  // No connection has the stream open (a note from the library's load):
  // today's file takes the one line.
  platform::LocalDate d = platform::Today();
  char name[32];
  FileNameFor(d.year, d.month, d.day, name, sizeof name);
  platform::AppendFile file;
  if (!file.Open(name)) return;
  file.Write(line, n);
  file.Close();
}

}  // namespace verez::activity_log
