#pragma once
// What a test checks of the support log a launcher left in its data folder: that it was written
// and that no secret the run handled reached it (nor the diagnostic text).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvala::test {

inline std::string support_log_text(const std::filesystem::path& data_folder) {
  std::string text;
  for (const char* name : {"morvala.log.1", "morvala.log"}) {
    std::ifstream in(data_folder / name, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

inline void expect_no_secret_in_log(const std::filesystem::path& data_folder,
                                    const std::vector<std::string>& secrets,
                                    const std::string& diagnostic = {}) {
  const std::string log = support_log_text(data_folder);
  EXPECT_NE(log.find(" inicio versao="), std::string::npos) << log;
  EXPECT_NE(log.find(" comando "), std::string::npos) << log;
  for (const std::string& secret : secrets) {
    ASSERT_GE(secret.size(), 6u) << "too short to search for: " << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret << ":\n" << log;
    EXPECT_EQ(diagnostic.find(secret), std::string::npos)
        << "the diagnostic holds " << secret << ":\n"
        << diagnostic;
  }
}

}  // namespace morvala::test
