// The entry point: the standard descriptors, the collector, a large stack, and the
// one catch of failures.
#define GC_THREADS
#include <gc/gc.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <new>
#include <string_view>

#include "driver/driver.h"
#include "grammar/util.h"

namespace {

struct run_t {
  int argc;
  char **argv;
  int status;
};

// Rules nest as deeply as the input makes them (a sequence of n items is a left
// spine n deep), and every pass over them recurses, so the work runs on a thread
// whose stack is large enough for any input the reader accepts.
constexpr std::size_t work_stack_size = std::size_t(1) << 30;

void *run(void *p) {
  run_t *r = static_cast<run_t *>(p);
  try {
    r->status = tolvar_main(r->argc, r->argv);
  } catch (const tolvar_error &e) {
    fflush(stdout);
    // One line naming the failure, or a text of whole lines (the usage text) as
    // it stands.
    std::string_view text = e.what();
    if (!text.empty() && text.back() == '\n')
      pr_stderr("%s", e.what());
    else
      pr_stderr("%s\n", e.what());
    r->status = 1;
  } catch (const std::bad_alloc &) {
    fflush(stdout);
    pr_stderr("out of memory\n");
    r->status = 1;
  } catch (const std::exception &e) {
    fflush(stdout);
    pr_stderr("%s\n", e.what());
    r->status = 1;
  }
  // A result that could not be written completely is a failure, not a success.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    pr_stderr("cannot write the result to standard output\n");
    r->status = 1;
  }
  return nullptr;
}

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that
// no file the run opens lands on one and is taken for a standard stream. A
// closed input is opened for writing and a closed output for reading: reading
// and writing them still fail, and the run says so as it would have.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

// note [start-up]
// People run the tool from editors, make rules and loops over many files, so an
// empty run must cost next to nothing. Left to itself the collector starts one
// marking thread per core, which the run then waits for, and collects many times
// while the heap grows from its small start; on the inputs this tool meets,
// extra markers measured no faster (bench/startup_bench.sh). So the collector
// marks on the thread that collects, and the heap starts at 16 MB, which the
// grammars of the RFCs fit in. The build links the collector and the C++ library
// statically (CMakeLists.txt).
//
// The collector starts at its first allocation, and the constructors of globals
// allocate (through operator new) before main runs; the marker count is only
// read when the collector starts. So the set-up runs as a constructor of its own
// that comes before every constructor of default priority in the program, after
// the standard descriptors are open (what the collector opens as it starts must
// not land on one of them).
constexpr std::size_t initial_heap = std::size_t(16) << 20;

__attribute__((constructor(101))) void start_collector() {
  open_standard_descriptors();
  GC_set_markers_count(1);
  GC_INIT();
  GC_expand_hp(initial_heap);
}

int main(int argc, char **argv) {
  run_t r{argc, argv, 1};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, work_stack_size) == 0 &&
      pthread_create(&thread, &attr, run, &r) == 0) {
    pthread_join(thread, nullptr);
  } else {
    run(&r);
  }
  return r.status;
}
