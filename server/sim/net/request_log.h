// The simulator's log: one line per request and per connection event,
// written by a thread of its own so that a slow or full output (a pipe that
// nobody reads) never stalls the event loop.  When more than kMaxQueued
// lines wait, new ones are dropped and counted; the count is written as a
// line of its own once the output drains.  The writer waits for the output
// with poll and writes no more than the output takes at once, so it never
// blocks for good either: on destruction it drains for at most kDrainTime,
// then drops the rest.
//
// Line form (UTF-8, times in UTC):
//   2026-12-18T18:50:01.123Z conn=12 fn=40000001 outcome="ok" us=532
//   2026-12-18T18:50:01.124Z conn=12 event="closed: idle timeout"
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace verez::sim {

class RequestLog {
 public:
  static constexpr std::size_t kMaxQueued = 10000;
  static constexpr std::chrono::milliseconds kDrainTime{2000};

  // Lines go to the descriptor of out (not owned, stays open; nothing
  // buffered in out is written by the log).  quiet: request and
  // connection lines are not written; Notice lines still are.  held:
  // nothing is written before Release(), so that a first line of the
  // caller's own comes first.
  RequestLog(std::FILE* out, bool quiet, bool held = false);
  ~RequestLog();  // writes what is queued (within kDrainTime), then stops
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void Request(std::uint64_t connection, std::uint32_t function_number,
               std::string_view outcome, std::int64_t microseconds);
  void Event(std::uint64_t connection, std::string_view what);
  // A line about the server as a whole (start, settling, accept errors).
  void Notice(std::string_view what);

  void Release();
  bool quiet() const { return quiet_; }

 private:
  void Push(std::string line);
  void Run();

  int fd_;
  bool quiet_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::uint64_t dropped_ = 0;
  bool stopping_ = false;
  bool held_;
  std::thread writer_;
};

}  // namespace verez::sim
