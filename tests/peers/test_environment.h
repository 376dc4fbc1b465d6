#pragma once
// Sets a variable of the test process's own environment, which the processes it starts inherit.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace morvala::test {

inline void set_test_variable(const std::string& name, const std::filesystem::path& value) {
#ifdef _WIN32
  _wputenv_s(std::filesystem::path(name).c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace morvala::test
