#pragma once
// What the benchmarks that time other programs share: run a program as a child, wait for it and
// take its wall time, its peak RSS as the system counts it and its exit code; the median of runs.
// Linux only.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace morvala::bench {

struct Medida {
  double segundos = 0;
  long pico_kib = 0;  // ru_maxrss: a forked child counts the parent's pages it was copied with
  int saida = 0;
};

// Runs `args` (argv[0] looked up in PATH) and waits; a failure ends the benchmark unless
// `falha_aceita`; `calar` drops the child's output.
inline Medida rodar(const std::vector<std::string>& args, bool falha_aceita = false,
                    bool calar = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto inicio = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (calar) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage uso{};
  wait4(pid, &status, 0, &uso);
  const auto fim = std::chrono::steady_clock::now();
  const int saida = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  if (saida != 0 && !falha_aceita) {
    std::fprintf(stderr, "%s failed (%d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return {std::chrono::duration<double>(fim - inicio).count(), uso.ru_maxrss, saida};
}

inline double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace morvala::bench
