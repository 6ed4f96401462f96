#pragma once

#include <boost/system/error_code.hpp>
#include <string>

namespace lumora::greet {

// An I/O error as people see it: "No such file or directory (os error 2)" for the
// operating system's errors, the library's own text for the others.
std::string io_error_text(const boost::system::error_code& error);

}  // namespace lumora::greet
