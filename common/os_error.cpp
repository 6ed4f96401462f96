/*
 * Turns an errno code into the texts shown for operating-system errors: the system's description,
 * that description with the code, and a debug form that also names a category. Categories come
 * from a fixed switch over common errno values, and any other code is "Uncategorized".
 */
#include "os_error.h"

#include <cerrno>
#include <cstring>

#include "debug_text.h"

namespace lumora {

namespace {

const char* error_kind(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    // EACCES and EPERM both fall into the same category.
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case ECONNABORTED: return "ConnectionAborted";
    case ENOTCONN: return "NotConnected";
    case EPIPE: return "BrokenPipe";
    case EWOULDBLOCK: return "WouldBlock";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ENOTEMPTY: return "DirectoryNotEmpty";
    case EROFS: return "ReadOnlyFilesystem";
    case EINVAL: return "InvalidInput";
    case ETIMEDOUT: return "TimedOut";
    case EINTR: return "Interrupted";
    case ENOSPC: return "StorageFull";
    case ENOMEM: return "OutOfMemory";
    case E2BIG: return "ArgumentListTooLong";
    case ETXTBSY: return "ExecutableFileBusy";
    case EXDEV: return "CrossesDevices";
    // ENAMETOOLONG is reported as InvalidFilename.
    case ENAMETOOLONG: return "InvalidFilename";
    case ELOOP: return "FilesystemLoop";
    case ENOSYS: return "Unsupported";
    default: return "Uncategorized";
  }
}

}  // namespace

std::string os_error_description(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

std::string os_error_text(int code) {
  return os_error_description(code) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_debug(int code) {
  // The description is quoted with debug_quoted, so characters in it are escaped inside the debug
  // form.
  return "Os { code: " + std::to_string(code) + ", kind: " + error_kind(code) +
         ", message: " + debug_quoted(os_error_description(code)) + " }";
}

}  // namespace lumora
