/*
 * A thread blocks in poll on an inotify descriptor and an eventfd, turns the events it reads into
 * watch ids in a ChangeBatch, and hands the ids that have fallen due to the `told` callback.
 * Callers of watch and unwatch share the watch table, the folder use counts and the batch with
 * that thread under one mutex. Inotify gives one watch number per folder, so the use counts decide
 * when the kernel's watch can go. The destructor signals the eventfd and joins the thread before
 * the shared state is freed.
 */
#include "platform/file_monitor/file_monitor.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/fail.hpp"
#include "common/unique_fd.hpp"

namespace kavro::platform {
namespace {

// What happens to an entry of a watched folder, and to the folder itself.
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_EXCL_UNLINK;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

// An event names a direct entry of its folder, so a name refused here could never match one.
bool acceptable_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

struct FileMonitor::Impl {
  Impl(Told told_in, ChangePacing pacing) : told(std::move(told_in)), batch(pacing) {}

  struct Watch {
    int folder = -1;  // the inotify watch of its folder; -1 once the folder is gone
    std::string name;
  };

  Told told;
  common::UniqueFd notify;
  common::UniqueFd stop;
  std::thread thread;

  // Guards `watches`, `folder_uses`, `next_id` and `batch`. Held to change or read them, never
  // while `told` runs; no other lock is taken under it.
  std::mutex mutex;
  std::map<WatchId, Watch> watches;
  std::map<int, std::size_t> folder_uses;  // inotify watch → how many watches share it
  WatchId next_id = 1;
  ChangeBatch batch;

  void run();
  void read_events();
  // With `mutex` held: every watch of the folder `folder` (all of them for -1) joins the batch.
  void mark(int folder, std::string_view name, bool whole_folder, ChangeBatch::Clock::time_point now);
};

void FileMonitor::Impl::mark(int folder, std::string_view name, bool whole_folder,
                             ChangeBatch::Clock::time_point now) {
  for (auto& [id, watch] : watches) {
    // Folder -1 switches both filters off, which also reaches watches whose folder is already
    // gone.
    if (folder != -1 && watch.folder != folder) continue;
    if (folder != -1 && !whole_folder && watch.name != name) continue;
    batch.add(id, now);
  }
}

void FileMonitor::Impl::read_events() {
  // Aligned because the bytes are read in place as inotify_event; far larger than one event with
  // the longest file name, which a read needs to succeed.
  alignas(inotify_event) char buffer[8192];
  while (true) {
    const ssize_t got = ::read(notify.get(), buffer, sizeof buffer);
    if (got <= 0) return;  // EAGAIN: all read
    const auto now = ChangeBatch::Clock::now();
    std::lock_guard lock(mutex);
    for (ssize_t offset = 0; offset < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // `len` counts the name with its NUL padding: a 16-byte header with `len` 16 advances by 32.
      // This stands before the branches because they `continue`.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Changes were lost: every watch may have changed.
        mark(-1, {}, true, now);
        continue;
      }
      if ((event->mask & kFolderGone) != 0) {
        mark(event->wd, {}, true, now);
        // After IN_IGNORED the kernel has dropped this watch number, so its watches are detached
        // and unwatch will not remove it again. A folder that only moved keeps its number.
        if ((event->mask & IN_IGNORED) != 0) {
          folder_uses.erase(event->wd);
          for (auto& [id, watch] : watches) {
            if (watch.folder == event->wd) watch.folder = -1;
          }
        }
        continue;
      }
      // Events without a name concern the folder itself. The view ends at the first NUL, which
      // leaves the padding out of the comparison.
      if (event->len > 0) mark(event->wd, std::string_view(event->name), false, now);
    }
  }
}

void FileMonitor::Impl::run() {
  while (true) {
    int timeout = -1;
    {
      std::lock_guard lock(mutex);
      if (const auto due = batch.due()) {
        // Rounded up, so 2.3 ms left waits 3 ms; rounding down would wake early and spin until the
        // batch is due. A time already past is clamped to 0, since poll takes a negative timeout
        // as endless.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - ChangeBatch::Clock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
      }
    }
    pollfd watched[] = {{notify.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeout);
    if (ready < 0 && errno != EINTR) return;
    if ((watched[1].revents & POLLIN) != 0) return;
    if ((watched[0].revents & POLLIN) != 0) read_events();
    std::vector<WatchId> due;
    {
      std::lock_guard lock(mutex);
      due = batch.take_due(ChangeBatch::Clock::now());
    }
    // Called with the mutex released, because watch and unwatch, which the callback may use, lock
    // it themselves.
    if (!due.empty()) told(due);
  }
}

FileMonitor::FileMonitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<FileMonitor>, std::string> FileMonitor::start(Told told, ChangePacing pacing) {
  auto impl = std::make_unique<Impl>(std::move(told), pacing);
  impl->notify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  impl->stop.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!impl->notify || !impl->stop) return common::fail(kFileMonitorUnavailable);
  // The Impl stays at its heap address when the unique_ptr moves into the FileMonitor, so the
  // thread's plain pointer remains valid until the join.
  Impl* running = impl.get();
  impl->thread = std::thread([running] { running->run(); });
  return std::unique_ptr<FileMonitor>(new FileMonitor(std::move(impl)));
}

FileMonitor::~FileMonitor() {
  const std::uint64_t one = 1;
  (void)!::write(impl_->stop.get(), &one, sizeof one);
  impl_->thread.join();
}

std::expected<WatchId, std::string> FileMonitor::watch(int folder, std::string_view name) {
  if (!acceptable_name(name)) return common::fail(kFileMonitorNameDenied);
  // The descriptor's own folder, through its entry in /proc: no path is looked up again.
  const std::string held = "/proc/self/fd/" + std::to_string(folder);
  // Taken before the kernel watch is added: the reader needs the same lock, so it cannot handle an
  // event of the new watch before the table holds it.
  std::lock_guard lock(impl_->mutex);
  const int watched = ::inotify_add_watch(impl_->notify.get(), held.c_str(), kFolderEvents);
  if (watched < 0) return common::fail(kFileMonitorUnavailable);
  const WatchId id = impl_->next_id++;
  impl_->watches.emplace(id, Impl::Watch{watched, std::string(name)});
  // A new folder starts from 0, so its first watch makes 1 and a second entry of the same folder
  // makes 2.
  ++impl_->folder_uses[watched];
  return id;
}

void FileMonitor::unwatch(WatchId id) {
  std::lock_guard lock(impl_->mutex);
  const auto found = impl_->watches.find(id);
  if (found == impl_->watches.end()) return;
  const int folder = found->second.folder;
  impl_->watches.erase(found);
  impl_->batch.forget(id);
  if (folder == -1) return;
  const auto uses = impl_->folder_uses.find(folder);
  // With two entries watched, the first unwatch goes from 2 to 1 and keeps the kernel's watch; the
  // second reaches 0 and removes it.
  if (uses != impl_->folder_uses.end() && --uses->second == 0) {
    impl_->folder_uses.erase(uses);
    ::inotify_rm_watch(impl_->notify.get(), folder);
  }
}

}  // namespace kavro::platform
