#include "common/thread_name.h"

#include <algorithm>
#include <cstring>

namespace solvenby {

namespace {

thread_local std::string t_name;
// The same name in a plain buffer, which a signal handler may read (a
// thread_local of a class type may be made on its first use).
thread_local char t_plain_name[48];

}  // namespace

void set_thread_name(std::string name) {
  const std::size_t n = std::min(name.size(), sizeof t_plain_name - 1);
  std::memcpy(t_plain_name, name.data(), n);
  t_plain_name[n] = '\0';
  t_name = std::move(name);
}

std::string_view plain_thread_name() {
  return std::string_view(t_plain_name);
}

std::string thread_name() {
  return t_name.empty() ? std::string(kUnnamedThread) : t_name;
}

}  // namespace solvenby
