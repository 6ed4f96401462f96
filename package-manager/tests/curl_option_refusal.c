// Stands in for a libcurl that does not take the protocol settings, as one older than them
// answers: preloaded (LD_PRELOAD) with REFUSED_CURL_OPTIONS listing "PROTOCOLS_STR" or
// "REDIR_PROTOCOLS_STR" or both (separated by commas), setting a listed option gives
// CURLE_UNKNOWN_OPTION and changes nothing. Every other option goes on to the real libcurl.
#define _GNU_SOURCE
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#undef curl_easy_setopt

typedef CURLcode (*SetOption)(CURL*, CURLoption, ...);

static int listed(const char* name) {
  const char* list = getenv("REFUSED_CURL_OPTIONS");
  size_t length = strlen(name);
  for (const char* at = list; at != NULL && *at != '\0'; at += strcspn(at, ",")) {
    if (*at == ',') ++at;
    if (strncmp(at, name, length) == 0 && (at[length] == ',' || at[length] == '\0')) return 1;
  }
  return 0;
}

static int refused(CURLoption option) {
  return (option == CURLOPT_PROTOCOLS_STR && listed("PROTOCOLS_STR")) ||
         (option == CURLOPT_REDIR_PROTOCOLS_STR && listed("REDIR_PROTOCOLS_STR"));
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  SetOption real = (SetOption)dlsym(RTLD_NEXT, "curl_easy_setopt");
  if (refused(option)) return CURLE_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  CURLcode result;
  // The option's number tells the type of its one argument.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Objects, strings, lists and functions alike are passed as one pointer.
    result = real(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(handle, option, va_arg(args, curl_off_t));
  } else {
    result = real(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}
