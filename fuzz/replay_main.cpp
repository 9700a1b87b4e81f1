// Replays inputs through a fuzz target without libFuzzer, so that the test build runs every
// target on its corpus and on every input that once found a fault: each file named on the
// command line, or found below a directory named there, goes once through
// LLVMFuzzerTestOneInput (after LLVMFuzzerInitialize, when the target has one), in name order.
//
// A target that finds something aborts, which fails the run; an input that runs longer than
// VALDERON_REPLAY_SECONDS (default 60) is named and fails it too. A directory that does not
// exist is passed over (a target may have no findings yet), but a run that finds no input at
// all fails: a corpus that went missing must not pass as a replay of nothing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// Present in a build with the sanitizers: called before a sanitizer ends the process.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

char g_current[4096];  // the input being run, for the messages of a failure

void say(const char* what) {
  const char head[] = "\n*** REPLAY: ";
  [[maybe_unused]] ssize_t n = write(2, head, sizeof head - 1);
  n = write(2, what, std::strlen(what));
  n = write(2, " ", 1);
  n = write(2, g_current, std::strlen(g_current));
  n = write(2, "\n", 1);
}

void on_alarm(int) {
  say("time-out on");
  _exit(70);
}
void on_crash(int signo) {
  say("failed on");
  raise(signo);  // the handler was reset: the default action ends the run
}
void on_sanitizer_death() { say("failed on"); }

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path p = argv[i];
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const auto& e : fs::recursive_directory_iterator(p, ec))
        if (e.is_regular_file() && e.path().filename().string().rfind('.', 0) != 0) inputs.push_back(e.path());
    } else if (fs::is_regular_file(p, ec)) {
      inputs.push_back(p);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs found\n");
    return 2;
  }
  const char* limit = std::getenv("VALDERON_REPLAY_SECONDS");
  const unsigned seconds = limit && std::atoi(limit) > 0 ? static_cast<unsigned>(std::atoi(limit)) : 60;
  signal(SIGALRM, on_alarm);
  for (int signo : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sa.sa_flags = SA_RESETHAND;
    sigaction(signo, &sa, nullptr);
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_sanitizer_death);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const fs::path& p : inputs) {
    std::snprintf(g_current, sizeof g_current, "%s", p.c_str());
    std::ifstream in(p, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    alarm(seconds);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    alarm(0);
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
