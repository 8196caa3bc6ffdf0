// Looking for secrets in texts: the process's own output captured while a
// test runs, and every form a secret scalar could take in a text.
#pragma once

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/hex.h"
#include "xmr_tx/monero_base58.h"
#include "common/testing/temp_template.h"

namespace solvenby::xmr::testing {

// The process's standard output and error, captured while alive.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string path = solvenby::test_folders::temp_template("slvb-captured-");
    fd_ = ::mkstemp(path.data());
    path_ = path;
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    ::dup2(fd_, 1);
    ::dup2(fd_, 2);
  }
  // Ends the capture and gives what was written.
  std::string finish() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    ::close(fd_);
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(path_);
    return ss.str();
  }

 private:
  int fd_ = -1, saved_out_ = -1, saved_err_ = -1;
  std::string path_;
};

// Every form a secret scalar could take in a text: hex in both cases and
// Monero's base58.
inline std::vector<std::string> forms_of(ByteView secret) {
  std::string lower = hex::encode(secret), upper = lower;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return {lower, upper, xmr_tx::base58::encode(secret)};
}

}  // namespace solvenby::xmr::testing
