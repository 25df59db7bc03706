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
  explicit WorkBehind(std::function<void(Batch&)> work) : work_(std::move(work)) {
    // The slot worked on last is filled next: while the thread keeps up, the caller goes
    // between two or three slots, and only those hold memory, however many there are.
    for (size_t k = kSlots; k-- > 1;) free_[free_count_++] = k;
  }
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
  Batch& current() { return slots_[current_]; }

  // Hands the current batch over, and waits until another one is free.
  void Hand() {
    if (!thread_.joinable()) {
      work_(slots_[current_]);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    handed_[(first_handed_ + handed_count_++) % kSlots] = current_;
    handed_cv_.notify_one();
    done_cv_.wait(lock, [this] { return free_count_ > 0; });
    current_ = free_[--free_count_];
  }

  // Waits until every batch handed over has been worked on and its slot is free again.
  void Drain() {
    if (!thread_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_cv_.wait(lock, [this] { return free_count_ == kSlots - 1; });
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
      handed_cv_.wait(lock, [this] { return stop_ || handed_count_ > 0; });
      if (handed_count_ == 0) return;  // stopped, and nothing is left
      const size_t slot = handed_[first_handed_];
      first_handed_ = (first_handed_ + 1) % kSlots;
      --handed_count_;
      lock.unlock();
      work_(slots_[slot]);
      lock.lock();
      free_[free_count_++] = slot;
      done_cv_.notify_one();
    }
  }

  std::function<void(Batch&)> work_;
  std::array<Batch, kSlots> slots_;
  size_t current_ = 0;
  // The slots handed over, in order (a ring), and those worked on, the last on top.
  std::array<size_t, kSlots> handed_{};
  size_t first_handed_ = 0, handed_count_ = 0;
  std::array<size_t, kSlots> free_{};
  size_t free_count_ = 0;
  std::mutex mutex_;
  std::condition_variable handed_cv_;  // a batch was handed over, or the work is to end
  std::condition_variable done_cv_;    // a batch was worked on
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kavrinth
