// The script format: parsing, writing, and structure-aware mutation.
#include <algorithm>
#include <cstring>
#include <random>

#include "fuzz/session/session.h"

namespace verez::session {
namespace {

// Turns fuzz input into a script of operations and server events and back again, and changes such
// scripts one step at a time. Parsing accepts any bytes, because reads past the end give zeros and
// out-of-range counts and kinds are wrapped by a modulo. Mutation parses the input, edits the
// resulting script and writes it back, so its result is always a well-formed script. Writing and
// parsing must agree field by field, including this limit on the stored payload of a block, or
// events would be read out of step.
constexpr size_t kPayload = 464;

// A cursor over the input that never passes its end: a single byte reads as 0 there, and a run of
// bytes comes back shorter than asked for. It does not own the data, which must outlive it.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t Byte() { return empty() ? 0 : *p_++; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  std::string Bytes(size_t n) {
    const size_t k = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    std::string s(reinterpret_cast<const char *>(p_), k);
    p_ += k;
    return s;
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

// Low byte first: 464 (0x01D0) is written as D0 01.
void PutU16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

// The layout is a timeout byte, an operation count, four bytes for each operation, then events
// until the input ends. Empty input gives a zero timeout, no operations and no events.
Script Parse(const uint8_t *data, size_t size) {
  Reader in(data, size);
  Script s;
  s.timeout_byte = in.Byte();
  // The modulo keeps the count within 0 to kMaxOps whatever the byte is. If the input ends early,
  // the remaining operations are still added, filled with zeros.
  const size_t ops = in.Byte() % (kMaxOps + 1);
  for (size_t i = 0; i < ops; ++i) {
    Op op;
    op.kind = in.Byte();
    op.selector = in.Byte();
    op.a = in.Byte();
    op.b = in.Byte();
    s.ops.push_back(op);
  }
  // Each turn takes at least the kind byte, so the loop ends even when an event's fields are cut
  // off.
  while (!in.empty()) {
    Event e;
    e.kind = static_cast<EventKind>(in.Byte() % kEventKinds);
    switch (e.kind) {
      case kBlock:
        e.flags = in.Byte();
        e.control = in.Byte();
        e.value = in.U16();
        // Only the stored bytes are capped; the claimed length stays as read. A claim of 511 takes
        // 464 bytes and still says 511, so a script can play a block that declares more than it
        // holds.
        e.bytes = in.Bytes(std::min<size_t>(e.value, kPayload));
        break;
      case kRaw:
        e.value = in.U16();
        e.bytes = in.Bytes(std::min<size_t>(e.value, kMaxRaw));
        // Unlike a block, a raw event has no separate claim: its value becomes the number of bytes
        // really read, for example 40 when 100 were asked for and 40 were left.
        e.value = static_cast<uint16_t>(e.bytes.size());
        break;
      case kSplit:
      case kPause:
      case kTrickle:
        e.value = in.U16();
        break;
      default:
        break;
    }
    s.events.push_back(std::move(e));
  }
  return s;
}

std::vector<uint8_t> Serialize(const Script &s) {
  std::vector<uint8_t> out;
  out.push_back(s.timeout_byte);
  // A count above kMaxOps would wrap in the parser's modulo, and operations would then be read as
  // events.
  const size_t ops = std::min(s.ops.size(), kMaxOps);
  out.push_back(static_cast<uint8_t>(ops));
  for (size_t i = 0; i < ops; ++i) {
    const Op &op = s.ops[i];
    out.insert(out.end(), {op.kind, op.selector, op.a, op.b});
  }
  for (const Event &e : s.events) {
    out.push_back(e.kind);
    switch (e.kind) {
      case kBlock: {
        out.push_back(e.flags);
        out.push_back(e.control);
        PutU16(out, e.value);
        // The parser takes as many bytes as the claim says, up to kPayload, so exactly that many
        // must follow. A claim of 100 with 40 bytes held writes 40 and then 60 zeros; a claim of 8
        // with 13 held drops the last five.
        const size_t n = std::min<size_t>({e.value, kPayload, e.bytes.size()});
        out.insert(out.end(), e.bytes.begin(), e.bytes.begin() + static_cast<long>(n));
        // A payload shorter than the claim reads as zeros: write them.
        out.insert(out.end(), std::min<size_t>(e.value, kPayload) - n, 0);
        break;
      }
      case kRaw: {
        const size_t n = std::min(e.bytes.size(), kMaxRaw);
        PutU16(out, static_cast<uint16_t>(n));
        out.insert(out.end(), e.bytes.begin(), e.bytes.begin() + static_cast<long>(n));
        break;
      }
      case kSplit:
      case kPause:
      case kTrickle:
        PutU16(out, e.value);
        break;
      default:
        break;
    }
  }
  return out;
}

// Applies one randomly chosen edit in place and returns the new size; data must have room for
// max_size bytes. The choices come from the seed alone, so a run can be repeated as long as
// mutate_bytes repeats too. When the chosen edit finds nothing to work on, the script is still
// written back in its normal form.
size_t MutateScript(uint8_t *data, size_t size, size_t max_size, unsigned seed,
                    ByteMutator mutate_bytes) {
  std::minstd_rand rng(seed);
  Script s = Parse(data, size);
  // An index below n, or 0 when n is 0, so callers rule out an empty list before they index with
  // it.
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  // Flags a server sends, and the odd ones.
  static const uint8_t kFlags[] = {0x94, 0x84, 0x04, 0x14, 0x95, 0x85, 0x05, 0x15, 0x36,
                                   0xB6, 0x26, 0x16, 0x06, 0x80, 0x10, 0x97, 0x00, 0xFF};
  // 463, 464 and 465 straddle kPayload, where a block's claim starts to exceed what it can hold.
  static const uint16_t kValues[] = {0, 1, 7, 8, 13, 100, 255, 463, 464, 465, 511, 512,
                                     999, 1000, 1001, 2999, 3000, 60000, 65535};

  switch (rng() % 10) {
    case 0:  // a block's payload, by libFuzzer's byte mutator
    case 1: {
      std::vector<size_t> blocks;
      for (size_t i = 0; i < s.events.size(); ++i) {
        if (s.events[i].kind == kBlock || s.events[i].kind == kRaw) blocks.push_back(i);
      }
      if (blocks.empty()) break;
      Event &e = s.events[blocks[pick(blocks.size())]];
      const size_t cap = e.kind == kBlock ? kPayload : kMaxRaw;
      std::string b = e.bytes;
      // The byte mutator is given at least one byte, a zero if the payload was empty.
      b.resize(std::max<size_t>(b.size(), 1));
      std::vector<uint8_t> buf(b.begin(), b.end());
      buf.resize(cap);
      const size_t n = mutate_bytes(buf.data(), b.size(), cap);
      e.bytes.assign(reinterpret_cast<const char *>(buf.data()), n);
      // Half the time a block keeps its old claim, so the claim and the new payload may disagree;
      // writing then cuts or pads the payload to fit.
      if (e.kind == kRaw || rng() % 2 == 0) e.value = static_cast<uint16_t>(n);
      break;
    }
    case 2: {  // a block's header
      if (s.events.empty()) break;
      Event &e = s.events[pick(s.events.size())];
      if (e.kind != kBlock) break;
      switch (rng() % 3) {
        case 0: e.flags = kFlags[pick(sizeof kFlags)]; break;
        case 1: e.control = static_cast<uint8_t>(rng()); break;
        default: e.value = kValues[pick(sizeof kValues / sizeof kValues[0])]; break;
      }
      break;
    }
    case 3: {  // a new event of any kind
      Event e;
      e.kind = static_cast<EventKind>(rng() % kEventKinds);
      e.value = kValues[pick(sizeof kValues / sizeof kValues[0])];
      if (e.kind == kBlock) {
        e.flags = kFlags[pick(sizeof kFlags)];
        // A new block starts out consistent, its claim equal to its payload: a drawn 60000 becomes
        // 464.
        e.value = static_cast<uint16_t>(std::min<size_t>(e.value, kPayload));
        e.bytes.assign(e.value, '0');
      } else if (e.kind == kRaw) {
        e.value = static_cast<uint16_t>(std::min<size_t>(e.value, 600));
        e.bytes.assign(e.value, static_cast<char>(rng()));
      }
      // One more position than there are events, so that the new one can also go at the end.
      s.events.insert(s.events.begin() + static_cast<long>(pick(s.events.size() + 1)), e);
      break;
    }
    case 4:  // an event removed
      if (!s.events.empty()) s.events.erase(s.events.begin() + static_cast<long>(pick(s.events.size())));
      break;
    case 5: {  // an event copied elsewhere
      if (s.events.empty()) break;
      const Event e = s.events[pick(s.events.size())];
      s.events.insert(s.events.begin() + static_cast<long>(pick(s.events.size() + 1)), e);
      break;
    }
    case 6: {  // two events swapped
      if (s.events.size() < 2) break;
      // Both picks may name the same event, which leaves the order as it was.
      std::swap(s.events[pick(s.events.size())], s.events[pick(s.events.size())]);
      break;
    }
    case 7: {  // an operation changed, added or removed
      // An addition to a full list falls through to changing a field of an existing operation; a
      // removal or change on an empty list does nothing.
      const size_t r = rng() % 3;
      if (r == 0 && s.ops.size() < kMaxOps) {
        s.ops.insert(s.ops.begin() + static_cast<long>(pick(s.ops.size() + 1)),
                     Op{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                        static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())});
      } else if (r == 1 && !s.ops.empty()) {
        s.ops.erase(s.ops.begin() + static_cast<long>(pick(s.ops.size())));
      } else if (!s.ops.empty()) {
        Op &op = s.ops[pick(s.ops.size())];
        uint8_t *f[] = {&op.kind, &op.selector, &op.a, &op.b};
        *f[rng() % 4] = static_cast<uint8_t>(rng());
      }
      break;
    }
    case 8:  // the timeout
      s.timeout_byte = static_cast<uint8_t>(rng());
      break;
    default: {  // a block split into two raw halves, out of step
      if (s.events.empty()) break;
      const size_t i = pick(s.events.size());
      if (s.events[i].kind != kBlock) break;
      Event split;
      split.kind = kSplit;
      // From 1 to 511, never 0, which the scripted server takes as no limit. The block itself is
      // left whole: the event put before it caps how many bytes each later receive on that
      // connection hands over.
      split.value = static_cast<uint16_t>(1 + rng() % 511);
      s.events.insert(s.events.begin() + static_cast<long>(i), split);
      break;
    }
  }
  std::vector<uint8_t> out = Serialize(s);
  // Cutting the output to fit could end it in the middle of an event. Nothing has been written to
  // data yet, so returning the old size leaves the input intact.
  if (out.size() > max_size) return size;  // keep the input as it was
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

}  // namespace verez::session
