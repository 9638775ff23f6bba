#pragma once
// Tests: puts a fake in a system procedure's place for one scope (null:
// the procedure is missing) and puts the real one back.

#include "zemi/internal/windows/sys.h"

namespace zemi::windows {

template <typename P>
class sysHook {
 public:
  sysHook(P& proc, typename P::fn fake) : proc_(proc), saved_(proc.swap(fake)) {}
  ~sysHook() { proc_.swap(saved_); }
  sysHook(const sysHook&) = delete;
  sysHook& operator=(const sysHook&) = delete;

 private:
  P& proc_;
  typename P::fn saved_;
};

}  // namespace zemi::windows
