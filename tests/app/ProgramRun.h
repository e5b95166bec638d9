#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// In a forked child: the real program with its stdout and stderr on fd
// and its standard input from the file input.
[[noreturn]] inline void ExecProgram(const std::vector<std::string>& args, int fd,
                                     const std::string& input, bool checkLeaks = false) {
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
  // A failure at the top level ends the process with what it had built, by
  // design; the leak checker of a sanitizer build would take that for a
  // fault, unless the test asks for it.
  setenv("ASAN_OPTIONS", checkLeaks ? "detect_leaks=1" : "detect_leaks=0", 1);
  execv(program.c_str(), argv.data());
  _exit(127);
}

inline void SetOutcome(pid_t pid, Outcome& o) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  o.exited = WIFEXITED(wstatus);
  o.status = o.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
}

// Runs the real program in the working directory, its stdout and stderr
// into program.out, its standard input from the file input; onStart gets
// the pid while it runs.
inline Outcome RunProgram(const std::vector<std::string>& args,
                          const std::function<void(pid_t)>& onStart = {},
                          const std::string& input = "/dev/null", bool checkLeaks = false) {
  const pid_t pid = fork();
  if (pid == 0)
    ExecProgram(args, ::open("program.out", O_CREAT | O_TRUNC | O_WRONLY, 0644), input,
                checkLeaks);
  if (onStart) onStart(pid);
  Outcome o;
  SetOutcome(pid, o);
  std::ifstream f("program.out");
  std::ostringstream s;
  s << f.rdbuf();
  o.output = s.str();
  return o;
}

// The same with the output through a pipe: onOutput gets the pid and the
// output so far after every read. The program waits whenever it is a pipe
// ahead of the reader, so it gets no further than a pipe and its own
// buffer beyond what onOutput has seen, however slowly the reader runs.
// The output also goes to program.out.
inline Outcome RunProgramThroughPipe(
    const std::vector<std::string>& args,
    const std::function<void(pid_t, const std::string&)>& onOutput,
    const std::string& input = "/dev/null") {
  int ends[2];
  if (pipe(ends) != 0) return Outcome{};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    ExecProgram(args, ends[1], input);
  }
  close(ends[1]);
  Outcome o;
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t n = read(ends[0], buffer.data(), buffer.size());
    if (n == 0 || (n < 0 && errno != EINTR)) break;
    if (n < 0) continue;
    o.output.append(buffer.data(), static_cast<size_t>(n));
    onOutput(pid, o.output);
  }
  close(ends[0]);
  SetOutcome(pid, o);
  std::ofstream("program.out") << o.output;
  return o;
}

