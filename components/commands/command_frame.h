// CommandFrame: what every command body works through: its name, its
// arguments, the service and lent objects its table row names, the run
// modes with their diagnostics, and the reply written from the work's
// result.
//
// Services and lent objects: service<S>() gives the app-core service S
// held with the app core (kept alive while the lease lives, as the work
// needs), or core_not_registered's sentence before setup registered the
// core. A body asking for a service or a lent object its row does not name
// is a mistake in the body: a std::logic_error, which the dispatcher
// answers as any escaped exception. A frame made without a row (tests)
// names none.
//
// Timing (both modes register the command in the diagnostics' in-flight
// table for the time measured, and write "command {name} took {s}s" when the
// whole seconds are 5 or more):
//   timed(work)     measures the work alone
//   blocking(work)  measures the work and the release of what it holds:
//                   `work` is moved in and destroyed before the clock is read
// An exception escaping the work removes the in-flight entry, writes no
// slow line and passes on; the dispatcher turns it into the failure
// "Something went wrong. Please try again.". Without any diagnostics the
// work simply runs.
// A frame lives on the thread of its command; not shared between threads.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "commands/command_names.h"
#include "commands/command_request.h"
#include "commands/command_services.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/payload.h"
#include "contract/reply.h"

namespace solvenby::commands {

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T, std::string>> : std::true_type {};
template <class T>
struct IsResult<MessageOr<T>> : std::true_type {};
}  // namespace detail

// The reply of a value: its compact JSON (null for void), or the writer's
// failure text.
template <class T>
contract::Reply reply_value(const T& value) {
  auto text = json::compact(value);
  if (!text) return contract::Reply::failure(text.error().text);
  return contract::Reply::success(std::move(*text));
}

// The reply of a result: its value as above, or its sentence (a message:
// its English and its phrase) unchanged.
template <class T, class E>
  requires std::same_as<E, std::string> || std::same_as<E, contract::Message>
contract::Reply reply_of(const Result<T, E>& r) {
  if (!r) return contract::Reply::failure(r.error());
  if constexpr (std::is_void_v<T>) {
    return contract::Reply::success("null");
  } else {
    return reply_value(*r);
  }
}

namespace detail {
// The app core's handle of service S (the app core itself for Core).
template <Service S>
decltype(auto) handle_of(AppCore& core) {
  if constexpr (S == Service::Core) {
    return (core);
  } else if constexpr (S == Service::Session) {
    return core.session();
  } else if constexpr (S == Service::Addresses) {
    return core.addresses();
  } else if constexpr (S == Service::Activity) {
    return core.activity();
  } else if constexpr (S == Service::Sends) {
    return core.sends();
  } else if constexpr (S == Service::Inheritance) {
    return core.inheritance();
  } else if constexpr (S == Service::Staking) {
    return core.staking();
  } else if constexpr (S == Service::Mining) {
    return core.mining();
  } else if constexpr (S == Service::Status) {
    return core.status();
  } else if constexpr (S == Service::ChainSync) {
    return core.chain_sync();
  } else if constexpr (S == Service::Updates) {
    return core.updates();
  } else if constexpr (S == Service::Prices) {
    return core.prices();
  } else if constexpr (S == Service::Settings) {
    return core.settings();
  } else if constexpr (S == Service::Market) {
    return core.market();
  } else if constexpr (S == Service::Swaps) {
    return core.swaps();
  } else if constexpr (S == Service::Coins) {
    return core.coins().twin_commands();
  } else if constexpr (S == Service::CoinPayments) {
    return core.coins().payments();
  } else if constexpr (S == Service::VenPay) {
    return core.coins().venpay();
  } else if constexpr (S == Service::Monero) {
    return core.coins().monero();
  } else if constexpr (S == Service::Ethereum) {
    return core.coins().ethereum();
  } else if constexpr (S == Service::Chat) {
    return core.chat();
  } else if constexpr (S == Service::Channels) {
    return core.channels();
  } else {
    static_assert(S == Service::Solana, "a service without a handle");
    return core.coins().solana();
  }
}
}  // namespace detail

// The class behind service S's handle.
template <Service S>
using ServiceOf = std::remove_reference_t<decltype(detail::handle_of<S>(std::declval<AppCore&>()))>;

// A service with the app core it belongs to kept alive; moved into blocking
// work so that its release is timed with the work.
template <class S>
class ServiceLease {
 public:
  ServiceLease(std::shared_ptr<AppCore> core, S& service) : core_(std::move(core)), service_(&service) {}
  S* operator->() const { return service_; }
  S& operator*() const { return *service_; }

 private:
  std::shared_ptr<AppCore> core_;
  S* service_;
};

class CommandFrame {
 public:
  // `row` names the service and lent objects the body may take.
  CommandFrame(CommandServices& services, const CommandRequest& request, const CommandName& row);
  // Without a row: no service and nothing lent (tests of the run modes).
  CommandFrame(CommandServices& services, const CommandRequest& request);

  std::string_view name() const { return request_.name; }
  const contract::Arguments& args() const { return args_; }
  const contract::Payload& payload() const { return request_.payload; }

  // The row's service, or core_not_registered's sentence.
  template <Service S>
  Result<ServiceLease<ServiceOf<S>>, std::string> service() const {
    require_service(S);
    std::shared_ptr<AppCore> core = services_.core.get();
    if (!core) return fail(core_not_registered(name()));
    auto& held = detail::handle_of<S>(*core);
    return ServiceLease<ServiceOf<S>>(std::move(core), held);
  }

  // The lent objects, each none when the shell lent none; only those the
  // row names.
  Approver* approver() const;
  FolderChooser* folders() const;
  Firewall* firewall() const;
  updates::Updater* updater() const;
  const std::function<void()>& restart() const;
  const ChoosePlace& choose_place() const;

  // The diagnostics the command is timed in (the services' or the installed
  // ones), or none.
  diag::Diagnostics* diagnostics() const { return diagnostics_.get(); }

  // What setup fixed for every command.
  std::string_view network_name() const { return services_.network_name; }
  const std::vector<std::string>& seed_nodes() const { return services_.seed_nodes; }
  LanguageChoice* dialog_language() const { return services_.dialog_language; }

  template <std::invocable Work>
  std::invoke_result_t<Work> timed(Work&& work) {
    Timing t(diagnostics_.get(), name());
    if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
      std::forward<Work>(work)();
      t.done();
    } else {
      auto result = std::forward<Work>(work)();
      t.done();
      return result;
    }
  }

  template <std::invocable Work>
  std::invoke_result_t<Work> blocking(Work work) {
    Timing t(diagnostics_.get(), name());
    auto result = [&work] {
      Work inputs = std::move(work);  // released on leaving, inside the timing
      return inputs();
    }();
    t.done();
    return result;
  }

 private:
  // One measured stretch: registered at construction; done() writes the
  // slow line; the destructor ends the entry (also when unwinding).
  class Timing {
   public:
    Timing(diag::Diagnostics* diag, std::string_view name);
    ~Timing();
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;
    void done();

   private:
    diag::Diagnostics* diag_;
    std::string_view name_;
    std::uint64_t id_ = diag::kNoCommand;
    Clock::TimePoint started_{};
  };

  void require_service(Service s) const;
  void require_lent(Lent one) const;

  CommandServices& services_;
  const CommandRequest& request_;
  Service service_ = Service::None;
  Lent lent_ = Lent::None;
  contract::Arguments args_;
  std::shared_ptr<diag::Diagnostics> diagnostics_;  // keeps an installed one alive
};

}  // namespace solvenby::commands
