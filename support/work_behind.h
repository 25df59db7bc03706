// Work on batches handed to a thread of its own, in the order they were handed over,
// while the caller fills the next one: the reverse of ReadAhead. The converters use it
// to keep what their checks store off the thread that converts.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kavrinth {

template <typename Batch, size_t kSlots>
class WorkBehind {
 public:
  // work(batch) takes what a batch holds and leaves it empty for the caller to fill anew.
  explicit WorkBehind(std::function<void(Batch&)> work) : work_(std::move(work)) {}
  ~WorkBehind() { Finish(); }
  WorkBehind(const WorkBehind&) = delete;
  WorkBehind& operator=(const WorkBehind&) = delete;

  // Starts the thread; false when none can be started, and each batch is then worked on
  // by the caller's thread when it is handed over.
  bool Start() {
    try {
      thread_ = std::thread([this] { Run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // The batch the caller fills now.
  Batch& current() { return slots_[handed_ % kSlots]; }

  // Hands the current batch over, and waits until the next one is free.
  void Hand() {
    if (!thread_.joinable()) {
      work_(slots_[0]);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++handed_;
    handed_cv_.notify_one();
    done_cv_.wait(lock, [this] { return handed_ - done_ < kSlots; });
  }

  // Waits until every batch handed over has been worked on, and ends the thread.
  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    handed_cv_.notify_one();
    thread_.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      handed_cv_.wait(lock, [this] { return stop_ || done_ < handed_; });
      if (done_ == handed_) return;  // stopped, and nothing is left
      Batch& batch = slots_[done_ % kSlots];
      lock.unlock();
      work_(batch);
      lock.lock();
      ++done_;
      done_cv_.notify_one();
    }
  }

  std::function<void(Batch&)> work_;
  std::array<Batch, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable handed_cv_;  // a batch was handed over, or the work is to end
  std::condition_variable done_cv_;    // a batch was worked on
  uint64_t handed_ = 0;
  uint64_t done_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kavrinth
