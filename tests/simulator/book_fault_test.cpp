// The fund operations against the book when a step of theirs fails: the
// steps go through the simulator's own network side and its faults, on the
// same book, so that what the book keeps is what a host would find after
// an answer that never came.
#include "book_fixture.h"
#include "net_support.h"
#include "sim/net/server.h"

namespace verez::simtest {
namespace {

constexpr const char *kCounter = "000100000001";  // password 111111

class BookFaultTest : public BookTest {
 protected:
  // From now until Unfaulted(), handle_ talks to a simulator on the same
  // book that answers with these faults.
  void Faulted(std::initializer_list<const char *> specs) {
    sim::ServerOptions options;
    options.port = 0;
    options.base_key = net::kBaseKey;
    options.store_threads = 1;
    std::string error;
    for (const char *spec : specs) ASSERT_TRUE(options.faults.Add(spec, &error)) << error;
    faulted_ = sim::Server::Start(
        options, [this](std::string *e) { return sim::Book::Open(db_path_, {}, e); }, &error);
    ASSERT_NE(faulted_, nullptr) << error;
    plain_ = handle_;
    handle_ = Connect(faulted_->port());
    ASSERT_NE(handle_, 0u);
  }
  void Unfaulted() {
    VQ_Release(handle_);
    handle_ = plain_;
    faulted_.reset();
  }
  void TearDown() override {
    if (faulted_) Unfaulted();
    BookTest::TearDown();
  }

  std::string StateOf(int32_t serial) {
    const auto rows = OrdersOf(kCounter, serial);
    return rows.size() == 1 ? Text(rows[0].fsbz) : std::string("no single order");
  }

  std::unique_ptr<sim::Server> faulted_;
  VQHandle plain_ = 0;
};

// A cancellation of a funded purchase that never got its refund leaves the
// order "cancelling" with its cash taken: cancelling it again gives the
// cash back, and settlement confirms an order left so, as the host was told
// that its cancellation failed.  Neither may leave the cash without units
// or refund.
TEST_F(BookFaultTest, ACancellationWithoutItsRefundIsCompletedLaterOrSettled) {
  // The cancellation's own answer is lost: no refund went out.
  Placed bought = Buy(kCounter, "111111", "210004", "2500.00");
  ASSERT_GT(bought.rc, 0) << ErrorText();
  Faulted({"160:close"});
  EXPECT_EQ(CancelOrder(kCounter, "111111", "210004", bought.result.serial).rc, -6);
  Unfaulted();
  EXPECT_EQ(StateOf(bought.result.serial), Gbk("撤单中"));
  Placed again = CancelOrder(kCounter, "111111", "210004", bought.result.serial);
  ASSERT_GT(again.rc, 0) << ErrorText();
  EXPECT_EQ(again.result.done, '1');
  EXPECT_EQ(StateOf(bought.result.serial), Gbk("已撤单"));
  EXPECT_EQ(CashOf(kCounter, "111111").first, "1000000.00");

  // The refund fails and so does the order check that would reopen the
  // order: settlement finds it cancelling.
  Placed kept = Buy(kCounter, "111111", "210004", "2500.00");
  ASSERT_GT(kept.rc, 0) << ErrorText();
  Faulted({"105:error:1099", "230:error:1099"});
  Placed failed = CancelOrder(kCounter, "111111", "210004", kept.result.serial);
  EXPECT_EQ(failed.rc, -4);
  EXPECT_EQ(failed.result.done, '0');
  Unfaulted();
  EXPECT_EQ(StateOf(kept.result.serial), Gbk("撤单中"));
  EXPECT_EQ(Settle(), 1);
  EXPECT_EQ(StateOf(kept.result.serial), Gbk("已确认"));
  // 2500.00 at 1.4500 buy 1724.13 units.
  EXPECT_EQ(UnitsOf(kCounter, "210004").total, "1724.13");
  EXPECT_EQ(CashOf(kCounter, "111111").first, "997500.00");
}

}  // namespace
}  // namespace verez::simtest
