// Work on a second thread while the caller goes on.
#include "ailayers/background_job.h"

#include <system_error>
#include <utility>

void BackgroundJob::start(std::function<void()> work) {
  wait();
  job = std::move(work);
  try {
    running = std::async(std::launch::async, [this] { job(); });
  } catch (const std::system_error&) {
    job();  // no thread to be had
  }
}

void BackgroundJob::wait() {
  if (running.valid()) running.get();
}

void runOnTwoThreads(const std::function<void(int part)>& work) {
  BackgroundJob other;
  other.start([&work] { work(1); });
  work(0);
}
