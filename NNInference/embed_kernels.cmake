# Wraps every kernel template file into one C++ source of raw string literals.
# Run at build time: cmake -DOUTPUT=<file.cpp> -DSOURCES=<a.cl;b.cl;...> -P embed_kernels.cmake
# Each file kernels/<name>.cl becomes `const char* const <name>`, declared in
# NNKernelLibrary.h; kernels/*.clh are parts that several of them include.
set(text "// Generated from NNInference/kernels/*.cl by embed_kernels.cmake. Do not edit.\n")
string(APPEND text "#include \"NNInference/NNKernelLibrary.h\"\n")
foreach(source ${SOURCES})
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(folder ${source} DIRECTORY)
  file(READ ${source} body)
  # A line `#include "part.clh"` takes in a shared part from the same folder
  # (the OpenCL compiler only ever sees the whole text).
  string(REGEX MATCHALL "#include \"[A-Za-z0-9_]+\\.clh\"" includes "${body}")
  foreach(line ${includes})
    string(REGEX REPLACE "#include \"(.*)\"" "\\1" part "${line}")
    file(READ ${folder}/${part} partText)
    string(REPLACE "${line}\n" "${partText}" body "${body}")
  endforeach()
  if(body MATCHES "\\)KERNEL_TEXT\"")
    message(FATAL_ERROR "${source} contains the raw-string delimiter )KERNEL_TEXT\"")
  endif()
  string(APPEND text "\nconst char* const ${name} = R\"KERNEL_TEXT(${body})KERNEL_TEXT\";\n")
endforeach()
# Rewrite only on change, so an unchanged library does not recompile.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
  if(previous STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
