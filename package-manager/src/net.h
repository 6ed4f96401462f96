#pragma once

#include <filesystem>
#include <string>

#include "common/json_value.h"

namespace lumora::pkgr {

// Every network access of the package manager goes through these two. Each call makes its
// own connection: a GET with a 30-second limit on the whole exchange, at most 10 redirects,
// proxies from the environment and the system's trusted certificates.

// The JSON document at `url`, its objects' members in ascending byte order of their names.
// Throws Error: the client's error, "HTTP请求失败: 404 Not Found", or the JSON reader's.
json::Value fetch_index(const std::string& url);

// Saves the body at `url` to `path`, creating the missing parent directories. Shows
// "\r下载进度: 100%" and two line feeds on standard error when the length was announced.
void download_file(const std::string& url, const std::string& path);

// Creates the directory and its missing parents (mode 0777 before the umask); throws the
// file system's error as it is.
void make_directories(const std::filesystem::path& path);

}  // namespace lumora::pkgr
