# Writes a C++ source that holds the given files' bytes, for the program's table of embedded
# resource files (res/resources.h). Run as a script:
#   cmake -DOUTPUT=<file.cc> -DSOURCE_DIR=<folder> -DFILES=a,b,c -P embed.cmake
set(body "")
set(entries "")
set(index 0)
string(REPLACE "," ";" FILES "${FILES}")
foreach(name IN LISTS FILES)
  file(READ "${SOURCE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Sixteen bytes a line keep the generated file readable in a debugger.
  set(bytes "")
  set(at 0)
  while(at LESS digits)
    string(SUBSTRING "${hex}" ${at} 32 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," chunk "${chunk}")
    string(APPEND bytes "${chunk}\n    ")
    math(EXPR at "${at} + 32")
  endwhile()
  string(APPEND body "const unsigned char kFile${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND entries "    {\"${name}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from res/embed.cmake; do not edit.\n"
  "#include \"res/resources.h\"\n\n"
  "namespace {\n\n"
  "// Each file ends with one NUL byte more than it holds, so that a text file is also a C string.\n"
  "${body}\n"
  "}  // namespace\n\n"
  "const RESFILE g_resourceFiles[] = {\n${entries}};\n"
  "const int g_nResourceFiles = ${index};\n")
# Only a changed file is rewritten, so that nothing rebuilds needlessly.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
