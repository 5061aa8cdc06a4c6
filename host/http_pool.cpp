// The page threads of the HTTP front.
#include "host/http_front.h"

namespace zelkor::host::front {

PageThreads::PageThreads(int max_threads, std::chrono::milliseconds idle_time)
    : max_threads_(max_threads < 1 ? 1 : max_threads), idle_time_(idle_time) {}

PageThreads::~PageThreads() { Shutdown(); }

void PageThreads::Submit(std::function<void()> job) {
  std::unique_lock lock(mu_);
  if (stop_) return;
  JoinFinished();
  jobs_.push_back(std::move(job));
  if (jobs_.size() > static_cast<size_t>(idle_) && static_cast<int>(threads_.size()) < max_threads_) {
    std::thread t([this] { Loop(); });
    const auto id = t.get_id();
    threads_.emplace(id, std::move(t));
  } else {
    cv_.notify_one();
  }
}

void PageThreads::Loop() {
  std::unique_lock lock(mu_);
  while (true) {
    while (jobs_.empty() && !stop_) {
      ++idle_;
      const bool timed_out = cv_.wait_for(lock, idle_time_) == std::cv_status::timeout;
      --idle_;
      if (timed_out && jobs_.empty() && !stop_) {
        finished_.push_back(std::this_thread::get_id());
        return;
      }
    }
    if (jobs_.empty()) break;  // stopping
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

void PageThreads::JoinFinished() {
  for (const auto& id : finished_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    it->second.join();
    threads_.erase(it);
  }
  finished_.clear();
}

void PageThreads::Shutdown() {
  std::deque<std::function<void()>> dropped;
  std::map<std::thread::id, std::thread> all;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    dropped.swap(jobs_);
    all.swap(threads_);
    finished_.clear();
    cv_.notify_all();
  }
  for (auto& [id, t] : all) t.join();
}

int PageThreads::threads() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(threads_.size());
}

}  // namespace zelkor::host::front
