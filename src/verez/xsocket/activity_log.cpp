#include "verez/xsocket/activity_log.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "verez/settings.h"

namespace verez::activity_log {
namespace {

// Opening and closing only; writers never take it.
VEREZ_IMMORTAL_MUTEX(LogMutex)
platform::AppendFile g_file;
long g_connections = 0;  // guarded by LogMutex
// The stream may be written while g_open holds; g_writers counts the
// writers between their check of g_open and the end of their write.  A
// closer clears g_open and then waits for g_writers to drop to 0 before it
// closes the file: a writer that comes later sees g_open clear (both are
// sequentially consistent), one that came earlier is waited for.
std::atomic<bool> g_open{false};
std::atomic<int> g_writers{0};
std::atomic<int> g_detail{static_cast<int>(Detail::kBlocks)};

Detail CurrentDetail() { return static_cast<Detail>(g_detail.load(std::memory_order_relaxed)); }

// Under LogMutex.
void ShutStream() {
  if (!g_open.load()) return;
  g_open.store(false);
  while (g_writers.load() != 0) platform::SleepMilliseconds(0);
  g_file.Close();
}

void WriteOut(const char *line, size_t n) {
  g_writers.fetch_add(1);
  if (g_open.load()) g_file.Write(line, n);
  g_writers.fetch_sub(1);
}

// The detail setting; a word the library does not know is noted and the
// default used.
Detail ReadDetail(char *note, size_t note_capacity) {
  note[0] = '\0';
  char value[32];
  if (!settings::LoadLogDetail(value, sizeof value)) return Detail::kBlocks;
  Detail d = Detail::kBlocks;
  if (!ParseDetail(value, &d)) {
    std::snprintf(note, note_capacity,
                  "log setting VEREZ_LOG: unknown detail \"%s\", blocks used", value);
  }
  return d;
}

void TodaysFile(char (&name)[32]) {
  const platform::LocalDate d = platform::Today();
  FileNameFor(d.year, d.month, d.day, name, sizeof name);
}

// One line in a single pass: the head, the body with its first masked
// bytes as asterisks and each line feed as CR LF, then CR LF; cut to the
// room of line.  The length, or 0 when line cannot hold even the CR LF.
size_t Compose(const char *head, size_t head_length, const char *body, size_t body_length,
               size_t masked, char *line, size_t capacity) {
  if (capacity < 2) return 0;
  const size_t end = capacity - 2;  // room kept for the CR LF
  size_t n = head_length < end ? head_length : end;
  std::memcpy(line, head, n);
  n = Extend(line, n, capacity, body, body_length, masked, nullptr);
  line[n++] = '\r';
  line[n++] = '\n';
  return n;
}

size_t NoteLine(const char *text, char *line, size_t capacity) {
  return Compose("", 0, text, std::strlen(text), 0, line, capacity);
}

}  // namespace

size_t Extend(char *line, size_t n, size_t capacity, const char *body, size_t body_length,
              size_t masked, bool *whole) {
  if (whole != nullptr) *whole = false;
  if (capacity < 2) return n;
  const size_t end = capacity - 2;  // room kept for the CR LF
  if (n > end) return end;
  if (masked > body_length) masked = body_length;
  if (masked > end - n) masked = end - n;
  std::memset(line + n, '*', masked);
  n += masked;
  const char *p = body + masked;
  const char *stop = body + body_length;
  while (p < stop && n < end) {
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', stop - p));
    size_t stretch = static_cast<size_t>((lf != nullptr ? lf : stop) - p);
    if (stretch > end - n) stretch = end - n;
    std::memcpy(line + n, p, stretch);
    n += stretch;
    p += stretch;
    if (p != lf) continue;  // the end of the body, or of the room
    if (end - n < 2) break;  // a line feed that no longer fits whole
    line[n++] = '\r';
    line[n++] = '\n';
    ++p;
  }
  if (whole != nullptr) *whole = p == stop;
  return n;
}

size_t Head(const char *tag, long socket, char *out) {
  size_t h = 0;
  for (const char *t = tag; *t != '\0' && h < 24; ++t) out[h++] = *t;
  out[h++] = ':';
  h = static_cast<size_t>(std::to_chars(out + h, out + kHeadRoom - 2, socket).ptr - out);
  out[h++] = ' ';
  out[h++] = ' ';
  return h;
}

void WriteLines(char *area, const HeldLine *lines, size_t count) {
  if (count == 0) return;
  g_writers.fetch_add(1);
  if (g_open.load()) {
    static constexpr char kCrLf[2] = {'\r', '\n'};
    if (platform::kGatheredWrites && count > 1) {
      platform::ByteSpan spans[platform::kMaxGatherSpans];
      size_t i = 0;
      while (i < count) {
        size_t k = 0;
        for (; i < count && k + 2 <= platform::kMaxGatherSpans; ++i) {
          spans[k++] = {area + lines[i].offset, lines[i].length};
          spans[k++] = {kCrLf, 2};
        }
        g_file.WriteGather(spans, k);
      }
    } else {
      // Line by line, each in one write: its CR LF goes into the two bytes
      // after it, which are given back afterwards.
      for (size_t i = 0; i < count; ++i) {
        char *line = area + lines[i].offset;
        const size_t n = lines[i].length;
        char kept[2];
        std::memcpy(kept, line + n, 2);
        std::memcpy(line + n, kCrLf, 2);
        g_file.Write(line, n + 2);
        std::memcpy(line + n, kept, 2);
      }
    }
  }
  g_writers.fetch_sub(1);
}

bool ParseDetail(const char *value, Detail *detail) {
  static constexpr struct {
    const char *word;
    Detail detail;
  } kWords[] = {{"blocks", Detail::kBlocks},
                {"runs", Detail::kRuns},
                {"requests", Detail::kRequests},
                {"off", Detail::kOff}};
  for (const auto &w : kWords) {
    size_t i = 0;
    while (w.word[i] != '\0' && (value[i] | 0x20) == w.word[i]) ++i;
    if (w.word[i] == '\0' && value[i] == '\0') {
      *detail = w.detail;
      return true;
    }
  }
  return false;
}

void FileNameFor(int year, int month, int day, char *out, size_t capacity) {
  std::snprintf(out, capacity, "%sAPI%02d%02d%02d.log", platform::CurrentDirectoryPrefix(),
                year % 100, month % 100, day % 100);
}

void ConnectionCreated() {
  char name[32];
  TodaysFile(name);
  char note[96];
  const Detail detail = ReadDetail(note, sizeof note);
  platform::MutexGuard guard(LogMutex());
  ++g_connections;
  g_detail.store(static_cast<int>(detail));
  // The newest connection's file becomes the stream; the stream it replaces
  // is not used again, so it is closed now.
  ShutStream();
  if (detail == Detail::kOff || !g_file.Open(name)) return;
  g_open.store(true);
  if (note[0] != '\0') {
    char line[128];
    WriteOut(line, NoteLine(note, line, sizeof line));
  }
}

void ConnectionEnded() {
  platform::MutexGuard guard(LogMutex());
  if (g_connections > 0) --g_connections;
  if (g_connections == 0) ShutStream();
}

bool IsOpen() { return g_open.load(std::memory_order_relaxed); }

bool WantsRequests() { return IsOpen() && CurrentDetail() != Detail::kOff; }

bool WantsAnswerBlock(bool run_complete) {
  if (!IsOpen()) return false;
  switch (CurrentDetail()) {
    case Detail::kBlocks: return true;
    case Detail::kRuns: return run_complete;
    default: return false;
  }
}

size_t ComposeLine(const char *tag, long socket, const char *body, size_t body_length,
                   char *buffer, size_t capacity, size_t masked) {
  char head[kHeadRoom];
  const size_t h = Head(tag, socket, head);
  return Compose(head, h, body, body_length, masked, buffer, capacity);
}

void WriteComposed(const char *line, size_t length) {
  if (length > 0) WriteOut(line, length);
}

void WriteLine(const char *tag, long socket, const char *body, size_t body_length, char *buffer,
               size_t capacity, size_t masked) {
  WriteComposed(buffer, ComposeLine(tag, socket, body, body_length, buffer, capacity, masked));
}

void WriteNote(const char *text) {
  char line[512];
  if (IsOpen()) {
    WriteOut(line, NoteLine(text, line, sizeof line));
    return;
  }
  // No connection has the stream open (a note from the library's load, or
  // from InitSystem): today's file takes the one line.
  char note[96];
  if (ReadDetail(note, sizeof note) == Detail::kOff) return;
  char name[32];
  TodaysFile(name);
  platform::MutexGuard guard(LogMutex());
  if (g_open.load()) {
    WriteOut(line, NoteLine(text, line, sizeof line));
    return;
  }
  platform::AppendFile file;
  if (!file.Open(name)) return;
  file.Write(line, NoteLine(text, line, sizeof line));
  file.Close();
}

}  // namespace verez::activity_log
