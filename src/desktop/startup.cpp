/*
 * Prepares the process's signals and standard descriptors, then builds the application context on
 * a thread with an 8 MiB stack. The caller is blocked until that thread has been joined, so the
 * context it gets back is fully built.
 */
#include "desktop/startup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/content_policy.hpp"

namespace ombrel::desktop {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    // A descriptor is skipped when it is open, or when the check fails for a reason other than its
    // not being open.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != -1 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

std::optional<AppContext> build_context() {
  AppContext context;
  context.assets = embedded_asset_table();
  // A context with no assets, or without "/index.html", counts as failed.
  if (context.assets.entries().empty() || !context.assets.entries().contains("/index.html")) return std::nullopt;
  context.content_policy = std::string(kContentSecurityPolicy);
  return context;
}

AppContext build_context_on_startup_thread() {
  struct Work {
    std::optional<AppContext> context;
  } work;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        static_cast<Work*>(data)->context = build_context();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::abort();
  }
  // The join comes at once: `work` lives on this stack, and the thread writes into it.
  pthread_join(thread, nullptr);
  if (!work.context) {
    std::fprintf(stderr, "ombrel: the generated application context failed during its creation\n");
    std::exit(101);
  }
  return std::move(*work.context);
}

}  // namespace ombrel::desktop
