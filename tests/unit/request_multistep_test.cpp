// The bank requests 20, 21 and 22: the first exchange, the polls once a
// second up to the record's time limit, and the answer text they compose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "request_support.h"

namespace verez {
namespace {

using Clock = std::chrono::steady_clock;
using test::Fields;
using test::Printable;
using test::Rec;
using test::RequestTest;

const std::string kContract = "\xba\xcf\xcd\xac\xd0\xf2\xba\xc5\xca\xc7" "4711-->";  // 合同序号是4711-->
const std::string kPending = "\xd5\xfd\xd4\xda\xb4\xa6\xc0\xed";                    // 正在处理
const std::string kTransferDone = "\xd7\xca\xbd\xf0\xbb\xae\xb2\xa6\xb3\xc9\xb9\xa6";  // 资金划拨成功
const std::string kBalanceIs = "\xd2\xf8\xd0\xd0\xd3\xe0\xb6\xee\xca\xc7\xa3\xba";   // 银行余额是：
const std::string kPasswordChanged = "\xd2\xf8\xd0\xd0\xb8\xfc\xc3\xdc\xb3\xc9\xb9\xa6";  // 银行更密成功
const std::string kOutcomeIs = "\xb4\xa6\xc0\xed\xbd\xe1\xb9\xfb\xca\xc7:";             // 处理结果是:

constexpr uint32_t kPollNumber = 30002917;

// A record of a multi-step type with its time limit.
Rec BankRecord(uint32_t type, int32_t limit) {
  Rec rec(type);
  rec.Put(15, "6222").Put(28, "A");
  switch (type) {
    case 20: rec.Put(29, "B").Put(30, "t30").Int(82, limit); break;
    case 21: rec.Put(29, "01").Int(64, limit); break;
    case 22: rec.Put(29, "01").Int(85, limit); break;
  }
  return rec;
}

// A poll answer: one row of the three outcome fields.
std::vector<peer::AnswerBlock> PollRow(const std::string &cljg, const std::string &cjbz,
                                       const std::string &yhye) {
  return peer::TableAnswer({{"CLJG", 2}, {"CJBZ", 2}, {"YHYE", 12}}, {{cljg, cjbz, yhye}});
}

class MultiStepTest : public RequestTest {
 protected:
  // The first step answers with a contract number padded with spaces; polls
  // are answered by poll(n) for the n-th poll, from 0.
  void Script(std::function<void(int, peer::Reply &)> poll) {
    Answer([this, poll](const peer::Request &r, peer::Reply &reply) {
      if (r.function_number == kPollNumber) {
        poll(polls_++, reply);
      } else {
        reply.Send(peer::TextAnswer({" 4711 ", "accepted"}));
      }
    });
  }
  std::string AnswerText() const { return std::string(x_->answer_text, x_->answer_length); }
  // The answer the request composes: the fields "0" and the message.
  void ExpectMessage(const std::string &message) {
    EXPECT_EQ(Printable(AnswerText()), Printable(std::string("0") + '\0' + message));
    EXPECT_EQ(x_->answer_text[x_->answer_length], '\0');
    EXPECT_EQ(x_->ErrorFlag(), 0);
    EXPECT_EQ(x_->table_answer, 0);
  }

  std::atomic<int> polls_{0};
};

TEST_F(MultiStepTest, ATimeLimitOfZeroOrLessMakesNoPoll) {
  Script([](int, peer::Reply &reply) { reply.Send(PollRow("0", "0", "1")); });
  for (int32_t limit : {0, -5}) {
    SCOPED_TRACE(limit);
    const auto start = Clock::now();
    EXPECT_EQ(VQAPI_Request(BankRecord(20, limit).ptr(), handle_), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
    ExpectMessage(kContract + kPending);
    EXPECT_EQ(x_->last_request_type, 20u);
  }
  EXPECT_EQ(polls_, 0);
  EXPECT_EQ(RequestCount(), 2u);
}

TEST_F(MultiStepTest, AnOutcomeOnTheFirstPollEndsTheRequest) {
  const struct {
    uint32_t type;
    std::string cljg, cjbz, yhye;
    std::string message;
  } cases[] = {
      {20, "0", "", "", kContract + kTransferDone},
      {20, "2", "", "", kOutcomeIs + "2"},
      {21, "", "0", "1234.56", kContract + kBalanceIs + "1234.56"},
      {21, "", "3", "99", kContract + "99"},
      {22, "", "0", "", kContract + kPasswordChanged},
      {22, "", "7", "", kContract + "7"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    SCOPED_TRACE(c.cljg + c.cjbz);
    polls_ = 0;
    Script([&c](int, peer::Reply &reply) { reply.Send(PollRow(c.cljg, c.cjbz, c.yhye)); });
    const size_t before = RequestCount();
    const auto start = Clock::now();
    EXPECT_EQ(VQAPI_Request(BankRecord(c.type, 3).ptr(), handle_), 1);
    const auto elapsed = Clock::now() - start;
    // One wait of a second before the poll, and no second poll.
    EXPECT_GE(elapsed, std::chrono::milliseconds(950));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1900));
    EXPECT_EQ(polls_, 1);
    ASSERT_EQ(RequestCount(), before + 2);
    const peer::Request poll = LastRequest();
    EXPECT_EQ(poll.function_number, kPollNumber);
    EXPECT_EQ(Printable(poll.payload), Printable(Fields({"Z", "6222", "4711", "0"})));
    ExpectMessage(c.message);
    EXPECT_EQ(x_->last_request_type, c.type);
  }
}

TEST_F(MultiStepTest, TheComposedAnswerIsOneRecordWhateverThePollBrought) {
  // A poll table of three rows, the first with the outcome.
  Script([](int, peer::Reply &reply) {
    reply.Send(peer::TableAnswer({{"CLJG", 2}, {"CJBZ", 2}, {"YHYE", 12}},
                                 {{"0", "", ""}, {"1", "", ""}, {"2", "", ""}}));
  });
  EXPECT_EQ(VQAPI_Request(BankRecord(20, 3).ptr(), handle_), 1);
  AnswerRecord rec;
  EXPECT_EQ(VQAPI_Answer(&rec, handle_), VQ_ANSWER_LEN_20);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&rec) + 15), kContract + kTransferDone);
  EXPECT_EQ(VQAPI_Answer(&rec, handle_), 0);
}

TEST_F(MultiStepTest, FailedPollsOnlyUseUpTheTime) {
  // Refusals and a table without an outcome yet: no outcome at any poll.
  Script([](int n, peer::Reply &reply) {
    if (n % 2 == 0) {
      reply.Send(peer::ErrorAnswer("1234", "busy"));
    } else {
      reply.Send(PollRow("", "", ""));
    }
  });
  const auto start = Clock::now();
  EXPECT_EQ(VQAPI_Request(BankRecord(20, 2).ptr(), handle_), 1);
  const auto elapsed = Clock::now() - start;
  // The limit counts whole seconds, so the last test may come a little
  // before two seconds of real time.
  EXPECT_GE(elapsed, std::chrono::milliseconds(950));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3900));
  EXPECT_GE(polls_, 1);
  EXPECT_LE(polls_, 2);
  ExpectMessage(kContract + kPending);
  EXPECT_EQ(x_->state, VQ_OK);
}

TEST_F(MultiStepTest, APollThatLosesTheConnectionDoesNotEndThePolling) {
  Script([](int n, peer::Reply &reply) {
    if (n == 0) {
      reply.Abort();
    } else {
      reply.Send(PollRow("0", "", ""));
    }
  });
  EXPECT_EQ(VQAPI_Request(BankRecord(20, 3).ptr(), handle_), 1);
  EXPECT_EQ(polls_, 2);
  ExpectMessage(kContract + kTransferDone);
  EXPECT_EQ(x_->state, VQ_OK);
}

class MultiStepTimeOutTest : public MultiStepTest {
 protected:
  uint32_t AnswerTimeout() const override { return 1; }
};

// A poll that times out closes the connection (its late answer would be
// taken for the next poll's); the next poll connects again and polls on.
TEST_F(MultiStepTimeOutTest, APollThatTimesOutOnlyUsesUpTimeAndTheNextPollReconnects) {
  Script([this](int n, peer::Reply &reply) {
    if (n == 0) {
      // Answered only once the client has given up and connected again:
      // a late answer, which must not be read as the next poll's.
      server_->WaitForConnections(2, std::chrono::seconds(10));
      reply.Send(PollRow("7", "", ""));
    } else {
      reply.Send(PollRow("0", "", ""));
    }
  });
  EXPECT_EQ(VQAPI_Request(BankRecord(20, 30).ptr(), handle_), 1);
  EXPECT_EQ(polls_, 2);
  ExpectMessage(kContract + kTransferDone);
  EXPECT_EQ(x_->state, VQ_OK);
  EXPECT_EQ(server_->Connections().size(), 2u);
  EXPECT_EQ(server_->Requests().back().connection, 1);
  EXPECT_NE(x_->socket, platform::kNoSocket);
}

// Only a table answer carries an outcome: a text answer to a poll must not
// be read through the rows that an older table answer left behind.
TEST_F(MultiStepTest, ATextAnswerToAPollReportsNoOutcome) {
  AnswerAll(PollRow("0", "0", "5"));
  ASSERT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 1);
  Script([](int, peer::Reply &reply) { reply.Send(peer::TextAnswer({"0", "queued"})); });
  EXPECT_EQ(VQAPI_Request(BankRecord(20, 1).ptr(), handle_), 1);
  EXPECT_EQ(polls_, 1);
  ExpectMessage(kContract + kPending);
}

TEST_F(MultiStepTest, AFailedFirstExchangeEndsWithMinusFourAndKeepsTheState) {
  AnswerAll(peer::TableAnswer({{"JJDM", 6}}, {{"000001"}, {"000002"}}));
  ASSERT_EQ(VQAPI_Request(Rec(110).ptr(), handle_), 2);

  Answer([](const peer::Request &, peer::Reply &reply) {
    reply.Send(peer::ErrorAnswer("3001", "refused"));
  });
  EXPECT_EQ(VQAPI_Request(BankRecord(21, 3).ptr(), handle_), VQ_ERR_FAILED);
  EXPECT_STREQ(x_->ErrorMessage(), "refused");
  EXPECT_NE(x_->ErrorFlag(), 0);
  EXPECT_EQ(x_->last_request_type, 110u);

  // A connection lost in the first step is still the encoder's failure 1:
  // both entry points give -4, and the state stays as it was.
  Answer([](const peer::Request &, peer::Reply &reply) { reply.Abort(); });
  const size_t before = RequestCount();
  EXPECT_EQ(VQAPI_Request(BankRecord(22, 3).ptr(), handle_), VQ_ERR_FAILED);
  EXPECT_EQ(x_->state, VQ_OK);
  EXPECT_EQ(VQAPI_Request_fzdm(BankRecord(20, 3).ptr(), "1", "2", handle_), VQ_ERR_FAILED);
  EXPECT_EQ(x_->state, VQ_OK);
  EXPECT_EQ(RequestCount(), before + 2);
  EXPECT_EQ(x_->last_request_type, 110u);
}

}  // namespace
}  // namespace verez
