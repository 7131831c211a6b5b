// Work on a second thread while the caller goes on.
//
// The machine's other core reduces the next tile and restores the previous
// one while the network runs the current tile on the caller's thread. A job
// whose thread cannot be started runs on the caller's thread instead, so
// running out of threads only costs time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>

class BackgroundJob {
 public:
  BackgroundJob() = default;
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;
  ~BackgroundJob() {
    if (running.valid()) running.wait();
  }

  // Waits for the job before, then starts `work`, which must not throw.
  void start(std::function<void()> work);
  // Returns once the job has finished (at once when there is none).
  void wait();

 private:
  std::function<void()> job;  // kept here: a thread that fails to start leaves it to run on this one
  std::future<void> running;
};

// Runs work(0) on this thread and work(1) on another one, and returns when
// both are done.
void runOnTwoThreads(const std::function<void(int part)>& work);

// Rows of one piece of work that two threads share: each takes a few rows at
// a time until none are left, so a thread that is free early helps the other
// instead of waiting for it.
class SharedRows {
 public:
  // Not while a thread is taking rows.
  void reset(int32_t first, int32_t end) {
    next.store(first, std::memory_order_relaxed);
    last = end;
  }

  // Calls work(first, end) on chunks of rows until none are left, or until
  // keepGoing() says no before a chunk: the rows left stay for a later take.
  template <typename Work, typename KeepGoing>
  void take(const Work& work, const KeepGoing& keepGoing) {
    while (keepGoing()) {
      const int32_t first = next.fetch_add(kChunk, std::memory_order_relaxed);
      if (first >= last) return;
      work(first, std::min(first + kChunk, last));
    }
  }

  template <typename Work>
  void take(const Work& work) {
    take(work, [] { return true; });
  }

  // The first row not handed out yet (chunks go out in order). Not while a
  // thread is taking rows.
  int32_t firstLeft() const { return std::min(next.load(std::memory_order_relaxed), last); }

 private:
  static constexpr int32_t kChunk = 16;
  std::atomic<int32_t> next{0};
  int32_t last = 0;
};
