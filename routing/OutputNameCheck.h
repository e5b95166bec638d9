#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The files the routing reads and writes, in the order they are named. An
// output is opened with "w", so one named like a table the run reads, the
// statistic or another output would wipe that file: refused before it is
// created.
class OutputNameCheck {
 public:
  // A file the run reads or writes but the routing descriptions do not create.
  void Input(const std::string& name, const std::string& what, std::ostream& out);
  // A file about to be created for writing; 37 when its name is taken.
  void Output(const std::string& name, const std::string& what, std::ostream& out);

 private:
  struct Claim {
    std::string name;
    std::string what;
    bool output = false;
  };
  void Refuse(const Claim& taken, const std::string& name, const std::string& what,
              std::ostream& out) const;
  std::vector<Claim> claims;
};
