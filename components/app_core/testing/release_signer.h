// Release signatures for the updater's tests: a fresh minisign key pair made
// by Debian's minisign program in a temporary folder, and signatures of
// given contents with a given trusted comment, as the update host serves
// them (base64 of the signature file). Needs minisign on the PATH; ok()
// says whether the key was made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "chain/testing/temp_dir.h"
#include "common/base64.h"
#include "common/bytes.h"

namespace solvenby::app_core_testing {

class ReleaseSigner {
 public:
  explicit ReleaseSigner(const std::string& name = "release") : name_(name) {
    ok_ = run("minisign -G -W -p " + path(".pub") + " -s " + path(".key"));
  }
  bool ok() const { return ok_; }
  // The key as the update configuration carries it.
  std::string key() const { return b64(read(path(".pub"))); }
  // The signature of `content` with `trusted` as its trusted comment;
  // `legacy`: over the file itself, else over its BLAKE2b-512 digest.
  // Empty when minisign failed.
  std::string sign(const std::string& content, const std::string& trusted, bool legacy = false) {
    const std::string file = dir_.path() / "file";
    std::ofstream(file, std::ios::binary) << content;
    const std::string sig = file + ".minisig";
    std::filesystem::remove(sig);
    if (!run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + path(".key") + " -m " + file +
             " -x " + sig + " -t '" + trusted + "'"))
      return "";
    return b64(read(sig));
  }

 private:
  static bool run(const std::string& command) {
    return std::system(("(" + command + ") </dev/null >/dev/null 2>&1").c_str()) == 0;
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string b64(const std::string& text) {
    return base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::string path(const char* ext) const { return (dir_.path() / (name_ + ext)).string(); }
  chain_testing::TempDir dir_;
  std::string name_;
  bool ok_ = false;
};

}  // namespace solvenby::app_core_testing
