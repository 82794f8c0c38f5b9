#pragma once

#include <string>
#include <system_error>

namespace gavelink {

// Throws the failure of a system call: `err` is the errno value it left, `what` names the call
// and its object ("open /path").
[[noreturn]] inline void throwErrno(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

}  // namespace gavelink
