// The process-wide activity log: one stream shared by all connections.
//
// Every new connection object opens the file of the current date
// ("API" YYMMDD ".log" in the current directory) and makes it the stream,
// closing the one it replaces.  The stream stays open while at least one
// connection object exists and is closed when the last one ends, however it
// ends.
//
// Writing takes no lock: a line is formatted into the caller's buffer and
// goes out with one write call to a descriptor opened for appending, which
// lands it whole at the end of the file.  Where the platform gathers writes,
// lines that threads write at the same time go out together: one of them
// writes them all in one gathered write while the others wait, and every
// call returns once its line is in the file.  Opening and closing are
// serialised among themselves by a mutex; a close first marks the stream
// shut and then waits for the writers already inside a write to leave, so a
// line never meets a concurrent close.  Every line ends with CR LF, and every
// line feed inside it is written as CR LF too, as a text-mode stream writes
// it.
//
// How much is written follows the setting VEREZ_LOG (see Detail), read when
// a connection object opens the stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verez::activity_log {

// What the log holds.  The setting's words: "blocks" (the default), "runs",
// "requests", "off".
enum class Detail {
  kBlocks,    // a request line per request, an answer line per answer block
  kRuns,      // answer lines only for blocks that end a run (the whole run)
  kRequests,  // request lines only
  kOff,       // no file is opened and nothing is written
};

// A connection object begins: read the detail setting and (re)open the
// file of today's date.
void ConnectionCreated();
// A connection object ends: close the stream when it was the last one.
void ConnectionEnded();
bool IsOpen();
// Whether a request line, or the line of an answer block, is to be written
// now: the stream is open and the detail asks for it.  run_complete: the
// block ends a run.
bool WantsRequests();
bool WantsAnswerBlock(bool run_complete);

// Writes tag, ":", the socket number, two blanks, the body bytes and CR LF as
// one line; buffer (capacity bytes) is the caller's scratch room for it, at
// least twice the body plus 32 bytes for a body of line feeds.  The first
// masked bytes of the body are written as asterisks.  A body longer than
// the room left is cut.
void WriteLine(const char *tag, long socket, const char *body, size_t body_length,
               char *buffer, size_t capacity, size_t masked = 0);
// The same line composed into buffer without writing it: its length with
// the CR LF, 0 when nothing fits.  WriteComposed writes such a line.
size_t ComposeLine(const char *tag, long socket, const char *body, size_t body_length,
                   char *buffer, size_t capacity, size_t masked = 0);
void WriteComposed(const char *line, size_t length);

// Lines built a block at a time.  A line's head (tag, ":", the socket
// number, two blanks) is at most kHeadRoom - 2 bytes: Head writes it to out
// and gives its length.  Extend appends body to line[0, n) as WriteLine
// writes a body (the first masked bytes as asterisks, line feeds as CR LF),
// keeping the last 2 bytes of capacity for the line's CR LF, and gives the
// new length; *whole (when given) says whether all of body fitted.
inline constexpr size_t kHeadRoom = 48;
size_t Head(const char *tag, long socket, char *out);
size_t Extend(char *line, size_t n, size_t capacity, const char *body, size_t body_length,
              size_t masked, bool *whole);
// A line held in a caller's area without its CR LF: area[offset, offset +
// length).
struct HeldLine {
  uint32_t offset;
  uint32_t length;
};
// Writes count held lines of area, each followed by CR LF, in order.  The 2
// bytes after each line lie inside area: where lines go one write each
// (the platform does not gather writes, or there is only one), the CR LF is
// put there for the write and the bytes given back; where it gathers, the
// lines go out together in as few writes as its span limit allows.
void WriteLines(char *area, const HeldLine *lines, size_t count);

// Around a fork of the process: no stream is opened or closed while the
// process forks, and in the child, which has only the forking thread, the
// writers of the parent's other threads are not counted or waited for (a
// new connection there would wait for them for good).
void HoldForFork();
void ResumeAfterForkInParent();
void ResumeAfterForkInChild();

// Tests: as if another thread were the writer of lines written at the
// same time, and stayed so (held), or none is (not held).
void HoldWriterForTesting(bool held);
// Tests: as if another thread had shut the stream to open a new one and
// never got further (held: the child of a fork made during a switch), or
// as after such a switch that opened nothing (not held).
void HoldSwitchForTesting(bool held);

// Writes one free-standing line of text (setting problems, failed connects,
// a companion that cannot be loaded); while no connection has the stream
// open, into today's file all the same, unless the detail is kOff.
void WriteNote(const char *text);
// The file name for a date, e.g. "./API241231.log" (room for 32 bytes).
void FileNameFor(int year, int month, int day, char *out, size_t capacity);
// The detail named by a setting's value (case-insensitive); false for a
// word it does not know.
bool ParseDetail(const char *value, Detail *detail);

}  // namespace verez::activity_log
