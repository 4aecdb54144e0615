#include "runtime/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/manual_reset_event.h"

namespace runtime {
namespace {

using Clock = DispatchQueue::Clock;

constexpr std::chrono::seconds kGenerousWait{10};
// Far longer than any wait here may take when it is woken, and well inside the test's own time limit.
constexpr std::chrono::seconds kUnwokenWait{40};

// The test's thread owns the queue; the wake-up only records that a call was queued.
class DispatchQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    queue_.BindOwner();
    queue_.SetWakeup([this] { call_queued_.Set(); });
  }
  void TearDown() override {
    // A worker still waiting for the owner after a failed expectation is released before it is joined.
    queue_.Shutdown();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  template <class Fn>
  std::thread& StartWorker(Fn&& fn) {
    return workers_.emplace_back(std::forward<Fn>(fn));
  }

  DispatchQueue queue_;
  ManualResetEvent call_queued_{false};
  std::vector<std::thread> workers_;
};

TEST_F(DispatchQueueTest, OnTheOwnerThreadAndWithoutAnOwnerTheCallRunsAtOnce) {
  std::thread::id ran_on;
  EXPECT_TRUE(queue_.RunAndWait([&] { ran_on = std::this_thread::get_id(); }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(queue_.OnOwnerThread());
  EXPECT_FALSE(call_queued_.IsSet());
  EXPECT_EQ(queue_.Serve(), 0u);

  DispatchQueue unowned;
  std::thread::id worker_id;
  std::thread::id unowned_ran_on;
  bool ran = false;
  StartWorker([&] {
    worker_id = std::this_thread::get_id();
    ran = unowned.RunAndWait([&] { unowned_ran_on = std::this_thread::get_id(); });
  }).join();
  EXPECT_FALSE(unowned.HasOwner());
  EXPECT_TRUE(ran);
  EXPECT_EQ(unowned_ran_on, worker_id);
}

TEST_F(DispatchQueueTest, WorkerCallWaitsUntilTheOwnerServesItAndOnlyTheOwnerDoes) {
  std::thread::id ran_on;
  std::atomic<bool> worker_went_on{false};
  bool worker_is_owner = true;
  std::thread& worker = StartWorker([&] {
    worker_is_owner = queue_.OnOwnerThread();
    queue_.RunAndWait([&] { ran_on = std::this_thread::get_id(); });
    worker_went_on = true;
  });
  ASSERT_TRUE(call_queued_.WaitFor(kGenerousWait));
  EXPECT_FALSE(worker_went_on) << "the worker must wait until its call has run";
  std::size_t served_elsewhere = 1;
  std::thread other([&] { served_elsewhere = queue_.Serve(); });
  other.join();
  EXPECT_EQ(served_elsewhere, 0u) << "only the owner serves the queue";

  EXPECT_EQ(queue_.Serve(), 1u);
  worker.join();

  EXPECT_FALSE(worker_is_owner);
  EXPECT_TRUE(worker_went_on);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(queue_.Serve(), 0u);
}

TEST_F(DispatchQueueTest, ExceptionOfTheCallReachesTheWorker) {
  ManualResetEvent worker_done(false);
  std::string caught;
  StartWorker([&] {
    try {
      queue_.RunAndWait([] { throw std::runtime_error("refused on the owner thread"); });
      caught = "(nothing thrown)";
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    worker_done.Set();
  });

  EXPECT_TRUE(WaitServing(&queue_, worker_done, kGenerousWait));

  EXPECT_EQ(caught, "refused on the owner thread");
}

TEST_F(DispatchQueueTest, CallsOfManyWorkersAllRunOnTheOwnerWhileItWaitsForThem) {
  constexpr int kWorkers = 4;
  constexpr int kCallsEach = 25;
  ManualResetEvent all_done(false);
  std::atomic<int> workers_left{kWorkers};
  int calls_run = 0;  // touched on the owner thread only
  int calls_elsewhere = 0;
  for (int i = 0; i < kWorkers; ++i) {
    StartWorker([&] {
      for (int call = 0; call < kCallsEach; ++call) {
        queue_.RunAndWait([&] {
          ++calls_run;
          if (!queue_.OnOwnerThread()) ++calls_elsewhere;
        });
      }
      if (--workers_left == 0) all_done.Set();
    });
  }

  // No timeout: the wait wakes for each call and for the event, or the test never ends.
  EXPECT_TRUE(WaitServing(&queue_, all_done));

  EXPECT_EQ(calls_run, kWorkers * kCallsEach);
  EXPECT_EQ(calls_elsewhere, 0);
}

// The owner sleeps in one long wait; each thing that should end it does so long before the wait's end.
TEST_F(DispatchQueueTest, AWaitWakesForAQueuedCallAndForAnInterrupt) {
  struct Case {
    const char* name;
    bool by_call;  // else by Interrupt()
  };
  for (const Case& example : {Case{"a queued call", true}, Case{"an interrupt", false}}) {
    SCOPED_TRACE(example.name);
    std::atomic<bool> done{false};
    ManualResetEvent owner_waits(false);
    std::thread worker([&] {
      // Started once the owner is in its wait (or about to be: a call or interrupt before it counts too).
      owner_waits.Wait();
      if (example.by_call) {
        queue_.RunAndWait([&] { done = true; });
      } else {
        done = true;
        queue_.Interrupt();
      }
    });
    const Clock::time_point start = Clock::now();
    owner_waits.Set();
    const bool ended = queue_.ServeUntil([&] { return done.load(); }, start + kUnwokenWait);
    const Clock::duration took = Clock::now() - start;
    worker.join();

    EXPECT_TRUE(ended);
    EXPECT_LT(took, kUnwokenWait / 2) << "the wait slept on instead of waking";
  }

  // Process: an interrupt from another thread ends its sleep, with nothing served. The interrupt of the last
  // case, which no sleep took (its condition held at once), is taken first.
  queue_.Process(std::chrono::milliseconds(0));
  std::thread interrupter([&] { queue_.Interrupt(); });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(queue_.Process(std::chrono::duration_cast<std::chrono::milliseconds>(kUnwokenWait)), 0u);
  EXPECT_LT(Clock::now() - start, kUnwokenWait / 2);
  interrupter.join();
}

TEST_F(DispatchQueueTest, TwoQueuesAreServedEachByItsOwnerAndWakeOnlyTheirOwn) {
  DispatchQueue other_queue;
  ManualResetEvent other_call_queued(false);
  other_queue.SetWakeup([&] { other_call_queued.Set(); });
  // The other queue's owner is a thread of its own, serving until told to end.
  std::atomic<bool> other_owner_ends{false};
  ManualResetEvent other_bound(false);
  std::thread::id other_owner_id;
  std::thread other_owner([&] {
    other_owner_id = std::this_thread::get_id();
    other_queue.BindOwner();
    other_bound.Set();
    other_queue.ServeUntil([&] { return other_owner_ends.load(); });
  });
  ASSERT_TRUE(other_bound.WaitFor(kGenerousWait));

  std::thread::id mine_ran_on;
  std::thread::id other_ran_on;
  ManualResetEvent other_call_returned(false);
  StartWorker([&] {
    other_queue.RunAndWait([&] { other_ran_on = std::this_thread::get_id(); });
    other_call_returned.Set();
  });
  EXPECT_TRUE(other_call_returned.WaitFor(kGenerousWait)) << "the other owner did not serve its queue";
  EXPECT_EQ(other_ran_on, other_owner_id);
  EXPECT_FALSE(call_queued_.IsSet()) << "a call on the other queue woke this one";
  EXPECT_EQ(queue_.Serve(), 0u);

  ManualResetEvent mine_returned(false);
  StartWorker([&] {
    queue_.RunAndWait([&] { mine_ran_on = std::this_thread::get_id(); });
    mine_returned.Set();
  });
  ASSERT_TRUE(call_queued_.WaitFor(kGenerousWait));
  EXPECT_FALSE(mine_returned.WaitFor(std::chrono::milliseconds(100))) << "the other owner served this queue";
  EXPECT_TRUE(WaitServing(&queue_, mine_returned, kGenerousWait));
  EXPECT_EQ(mine_ran_on, std::this_thread::get_id());

  other_owner_ends = true;
  other_queue.Interrupt();
  other_owner.join();
}

TEST_F(DispatchQueueTest, ShutdownReleasesWaitingWorkersUntilTheQueueIsBoundAgain) {
  std::atomic<int> calls_run{0};
  std::atomic<bool> first_ran{true};
  ManualResetEvent first_returned(false);
  StartWorker([&] {
    first_ran = queue_.RunAndWait([&] { ++calls_run; });
    first_returned.Set();
  });
  ASSERT_TRUE(call_queued_.WaitFor(kGenerousWait));

  queue_.Shutdown();

  EXPECT_TRUE(first_returned.WaitFor(kGenerousWait)) << "the waiting worker was not released";
  EXPECT_FALSE(first_ran);
  ManualResetEvent late_returned(false);
  StartWorker([&] {
    queue_.RunAndWait([&] { ++calls_run; });
    late_returned.Set();
  });
  EXPECT_TRUE(late_returned.WaitFor(kGenerousWait)) << "a call after the shutdown must not wait";
  EXPECT_EQ(queue_.Serve(), 0u);
  EXPECT_EQ(calls_run, 0);

  queue_.BindOwner();
  ManualResetEvent reopened_done(false);
  StartWorker([&] {
    queue_.RunAndWait([&] { ++calls_run; });
    reopened_done.Set();
  });
  EXPECT_TRUE(WaitServing(&queue_, reopened_done, kGenerousWait));
  EXPECT_EQ(calls_run, 1);
}

// A queue that goes releases its callers, and what an event loop kept to serve it later does nothing.
TEST_F(DispatchQueueTest, AQueueThatGoesReleasesItsCallersAndItsServerServesNothing) {
  auto going = std::make_unique<DispatchQueue>();
  going->BindOwner();
  ManualResetEvent queued(false);
  going->SetWakeup([&] { queued.Set(); });
  const std::function<std::size_t()> server = going->Server();
  std::atomic<bool> ran{true};
  ManualResetEvent returned(false);
  std::thread worker([&, queue = going.get()] {
    ran = queue->RunAndWait([] {});
    returned.Set();
  });
  ASSERT_TRUE(queued.WaitFor(kGenerousWait));

  going.reset();

  EXPECT_TRUE(returned.WaitFor(kGenerousWait)) << "the waiting worker was not released";
  worker.join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(server(), 0u);
}

}  // namespace
}  // namespace runtime
