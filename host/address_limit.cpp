/*
 * Counts events per address in two indexes that change together under one lock: entries_ finds an
 * address's count, by_start_ orders the same addresses by window start. Take drops ended windows,
 * makes room for a new address, then counts.
 */
#include "host/address_limit.h"

namespace zelkor::host {

AddressLimit::AddressLimit(int32_t limit, double window_seconds, size_t max_addresses)
    : limit_(limit < 0 ? 0 : limit),
      window_(window_seconds / 86400.0),
      max_addresses_(max_addresses == 0 ? 1 : max_addresses) {}

void AddressLimit::Forget(std::map<Text, Entry>::iterator it) {
  // The set goes first: its key is read through the iterator, which erasing from the map
  // invalidates.
  by_start_.erase({it->second.start, it->first});
  entries_.erase(it);
}

bool AddressLimit::Take(const Text& address, double now) {
  if (limit_ == 0) return true;
  std::lock_guard lock(mu_);
  // Windows that have ended are dropped, oldest first.
  while (!by_start_.empty() && now - by_start_.begin()->first >= window_) Forget(entries_.find(by_start_.begin()->second));

  auto it = entries_.find(address);
  if (it != entries_.end() && now < it->second.start) Forget(it);  // the clock went back
  it = entries_.find(address);
  if (it == entries_.end()) {
    while (entries_.size() >= max_addresses_) Forget(entries_.find(by_start_.begin()->second));
    it = entries_.emplace(address, Entry{now, 0}).first;
    by_start_.emplace(now, address);
  }
  if (it->second.count >= limit_) return false;
  ++it->second.count;
  return true;
}

}  // namespace zelkor::host
