// How many system calls an answer costs the calling thread.
//
// This binary puts its own send, recv, poll, write and writev in front of the C library's (the
// executable's definitions win over the shared library's) and counts the
// calls of the thread that has switched counting on.  The loopback peer
// runs on threads of its own and is not counted.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "peer/server.h"
#include "verez/registry.h"
#include "verez/verez.h"
#include "verez/xsocket/xsocket.h"

namespace {

thread_local bool t_counting = false;
thread_local long t_send_calls = 0;
thread_local long t_recv_calls = 0;
thread_local long t_empty_recv_calls = 0;  // without waiting, and nothing there
thread_local long t_poll_calls = 0;
thread_local long t_write_calls = 0;

template <typename F>
F Next(const char *name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t send(int fd, const void *buf, size_t n, int flags) {
  static auto next = Next<ssize_t (*)(int, const void *, size_t, int)>("send");
  if (t_counting) ++t_send_calls;
  return next(fd, buf, n, flags);
}

extern "C" ssize_t recv(int fd, void *buf, size_t n, int flags) {
  static auto next = Next<ssize_t (*)(int, void *, size_t, int)>("recv");
  const ssize_t got = next(fd, buf, n, flags);
  if (t_counting) {
    ++t_recv_calls;
    if (got < 0 && (flags & MSG_DONTWAIT) != 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ++t_empty_recv_calls;
    }
  }
  return got;
}

extern "C" int poll(struct pollfd *fds, nfds_t n, int timeout) {
  static auto next = Next<int (*)(struct pollfd *, nfds_t, int)>("poll");
  if (t_counting) ++t_poll_calls;
  return next(fds, n, timeout);
}

extern "C" ssize_t write(int fd, const void *buf, size_t n) {
  static auto next = Next<ssize_t (*)(int, const void *, size_t)>("write");
  if (t_counting) ++t_write_calls;
  return next(fd, buf, n);
}

extern "C" ssize_t writev(int fd, const struct iovec *io, int n) {
  static auto next = Next<ssize_t (*)(int, const struct iovec *, int)>("writev");
  if (t_counting) ++t_write_calls;
  return next(fd, io, n);
}

namespace verez {
namespace {

struct Counted {
  long send_calls;
  long recv_calls;
  long empty_recv_calls;
  long poll_calls;
  long write_calls;  // write and writev: the activity log's (send is apart)
};

template <typename F>
Counted Count(F f) {
  t_send_calls = t_recv_calls = t_empty_recv_calls = t_poll_calls = t_write_calls = 0;
  t_counting = true;
  f();
  t_counting = false;
  return {t_send_calls, t_recv_calls, t_empty_recv_calls, t_poll_calls, t_write_calls};
}

// A table of 5,890 rows of 178 bytes in runs of 23 rows (4,094 bytes):
// 2,305 blocks of rows after one of field definitions, sent in one write.
std::string BigTable(const peer::Reply &reply) {
  std::vector<peer::FieldSpec> specs;
  for (int i = 0; i < 11; ++i) specs.push_back({"F" + std::to_string(i), 15});
  specs.push_back({"LAST", 12});
  std::vector<peer::Row> rows(5890, peer::Row(12, "value"));
  peer::TableSplit split;
  split.run_rows.assign(5890 / 23, 23);
  std::string wire;
  for (const peer::AnswerBlock &b : peer::TableAnswer(specs, rows, split)) {
    const peer::Block w = reply.Encode(b);
    wire.append(reinterpret_cast<const char *>(w.data()), w.size());
  }
  return wire;
}

TEST(ReceiveCalls, ATableAnswerOfThousandsOfBlocksTakesTensOfCalls) {
  // Every block logged: the default detail.
  ::setenv("VEREZ_LOG", "blocks", 1);
  ASSERT_EQ(VQAPI_InitSystem(5), 1);
  size_t sent = 0;
  peer::Server server([&sent](const peer::Request &r, peer::Reply &reply) {
    if (!r.fields.empty() && r.fields[0] == "table") {
      const std::string wire = BigTable(reply);
      sent = wire.size();
      reply.SendRaw(wire.data(), wire.size());
    } else {
      reply.Send(peer::TextAnswer({"0", "text"}));
    }
  });
  ServerAddr e[3];
  std::memset(e, 0, sizeof e);
  for (ServerAddr &a : e) {
    std::strcpy(a.address, "127.0.0.1");
    std::memcpy(a.protocol, "tcp", 3);
    a.port[0] = static_cast<uint8_t>(server.port());
    a.port[1] = static_cast<uint8_t>(server.port() >> 8);
  }
  VQHandle h = 0;
  int32_t slot = 0;
  ASSERT_EQ(VQAPI_Connect_MT(e, &h, &slot), 0);
  XSocket *x = LiveConnection(h);
  ASSERT_NE(x, nullptr);

  uint32_t result = 1;
  const Counted table = Count([&] { result = x->Exchange(2900, "table\x01"); });
  ASSERT_EQ(result, 0u);
  EXPECT_EQ(x->answer_rows, 5890u);
  EXPECT_EQ(sent, 2306 * kBlockSize);
  // One recv brings in up to 64 KiB (128 blocks): 1.18 MB in some tens of
  // reads, each after at most one poll.  A recv and a poll per block would
  // be 4,612 calls.
  EXPECT_LT(table.recv_calls, 200) << table.poll_calls << " polls";
  EXPECT_LE(table.poll_calls, table.recv_calls);
  // The log's 2,307 lines (the request's, one per block) go out gathered:
  // the lines held when the socket is read again, at most 128 a write.
  EXPECT_GE(table.write_calls, 2306 / 128);
  EXPECT_LE(table.write_calls, table.recv_calls + 2306 / 128 + 2);
  // Bytes already in the socket are read on without writing the lines: they
  // are written before a wait (a look that found nothing, or a poll for the
  // rest of a block), when the log area is full (about 128 lines of this
  // table) and once the answer is complete.
  EXPECT_LE(table.write_calls, table.empty_recv_calls + table.poll_calls + 2306 / 128 + 2)
      << table.recv_calls << " recvs";

  // A one-block text answer: one send that does not wait for room it has,
  // and one recv that waits and reads, as a raw client would (the socket
  // carries 7/8 of the answer timeout as its receive limit).
  const Counted text = Count([&] { result = x->Exchange(2900, "text\x01"); });
  ASSERT_EQ(result, 0u);
  EXPECT_STREQ(x->AnswerField(2, nullptr), "text");
  EXPECT_EQ(text.send_calls, 1);
  EXPECT_EQ(text.recv_calls, 1);
  EXPECT_EQ(text.poll_calls, 0);
  EXPECT_EQ(text.write_calls, 2);  // the request's line and the answer's
  VQ_Release(h);
}

}  // namespace
}  // namespace verez
