# Writes the login page into a C++ source as a byte array, so the binary carries it.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," array "${bytes}")
file(WRITE ${OUTPUT}
  "#include \"page.h\"\n\n"
  "namespace lumora::greet {\n\n"
  "namespace {\nconst char kBytes[] = {${array}};\n}  // namespace\n\n"
  "const std::string_view kLoginPage(kBytes, ${size});\n\n"
  "}  // namespace lumora::greet\n")
