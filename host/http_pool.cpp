// The page threads of the HTTP front, which page runs when, and the memory
// budget of request bodies.
#include "host/http_front.h"

#include <algorithm>

namespace zelkor::host::front {

bool BodyBudget::Take(const std::string& address, size_t bytes) {
  if (bytes == 0) return true;
  std::lock_guard lock(mu_);
  // Written as a subtraction so that used_ + bytes cannot overflow. With a total of 100 and 70
  // used, 30 are left and a request for 40 is refused.
  if (bytes > total_ - std::min(used_, total_)) return false;
  size_t& mine = addresses_[address];
  if (bytes > per_address_ - std::min(mine, per_address_)) {
    if (mine == 0) addresses_.erase(address);
    return false;
  }
  mine += bytes;
  used_ += bytes;
  return true;
}

void BodyBudget::Give(const std::string& address, size_t bytes) {
  if (bytes == 0) return;
  std::lock_guard lock(mu_);
  auto it = addresses_.find(address);
  if (it == addresses_.end()) return;
  // Giving back more than the address holds is cut to its share, so used_ stays the sum of the
  // addresses' charges and cannot wrap below zero.
  const size_t n = std::min(bytes, it->second);
  it->second -= n;
  used_ -= n;
  if (it->second == 0) addresses_.erase(it);
}

size_t BodyBudget::used() const {
  std::lock_guard lock(mu_);
  return used_;
}

PageThreads::PageThreads(int max_threads, std::chrono::milliseconds idle_time)
    : max_threads_(max_threads < 1 ? 1 : max_threads), idle_time_(idle_time) {}

PageThreads::~PageThreads() { Shutdown(); }

void PageThreads::Submit(std::function<void()> job) {
  std::unique_lock lock(mu_);
  if (stop_) return;
  // Joined first, so that ended threads no longer count against max_threads_. Joining under mu_
  // does not deadlock: a thread lists itself in finished_ as its last act and does not take the
  // lock again.
  JoinFinished();
  jobs_.push_back(std::move(job));
  // idle_ still counts a thread that was notified but has not woken, hence the comparison with the
  // queue: with 1 idle thread and 1 job queued, a second job makes 2 > 1 and starts a thread.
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
      // A job may have arrived just as the wait timed out; the thread then stays and takes it,
      // since Submit may have counted on it.
      if (timed_out && jobs_.empty() && !stop_) {
        finished_.push_back(std::this_thread::get_id());
        return;
      }
    }
    if (jobs_.empty()) break;  // stopping
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // Runs without mu_, so the job may call Submit itself. It must not let an exception out: that
    // would end the process.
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
    // The threads are taken out here and joined after the lock is released, because each needs mu_
    // to see stop_ and end. A page thread must not call this, as it would join itself.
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

PageAdmission::PageAdmission(PageThreads& threads, int max_connections_per_address, int max_pages_per_address)
    : threads_(threads), max_connections_(max_connections_per_address), max_pages_(max_pages_per_address) {}

bool PageAdmission::AddConnection(const std::string& address) {
  std::lock_guard lock(addresses_mu_);
  Address& a = addresses_[address];
  if (a.connections >= max_connections_) {
    if (a.connections == 0 && a.pages == 0) addresses_.erase(address);
    return false;
  }
  ++a.connections;
  return true;
}

void PageAdmission::RemoveConnection(const std::string& address) {
  std::lock_guard lock(addresses_mu_);
  auto it = addresses_.find(address);
  if (it == addresses_.end()) return;
  if (--it->second.connections <= 0 && it->second.pages == 0) addresses_.erase(it);
}

void PageAdmission::Run(const std::string& address, std::string session, std::function<void()> job) {
  Job j{std::move(session), std::move(job)};
  {
    std::lock_guard lock(addresses_mu_);
    Address& a = addresses_[address];
    if (a.pages >= max_pages_) {
      a.waiting.push_back(std::move(j));
      return;
    }
    ++a.pages;
  }
  Dispatch(address, std::move(j));
}

void PageAdmission::Dispatch(const std::string& address, Job job) {
  if (!job.session.empty()) {
    std::lock_guard lock(sessions_mu_);
    // An entry in sessions_ marks the session as busy even while its queue is empty. The first
    // page creates it and goes on to the page threads; later ones only leave their job in the
    // queue.
    auto [it, idle] = sessions_.try_emplace(job.session);
    if (!idle) {
      it->second.push_back(std::move(job.run));
      return;
    }
  }
  threads_.Submit([this, address, job = std::move(job)]() mutable { RunChain(address, std::move(job)); });
}

void PageAdmission::RunChain(const std::string& address, Job job) {
  for (;;) {
    job.run();
    job.run = nullptr;
    // Comes before sessions_mu_ is taken, since Release may call Dispatch, which locks it. The
    // session's entry is still there, so a page of the same session dispatched now queues up
    // behind.
    Release(address);
    if (job.session.empty()) return;
    std::lock_guard lock(sessions_mu_);
    auto it = sessions_.find(job.session);
    if (it == sessions_.end()) return;
    if (it->second.empty() || stop_) {
      // Once stopping, the queue is left for Drop.
      if (it->second.empty()) sessions_.erase(it);
      return;
    }
    job.run = std::move(it->second.front());
    it->second.pop_front();
  }
}

void PageAdmission::Release(const std::string& address) {
  Job next;
  {
    std::lock_guard lock(addresses_mu_);
    auto it = addresses_.find(address);
    if (it == addresses_.end()) return;
    Address& a = it->second;
    if (a.waiting.empty() || stop_) {
      if (--a.pages <= 0 && a.connections <= 0 && a.waiting.empty()) addresses_.erase(it);
      return;
    }
    // The place passes straight to the next page, so pages is not lowered; it drops only when
    // nothing waits or after Stop.
    next = std::move(a.waiting.front());
    a.waiting.pop_front();
  }
  Dispatch(address, std::move(next));
}

void PageAdmission::Stop() { stop_ = true; }

void PageAdmission::Drop() {
  // The jobs hold their connections: they are released outside the locks.
  std::unordered_map<std::string, std::deque<std::function<void()>>> sessions;
  std::vector<std::deque<Job>> waiting;
  {
    std::lock_guard lock(sessions_mu_);
    sessions.swap(sessions_);
  }
  {
    std::lock_guard lock(addresses_mu_);
    // Only the queues are moved out; the entries stay, because connections freed with the jobs
    // still look up their address in RemoveConnection.
    for (auto& [address, a] : addresses_) waiting.push_back(std::move(a.waiting));
  }
}

}  // namespace zelkor::host::front
