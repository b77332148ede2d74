// The connection objects of the process: a fixed pool, and the use of one
// object by one thread at a time.
//
// A handle is the address of a pooled object.  The pool hands out its free
// objects least recently released first, so the address of a connection
// that ended comes back only after every other free object has been handed
// out: with kPoolSize objects and at most kLiveLimit live, at least
// kPoolSize - kLiveLimit other connections are made before it.  The objects
// live in address space reserved once; an object's pages (and its row area)
// are committed while it is in use and given back when it ends, so objects
// never used, or no longer used, cost no memory.
//
// Each object has one use word: free, idle (live, no thread inside), or the
// token of the thread inside an entry point.  Entering is one
// compare-and-exchange from idle to the caller's token; a second thread finds
// another token and is refused, and nothing is read or written through the
// connection.  No lock is held while the thread inside waits on the network.
#pragma once

#include <cstdint>

#include "verez/verez.h"

namespace verez {

class XSocket;

namespace pool {

// Reserves the pool's address space (process attach); false on failure.
bool Start();
// Ends every live object that no thread is inside (process detach) and
// hands out none from then on; the number of objects left because a thread
// is inside them (or is making one).  With none left, the pool's address
// space is given back.
uint32_t Stop();

// Around a fork of the process: the free queue is not changed while the
// process forks.
void HoldForFork();
void ResumeAfterFork();

// A new object with the given answer timeout, held by the calling thread
// (not yet usable through its handle); null when kLiveLimit objects are live
// or its memory cannot be had.
XSocket *Create(uint32_t answer_timeout);
// The object made by Create becomes idle: usable through its handle.
void Publish(XSocket *x);
// Ends an object that the calling thread holds (made by Create or entered
// through ConnectionUse): its handle is refused from now on, it is
// destroyed (its socket closed), its memory given back, and it joins the end
// of the free queue.
void End(XSocket *x);
// Ends an object made by Create and never published (its connect failed):
// destroyed as by End, but back at the front of the free queue, as its
// handle was never handed out.  Failed connects then do not count towards
// the connections made before an ended handle comes back.
void Discard(XSocket *x);

// The live object a handle names, read without being entered; null when the
// handle is 0 or names no live object.  O(1): the handle is checked against
// the pool's range and its object's use word.
XSocket *Live(VQHandle handle);

}  // namespace pool

// The use of a connection by the calling thread for the length of one entry
// point.  The entry points of the fund operations hold one while they call
// VQAPI_Request and VQAPI_Answer, whose own uses then nest on the same
// thread.
class ConnectionUse {
 public:
  explicit ConnectionUse(VQHandle handle);
  ~ConnectionUse();
  ConnectionUse(const ConnectionUse &) = delete;
  ConnectionUse &operator=(const ConnectionUse &) = delete;

  // The connection, or null when the handle names no live one or another
  // thread is using it.
  XSocket *get() const { return x_; }
  // Another thread is inside an entry point with this connection.
  bool busy() const { return busy_; }
  // This is the outermost use of the calling thread: it may end the
  // connection.
  bool owner() const { return owner_; }
  // Ends the connection (VQ_Release, VQAPI_Disconnect_MT); only the
  // outermost use of a thread may.  Returns false when this use is nested.
  bool EndConnection();

 private:
  XSocket *x_ = nullptr;
  bool owner_ = false;
  bool busy_ = false;
};

}  // namespace verez

// The first statement of an entry point that works on a connection: a call
// while another thread is inside one with the same handle returns
// VQ_ERR_BUSY at once.  The use lasts until the entry point returns.
#define VEREZ_USE_CONNECTION(handle)               \
  ::verez::ConnectionUse verez_use_(handle);       \
  if (verez_use_.busy()) return VQ_ERR_BUSY
