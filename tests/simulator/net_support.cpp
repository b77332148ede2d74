/*
 * Gives the network tests three ways to drive code: through the library's own connection, over a
 * hand-played socket, and as a child process on pipes. Waits take a time-out, which is turned once
 * into a steady_clock deadline, so retries and partial reads do not extend it. RawClient encodes
 * and parses blocks with key_, so KeyExchange or UseKey has to come before requests meant for an
 * established session. Child keeps output read beyond a line in out_buffer_, and keeps the exit
 * status once the process has been reaped.
 */
#include "net_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace verez::simtest::net {

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. It runs on the calling thread, and a slow condition can overrun the deadline.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::unique_ptr<sim::Server> StartEchoServer(sim::ServerOptions options,
                                             std::atomic<int>* handled) {
  // Host, port and base key replace whatever the caller put in options; the other options pass
  // through. Port 0 lets the system choose a free port, so tests running side by side do not
  // collide.
  options.host = "127.0.0.1";
  options.port = 0;
  options.base_key = kBaseKey;
  std::string error;
  auto server = sim::Server::Start(
      options, [handled](std::string*) { return std::make_unique<EchoBook>(handled); }, &error);
  // A failed start is recorded as a test failure but does not stop the test: the caller still gets
  // the null pointer.
  EXPECT_NE(server, nullptr) << error;
  return server;
}

// Returns 0 when the connection fails. The slot is passed on as the address of this function's own
// copy, so a value written there does not reach the caller.
VQHandle Connect(std::uint16_t port, std::int32_t slot) {
  ServerAddr entries[3];
  std::memset(entries, 0, sizeof entries);
  for (ServerAddr& e : entries) {
    std::strcpy(e.address, "127.0.0.1");
    std::memcpy(e.protocol, "tcp", 3);
    // The port goes in low byte first: 8080 is 0x1F90, so port[0] is 0x90 and port[1] is 0x1F.
    e.port[0] = static_cast<std::uint8_t>(port);
    e.port[1] = static_cast<std::uint8_t>(port >> 8);
  }
  VQHandle handle = 0;
  if (VQAPI_Connect_MT(entries, &handle, &slot) != 0) return 0;
  return handle;
}

Echo SendEcho(VQHandle handle, const std::string& text) {
  RequestRecord record;
  std::memset(&record, 0, sizeof record);
  record.request_type = VQ_REQ_FUND_INFO;
  // Longer text is cut to one byte less than the body, so the zero left by memset still ends it.
  std::memcpy(record.body, text.data(), std::min(text.size(), sizeof record.body - 1));
  Echo echo;
  echo.request_result = VQAPI_Request(&record, handle);
  AnswerRecord answer;
  std::memset(&answer, 0, sizeof answer);
  // The answer is fetched even after a negative request result, because EchoBook replies with an
  // error and the echo is in that error's record. Without a record, code and message keep their
  // defaults.
  if (VQAPI_Answer(&answer, handle) > 0) {
    echo.code = answer.result_code;
    const char* message = reinterpret_cast<const char*>(answer.payload);
    // The length is bounded because a message that fills its field need not end in a zero.
    echo.message.assign(message, strnlen(message, VQ_ANSWER_ERROR_MESSAGE_SIZE));
  }
  return echo;
}

RawClient::RawClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    // Marks the client as not connected, and keeps the destructor from closing the descriptor
    // again.
    fd_ = -1;
    return;
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

// Needs a connected socket, since the key depends on the local address and port the system
// assigned. The address bytes stay in network order (127, 0, 0, 1), while the port is converted to
// host order.
peer::Key RawClient::FirstKey(const std::string& base_key) const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
  std::array<std::uint8_t, 4> address;
  std::memcpy(address.data(), &local.sin_addr.s_addr, 4);
  return peer::DeriveFirstKey(address, ntohs(local.sin_port), base_key);
}

bool RawClient::KeyExchange(const std::string& base_key) {
  // The first key has to be in place before sending, because ReadAnswer also parses the reply with
  // key_. If the exchange fails after this, the first key stays installed.
  key_ = FirstKey(base_key);
  peer::Request r;
  r.function_number = peer::kKeyExchangeFunction;
  r.first_branch = r.second_branch = "____";
  if (!Send(peer::EncodeRequest(r, key_))) return false;
  bool checksum_ok = false;
  auto answer = ReadAnswer(std::chrono::seconds(5), &checksum_ok);
  if (!answer || !checksum_ok || answer->size() != 1 || answer->front().error_flag != 0 ||
      answer->front().payload.size() < 8)
    return false;
  std::memcpy(key_.data(), answer->front().payload.data(), 8);
  return true;
}

peer::Block RawClient::Request(std::uint32_t function_number,
                               const std::vector<std::string>& fields) const {
  peer::Request r;
  r.function_number = function_number;
  r.first_branch = r.second_branch = "____";
  // Each field is followed by a separator, the last one included: two fields give two separators.
  for (const std::string& f : fields) r.payload += f + peer::kSeparator;
  return peer::EncodeRequest(r, key_);
}

bool RawClient::Send(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would end
    // the whole test process. The loop is needed because send may take only part of the data.
    ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void RawClient::SetReceiveBuffer(int bytes) {
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void RawClient::Reset() {
  // Lingering switched on with zero seconds makes close drop unsent data and send RST.
  linger now{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd_);
  fd_ = -1;
}

bool RawClient::ReadExact(std::uint8_t* out, std::size_t size,
                          std::chrono::steady_clock::time_point until) {
  while (size > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than one millisecond left counts as
    // timed out.
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t n = ::recv(fd_, out, size, 0);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One deadline covers the whole answer, not each block. On nullopt the blocks read so far are
// dropped and checksum_ok is left unwritten, so callers should initialise it.
std::optional<std::vector<peer::AnswerBlock>> RawClient::ReadAnswer(
    std::chrono::milliseconds timeout, bool* checksum_ok) {
  auto until = std::chrono::steady_clock::now() + timeout;
  std::vector<peer::AnswerBlock> blocks;
  bool all_ok = true;
  for (;;) {
    peer::Block wire;
    if (!ReadExact(wire.data(), wire.size(), until)) return std::nullopt;
    peer::AnswerBlock b = peer::ParseAnswer(wire, key_);
    all_ok = all_ok && !b.corrupt_checksum;
    std::uint8_t flags = b.flags;
    blocks.push_back(std::move(b));
    std::uint8_t kind = flags & peer::kKindMask;
    // The end of a row run is not enough to stop: with kEndOfRun but no kLastRun, another run
    // follows and reading goes on. A text run stops at its first kEndOfRun.
    if ((flags & peer::kEndOfRun) &&
        (kind == peer::kKindText || (kind == peer::kKindRows && (flags & peer::kLastRun))))
      break;
  }
  if (checksum_ok != nullptr) *checksum_ok = all_ok;
  return blocks;
}

bool RawClient::Receive(void* out, std::size_t size, std::chrono::milliseconds timeout) {
  return ReadExact(static_cast<std::uint8_t*>(out), size, std::chrono::steady_clock::now() + timeout);
}

bool RawClient::WaitClosed(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char sink[512];
    ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
    // Pending data is read and thrown away until the stream ends. Both an orderly end (0) and an
    // error such as a reset (-1) count as closed.
    if (n <= 0) return true;
  }
}

// Payloads are joined first, so a field split across blocks comes out whole. Only the first
// separator divides the text; later ones stay in the message. Without a separator the whole text
// is the code.
std::pair<std::string, std::string> ErrorFields(const std::vector<peer::AnswerBlock>& answer) {
  std::string text;
  for (const auto& b : answer) text += b.payload;
  std::size_t sep = text.find(peer::kSeparator);
  if (sep == std::string::npos) return {text, ""};
  return {text.substr(0, sep), text.substr(sep + 1)};
}

}  // namespace verez::simtest::net

// ---------------------------------------------------------------------------
// Child processes

namespace verez::simtest::net {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_set,
             const std::vector<std::string>& env_unset) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : env_unset) drop = drop || u == name;
    // Names about to be set are dropped from the inherited entries, so the child does not see two
    // values for one name.
    for (const auto& s : env_set) drop = drop || s.substr(0, s.find('=')) == name;
    if (!drop) env.push_back(entry);
  }
  for (const auto& s : env_set) env.push_back(s);

  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the original pipe descriptors out of the child; the copies made by dup2 lose
  // the flag and survive as 0, 1 and 2.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args, envp;
  // The arrays hold pointers into argv and env, so those strings must stay unchanged until
  // posix_spawn returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends are closed here by now; a write end kept open in this process would prevent
  // end of file on out_ and err_.
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

Child::~Child() {
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed process, which would otherwise remain as a zombie.
    Wait(std::chrono::seconds(5));
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::optional<std::string> Child::ReadLine(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before polling, because one read may bring several lines. An
    // unfinished last line stays there for ReadAllOutput.
    std::size_t nl = out_buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = out_buffer_.substr(0, nl);
      out_buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    out_buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool Child::WriteInput(const std::string& text) {
  return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Child::Signal(int signal_number) {
  // After reaping, the system may give the pid to another process, so no signal is sent once an
  // exit code is known.
  if (pid_ > 0 && !exit_code_) ::kill(pid_, signal_number);
}

std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
  // A process can be reaped only once, so later calls return the stored code.
  if (exit_code_ || pid_ <= 0) return exit_code_;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A child killed by SIGKILL (9) gives 128 + 9 = 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Child::Drain(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The 2 seconds limit each silence, not the total time: a child that stays quiet longer ends
    // the drain even if it is still running.
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

std::string Child::ReadAllErrors() { return Drain(err_); }
std::string Child::ReadAllOutput() {
  std::string text = out_buffer_ + Drain(out_);
  out_buffer_.clear();
  return text;
}

}  // namespace verez::simtest::net
