#include "verez/xsocket/activity_log.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <thread>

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
// Set while a new connection replaces the stream (ConnectionCreated): the
// log counts as open, and a line that meets the stream shut waits for the
// new one rather than being dropped.
std::atomic<bool> g_switching{false};
// Counts the switches; a switch that a writer has given up waiting for (see
// WhileOpen) is not waited for by the writers after it.
std::atomic<uint32_t> g_switches{0};
std::atomic<uint32_t> g_switch_given_up{0};
std::atomic<int> g_detail{static_cast<int>(Detail::kBlocks)};

Detail CurrentDetail() { return static_cast<Detail>(g_detail.load(std::memory_order_relaxed)); }

// Under LogMutex.
void ShutStream() {
  if (!g_open.load()) return;
  g_open.store(false);
  while (g_writers.load() != 0) platform::SleepMilliseconds(0);
  g_file.Close();
}

// ---- Group commit --------------------------------------------------------------
//
// All connections append to the one file, and the file system takes one
// append at a time: threads that each wrote their own line would queue in
// the kernel, one system call per line.  Instead, where one gathered write
// lands all its spans together (kGatheredWrites), lines that are written at
// the same time go out together:
//
//  - A thread that finds no writer active becomes the writer (g_writing);
//    alone, it just writes its own spans: one write call, as before.
//  - A thread that finds a writer active puts a pointer to its spans into a
//    free slot of a fixed table, marks the slot submitted (g_submitted) and
//    waits until the slot is marked done.  The spans and the bytes they
//    point to stay the caller's; they are read only while it waits.
//  - The writer takes every submitted slot at once, writes them (with its
//    own spans, the first time) in as few gathered writes as the span limit
//    allows, never splitting one submission, marks them done, and goes on
//    while more were submitted (a bounded number of rounds, so that its own
//    caller is not held up for long); then it stops being the writer.
//  - A waiting thread that finds no writer active becomes the writer itself,
//    so a submitted slot is never left without one.
//  - When every slot is taken, a thread writes its own spans directly.
//  - Where the stream is a pipe, no thread writes beside the writer: a pipe
//    takes a long write in pieces as its reader makes room, and another
//    write at the same time would put its pieces between them.  There a
//    thread waits to become the writer instead of writing directly, and
//    waits for the writer for as long as it writes (its write waits for the
//    pipe's reader, as any write to the pipe would).
//
// Each submission is at most kMaxGatherSpans spans of whole lines and goes
// out within one gathered write, so lines land whole and the lines of one
// submission together; a thread has one submission at a time and returns
// only once it is written, so its lines keep their order.  A waiting thread
// stays counted in g_writers, and so does the writer, so a close waits for
// every line it has let in.

using platform::ByteSpan;

constexpr int kSlots = 32;  // one bit each in a 32-bit mask

struct alignas(64) Slot {
  const ByteSpan *spans = nullptr;  // written by the owner before it submits
  size_t count = 0;
  std::atomic<bool> done{false};
};
Slot g_slots[kSlots];
std::atomic<uint32_t> g_taken{0};      // slots owned by a thread
std::atomic<uint32_t> g_submitted{0};  // slots waiting for the writer
std::atomic<bool> g_writing{false};    // a thread is the writer

// Rounds a writer goes on for while more is submitted (each round costs
// its own caller a write's time); a waiting thread takes over after that.
// A handover costs more than a round while many threads write.
constexpr int kWriterRounds = 64;
// Looks at its slot a waiting thread takes before it begins to give up the
// processor between looks: a few microseconds, about as long as a gathered
// write of a few lines takes.
constexpr int kSpinLooks = 2000;
// The longest a line waits for another thread to write it.
constexpr int64_t kLongestWaitMs = 10;
// The longest a line waits for a new stream (WhileOpen).
constexpr int64_t kLongestSwitchWaitMs = 1000;

bool BecomeWriter() {
  return !g_writing.load(std::memory_order_relaxed) &&
         !g_writing.exchange(true, std::memory_order_acquire);
}

// As the writer: the own spans (own_count of them, possibly none) and every
// slot submitted, round after round, then stops being the writer.
void WriteAsWriter(const ByteSpan *own, size_t own_count) {
  ByteSpan spans[platform::kMaxGatherSpans];
  for (int round = 0; round < kWriterRounds; ++round) {
    uint32_t batch = g_submitted.load(std::memory_order_relaxed) == 0
                         ? 0
                         : g_submitted.exchange(0, std::memory_order_acquire);
    if (batch == 0) {
      // Nobody else waits: the own spans as they are (a thread alone), or
      // the end.
      if (own_count == 0) break;
      g_file.WriteGather(own, own_count);
      own_count = 0;
      continue;
    }
    size_t k = 0;
    if (own_count > 0) {
      std::memcpy(spans, own, own_count * sizeof *own);
      k = own_count;
      own_count = 0;
    }
    uint32_t in_spans = 0;  // the slots whose spans are in spans[0, k)
    while (batch != 0) {
      const int i = std::countr_zero(batch);
      const uint32_t bit = uint32_t{1} << i;
      const Slot &slot = g_slots[i];
      if (k + slot.count > platform::kMaxGatherSpans) {
        g_file.WriteGather(spans, k);
        k = 0;
        for (uint32_t d = in_spans; d != 0; d &= d - 1) {
          g_slots[std::countr_zero(d)].done.store(true, std::memory_order_release);
        }
        in_spans = 0;
      }
      std::memcpy(spans + k, slot.spans, slot.count * sizeof *slot.spans);
      k += slot.count;
      in_spans |= bit;
      batch &= ~bit;
    }
    if (k > 0) g_file.WriteGather(spans, k);
    // From here on a slot may belong to its owner again: nothing of it is
    // touched after its done.
    for (uint32_t d = in_spans; d != 0; d &= d - 1) {
      g_slots[std::countr_zero(d)].done.store(true, std::memory_order_release);
    }
  }
  g_writing.store(false, std::memory_order_release);
}

// count spans (1 to kMaxGatherSpans) of whole lines, written together.  The
// caller is counted in g_writers and has seen the stream open.
void Commit(const ByteSpan *spans, size_t count) {
  if (BecomeWriter()) {
    WriteAsWriter(spans, count);
    return;
  }
  const bool pipe = g_file.IsPipe();
  // A free slot, or none: then the spans go out directly, as one gathered
  // write of their own (to a pipe, once this thread is the writer).
  uint32_t taken = g_taken.load(std::memory_order_relaxed);
  int i;
  do {
    if (taken == ~uint32_t{0}) {
      if (!pipe) {
        g_file.WriteGather(spans, count);
        return;
      }
      while (!BecomeWriter()) std::this_thread::yield();
      WriteAsWriter(spans, count);
      return;
    }
    i = std::countr_zero(~taken);
  } while (!g_taken.compare_exchange_weak(taken, taken | (uint32_t{1} << i),
                                          std::memory_order_acquire,
                                          std::memory_order_relaxed));
  const uint32_t bit = uint32_t{1} << i;
  Slot &slot = g_slots[i];
  slot.spans = spans;
  slot.count = count;
  slot.done.store(false, std::memory_order_relaxed);
  g_submitted.fetch_or(bit, std::memory_order_release);
  // Until it is written: by the writer of the moment, or by this thread
  // once no writer is active.  A short spin, then the processor is given
  // up between looks, so that waiting threads never keep the writer (or
  // anyone else) off a busy machine.
  int64_t yielding_since = 0;
  for (int look = 0; !slot.done.load(std::memory_order_acquire); ++look) {
    if (BecomeWriter()) {
      WriteAsWriter(nullptr, 0);
      continue;
    }
    if (look < kSpinLooks) continue;
    // A writer that has not taken the submission for kLongestWaitMs (its
    // thread kept off the processor that long) is not waited for any
    // longer: the submission is taken back and written directly, unless a
    // writer took it meanwhile, which then writes it.
    const int64_t now = platform::MonotonicMilliseconds();
    if (yielding_since == 0) yielding_since = now;
    if (!pipe && now - yielding_since >= kLongestWaitMs &&
        (g_submitted.fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0) {
      g_file.WriteGather(spans, count);
      break;
    }
    std::this_thread::yield();
  }
  g_taken.fetch_and(~bit, std::memory_order_release);
}

// Runs write() while the stream is open.  A writer that finds it shut for
// a switch to a new stream (it counts as no writer meanwhile, so the switch
// is not held up) waits for the switch and writes to the new stream; one
// that finds it shut otherwise writes nothing.  The second look at g_open
// catches a switch that ended between the two looks.
template <typename F>
void WhileOpen(F &&write) {
  int64_t waiting_since = 0;
  for (;;) {
    g_writers.fetch_add(1);
    if (g_open.load()) {
      write();
      g_writers.fetch_sub(1);
      return;
    }
    g_writers.fetch_sub(1);
    const bool switching = g_switching.load();
    if (!switching && !g_open.load()) return;
    if (!switching) continue;
    // A switch opens a file, far quicker than kLongestSwitchWaitMs.  One
    // that takes longer (its thread kept off the processor that long, or
    // stopped) is not waited for: the line is dropped, as while no stream
    // is open, and the lines after it do not wait for that switch either.
    // A fork cannot leave a switch half done: it waits for the switch.
    const uint32_t switch_number = g_switches.load();
    if (g_switch_given_up.load() == switch_number) return;
    const int64_t now = platform::MonotonicMilliseconds();
    if (waiting_since == 0) waiting_since = now;
    if (now - waiting_since >= kLongestSwitchWaitMs) {
      g_switch_given_up.store(switch_number);
      return;
    }
    std::this_thread::yield();
  }
}

void WriteOut(const char *line, size_t n) {
  WhileOpen([&] {
    if constexpr (platform::kGatheredWrites) {
      const ByteSpan span{line, n};
      Commit(&span, 1);
    } else {
      g_file.Write(line, n);
    }
  });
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
  WhileOpen([&] {
    static constexpr char kCrLf[2] = {'\r', '\n'};
    if (platform::kGatheredWrites) {
      // A submission at a time of as many lines as one gathered write
      // takes, each line's bytes and then its CR LF.
      ByteSpan spans[platform::kMaxGatherSpans];
      size_t i = 0;
      while (i < count) {
        size_t k = 0;
        for (; i < count && k + 2 <= platform::kMaxGatherSpans; ++i) {
          spans[k++] = {area + lines[i].offset, lines[i].length};
          spans[k++] = {kCrLf, 2};
        }
        Commit(spans, k);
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
  });
}

void HoldForFork() { LogMutex().Lock(); }

void ResumeAfterForkInParent() { LogMutex().Unlock(); }

void ResumeAfterForkInChild() {
  // Writers of other threads of the parent, a writer of the moment among
  // them, and their submissions: none of them goes on in the child.  No
  // switch is under way (it runs under LogMutex, held across the fork).
  g_writers.store(0);
  g_writing.store(false);
  g_submitted.store(0);
  g_taken.store(0);
  LogMutex().Unlock();
}

void HoldWriterForTesting(bool held) { g_writing.store(held); }

void HoldSwitchForTesting(bool held) {
  platform::MutexGuard guard(LogMutex());
  if (held) g_switches.fetch_add(1);
  g_switching.store(held);
  if (held) ShutStream();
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
  // is not used again, so it is closed now.  Lines written meanwhile wait
  // for the new stream.
  g_switches.fetch_add(1);
  g_switching.store(true);
  ShutStream();
  if (detail != Detail::kOff && g_file.Open(name)) g_open.store(true);
  g_switching.store(false);
  if (g_open.load() && note[0] != '\0') {
    char line[128];
    WriteOut(line, NoteLine(note, line, sizeof line));
  }
}

void ConnectionEnded() {
  platform::MutexGuard guard(LogMutex());
  if (g_connections > 0) --g_connections;
  if (g_connections == 0) ShutStream();
}

bool IsOpen() {
  return g_open.load(std::memory_order_relaxed) || g_switching.load(std::memory_order_relaxed);
}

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
