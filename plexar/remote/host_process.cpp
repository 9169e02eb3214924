// SPDX-License-Identifier: GPL-3.0-or-later
#include "plexar/remote/host_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

#include "plexar/remote/plugin_rules.h"

namespace plexar::remote {

namespace {

// A host that has not finished a block for this long is ended.
constexpr auto kStallLimit = std::chrono::seconds(2);
// How long all hosts together get to unload their plug-ins at the end of the program.
constexpr auto kQuitLimit = std::chrono::seconds(2);

// Guards `hostProgram`, which `SetHostProgram` writes and `Fork` copies at each spawn; an empty
// program makes every spawn fail.
std::mutex programLock;
std::string hostProgram;

// One eventfd shared by every cancellable call: `CancelHostCalls` writes to it, and `CallLocked`
// drains any old count before waiting on it. It is non-blocking, so draining an empty one returns
// at once.
int cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
// The number of cancellable calls waiting right now, so a cancel is only signalled when some call
// can take it.
std::atomic<int> cancellableCalls{0};

const char* KindWord(HostKind kind) { return kind == HostKind::kEngine ? "engine" : "plugin"; }

// Ours, with a plug-in host's file named: its rules are made for its plug-in before the
// plug-in is loaded. Sanitizer builds cannot take an address-space limit (their shadow memory
// is huge); the sanitizer's own allocation cap stands in for the engine host's memory limit
// there. Plug-in hosts have none, so they get no cap either. A crash shows as the signal
// itself, as it would without a sanitizer.
std::vector<std::string> HostEnvironment(HostKind kind, const std::string& plugin) {
  // Every inherited variable is copied except an old `kHostPluginVariable` entry; only a plug-in
  // host with a plug-in named gets a fresh one.
  std::vector<std::string> environment;
  const std::string named = std::string(kHostPluginVariable) + "=";
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with(named)) environment.emplace_back(*entry);
  }
  if (kind == HostKind::kPlugin && !plugin.empty()) environment.push_back(named + plugin);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#if defined(__SANITIZE_ADDRESS__)
  const char* variable = "ASAN_OPTIONS";
  const char* ours = kind == HostKind::kEngine
                         ? "allocator_may_return_null=0:max_allocation_size_mb=1024:"
                           "hard_rss_limit_mb=1536:handle_segv=0:handle_sigbus=0:abort_on_error=1"
                         : "handle_segv=0:handle_sigbus=0:abort_on_error=1";
#else
  const char* variable = "TSAN_OPTIONS";
  const char* ours = "handle_segv=0:handle_sigbus=0:abort_on_error=1";
#endif
  const std::string prefix = std::string(variable) + "=";
  // Any inherited sanitizer variable is dropped and rebuilt, with the user's own options first and
  // ours after them.
  std::erase_if(environment, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  const char* own = std::getenv(variable);
  environment.push_back(prefix + (own && *own ? std::string(own) + ":" : "") + ours);
#endif
  return environment;
}

}  // namespace

// Forks hosts and reaps them. Forking here, on a thread that lives until `ShutdownHosts`,
// keeps the hosts' parent-death signal from firing when some short-lived thread ends.
class Supervisor {
 public:
  static Supervisor& Get() {
    static Supervisor* one = new Supervisor;  // never destroyed: ShutdownHosts ends it
    return *one;
  }

  std::shared_ptr<HostProcess> Spawn(HostKind kind, const std::string& plugin);
  void Shutdown();

 private:
  struct Request {
    HostKind kind;
    std::string plugin;
    std::promise<std::shared_ptr<HostProcess>> result;
  };

  // Written by `Spawn` and `Shutdown` to end `Run`'s poll early.
  Supervisor() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void Run();
  std::shared_ptr<HostProcess> Fork(HostKind kind, const std::string& plugin);
  bool Reap(const std::shared_ptr<HostProcess>& host, int* status);

  std::mutex lock_;
  std::thread thread_;
  // Once set, `Spawn` returns null and requests still queued are answered with null.
  bool stopping_ = false;
  int wake_;
  std::deque<Request> requests_;
  // Hosts forked and not yet reaped; `Run` returns only when this is empty after `stopping_` is
  // set.
  std::vector<std::shared_ptr<HostProcess>> live_;
};

// The supervisor thread starts with the first spawn. The request is queued under the lock, the
// wake is written after the lock is released, and the caller blocks on the future until `Run` has
// forked, getting null when the fork fails.
std::shared_ptr<HostProcess> Supervisor::Spawn(HostKind kind, const std::string& plugin) {
  std::future<std::shared_ptr<HostProcess>> made;
  {
    std::lock_guard guard(lock_);
    if (stopping_) return nullptr;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    requests_.push_back({kind, plugin, {}});
    made = requests_.back().result.get_future();
  }
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  return made.get();
}

// The shared object this code was loaded from, when it is not the program itself: a host
// loads it straight away instead of unpacking it from the program again.
static std::string OwnModule() {
  // Worked out once. It is empty when `dladdr` fails or the file does not end in ".so", which is
  // the case when the code is linked into the program itself.
  static const std::string file = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnModule), &info) || !info.dli_fname) return std::string();
    const std::string name = info.dli_fname;
    return name.size() > 3 && name.ends_with(".so") ? name : std::string();
  }();
  return file;
}

// Called only from `Run` while `lock_` is held, which is what guards the `live_.push_back` below.
std::shared_ptr<HostProcess> Supervisor::Fork(HostKind kind, const std::string& plugin) {
  std::string program;
  {
    std::lock_guard guard(programLock);
    program = hostProgram;
  }
  int pair[2];
  // Both ends are close-on-exec; the child's `dup2` to fd 3 makes a copy without that flag, so
  // only fd 3 reaches the host.
  if (program.empty() || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
  std::vector<std::string> environment = HostEnvironment(kind, plugin);
  std::vector<std::string> argv = {program, "--plugin-host", KindWord(kind)};
  if (std::string module = OwnModule(); !module.empty()) argv.push_back(module);
  // Every pointer is built before the fork, since the child may not allocate.
  std::vector<char*> args, env;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : environment) env.push_back(e.data());
  env.push_back(nullptr);
  const bool debug = std::getenv("TESSARY_DEBUG") != nullptr;
  // Taken before the fork: if the parent died before `prctl` ran, the child sees another parent
  // and exits instead of living on unwatched.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // Standard input and output go to /dev/null; standard error stays the terminal's only under
    // TESSARY_DEBUG.
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1);
    if (!debug) dup2(null, 2);
    dup2(pair[1], 3);
    // Everything above fd 3 is closed. The signal mask is cleared because a blocked mask survives
    // exec.
    syscall(SYS_close_range, 4, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), args.data(), env.data());
    _exit(127);
  }
  // The child's end is closed in the parent on every path; on a failed fork, our own end is closed
  // too.
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return nullptr;
  }
  setpgid(pid, pid);  // both sides, so a kill of the group never misses
  std::shared_ptr<HostProcess> host(new HostProcess);
  host->kind_ = kind;
  host->pid_ = pid;
  host->socket_ = pair[0];
  // `Kill` signals through this fd and `Run` polls it to learn that the host ended.
  host->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  live_.push_back(host);
  return host;
}

// `WNOHANG`: false while the host still runs. Called from `Run` outside `lock_`, so it takes the
// lock to drop the host from `live_`.
bool Supervisor::Reap(const std::shared_ptr<HostProcess>& host, int* status) {
  if (waitpid(host->pid_, status, WNOHANG) <= 0) return false;
  std::lock_guard guard(lock_);
  std::erase(live_, host);
  return true;
}

// Each turn does four things. It answers queued spawns under the lock and returns once stopping
// with no host left. It polls the wake fd and every watched pidfd, at most 250 ms at a time, so
// that stalled blocks are checked about four times a second even when nothing happens. Last, it
// reaps the hosts whose pidfd fired.
void Supervisor::Run() {
  for (;;) {
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}};
    std::vector<std::shared_ptr<HostProcess>> watched;
    {
      std::unique_lock guard(lock_);
      while (!requests_.empty()) {
        Request request = std::move(requests_.front());
        requests_.pop_front();
        request.result.set_value(stopping_ ? nullptr : Fork(request.kind, request.plugin));
      }
      if (stopping_ && live_.empty()) return;
      watched = live_;
    }
    for (const auto& host : watched) fds.push_back({host->pidfd_, POLLIN, 0});
    // A failed poll, other than an interrupt, starts the turn over.
    if (poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) continue;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& host : watched) host->CheckLate(now);
    uint64_t count;
    (void)!read(wake_, &count, sizeof count);
    // Told outside the lock: what the host's users do then may start another host.
    for (size_t k = 1; k < fds.size(); ++k) {
      int status = 0;
      // Any event counts, errors included; `Reap` confirms that the process really ended before
      // `Ended` is called.
      if (fds[k].revents != 0 && Reap(watched[k - 1], &status)) watched[k - 1]->Ended(status);
    }
  }
}

// New spawns stop first. Then every live host is asked to quit against one shared deadline, so all
// of them together get `kQuitLimit`, not each in turn. Each `Quit` ends in a kill, so `Run` can
// reap them all and return.
void Supervisor::Shutdown() {
  std::vector<std::shared_ptr<HostProcess>> hosts;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    hosts = live_;
  }
  // Plug-ins get to be switched off and terminated, not cut off; a hung host cannot hold
  // up the end.
  const auto deadline = std::chrono::steady_clock::now() + kQuitLimit;
  for (const auto& host : hosts) host->Quit(deadline);
  uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
  // Not joinable when no host was ever spawned.
  if (thread_.joinable()) thread_.join();
}

// The hello must be answered within 10 s, with S_OK and our protocol version, or the host is
// killed and null returned. `hr` reads E_HOST_GONE when the spawn itself fails.
std::shared_ptr<HostProcess> HostProcess::Start(HostKind kind, const std::string& plugin, bool cancellable,
                                                HRESULT* result) {
  HRESULT ignored;
  HRESULT& hr = result ? *result : ignored;
  hr = E_HOST_GONE;
  std::shared_ptr<HostProcess> host = Supervisor::Get().Spawn(kind, plugin);
  if (!host) return nullptr;
  std::vector<uint8_t> reply;
  MessageWriter none;
  hr = host->Call(Op::kHello, 0, none, &reply, std::chrono::seconds(10), -1, cancellable);
  if (hr != S_OK) {
    host->Kill(false);
    return nullptr;
  }
  MessageReader read(reply);
  if (read.U32() != kProtocolVersion || !read.Good()) {
    host->Kill(false);
    return nullptr;
  }
  return host;
}

HostProcess::~HostProcess() {
  if (socket_ >= 0) close(socket_);
  if (pidfd_ >= 0) close(pidfd_);
}

// Does nothing once the host ended and does not wait; `Ended` follows when `Run` reaps the
// process. A hung kill is remembered so the end reads "stopped responding".
void HostProcess::Kill(bool hung) {
  if (ended_.load()) return;
  if (hung) killedHung_ = true;
  // Through the pidfd: the pid may already be reaped and reused, the pidfd never.
  if (pidfd_ >= 0) syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  // Wakes a caller blocked on the socket at once.
  shutdown(socket_, SHUT_RDWR);
}

// Runs on the supervisor thread after the reap. It wakes any call still blocked on the socket,
// then, with `endLock_` held, records the status, gives each registered end callback the reason,
// drops them all and wakes `WaitEnded`.
void HostProcess::Ended(int status) {
  shutdown(socket_, SHUT_RDWR);
  std::lock_guard guard(endLock_);
  status_ = status;
  ended_ = true;
  const std::string why = EndTextLocked();
  for (auto& [instance, call] : endCalls_) call(why);
  endCalls_.clear();
  endedSignal_.notify_all();
}

bool HostProcess::WaitEnded(std::chrono::milliseconds limit) {
  std::unique_lock guard(endLock_);
  return endedSignal_.wait_for(guard, limit, [this] { return ended_.load(); });
}

std::string HostProcess::EndText() const {
  std::lock_guard guard(endLock_);
  return EndTextLocked();
}

std::string HostProcess::EndTextLocked() const {
  // Checked first, because a hung host ends by our SIGKILL, which would otherwise read as a crash.
  if (killedHung_) return "stopped responding";
  if (WIFSIGNALED(status_)) {
    // Its limit on real-time time ended it: a plug-in that would not let go, not a crash.
    if (WTERMSIG(status_) == SIGXCPU) return "was ended for keeping the processor (SIGXCPU)";
    // For example, signal 11 gives "crashed (SIGSEGV)"; a number with no name falls back to its
    // digits.
    const char* name = sigabbrev_np(WTERMSIG(status_));
    return std::string("crashed (SIG") + (name ? name : std::to_string(WTERMSIG(status_)).c_str()) + ")";
  }
  return "ended (status " + std::to_string(WEXITSTATUS(status_)) + ")";
}

// One callback per instance, and a later one replaces an earlier one. On a host that already
// ended, it is called at once with the reason.
void HostProcess::OnEnd(uint32_t instance, std::function<void(const std::string&)> call) {
  std::lock_guard guard(endLock_);
  if (!ended_) {
    endCalls_[instance] = std::move(call);
  } else {
    call(EndTextLocked());
  }
}

void HostProcess::WatchLateBlock(uint32_t instance, std::function<bool()> stillLate) {
  std::lock_guard guard(endLock_);
  // `try_emplace` keeps the first time recorded, so repeated calls for the same instance do not
  // restart its clock.
  late_.try_emplace(instance, Late{std::chrono::steady_clock::now(), std::move(stillLate)});
}

void HostProcess::ForgetLate(uint32_t instance) {
  std::lock_guard guard(endLock_);
  late_.erase(instance);
}

// Entries whose `stillLate` says no are dropped first. If any that remain have been waiting longer
// than `kStallLimit`, all are cleared and the host is killed as hung. The kill happens outside
// `endLock_`.
void HostProcess::CheckLate(std::chrono::steady_clock::time_point now) {
  bool hung = false;
  {
    std::lock_guard guard(endLock_);
    std::erase_if(late_, [](const auto& entry) { return !entry.second.stillLate(); });
    for (const auto& [instance, late] : late_) hung = hung || now - late.since > kStallLimit;
    if (hung) late_.clear();
  }
  if (hung) Kill(true);
}

void HostProcess::ForgetEnd(uint32_t instance) {
  std::lock_guard guard(endLock_);
  endCalls_.erase(instance);
}

HRESULT HostProcess::Call(Op op, uint32_t instance, const MessageWriter& args,
                          std::vector<uint8_t>* reply, std::chrono::milliseconds limit, int fd,
                          bool cancellable) {
  // One request in flight per host. The limit turns into a deadline only after the turn is taken,
  // so time spent waiting for the turn does not count against it.
  TakeTurn(std::chrono::steady_clock::time_point::max());
  HRESULT hr = CallLocked(op, instance, args, reply, std::chrono::steady_clock::now() + limit, fd, cancellable);
  GiveTurn();
  return hr;
}

void HostProcess::Quit(std::chrono::steady_clock::time_point deadline) {
  // The quit is only asked for if the turn comes free before the deadline. The host is killed
  // afterwards in every case.
  if (!ended_ && TakeTurn(deadline)) {
    CallLocked(Op::kQuit, 0, MessageWriter(), nullptr, deadline, -1, false);
    GiveTurn();
  }
  Kill(false);
}

bool HostProcess::TakeTurn(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock guard(turnLock_);
  auto free = [this] { return !turnTaken_; };
  // The maximum time point means to wait without a limit; any other deadline can fail and return
  // false.
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    turnFree_.wait(guard, free);
  } else if (!turnFree_.wait_until(guard, deadline, free)) {
    return false;
  }
  turnTaken_ = true;
  return true;
}

void HostProcess::GiveTurn() {
  {
    std::lock_guard guard(turnLock_);
    turnTaken_ = false;
  }
  turnFree_.notify_one();
}

// The frame carries the op, the instance and then the arguments, with `fd` passed alongside. The
// first 4 bytes of the answer are the result. Every transport failure kills the host: a time-out
// as hung, a cancel or a broken socket as a plain kill.
HRESULT HostProcess::CallLocked(Op op, uint32_t instance, const MessageWriter& args,
                                std::vector<uint8_t>* reply, std::chrono::steady_clock::time_point deadline,
                                int fd, bool cancellable) {
  if (ended_) return E_HOST_GONE;
  MessageWriter request;
  request.U32(static_cast<uint32_t>(op)).U32(instance);
  std::vector<uint8_t> body = request.Data();
  body.insert(body.end(), args.Data().begin(), args.Data().end());
  if (SendFrame(socket_, body, fd) != WireResult::kOk) return Kill(false), E_HOST_GONE;
  if (cancellable) {
    // A cancel written before this call began is discarded here, so it cannot end this call.
    uint64_t stale;
    (void)!read(cancelFd, &stale, sizeof stale);
    ++cancellableCalls;
  }
  std::vector<uint8_t> answer;
  WireResult got = ReceiveFrame(socket_, &answer, deadline, cancellable ? cancelFd : -1);
  if (cancellable) --cancellableCalls;
  if (got == WireResult::kTimedOut) return Kill(true), E_HOST_TIMEOUT;
  if (got == WireResult::kCancelled) return Kill(false), E_HOST_CANCELLED;
  // An answer too short to hold the result counts as a host that is gone.
  if (got != WireResult::kOk || answer.size() < 4) return Kill(false), E_HOST_GONE;
  HRESULT hr;
  // Copied out with `memcpy` because the payload need not be aligned for an HRESULT.
  std::memcpy(&hr, answer.data(), 4);
  if (reply) reply->assign(answer.begin() + 4, answer.end());
  return hr;
}

void SetHostProgram(const std::string& program) {
  std::lock_guard guard(programLock);
  hostProgram = program;
}

bool HostsConfigured() {
  std::lock_guard guard(programLock);
  return !hostProgram.empty();
}

void ShutdownHosts() { Supervisor::Get().Shutdown(); }

// Returns false without writing when no cancellable call is waiting; otherwise it signals the
// calls waiting on `cancelFd`.
bool CancelHostCalls() {
  if (cancellableCalls.load() == 0) return false;
  uint64_t one = 1;
  (void)!write(cancelFd, &one, sizeof one);
  return true;
}

// Four times the block's own length: 512 frames at 48000 Hz gives 4·512·10⁹/48000 ≈ 42.7 ms. A
// rate of zero or below counts as 48000. A positive TESSARY_BLOCK_DEADLINE_MS, read once, replaces
// the computed value, while text that does not parse reads as 0 and is ignored.
std::chrono::nanoseconds BlockDeadline(int32_t frames, int32_t rate) {
  static const long overrideMs = [] {
    const char* text = std::getenv("TESSARY_BLOCK_DEADLINE_MS");
    return text ? std::strtol(text, nullptr, 10) : 0L;
  }();
  if (overrideMs > 0) return std::chrono::milliseconds(overrideMs);
  if (rate <= 0) rate = 48000;
  return std::chrono::nanoseconds(4LL * frames * 1000000000LL / rate);
}

}  // namespace plexar::remote
