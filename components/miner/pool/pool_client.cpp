#include "miner/pool/pool_client.h"

#include <fmt/format.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/hex.h"
#include "miner/pool/socket_io.h"

namespace solvenby {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

constexpr const char* kAgent = "solvenby-miner/0.2.4";

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The header with its nonce zeroed and, outside RandomX, its extra too.
std::array<std::uint8_t, BlockHeader::kSize> normalised(BlockHeader h) {
  h.nonce = 0;
  if (h.algo != static_cast<std::uint8_t>(PowAlgo::randomx)) h.extra.fill(0);
  return h.encode();
}

std::optional<std::uint64_t> reply_id(const Json& msg) {
  auto it = msg.find("id");
  if (it == msg.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

Result<tls::Address, std::string> resolve(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return fail(std::string("its address doesn't resolve"));
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty() || port.empty()) return fail(std::string("its address doesn't resolve"));
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || res == nullptr) {
    return fail(std::string("its address doesn't resolve"));
  }
  tls::Address a;
  std::memcpy(&a.storage, res->ai_addr, res->ai_addrlen);
  a.length = res->ai_addrlen;
  ::freeaddrinfo(res);
  return a;
}

Result<UniqueFd, std::string> connect_plain(const tls::Address& a) {
  UniqueFd fd(::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(pool_io::sys_text(errno));
  // A send time-out on the socket bounds the connect to 10 seconds.
  pool_io::set_timeout(fd.get(), SO_SNDTIMEO, 10s);
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(pool_io::sys_text(errno == EINPROGRESS ? ETIMEDOUT : errno));
  return fd;
}

// Reads one line (line feed included) of at most kPoolLineLimit bytes.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  Result<std::string, std::string> next() {
    for (;;) {
      const auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        if (nl + 1 > kPoolLineLimit) return fail(std::string("it sent a line too long"));
        std::string line = buf_.substr(0, nl + 1);
        buf_.erase(0, nl + 1);
        return line;
      }
      if (buf_.size() >= kPoolLineLimit) return fail(std::string("it sent a line too long"));
      char chunk[8192];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int e = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
        return fail("the connection broke: " + pool_io::sys_text(e));
      }
      if (n == 0) {
        if (buf_.empty()) return fail(std::string("it closed the connection"));
        return fail(std::string("it sent a line too long"));  // ended inside a line
      }
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
};

}  // namespace

PoolClient::PoolClient(std::string address, std::optional<tls::Pin> pin, std::string payout,
                       std::string worker, PowAlgo lane, const Clock& clock)
    : address_(std::move(address)),
      payout_(std::move(payout)),
      worker_(std::move(worker)),
      pin_(pin),
      lane_(lane),
      clock_(clock) {}

Result<std::shared_ptr<PoolClient>, std::string> PoolClient::start(std::shared_ptr<PoolClient> c) {
  try {
    c->io_ = std::jthread([raw = c.get()](std::stop_token st) { raw->run(st); });
  } catch (const std::system_error& e) {
    return fail("the miner couldn't start a thread: " + std::string(e.what()));
  }
  return c;
}

Result<std::shared_ptr<PoolClient>, std::string> PoolClient::start_pinned(
    std::string pool_address, const tls::Pin& fingerprint, std::string payout_address,
    std::string worker, PowAlgo lane, const Clock& clock) {
  return start(std::shared_ptr<PoolClient>(new PoolClient(std::move(pool_address), fingerprint,
                                                          std::move(payout_address),
                                                          std::move(worker), lane, clock)));
}

Result<std::shared_ptr<PoolClient>, std::string> PoolClient::start_plain(std::string pool_address,
                                                                         std::string payout_address,
                                                                         std::string worker,
                                                                         PowAlgo lane,
                                                                         const Clock& clock) {
  return start(std::shared_ptr<PoolClient>(new PoolClient(std::move(pool_address), std::nullopt,
                                                          std::move(payout_address),
                                                          std::move(worker), lane, clock)));
}

std::shared_ptr<PoolClient> PoolClient::detached(PowAlgo lane) {
  return std::shared_ptr<PoolClient>(
      new PoolClient("detached:0", std::nullopt, "", "", lane, steady_clock()));
}

PoolClient::~PoolClient() {
  stop();
}

void PoolClient::stop() {
  stop_ = true;
  {
    MutexLock l(writer_mu_);
    if (writer_) {
      ::shutdown(writer_.get(), SHUT_RDWR);
      writer_.reset();
    }
  }
  if (io_.joinable()) {
    io_.request_stop();
    {
      // Under the pause's lock: the I/O thread tests the stop flags and
      // starts its wait under it, so this wake-up cannot fall between the two.
      MutexLock l(pause_mu_);
      pause_cv_.notify_all();
    }
    io_.join();
  }
}

std::optional<std::string> PoolClient::last_error() const {
  MutexLock l(error_mu_);
  return last_error_;
}

std::optional<PoolJob> PoolClient::current_job() const {
  MutexLock l(job_mu_);
  if (jobs_.empty()) return std::nullopt;
  return jobs_.back();
}

Result<void, std::string> PoolClient::no_job_error() const {
  MutexLock l(error_mu_);
  return fail(last_error_.value_or("waiting for work from the pool"));
}

std::optional<PoolJob> PoolClient::find_job(const Block& block) const {
  const auto want = normalised(block.header);
  MutexLock l(job_mu_);
  for (const auto& j : jobs_) {
    if (normalised(j.header) == want) return j;
  }
  return std::nullopt;
}

Result<Hash256, std::string> PoolClient::tip_id() {
  MutexLock l(job_mu_);
  if (jobs_.empty()) return fail(no_job_error().error());
  return jobs_.back().header.prev_id;
}

Result<std::optional<std::uint64_t>, std::string> PoolClient::tip_height() {
  MutexLock l(job_mu_);
  if (jobs_.empty()) return fail(no_job_error().error());
  const std::uint64_t h = jobs_.back().height;
  return std::optional<std::uint64_t>(h == 0 ? 0 : h - 1);
}

Result<Block, MineError> PoolClient::block_template(const Hash256&, PowAlgo lane) {
  std::optional<PoolJob> job;
  {
    MutexLock l(job_mu_);
    if (jobs_.empty()) return fail(MineError::other(no_job_error().error()));
    job = jobs_.back();
  }
  if (job->header.algo != static_cast<std::uint8_t>(lane)) {
    return fail(MineError::other("the pool sent work of another algorithm"));
  }
  Block b;
  b.header = job->header;
  Transaction placeholder;
  placeholder.version = 1;
  placeholder.lock_time = static_cast<std::uint32_t>(job->height);
  b.transactions.push_back(std::move(placeholder));
  return b;
}

std::optional<ShareTarget> PoolClient::share_target(const Block& block) {
  auto job = find_job(block);
  if (!job) return std::nullopt;
  return job->target;
}

std::optional<Hash256> PoolClient::seed_hash(const Block&) {
  return std::nullopt;
}

Result<void, MineError> PoolClient::submit_block(const Block& block) {
  auto job = find_job(block);
  if (!job) return fail(MineError::other("the pool's job is gone"));
  const std::uint64_t id = requests_.fetch_add(1) + 2;
  OrderedJson req;
  req["id"] = id;
  req["method"] = "mining.submit";
  OrderedJson params = OrderedJson::array();
  params.push_back(job->id);
  params.push_back(fmt::format("{:016x}", block.header.nonce));
  if (block.header.algo == static_cast<std::uint8_t>(PowAlgo::kawpow)) {
    params.push_back(hex::encode(block.header.extra));
  } else {
    params.push_back(nullptr);
  }
  req["params"] = std::move(params);
  auto sent = send_line(req.dump());
  if (!sent) return fail(MineError::other(sent.error()));
  return {};
}

Result<void, std::string> PoolClient::send_line(const std::string& json_text) {
  MutexLock l(writer_mu_);
  if (!writer_) return fail(std::string("not connected"));
  const std::string line = json_text + "\n";
  if (int e = pool_io::send_all(writer_.get(), line.data(), line.size()); e != 0) {
    return fail("couldn't write to it: " + pool_io::sys_text(e));
  }
  return {};
}

Result<void, std::string> PoolClient::handle_line(std::string_view line) {
  Json msg = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded()) return fail(std::string("it sent something that isn't JSON"));
  const Json* method = msg.is_object() && msg.contains("method") ? &msg["method"] : nullptr;

  if (method && method->is_string() && method->get<std::string>() == "mining.notify") {
    auto bad = [](const char* word) { return fail(std::string("it sent a bad job: ") + word); };
    const Json empty = Json::object();
    const Json& p = msg.contains("params") && msg["params"].is_object() ? msg["params"] : empty;
    PoolJob job;
    auto it = p.find("job");
    if (it == p.end() || !it->is_string() || utf8_length(it->get<std::string>()) != 8) {
      return bad("its id");
    }
    job.id = it->get<std::string>();
    it = p.find("header");
    if (it == p.end() || !it->is_string()) return bad("its header");
    auto raw = hex::decode(it->get<std::string>());
    if (!raw || raw->size() != BlockHeader::kSize) return bad("its header");
    codec::Reader reader(*raw);
    auto header = BlockHeader::decode(reader);
    if (!header) return bad("its header");
    job.header = *header;
    if (job.header.algo != static_cast<std::uint8_t>(lane_)) return bad("another algorithm");
    it = p.find("target");
    if (it == p.end() || !it->is_string() ||
        !hex::decode_into(it->get<std::string>(), job.target)) {
      return bad("its target");
    }
    it = p.find("height");
    if (it == p.end() || !it->is_number_integer()) return bad("its height");
    if (it->is_number_unsigned()) {
      job.height = it->get<std::uint64_t>();
    } else if (it->get<std::int64_t>() < 0) {
      return bad("its height");
    } else {
      job.height = static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
    if (job.height > 0xFFFFFFFFULL) return bad("its height");
    it = p.find("clean");
    const bool clean = it != p.end() && it->is_boolean() && it->get<bool>();
    MutexLock l(job_mu_);
    if (clean) jobs_.clear();
    jobs_.push_back(std::move(job));
    while (jobs_.size() > kPoolJobQueue) jobs_.pop_front();
    ++jobs_taken_;
    MutexLock e(error_mu_);
    last_error_.reset();
    return {};
  }

  const std::uint64_t id = msg.is_object() ? reply_id(msg).value_or(0) : 0;
  const Json null_result;
  const Json& result = msg.is_object() && msg.contains("result") ? msg["result"] : null_result;
  if (id == 1) {
    if (!result.is_object() || !result.contains("nonce_prefix") ||
        !result["nonce_prefix"].is_string()) {
      return fail(std::string("it gave no nonce range"));
    }
    std::string prefix = result["nonce_prefix"].get<std::string>();
    if (prefix.size() != 4) return fail(std::string("it gave no nonce range"));
    std::string_view digits(prefix);
    if (digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return fail(std::string("it gave no nonce range"));
      }
      v = v * 16 + static_cast<std::uint64_t>(d);
    }
    nonce_base_ = v << 48;
  } else if (id == 2) {
    if (!(result.is_boolean() && result.get<bool>()) && !result.is_object()) {
      return fail(std::string("it refused the payout address"));
    }
  } else if (id >= 3) {
    if ((result.is_boolean() && result.get<bool>()) || result.is_object()) {
      ++accepted_;
    } else {
      ++rejected_;
    }
  }
  return {};
}

Result<void, std::string> PoolClient::connection(std::stop_token st) {
  auto addr = resolve(address_);
  if (!addr) return fail(addr.error());
  UniqueFd reading;
  std::optional<tls::PinnedLink> link;
  if (pin_) {
    const std::string name = address_.substr(0, address_.rfind(':'));
    auto l = tls::connect_pinned(*addr, name, *pin_, 10s);
    if (!l) return fail("couldn't connect securely: " + l.error());
    link.emplace(std::move(*l));
    reading.reset(::dup(link->fd()));
    if (!reading) return fail(pool_io::sys_text(errno));
  } else {
    auto fd = connect_plain(*addr);
    if (!fd) return fail("couldn't connect: " + fd.error());
    reading = std::move(*fd);
  }
  pool_io::set_timeout(reading.get(), SO_RCVTIMEO, 300s);
  pool_io::set_timeout(reading.get(), SO_SNDTIMEO, 10s);
  UniqueFd dup(::dup(reading.get()));
  if (!dup) return fail(pool_io::sys_text(errno));
  {
    MutexLock l(writer_mu_);
    writer_ = std::move(dup);
  }
  if (stop_) {
    MutexLock l(writer_mu_);
    if (writer_) ::shutdown(writer_.get(), SHUT_RDWR);
  }
  auto finish = [&] {
    MutexLock l(writer_mu_);
    if (writer_) {
      ::shutdown(writer_.get(), SHUT_RDWR);
      writer_.reset();
    }
  };

  Result<void, std::string> outcome = {};
  const std::string lane_name(pow_algo_name(lane_));
  if (lane_name.empty()) {
    outcome = fail(std::string("unknown algorithm"));
  } else {
    OrderedJson sub{{"id", 1}, {"method", "mining.subscribe"}, {"params", {kAgent, lane_name}}};
    OrderedJson auth{{"id", 2}, {"method", "mining.authorize"}, {"params", {payout_, worker_}}};
    outcome = send_line(sub.dump());
    if (outcome) outcome = send_line(auth.dump());
  }
  LineReader reader(reading.get());
  while (outcome && !stop_ && !st.stop_requested()) {
    auto line = reader.next();
    if (!line) {
      outcome = fail(line.error());
      break;
    }
    if (stop_) break;
    outcome = handle_line(*line);
  }
  finish();
  if (stop_) return {};
  return outcome;
}

bool PoolClient::pause(std::stop_token st, Clock::TimePoint until) {
  MutexLock l(pause_mu_);
  while (!stop_ && !st.stop_requested() && clock_.now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_.now());
    pause_cv_.wait_for(l, std::min<std::chrono::milliseconds>(left, 100ms));
  }
  return !stop_ && !st.stop_requested();
}

void PoolClient::run(std::stop_token st) {
  std::chrono::seconds wait = 2s;
  while (!stop_ && !st.stop_requested()) {
    auto r = connection(st);
    if (!r && !stop_) {
      // The pause is timed before the error shows: whoever sees the error
      // finds the pause already running.
      const Clock::TimePoint until = clock_.now() + wait;
      {
        MutexLock l(error_mu_);
        last_error_ = "the pool: " + r.error();
      }
      if (!pause(st, until)) break;
      wait = std::min<std::chrono::seconds>(wait * 2, 60s);
    }
    MutexLock l(job_mu_);
    jobs_.clear();
  }
}

}  // namespace solvenby
