// Work on a second thread while the caller goes on.
//
// The machine's other core reduces the next tile and restores the previous
// one while the network runs the current tile on the caller's thread. A job
// whose thread cannot be started runs on the caller's thread instead, so
// running out of threads only costs time.
#pragma once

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
