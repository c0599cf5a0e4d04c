# The CMake package of tolvar, for find_package(tolvar):
#   tolvar::tolvar    the tool, an imported executable;
#   tolvar::runtime   the header-only runtime of the parsers it generates: the
#                     include folder that holds tolvar/qxbuf.h, and C++17;
#   tolvar_generate   the function that generates a parser at build time and
#                     compiles it into a target (tolvarGenerate.cmake says how).
# The same files describe an installed tree and, with tolvar_DIR set to it, a
# build folder of tolvar.
include(${CMAKE_CURRENT_LIST_DIR}/tolvarTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tolvarGenerate.cmake)
