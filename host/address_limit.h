// A bound on how often one client address may do something (open a new
// session, post a message) within a time window, kept in process memory.
//
//   host::AddressLimit posts(20, 3600);        // 20 an hour
//   if (!posts.Take(u"192.0.2.7", Now())) ...  // the 21st within the hour
//
// Each address has a fixed window that starts with its first counted event.
// At most max_addresses are tracked: when the table is full, the address
// whose window started first is forgotten (it starts afresh), so memory
// stays bounded under a flood from many addresses. Every call costs
// O(log n) in the number of tracked addresses. Safe from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "host/text.h"

namespace zelkor::host {

class AddressLimit {
 public:
  // limit events per window_seconds; limit 0 bounds nothing.
  AddressLimit(int32_t limit, double window_seconds, size_t max_addresses = 16384);

  // Counts one event of address at now (an OLE date, the host clock). False,
  // counting nothing, when the address has had limit events in its window.
  bool Take(const Text& address, double now);

  int32_t limit() const { return limit_; }

 private:
  struct Entry {
    double start = 0;  // OLE date the window began
    int32_t count = 0;
  };

  void Forget(std::map<Text, Entry>::iterator it);

  const int32_t limit_;
  const double window_;  // as an OLE date span
  const size_t max_addresses_;
  std::mutex mu_;
  std::map<Text, Entry> entries_;
  std::set<std::pair<double, Text>> by_start_;  // (window start, address)
};

}  // namespace zelkor::host
