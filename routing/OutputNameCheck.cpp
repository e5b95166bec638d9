// Output names that would wipe a file the run needs.
#include "OutputNameCheck.h"

#include "core/ErrorCode.h"

namespace {
constexpr int32_t kCannotOpen = 37;
}  // namespace

void OutputNameCheck::Refuse(const Claim& taken, const std::string& name,
                             const std::string& what, std::ostream& out) const {
  out << "error opening " << name << " for " << what << ": it is already the file of "
      << taken.what << ", which opening it for writing would wipe\n";
  // Throwing here means the callers never record a refused name.
  throw ErrorCode(kCannotOpen);
}

void OutputNameCheck::Input(const std::string& name, const std::string& what,
                            std::ostream& out) {
  if (name.empty()) return;
  // Two inputs may share a name, since reading does no harm; only a clash with an output is
  // refused.
  for (const Claim& c : claims)
    if (c.output && c.name == name) Refuse(c, name, what, out);
  claims.push_back({name, what, false});
}

void OutputNameCheck::Output(const std::string& name, const std::string& what,
                             std::ostream& out) {
  // Here inputs and outputs both count as taken. The claim is added only after the whole list has
  // passed, so a later Input or Output sees it.
  for (const Claim& c : claims)
    if (c.name == name) Refuse(c, name, what, out);
  claims.push_back({name, what, true});
}
