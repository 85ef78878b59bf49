#pragma once
// An outside program of an in-process test: the program's ZiZuv opened on a free loopback port, and a
// client connected and introduced by name, the program's update running while it waits.
#include <string>

#include "core/textutil.h"
#include "remote/zizuv.h"
#include "tests/remote/zizuv_client.h"

namespace kvz::test {

inline bool ConnectLocalZiZuv(ZiZuvClient& c, const std::string& name) {
  CopyText(g_zizuv.port, "0", sizeof g_zizuv.port);
  if (OpenZiZuv() != 1) return false;
  c.pump = [] { UpdateZiZuv(); };
  if (!c.ConnectTcp(ZiZuvBoundPort())) return false;
  c.Send(Zzi(1, name));
  return !c.Await(ZZ_VER, 1).empty();
}

inline void CloseLocalZiZuv() {
  CloseZiZuv();
  g_zizuv = ZiZuvState{};
}

}  // namespace kvz::test
