#include "miner/guards/machine_monitor.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "common/checked_math.h"
#include "common/files.h"

namespace solvenby::guards {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSysfsFile = 64 * 1024;

// The file's text with surrounding white space removed; none when unreadable.
std::optional<std::string> read_text(const fs::path& p) {
  auto bytes = files::read_file(p, kMaxSysfsFile);
  if (!bytes) return std::nullopt;
  std::string s(bytes->begin(), bytes->end());
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool starts_with(const std::string& s, std::string_view p) {
  return s.compare(0, p.size(), p) == 0;
}

float read_millidegrees(const fs::path& input) {
  auto t = read_text(input);
  if (!t) return NAN;
  auto v = parse_i64(*t);
  if (!v) return NAN;
  return static_cast<float>(*v) / 1000.0f;
}

std::vector<Component> list_components(const fs::path& root) {
  std::vector<Component> out;
  for (const auto& dir : entries(root / "sys/class/hwmon")) {
    std::string name = read_text(dir / "name").value_or("");
    const bool cpu_driver = name == "coretemp" || name == "k10temp" || name == "zenpower";
    for (const auto& file : entries(dir)) {
      std::string f = file.filename().string();
      if (!starts_with(f, "temp") || f.size() <= 10 || f.substr(f.size() - 6) != "_input") continue;
      std::string stem = f.substr(0, f.size() - 6);  // "temp{N}"
      auto label = read_text(dir / (stem + "_label"));
      Component c;
      c.label = (cpu_driver ? "CPU " : "") + name + " " + (label ? *label : stem);
      c.input = file;
      c.celsius = read_millidegrees(file);
      out.push_back(std::move(c));
    }
  }
  return out;
}

}  // namespace

std::optional<float> hottest_cpu(const std::vector<Component>& components) {
  std::optional<float> best;
  for (const auto& c : components) {
    std::string l = c.label;
    for (auto& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool cpu = l.find("cpu") != std::string::npos || l.find("core") != std::string::npos ||
                     l.find("package") != std::string::npos;
    if (!cpu) continue;
    const float t = c.celsius;
    if (!std::isfinite(t) || t <= 0.0f) continue;
    if (!best || t > *best) best = t;
  }
  return best;
}

HardwareProbe::HardwareProbe(fs::path root)
    : root_(std::move(root)), components_(list_components(root_)) {}

std::uint8_t HardwareProbe::on_battery() {
  const fs::path dir = root_ / "sys/class/power_supply";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return kNoBattery;
  bool read_one = false;
  for (const auto& supply : entries(dir)) {
    if (read_text(supply / "type").value_or("") != "Battery") continue;
    if (read_text(supply / "scope").value_or("") == "Device") continue;  // a mouse, a pen
    auto status = read_text(supply / "status");
    if (!status) continue;
    if (*status == "Discharging") return kOnBattery;
    read_one = true;
  }
  return read_one ? kOnMains : kNoBattery;
}

std::optional<float> HardwareProbe::cpu_temperature() {
  MutexLock lock(mu_);
  for (auto& c : components_) c.celsius = read_millidegrees(c.input);
  return hottest_cpu(components_);
}

std::optional<std::uint64_t> HardwareProbe::available_memory() {
  auto text = read_text(root_ / "proc/meminfo");
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.starts_with("MemAvailable:")) continue;
    line.remove_prefix(13);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    std::uint64_t kib = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), kib);
    if (ec != std::errc() || p == line.data()) return std::nullopt;
    if (kib == 0 || kib > UINT64_MAX / 1024) return std::nullopt;
    return kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> HardwareProbe::l3_bytes() const {
  std::set<std::string> seen;  // shared_cpu_list of each cache counted
  std::optional<std::uint64_t> sum;
  for (const auto& cpu : entries(root_ / "sys/devices/system/cpu")) {
    std::string n = cpu.filename().string();
    if (!starts_with(n, "cpu") || n.size() == 3 ||
        !std::all_of(n.begin() + 3, n.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    for (const auto& idx : entries(cpu / "cache")) {
      if (!starts_with(idx.filename().string(), "index")) continue;
      if (read_text(idx / "level").value_or("") != "3") continue;
      auto shared = read_text(idx / "shared_cpu_list");
      auto size = read_text(idx / "size");
      if (!shared || !size || size->empty()) continue;
      std::uint64_t mult = 1;
      std::string digits = *size;
      switch (digits.back()) {
        case 'K':
          mult = 1024;
          digits.pop_back();
          break;
        case 'M':
          mult = 1024 * 1024;
          digits.pop_back();
          break;
        case 'G':
          mult = 1024ULL * 1024 * 1024;
          digits.pop_back();
          break;
        default:
          break;
      }
      auto v = parse_i64(digits);
      if (!v || *v < 0) continue;
      if (!seen.insert(*shared).second) continue;
      const auto bytes = static_cast<std::uint64_t>(*v);
      sum = checked::sat_add(sum.value_or(0), checked::sat_mul(bytes, mult));
    }
  }
  return sum;
}

}  // namespace solvenby::guards

namespace solvenby::engine {

Result<std::uint64_t, std::error_code> cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    return fail(std::error_code(errno, std::generic_category()));
  }
  return static_cast<std::uint64_t>(CPU_COUNT(&set));
}

std::uint64_t default_threads_for(std::optional<std::uint64_t> cpus) {
  if (!cpus) return 1;
  return std::max<std::uint64_t>(*cpus / 2, 1);
}

std::uint64_t default_threads() {
  auto n = cpu_count();
  return default_threads_for(n ? std::optional(*n) : std::nullopt);
}

std::optional<std::uint64_t> max_threads_for(std::optional<std::uint64_t> l3_bytes,
                                             std::optional<std::uint64_t> cpus) {
  if (!l3_bytes || *l3_bytes == 0) return std::nullopt;
  const std::uint64_t fit = *l3_bytes / (2 * 1024 * 1024);
  return std::max<std::uint64_t>(std::min(cpus.value_or(1), fit), 1);
}

std::optional<std::uint64_t> max_threads_for_cache() {
  auto n = cpu_count();
  return max_threads_for(cpu_cache::l3_bytes(), n ? std::optional(*n) : std::nullopt);
}

}  // namespace solvenby::engine

namespace solvenby::cpu_cache {

std::optional<std::uint64_t> l3_bytes() {
  static const std::optional<std::uint64_t> cell = []() -> std::optional<std::uint64_t> {
    auto v = guards::HardwareProbe("/").l3_bytes();
    if (!v || *v == 0) return std::nullopt;
    return v;
  }();
  return cell;
}

}  // namespace solvenby::cpu_cache
