/*
 * Callers build each line on their own thread and Push queues it under mutex_; the writer thread
 * in Run moves queued lines into a buffer of its own and writes that with the lock released. The
 * condition variable links the two sides, and the destructor lifts any hold before it joins the
 * writer.
 */
#include "sim/net/request_log.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace verez::sim {
namespace {

std::string Timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the part below a second is kept: 1700000001123 ms gives 123.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return text;
}

// A quoted value: quotes and backslashes escaped, control bytes as \xNN.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test below as
    // control bytes; the cast lets them through unchanged.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // A newline becomes the four characters \x0A, so one value can't split a log line in two.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

RequestLog::RequestLog(std::FILE* out, bool quiet, bool held)
    : fd_(fileno(out)), quiet_(quiet), held_(held) {
  writer_ = std::thread([this] { Run(); });
}

RequestLog::~RequestLog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // A log never released would otherwise keep the writer waiting, and the join would hang.
    held_ = false;
  }
  wake_.notify_one();
  writer_.join();
}

void RequestLog::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  wake_.notify_one();
}

void RequestLog::Request(std::uint64_t connection, std::uint32_t function_number,
                         std::string_view outcome, std::int64_t microseconds) {
  if (quiet_) return;
  Push(Timestamp() + " conn=" + std::to_string(connection) + " fn=" +
       std::to_string(function_number) + " outcome=" + Quoted(outcome) +
       " us=" + std::to_string(microseconds));
}

void RequestLog::Event(std::uint64_t connection, std::string_view what) {
  if (quiet_) return;
  Push(Timestamp() + " conn=" + std::to_string(connection) + " event=" + Quoted(what));
}

void RequestLog::Notice(std::string_view what) { Push(Timestamp() + " " + Quoted(what)); }

void RequestLog::Push(std::string line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // When full, the queued lines stay and the newest is lost; only its count reaches the writer.
    if (queue_.size() >= kMaxQueued) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void RequestLog::Run() {
  // A pipe takes PIPE_BUF bytes without blocking once poll says it is
  // writable; a file or a terminal takes them at once anyway.
  constexpr std::size_t kChunk = 4096;
  constexpr std::size_t kMaxPending = 64 * 1024;  // bytes taken from the queue
  constexpr int kPollMs = 200;
  std::string pending;
  bool output_gone = false;
  std::chrono::steady_clock::time_point give_up{};
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      return !held_ && (stopping_ || !queue_.empty() || dropped_ > 0 || !pending.empty());
    });
    // The size is tested before a line is added, so the last one may carry pending past the limit.
    while (!queue_.empty() && pending.size() < kMaxPending) {
      pending += queue_.front();
      pending += '\n';
      queue_.pop_front();
    }
    // With room left the queue is empty here, so the count follows every line queued before it.
    if (dropped_ > 0 && pending.size() < kMaxPending) {
      pending += Timestamp() + " \"" + std::to_string(dropped_) +
                 " log lines dropped: the output was not read\"\n";
      dropped_ = 0;
    }
    // The exit test uses this copy: a stop arriving during the write must first get its give_up
    // time on the next pass.
    bool stop = stopping_;
    if (stop && give_up == std::chrono::steady_clock::time_point{})
      give_up = std::chrono::steady_clock::now() + kDrainTime;
    lock.unlock();

    while (!pending.empty() && !output_gone) {
      pollfd p{fd_, POLLOUT, 0};
      int ready = ::poll(&p, 1, kPollMs);
      if (ready > 0) {
        ssize_t n = ::write(fd_, pending.data(), std::min(pending.size(), kChunk));
        if (n > 0) {
          pending.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          output_gone = true;  // the reader went away: nothing more to write
        }
      } else if (ready < 0 && errno != EINTR) {
        output_gone = true;
      } else if (ready == 0) {
        // Leftover pending keeps the wait condition true, so the next pass polls again without a
        // notify.
        break;  // not writable now: take in new lines meanwhile
      }
    }
    if (output_gone) pending.clear();

    lock.lock();
    // Lines pushed after the output is lost are discarded on each later pass.
    if (output_gone) {
      dropped_ = 0;
      queue_.clear();
    }
    if (stop && ((pending.empty() && queue_.empty() && dropped_ == 0) ||
                 std::chrono::steady_clock::now() >= give_up))
      return;
  }
}

}  // namespace verez::sim
