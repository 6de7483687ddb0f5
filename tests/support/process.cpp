/*
 * Runs commands as child processes in scratch folders and talks to them over one socket. The
 * constructor forks, the child turns into the command through become, and the parent keeps the
 * other end. Both await and finish gather output through read_more, which holds them to a deadline
 * set once at construction. After finish the child is reaped, and the destructor has only the
 * socket left to close.
 */
#include "tests/support/process.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace {

// Far beyond what a loaded machine needs: it only has to end a hang.
constexpr std::chrono::seconds time_allowed{180};

[[noreturn]] void become(Command command, const Scratch& folder, int socket) {
  std::vector<char*> arguments;
  for (std::string& word : command) arguments.push_back(word.data());
  arguments.push_back(nullptr);

  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The copies lack the close-on-exec flag of the originals, so the command holds its end of the
  // socket through these three streams alone.
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(socket, stream);
  // On success execvp doesn't return. After a failure, perror writes to the socket, so the reason
  // ends up in the transcript.
  if (chdir(folder.path().c_str()) == 0) execvp(arguments[0], arguments.data());
  std::perror(arguments[0]);
  _exit(127);
}

}  // namespace

Command operator+(Command front, const Command& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

Scratch::Scratch() {
  std::string name = std::filesystem::temp_directory_path() / "kelvo-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make " + name);
  path_ = name;
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Process::Process(const Command& command, const Scratch& folder)
    : deadline_(std::chrono::steady_clock::now() + time_allowed) {
  for (const std::string& word : command) command_line_ += word + " ";
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 || (pid_ = fork()) < 0) {
    throw std::runtime_error("cannot start " + command_line_);
  }
  if (pid_ == 0) become(command, folder, ends[1]);
  // While the parent held this end open, read would never report the end of the output.
  close(ends[1]);
  socket_ = ends[0];
}

Process::~Process() {
  if (pid_ != 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(socket_);
}

bool Process::read_more() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  pollfd request{.fd = socket_, .events = POLLIN, .revents = 0};
  if (left.count() <= 0 || poll(&request, 1, static_cast<int>(left.count())) <= 0) {
    throw std::runtime_error("out of time: " + transcript());
  }
  char buffer[4096];
  const ssize_t count = read(socket_, buffer, sizeof buffer);
  if (count > 0) output_.append(buffer, count);
  // A read error counts as the end, like a closed socket.
  return count > 0;
}

void Process::await(std::string_view text) {
  while (output_.find(text, awaited_) == std::string::npos) {
    if (!read_more()) {
      throw std::runtime_error("ended before '" + std::string(text) + "': " + transcript());
    }
  }
  // With output "ab ab", awaiting "ab" twice moves this to 2 and then to 5.
  awaited_ = output_.find(text, awaited_) + text.size();
}

void Process::type(std::string_view text) const {
  // MSG_NOSIGNAL turns a write to an ended child into an error, where SIGPIPE would kill the
  // tests.
  if (send(socket_, text.data(), text.size(), MSG_NOSIGNAL) != std::ssize(text)) {
    throw std::runtime_error("cannot type at " + transcript());
  }
}

int Process::finish() {
  while (read_more()) continue;
  int status = 0;
  waitpid(pid_, &status, 0);
  // The number may now be reused, so the destructor must not signal it.
  pid_ = 0;
  // Death by signal 9 gives 137, as in a shell.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string run(const Command& command, const Scratch& folder) {
  Process process(command, folder);
  if (process.finish() != 0) throw std::runtime_error("failed: " + process.transcript());
  return process.output();
}
