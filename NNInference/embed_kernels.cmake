# Wraps every kernel template file into one C++ source of raw string literals.
# Run at build time: cmake -DOUTPUT=<file.cpp> -DSOURCES=<a.cl;b.cl;...> -P embed_kernels.cmake
# Each file kernels/<name>.cl becomes `const char* const <name>`, declared in
# NNKernelLibrary.h.
set(text "// Generated from NNInference/kernels/*.cl by embed_kernels.cmake. Do not edit.\n")
string(APPEND text "#include \"NNInference/NNKernelLibrary.h\"\n")
foreach(source ${SOURCES})
  get_filename_component(name ${source} NAME_WE)
  file(READ ${source} body)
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
