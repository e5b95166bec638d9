#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Runs the program itself as a child process (TALVORUN_PROGRAM).

struct Outcome {
  bool exited = false;
  int status = -1;  // exit status, or the signal when not exited
  std::string output;
};

// Runs the real program in the working directory, its stdout and stderr
// into program.out, its standard input from the file input; onStart gets
// the pid while it runs.
inline Outcome RunProgram(const std::vector<std::string>& args,
                          const std::function<void(pid_t)>& onStart = {},
                          const std::string& input = "/dev/null") {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open("program.out", O_CREAT | O_TRUNC | O_WRONLY, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    const int in = ::open(input.c_str(), O_RDONLY);
    dup2(in, 0);
    std::vector<char*> argv;
    std::string program = TALVORUN_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed run ends the process without releasing its objects, by
    // design; the leak checker of a sanitizer build would take that for a fault.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (onStart) onStart(pid);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Outcome o;
  o.exited = WIFEXITED(wstatus);
  o.status = o.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
  std::ifstream f("program.out");
  std::ostringstream s;
  s << f.rdbuf();
  o.output = s.str();
  return o;
}

