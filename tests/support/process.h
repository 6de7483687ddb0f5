// Scratch folders and child processes. Every wait has a deadline, and failures throw.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using Command = std::vector<std::string>;

Command operator+(Command front, const Command& back);

// A fresh folder that is removed with the object.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A child that runs in `folder` and is killed with the object. Its two output streams are merged.
class Process {
 public:
  Process(const Command& command, const Scratch& folder);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Waits for `text` to appear beyond what earlier calls waited for.
  void await(std::string_view text);
  void type(std::string_view text) const;
  // Waits for the end and returns the exit status.
  int finish();

  [[nodiscard]] const std::string& output() const { return output_; }
  // The command and all that it has printed, for failure messages.
  [[nodiscard]] std::string transcript() const { return command_line_ + "\n" + output_; }

 private:
  bool read_more();

  std::string command_line_;
  std::chrono::steady_clock::time_point deadline_;
  pid_t pid_;
  int socket_;
  std::string output_;
  size_t awaited_ = 0;
};

// Runs a command that must succeed, and returns its output.
std::string run(const Command& command, const Scratch& folder);
