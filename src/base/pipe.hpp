#pragma once

// A pipe whose ends close on exec, for the standard streams of a child the core starts.

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace ombrel {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// The errno when the system refused the pipe.
Expected<Pipe, int> make_pipe();

}  // namespace ombrel
