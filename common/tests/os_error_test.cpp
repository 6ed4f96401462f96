/*
 * Checks that an errno value renders as its system message with the code appended, and as a debug
 * form naming code, kind and quoted message.
 */
#include "common/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lumora {
namespace {

TEST(OsError, TextAndDebugForms) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EADDRINUSE), "Address already in use (os error 98)");
  EXPECT_EQ(os_error_debug(ENOENT),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
  EXPECT_EQ(os_error_debug(EACCES),
            R"(Os { code: 13, kind: PermissionDenied, message: "Permission denied" })");
}

}  // namespace
}  // namespace lumora
