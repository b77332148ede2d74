// The request entry points: handles, arguments, the operation mode and the
// branch codes, unknown types, type 99, error answers, reconnecting a
// connection that an earlier request lost, and a late answer after a
// time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "request_support.h"
#include "wire_support.h"

namespace verez {
namespace {

using test::Entry;
using test::kBadArgumentMsg;
using test::kBadModeMsg;
using test::kNotImplementedMsg;
using test::Rec;
using test::RequestTest;
using test::ThreeOf;

// A table answer of three rows, for requests whose answer must be replaced.
std::vector<peer::AnswerBlock> ThreeRows() {
  // A successful request for this table returns 3, its row count. An error answer counts as one
  // row, so a test that first loads these rows can tell a replaced answer (1) from one left
  // standing (3).
  return peer::TableAnswer({{"JJDM", 6}}, {{"000001"}, {"000002"}, {"000003"}});
}

// The null record is passed along with the bad handles on purpose: it would give VQ_ERR_FAILED on
// a live connection, so VQ_ERR_NO_HANDLE here shows that the handle is tested first.
TEST(RequestHandles, HandleZeroOrNotLiveGivesMinusSevenBeforeTheRecordIsLookedAt) {
  Rec rec(110);
  int not_a_connection = 0;
  // The address of a local int is a non-zero value that was never registered as a connection. The
  // handle therefore has to be looked up, not dereferenced.
  const VQHandle stale = reinterpret_cast<VQHandle>(&not_a_connection);
  for (VQHandle h : {VQHandle{0}, stale}) {
    EXPECT_EQ(VQAPI_Request(&rec.r, h), VQ_ERR_NO_HANDLE);
    EXPECT_EQ(VQAPI_Request(nullptr, h), VQ_ERR_NO_HANDLE);
    EXPECT_EQ(VQAPI_Request_fzdm(&rec.r, "1", "2", h), VQ_ERR_NO_HANDLE);
    EXPECT_EQ(VQAPI_Request_fzdm(nullptr, nullptr, nullptr, h), VQ_ERR_NO_HANDLE);
  }
  // A write through the bogus handle would land in this int, so it must still be zero.
  EXPECT_EQ(not_a_connection, 0);
}

// Bytes 0 to 20 are stored as they stand, and bytes from 48 up are taken as characters with 48
// subtracted: 57 ('9') gives 9, 65 ('A') gives 17 and 255 gives 207. The cases sit on both edges
// of the refused gap, 21 and 47.
TEST_F(RequestTest, OperationModeNumbersAndCharactersAreStoredAndTheGapIsRefused) {
  const struct {
    uint8_t mode;
    int stored;  // -1: refused
  } cases[] = {{0, 0}, {20, 20}, {21, -1}, {47, -1}, {48, 0}, {57, 9}, {65, 17}, {255, 207}};
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    AnswerAll(ThreeRows());
    // A good request comes first in each round, so that a refusal has an earlier type (110) to
    // preserve and an earlier answer to replace.
    ASSERT_EQ(VQAPI_Request(Rec(110).Put(15, "000001").ptr(), handle_), 3);
    const size_t before = RequestCount();
    const int32_t r = VQAPI_Request(Rec(111, c.mode).Put(15, "F").ptr(), handle_);
    if (c.stored < 0) {
      EXPECT_EQ(r, VQ_ERR_FAILED);
      EXPECT_EQ(RequestCount(), before);
      ExpectEncoderError(kBadModeMsg);
      EXPECT_EQ(x_->last_request_type, 110u);
    } else {
      EXPECT_EQ(r, 3);
      EXPECT_EQ(x_->operation_mode, c.stored);
      // The mode is checked in the connection and again in what the server received, since a value
      // could be stored properly and still be sent raw.
      EXPECT_EQ(LastRequest().operation_mode, c.stored);
      EXPECT_EQ(x_->last_request_type, 111u);
    }
  }
}

// Codes are padded on the left with spaces to four characters, so "12" becomes two spaces and
// "12". An empty code is valid and becomes four spaces, which differs from the four underscores
// that VQAPI_Request sends when the caller names no branch.
TEST_F(RequestTest, BranchCodesAreRightAlignedAndRequestSendsTheUnnamedOnes) {
  // No script is set in this test, so the fixture's default text answer "0" comes back and counts
  // as one row.
  ASSERT_EQ(VQAPI_Request_fzdm(Rec(111).ptr(), "12", "0304", handle_), 1);
  peer::Request r = LastRequest();
  EXPECT_EQ(r.first_branch, "  12");
  EXPECT_EQ(r.second_branch, "0304");
  EXPECT_STREQ(x_->first_branch, "  12");

  ASSERT_EQ(VQAPI_Request_fzdm(Rec(111).ptr(), "", "9", handle_), 1);
  r = LastRequest();
  EXPECT_EQ(r.first_branch, "    ");
  EXPECT_EQ(r.second_branch, "   9");

  ASSERT_EQ(VQAPI_Request(Rec(111).ptr(), handle_), 1);
  r = LastRequest();
  EXPECT_EQ(r.first_branch, "____");
  EXPECT_EQ(r.second_branch, "____");
}

TEST_F(RequestTest, ArgumentsThatGiveNoRequestAreRefusedWithoutSending) {
  // One character more than the four a branch code may have, so this is the shortest code that is
  // too long.
  const char five[] = "12345";
  const struct {
    const char *what;
    bool null_record;
    const char *first;
    const char *second;
  } cases[] = {
      {"null record", true, "1", "2"},
      {"null first branch code", false, nullptr, "2"},
      {"null second branch code", false, "1", nullptr},
      {"first branch code of 5 characters", false, five, "2"},
      {"second branch code of 5 characters", false, "1", five},
  };
  Rec rec(111);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    AnswerAll(ThreeRows());
    ASSERT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 3);
    // Moved off its starting value so that the cursor of 1 expected by ExpectEncoderError can only
    // come from the refusal resetting it.
    x_->answer_cursor = 2;
    const size_t before = RequestCount();
    EXPECT_EQ(VQAPI_Request_fzdm(c.null_record ? nullptr : &rec.r, c.first, c.second, handle_),
              VQ_ERR_FAILED);
    EXPECT_EQ(RequestCount(), before);
    ExpectEncoderError(kBadArgumentMsg);
    EXPECT_EQ(x_->last_request_type, 110u);
    EXPECT_EQ(x_->state, VQ_OK);
  }
  // The entry point without branch codes has only the record to refuse, and must leave the same
  // error answer.
  EXPECT_EQ(VQAPI_Request(nullptr, handle_), VQ_ERR_FAILED);
  ExpectEncoderError(kBadArgumentMsg);
}

// The head, meaning the operation mode and both branch codes, is stored before the type is looked
// up. It therefore changes even though nothing is sent, while last_request_type stays with the
// last request that succeeded. The last type in the list has its top bit set and would turn
// negative if handled as a signed 32-bit number.
TEST_F(RequestTest, TypesOutsideTheCataloguesAreRefusedAfterTheHeadIsStored) {
  for (uint32_t type : {31u, 98u, 100u, 106u, 109u, 131u, 132u, 133u, 141u, 309u, 311u,
                        0x80000000u}) {
    SCOPED_TRACE(type);
    AnswerAll(ThreeRows());
    ASSERT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 3);
    const size_t before = RequestCount();
    EXPECT_EQ(VQAPI_Request_fzdm(Rec(type, '5').ptr(), "7", "88", handle_), VQ_ERR_FAILED);
    EXPECT_EQ(RequestCount(), before);
    ExpectEncoderError(kNotImplementedMsg);
    EXPECT_EQ(x_->operation_mode, 5);
    EXPECT_STREQ(x_->first_branch, "   7");
    EXPECT_STREQ(x_->second_branch, "  88");
    EXPECT_EQ(x_->last_request_type, 110u);
  }
}

// The separator inside a text or character of the record would make fields
// of its own: the server would read the later fields (the password among
// them) at other places, and the log would show a password in clear.
TEST_F(RequestTest, ATextOrCharacterHoldingTheSeparatorIsRefusedWithoutSending) {
  // Literals such as "000\x01" "01" are split because a hex escape swallows every hex digit that
  // follows it. The text with an embedded NUL needs its explicit length of 5, or the string would
  // stop at the NUL. In the case at offset 82, 87 letters and the separator fill 88 bytes, which
  // puts the separator at offset 169, the last byte of the record.
  const struct {
    const char *what;
    uint32_t type;
    size_t offset;
    std::string bytes;
    const char *sent;  // the first field sent, or null: refused
  } cases[] = {
      {"fund code", 110, 15, "000\x01" "01", nullptr},
      {"wide character", 110, 22, "\x01", nullptr},
      {"account before the password", 101, 68, "1234\x01" "56", nullptr},
      {"the text of a digit's field (digit 3)", 7, 15, "3\x01", nullptr},
      {"the account a bank request polls with", 20, 15, "88\x01", nullptr},
      {"the last text, with no NUL to the record's end", 101, 82, std::string(87, 'p') + "\x01",
       nullptr},
      // Past the text's NUL: not sent.
      {"after the text's end", 110, 15, std::string("001\0\x01", 5), "001"},
      {"another control byte", 110, 15, "000\x02" "01", "000\x02" "01"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    AnswerAll(ThreeRows());
    ASSERT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 3);
    const size_t before = RequestCount();
    Rec rec(c.type);
    // Put adds no NUL. The zeroed record ends the text by itself, except where the bytes run to
    // the record's end.
    rec.Put(c.offset, c.bytes);
    const int32_t r = VQAPI_Request(rec.ptr(), handle_);
    if (c.sent == nullptr) {
      EXPECT_EQ(r, VQ_ERR_FAILED);
      EXPECT_EQ(RequestCount(), before);
      ExpectEncoderError(kBadArgumentMsg);
      EXPECT_EQ(x_->last_request_type, 110u);
      EXPECT_EQ(x_->state, VQ_OK);
    } else {
      EXPECT_EQ(r, 3);
      ASSERT_EQ(RequestCount(), before + 1);
      const peer::Request sent = LastRequest();
      ASSERT_FALSE(sent.fields.empty());
      // Only the separator is special: another control byte goes out unchanged, and a separator
      // behind the NUL is cut off with the rest of the unused bytes.
      EXPECT_EQ(sent.fields[0], c.sent);
    }
  }
}

TEST_F(RequestTest, AnEncoderErrorReplacesTheWholeMessageOfAnEarlierError) {
  // The 90 characters are far longer than the 14-byte refusal that follows. If only the new text
  // were copied in, bytes from 14 on would still hold 'm', which ExpectEncoderError finds by
  // checking the rest of the buffer for zeros.
  AnswerAll(peer::ErrorAnswer("1002", std::string(90, 'm')));
  ASSERT_EQ(VQAPI_Request(Rec(111).ptr(), handle_), VQ_ERR_FAILED);
  ASSERT_EQ(std::string(x_->ErrorMessage()), std::string(90, 'm'));
  EXPECT_EQ(VQAPI_Request(Rec(31).ptr(), handle_), VQ_ERR_FAILED);
  ExpectEncoderError(kNotImplementedMsg);
}

// Type 99 is handled locally: the row number at offset 15 becomes the cursor and the result is the
// row count of the stored answer. Row 5 of 3 is accepted, so the cursor may stand past the last
// row, and the result is still 3. The mode and branch codes are stored as for other requests.
TEST_F(RequestTest, TypeNinetyNineMovesTheCursorOverThePreviousAnswer) {
  AnswerAll(ThreeRows());
  ASSERT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 3);
  const size_t before = RequestCount();
  EXPECT_EQ(VQAPI_Request_fzdm(Rec(99, '2').Int(15, 5).ptr(), "1", "2", handle_), 3);
  EXPECT_EQ(RequestCount(), before);
  EXPECT_EQ(x_->answer_cursor, 5u);
  EXPECT_EQ(x_->answer_rows, 3u);
  // The previous answer keeps its type, so its rows can be read again.
  EXPECT_EQ(x_->last_request_type, 110u);
  EXPECT_EQ(x_->operation_mode, 2);
  EXPECT_STREQ(x_->first_branch, "   1");
}

// An error answer is one row that VQAPI_Answer hands out once and then reports as used up with 0.
// Setting the cursor back to 1 makes the same record readable again, without another exchange.
TEST_F(RequestTest, TypeNinetyNineAfterAnErrorAnswerYieldsTheErrorRecordAgain) {
  AnswerAll(ThreeRows());
  ASSERT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 3);
  AnswerAll(peer::ErrorAnswer("1002", "refused"));
  ASSERT_EQ(VQAPI_Request(Rec(111).ptr(), handle_), VQ_ERR_FAILED);
  AnswerRecord a;
  ASSERT_EQ(VQAPI_Answer(&a, handle_), VQ_ANSWER_HEADER_LEN);
  EXPECT_EQ(VQAPI_Answer(&a, handle_), 0);

  const size_t before = RequestCount();
  EXPECT_EQ(VQAPI_Request(Rec(99).Int(15, 1).ptr(), handle_), 1);
  EXPECT_EQ(RequestCount(), before);
  // Cleared so that the code and message checked below must come from the second read, not from
  // the first.
  std::memset(&a, 0, sizeof a);
  ASSERT_EQ(VQAPI_Answer(&a, handle_), VQ_ANSWER_HEADER_LEN);
  const int32_t code = a.result_code;  // a packed field: no reference to it
  EXPECT_EQ(code, 1002);
  EXPECT_STREQ(reinterpret_cast<const char *>(&a) + VQ_ANSWER_ERROR_MESSAGE_OFFSET, "refused");
  EXPECT_EQ(VQAPI_Answer(&a, handle_), 0);
}

TEST_F(RequestTest, EverySuccessfulRequestStartsTheCursorAtOne) {
  AnswerAll(ThreeRows());
  // A value that no fresh answer would have, to show that the request itself resets the cursor.
  x_->answer_cursor = 7;
  EXPECT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 3);
  EXPECT_EQ(x_->answer_cursor, 1u);
  EXPECT_EQ(x_->last_request_type, 110u);
}

// The kind of answer decides, not its code. A code of "0", one that is no number and an empty one
// all still give VQ_ERR_FAILED. The connection stays usable, so the state remains VQ_OK.
TEST_F(RequestTest, AnErrorAnswerIsAFailureWhateverItsCode) {
  const struct {
    const char *code;
  } cases[] = {{"1002"}, {"-17"}, {"0"}, {"abc"}, {""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    AnswerAll(ThreeRows());
    ASSERT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 3);
    AnswerAll(peer::ErrorAnswer(c.code, "refused"));
    EXPECT_EQ(VQAPI_Request(Rec(111).ptr(), handle_), VQ_ERR_FAILED);
    EXPECT_NE(x_->ErrorFlag(), 0);
    EXPECT_STREQ(x_->ErrorMessage(), "refused");
    EXPECT_EQ(x_->answer_rows, 1u);
    EXPECT_EQ(x_->last_request_type, 110u);
    EXPECT_EQ(x_->state, VQ_OK);
  }
}

// A table with columns but no rows is not reported as a success with 0 rows. It is turned into an
// error answer, which counts as one row like the others.
TEST_F(RequestTest, AnEmptyTableIsTheErrorAnswerNinetyNineNinetySix) {
  AnswerAll(peer::TableAnswer({{"JJDM", 6}}, {}));
  EXPECT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), VQ_ERR_FAILED);
  EXPECT_EQ(std::string(x_->answer_text, 5), "99996");
  EXPECT_EQ(x_->answer_rows, 1u);
}

// A server that answers the fund-code query (type 110) only once the test
// lets it, that is after the client has timed out, and answers every other
// request at once with a table of its own.
class LateAnswerTest : public test::RequestTest {
 protected:
  // SetUp of the base class passes this value to VQAPI_InitSystem, so it takes effect before the
  // connection is made. A short limit keeps the deliberate time-outs brief.
  uint32_t AnswerTimeout() const override { return 1; }
  void SetUp() override {
    test::RequestTest::SetUp();
    Answer([this](const peer::Request &r, peer::Reply &reply) {
      // In these tests the function number is 30000000 plus the request type, so 30000110 is type
      // 110 and 30000111 is type 111.
      if (r.function_number == 30000110) {
        while (!release_) reply.Delay(std::chrono::milliseconds(10));
        reply.Send(peer::TableAnswer({{"JJDM", 6}}, {{"000001"}, {"000002"}, {"000003"}}));
        // Set only after Send has returned, so a test that sees it knows that the late answer has
        // been handed over. Both flags are atomic because the handler waits on one while the test
        // is still running.
        late_sent_ = true;
      } else {
        reply.Send(peer::TableAnswer({{"JJDM", 6}}, {{"HOLD01"}}));
      }
    });
  }
  // The request of type 110 times out; its late answer is sent once the
  // request has returned.
  void TimeOutFundCodes(bool fzdm) {
    // Both flags are reset because a test may call this helper more than once.
    release_ = false;
    late_sent_ = false;
    Rec rec(110);
    const int32_t r = fzdm ? VQAPI_Request_fzdm(rec.ptr(), "1", "2", handle_)
                           : VQAPI_Request(rec.ptr(), handle_);
    EXPECT_EQ(r, VQ_ERR_FAILED);
    // Released only now, after the request has returned, so the answer is late by construction and
    // not by a guess at timing.
    release_ = true;
    EXPECT_EQ(std::string(x_->answer_text, 5), "99997");
    EXPECT_EQ(x_->socket, platform::kNoSocket) << "a timed-out stream stays open";
    // The state stays VQ_OK although the socket is gone, so the state alone does not tell whether
    // the next request has to connect.
    EXPECT_EQ(x_->state, VQ_OK);
    // The error record, as for any error answer.
    AnswerRecord a;
    EXPECT_EQ(VQAPI_Answer(&a, handle_), 15);
    EXPECT_EQ(int32_t{a.result_code}, VQ_ANSWER_ERR_TIMEOUT);
    EXPECT_EQ(VQAPI_Answer(&a, handle_), 0);
    EXPECT_EQ(std::string(VQ_GetErrormsg(handle_)), test::kTimeoutMsg);
    // Type 99 reads it again without connecting.
    EXPECT_EQ(VQAPI_Request(Rec(99).Int(15, 1).ptr(), handle_), 1);
    EXPECT_EQ(VQAPI_Answer(&a, handle_), 15);
    EXPECT_EQ(int32_t{a.result_code}, VQ_ANSWER_ERR_TIMEOUT);
    EXPECT_EQ(x_->socket, platform::kNoSocket);
    // The late answer has gone out before the next request.
    for (int i = 0; i < 500 && !late_sent_; ++i) platform::SleepMilliseconds(10);
    // The wait above is bounded at 500 steps of 10 ms, about 5 seconds, so a late answer that
    // never goes out fails here instead of hanging the test.
    EXPECT_TRUE(late_sent_);
  }
  // The next request gets its own answer, on a new connection.
  void ExpectOwnAnswer(int32_t result, size_t connections) {
    // The two answers differ in size and content: the late one has three rows starting with
    // 000001, this one a single row HOLD01. Reading the wrong one would show up as a result of 3.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(x_->state, VQ_OK);
    EXPECT_EQ(x_->last_request_type, 111u);
    ASSERT_EQ(x_->records.FetchRow(1), 1u);
    EXPECT_STREQ(x_->records.Value("JJDM"), "HOLD01");
    EXPECT_EQ(server_->Connections().size(), connections);
    EXPECT_EQ(LastRequest().function_number, 30000111u);
    // The server numbers its connections from 0, so with two connections made the last request
    // must have come in on number 1.
    EXPECT_EQ(server_->Requests().back().connection, static_cast<int>(connections) - 1);
  }

  std::atomic<bool> release_{false};
  std::atomic<bool> late_sent_{false};
};

// Each time-out costs one connection. The second round times out on connection 2, and its next
// request opens the third. Both entry points are covered this way.
TEST_F(LateAnswerTest, TheNextRequestReconnectsAndGetsItsOwnAnswerNotTheLateOne) {
  TimeOutFundCodes(false);
  ExpectOwnAnswer(VQAPI_Request(Rec(111).ptr(), handle_), 2);
  TimeOutFundCodes(true);
  ExpectOwnAnswer(VQAPI_Request_fzdm(Rec(111).ptr(), "1", "2", handle_), 3);
}

// With the server stopped, the attempt to connect fails before anything can be sent, and the state
// moves from VQ_OK to VQ_ERR_RECONNECT.
TEST_F(LateAnswerTest, WhenNoEntryAnswersAfterATimeOutTheNextRequestGivesMinusFive) {
  TimeOutFundCodes(false);
  server_->Stop();
  EXPECT_EQ(VQAPI_Request(Rec(111).ptr(), handle_), VQ_ERR_RECONNECT);
  EXPECT_EQ(x_->state, VQ_ERR_RECONNECT);
}

// Three servers behind the three entries of one connection.
class ReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VQAPI_InitSystem(5), 1);
    // The servers must exist before the entries are built, because each entry takes its port from
    // a running server.
    for (auto &s : servers_) s = std::make_unique<peer::Server>();
    auto e = ThreeOf(Entry("127.0.0.1", servers_[0]->port()), Entry("127.0.0.1", servers_[1]->port()),
                     Entry("127.0.0.1", servers_[2]->port()));
    int32_t slot = 0;
    ASSERT_EQ(VQAPI_Connect_MT(e.data(), &handle_, &slot), 0);
    x_ = LiveConnection(handle_);
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, and then there may be no handle to
    // release.
    if (handle_ != 0) VQ_Release(handle_);
  }
  // The server drops the connection on reading the next request.
  void DropOnRequest(int i) {
    // The handler stays in place for later requests too. A test that wants the server to answer
    // again must replace it, for example with an empty handler.
    servers_[i]->SetHandler([](const peer::Request &, peer::Reply &reply) { reply.Abort(); });
  }
  size_t Requests(int i) const { return servers_[i]->Requests().size(); }
  size_t Connections(int i) const { return servers_[i]->Connections().size(); }

  std::unique_ptr<peer::Server> servers_[3];
  VQHandle handle_ = 0;
  XSocket *x_ = nullptr;
};

TEST_F(ReconnectTest, ALostConnectionIsReconnectedThroughTheEntriesInOrderInTheSameCall) {
  DropOnRequest(0);
  Rec rec(111);
  // The call that loses the connection reports the loss and does not retry. Reconnecting is left
  // to the next call.
  EXPECT_EQ(VQAPI_Request(&rec.r, handle_), VQ_ERR_LOST);
  EXPECT_EQ(x_->state, VQ_ERR_LOST);

  // Entry 0 no longer answers: entry 1 takes the connection and the request.
  servers_[0]->Stop();
  EXPECT_EQ(VQAPI_Request(&rec.Put(15, "again").r, handle_), 1);
  EXPECT_EQ(x_->state, VQ_OK);
  ASSERT_EQ(Requests(1), 1u);
  EXPECT_EQ(servers_[1]->Requests()[0].request.fields[0], "again");
  // Entry 2 was never tried, which shows that the search stops at the first entry that accepts.
  EXPECT_EQ(Connections(2), 0u);
  EXPECT_EQ(x_->last_request_type, 111u);
}

TEST_F(ReconnectTest, RequestFzdmReportsALostConnectionAsMinusFourAndTheNextRequestReconnects) {
  DropOnRequest(0);
  Rec rec(111);
  EXPECT_EQ(VQAPI_Request_fzdm(&rec.r, "1", "2", handle_), VQ_ERR_FAILED);
  // The result of this entry point hides the reason, but the state still records the loss, and
  // that is what makes the next request reconnect.
  EXPECT_EQ(x_->state, VQ_ERR_LOST);
  EXPECT_NE(x_->ErrorFlag(), 0);

  servers_[0]->SetHandler({});
  EXPECT_EQ(VQAPI_Request_fzdm(&rec.r, "1", "2", handle_), 1);
  EXPECT_EQ(x_->state, VQ_OK);
  EXPECT_EQ(Connections(0), 2u);
  // The dropped request counts as well, since the server had read it before closing. One dropped
  // and one answered request make 2.
  EXPECT_EQ(Requests(0), 2u);
}

TEST_F(ReconnectTest, WhenNoEntryAnswersEveryRequestGivesMinusFiveUntilOneDoes) {
  DropOnRequest(0);
  Rec rec(111);
  ASSERT_EQ(VQAPI_Request(&rec.r, handle_), VQ_ERR_LOST);
  for (auto &s : servers_) s->Stop();
  EXPECT_EQ(VQAPI_Request(&rec.r, handle_), VQ_ERR_RECONNECT);
  // A failed reconnect leaves its own state, and that state must also lead to a new attempt, or
  // the connection could never recover once a server is back.
  EXPECT_EQ(x_->state, VQ_ERR_RECONNECT);
  EXPECT_EQ(VQAPI_Request_fzdm(&rec.r, "1", "2", handle_), VQ_ERR_RECONNECT);

  // A server behind entry 2 again.
  peer::Server fresh;
  // The port is stored low byte first: 8080, which is 0x1F90, becomes 0x90 and then 0x1F. The
  // entry is changed in the live connection because the new server has a port of its own.
  x_->servers[2].port[0] = static_cast<uint8_t>(fresh.port());
  x_->servers[2].port[1] = static_cast<uint8_t>(fresh.port() >> 8);
  EXPECT_EQ(VQAPI_Request(&rec.r, handle_), 1);
  EXPECT_EQ(x_->state, VQ_OK);
  EXPECT_EQ(fresh.Requests().size(), 1u);
}

// Arguments that give no request are refused as the encoder's own refusals
// are: on a lost connection the call first reconnects, so the refusal's
// error record can be read, and when no entry answers the result is -5
// like that of every other request.
TEST_F(ReconnectTest, ArgumentsThatGiveNoRequestOnALostConnectionReconnectFirst) {
  const char five[] = "12345";
  Rec rec(111);
  const struct {
    const char *what;
    const RequestRecord *record;
    const char *first;
  } cases[] = {
      {"null record", nullptr, "1"},
      {"null branch code", &rec.r, nullptr},
      {"branch code of 5 characters", &rec.r, five},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    DropOnRequest(0);
    // Every round has to lose the connection afresh, because the refusal in the round before has
    // reconnected it.
    ASSERT_EQ(VQAPI_Request(&rec.r, handle_), VQ_ERR_LOST);
    servers_[0]->SetHandler({});
    // Taken after the drop, so the request the server read before closing is already included.
    const size_t before = Requests(0);
    EXPECT_EQ(VQAPI_Request_fzdm(c.record, c.first, "2", handle_), VQ_ERR_FAILED);
    EXPECT_EQ(x_->state, VQ_OK);
    EXPECT_EQ(Requests(0), before);  // reconnected, nothing sent
    AnswerRecord a;
    // Filled with a non-zero pattern so that the message must arrive with its own terminating NUL.
    // Otherwise the comparison below would read on into 0xEE bytes.
    std::memset(&a, 0xEE, sizeof a);
    ASSERT_EQ(VQAPI_Answer(&a, handle_), 15);
    const int32_t code = a.result_code;  // a packed member: read by value
    EXPECT_EQ(code, VQ_ANSWER_ERR_REFUSED);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(a.payload)), test::kBadArgumentMsg);
  }

  DropOnRequest(0);
  ASSERT_EQ(VQAPI_Request(&rec.r, handle_), VQ_ERR_LOST);
  for (auto &s : servers_) s->Stop();
  // The failure to reconnect takes precedence over the bad argument: the same null record gives
  // VQ_ERR_FAILED when a server answers.
  EXPECT_EQ(VQAPI_Request(nullptr, handle_), VQ_ERR_RECONNECT);
  EXPECT_EQ(VQAPI_Request_fzdm(&rec.r, nullptr, "2", handle_), VQ_ERR_RECONNECT);
  EXPECT_EQ(x_->state, VQ_ERR_RECONNECT);
}

TEST_F(ReconnectTest, AnotherStateIsReturnedWithoutSending) {
  // A state that is neither VQ_OK nor one of the two that lead to a reconnect. The request hands
  // it back as its result and does not touch the server.
  x_->state = -1;
  EXPECT_EQ(VQAPI_Request(Rec(111).ptr(), handle_), -1);
  EXPECT_EQ(Requests(0), 0u);
  // Put back so that TearDown releases the connection in its normal state.
  x_->state = VQ_OK;
}

}  // namespace
}  // namespace verez
