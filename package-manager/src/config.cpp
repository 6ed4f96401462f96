/*
 * Reads, validates and writes the repository configuration kept as TOML. from_toml walks a table's
 * keys in their file order and turns each type mismatch into a TomlValueError that carries the
 * offending node's source position. A source may be written either as a table or as a positional
 * array. ConfigManager runs validate_config after loading and before saving, so an invalid
 * configuration is neither returned nor written, and a missing file is replaced by a default one.
 */
#include "config.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <sstream>

#include "error.h"
#include "format_utils.h"
#include "fsxg.h"
#include "path.h"

namespace lumora::pkgr {

namespace {

using format_utils::TomlValueError;

// How a found value is named in an "invalid type" message.
std::string describe(const toml::node& node) {
  // Quotes and backslashes in strings are escaped, so the value a"b is shown as string "a\"b".
  // Every node type not listed, such as dates and times, falls to "datetime".
  switch (node.type()) {
    case toml::node_type::string: {
      std::string out = "string \"";
      for (char c : **node.as_string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case toml::node_type::integer: return "integer `" + std::to_string(**node.as_integer()) + "`";
    case toml::node_type::floating_point: {
      std::ostringstream text;
      text << **node.as_floating_point();
      return "floating point `" + text.str() + "`";
    }
    case toml::node_type::boolean:
      return std::string("boolean `") + (**node.as_boolean() ? "true" : "false") + "`";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    default: return "datetime";
  }
}

// The error carries the node's own source region, so the message points at the bad value rather
// than at its table.
[[noreturn]] void refuse_type(const toml::node& node, const std::string& expected) {
  throw TomlValueError{"invalid type: " + describe(node) + ", expected " + expected, node.source()};
}

std::string read_string(const toml::node& node) {
  if (!node.is_string()) refuse_type(node, "a string");
  return **node.as_string();
}

bool read_flag(const toml::node& node) {
  if (!node.is_boolean()) refuse_type(node, "a boolean");
  return **node.as_boolean();
}

// A table's members in the order they stand in the file.
std::vector<std::pair<std::string, const toml::node*>> in_file_order(const toml::table& table) {
  std::vector<std::pair<std::string, const toml::node*>> members;
  for (const auto& [key, node] : table) members.emplace_back(std::string(key.str()), &node);
  // Sorting by start line, then by column, restores the order of the file, so the first bad value
  // in the file is the one reported.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    const auto& x = a.second->source().begin;
    const auto& y = b.second->source().begin;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  return members;
}

SourceConfig read_source_table(const toml::table& table) {
  SourceConfig source;
  // Unknown keys are skipped, and enabled and require_https keep their defaults (both true) when
  // absent. Missing fields are reported in the order id, name, url, at the table's position.
  bool has_id = false, has_name = false, has_url = false;
  for (const auto& [key, node] : in_file_order(table)) {
    if (key == "id")
      source.id = read_string(*node), has_id = true;
    else if (key == "name")
      source.name = read_string(*node), has_name = true;
    else if (key == "url")
      source.url = read_string(*node), has_url = true;
    else if (key == "enabled")
      source.enabled = read_flag(*node);
    else if (key == "require_https")
      source.require_https = read_flag(*node);
  }
  const char* missing = !has_id ? "id" : !has_name ? "name" : !has_url ? "url" : nullptr;
  if (missing) throw TomlValueError{std::string("missing field `") + missing + "`", table.source()};
  return source;
}

SourceConfig read_source_array(const toml::array& values) {
  if (values.size() < 3) {
    throw TomlValueError{"invalid length " + std::to_string(values.size()) +
                             ", expected struct SourceConfig with 5 elements",
                         values.source()};
  }
  SourceConfig source{read_string(values[0]), read_string(values[1]), read_string(values[2])};
  if (values.size() > 3) source.enabled = read_flag(values[3]);
  if (values.size() > 4) source.require_https = read_flag(values[4]);
  return source;
}

std::vector<SourceConfig> read_sources(const toml::node& node) {
  const toml::array* list = node.as_array();
  if (!list) refuse_type(node, "a sequence");
  std::vector<SourceConfig> sources;
  for (const toml::node& element : *list) {
    if (const toml::table* table = element.as_table())
      sources.push_back(read_source_table(*table));
    else if (const toml::array* values = element.as_array())
      sources.push_back(read_source_array(*values));
    else
      refuse_type(element, "struct SourceConfig");
  }
  return sources;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string default_cache_dir() {
  fs::path dir;
  if (auto cache = user_cache_dir())
    dir = *cache / "lumora-pkgr" / "cache";
  else if (auto home = home_dir())
    dir = *home / ".cache" / "lumora-pkgr" / "cache";
  else
    dir = "/tmp/lumora-pkgr-cache";
  return display(dir);
}

void validate_config(const RepositoryConfig& config) {
  // All ids are checked before any URL, so a duplicate id is reported ahead of a URL problem.
  std::set<std::string> ids;
  for (const SourceConfig& source : config.source) {
    if (!ids.insert(source.id).second) throw Error("软件源ID '" + source.id + "' 重复");
  }
  for (const SourceConfig& source : config.source) {
    if (source.url.empty()) throw Error("软件源 '" + source.id + "' 的URL不能为空");
    // The empty check above makes url[0] valid here. A URL starting with '/' passes this test but
    // then fails the HTTPS check whenever require_https is true, which is its default.
    if (!starts_with(source.url, "http://") && !starts_with(source.url, "https://") &&
        source.url[0] != '/') {
      throw Error("软件源 '" + source.id + "' 的URL格式无效: " + source.url);
    }
    if (source.require_https && !starts_with(source.url, "https://")) {
      throw Error("软件源 '" + source.id + "' 要求HTTPS，但URL不是https://开头");
    }
  }
}

void from_toml(const toml::table& table, RepositoryConfig& config) {
  bool has_cache_dir = false;
  for (const auto& [key, node] : in_file_order(table)) {
    if (key == "cache_dir")
      config.cache_dir = read_string(*node), has_cache_dir = true;
    else if (key == "source")
      config.source = read_sources(*node);
  }
  // Unknown top-level keys are ignored. A missing source key leaves config.source as it was, while
  // a missing cache_dir gets the default.
  if (!has_cache_dir) config.cache_dir = default_cache_dir();
}

std::string to_toml(const RepositoryConfig& config) {
  using format_utils::toml_quoted;
  std::string text = "cache_dir = " + toml_quoted(config.cache_dir) + "\n";
  // An empty list is written as an explicit empty array. Otherwise each source becomes its own
  // [[source]] table with all five keys, defaults included.
  if (config.source.empty()) return text + "source = []\n";
  for (const SourceConfig& source : config.source) {
    text += "\n[[source]]\n";
    text += "id = " + toml_quoted(source.id) + "\n";
    text += "name = " + toml_quoted(source.name) + "\n";
    text += "url = " + toml_quoted(source.url) + "\n";
    text += std::string("enabled = ") + (source.enabled ? "true" : "false") + "\n";
    text += std::string("require_https = ") + (source.require_https ? "true" : "false") + "\n";
  }
  return text;
}

RepositoryConfig ConfigManager::load() const {
  struct stat status {};
  // Any stat failure, not only a missing file, leads to writing the default, which goes through
  // save and its validation.
  if (::stat(config_path_.c_str(), &status) != 0) {
    RepositoryConfig config{default_cache_dir(), {}};
    with_context("无法创建默认配置文件: " + config_path_, [&] { save(config); });
    return config;
  }
  RepositoryConfig config = with_context("无法读取或解析配置文件: " + config_path_, [&] {
    return format_utils::load_toml<RepositoryConfig>(config_path_);
  });
  with_context("配置验证失败", [&] { validate_config(config); });
  return config;
}

void ConfigManager::save(const RepositoryConfig& config) const {
  // Validation comes before any change to the file system, so an invalid configuration creates no
  // directory and leaves the file untouched.
  with_context("配置验证失败", [&] { validate_config(config); });
  fs::path path(config_path_);
  fs::path parent = path.parent_path();
  with_context("无法创建配置目录: " + display(parent), [&] { fsxg::make_directories(parent); });
  format_utils::save_toml(config, path, "无法保存配置文件: " + config_path_);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw os_error(errno).wrapped_in("无法获取配置文件元数据: " + config_path_);
  }
  // A failing stat or chmod throws with errno, but by then the file has already been written.
  if (::chmod(path.c_str(), 0600) != 0) {
    throw os_error(errno).wrapped_in("无法设置配置文件权限: " + config_path_);
  }
}

}  // namespace lumora::pkgr
