# Installs tolvar.pc, run from cmake_install.cmake (install(CODE) in the top
# CMakeLists.txt sets the TOLVAR_PC_ variables). The file names the prefix of
# this very install, which is known only now: cmake --install --prefix chooses
# it, and the Debian package installs to /usr under a staging DESTDIR. Each
# destination gets a file of its own in the build folder before it is
# installed, so installs to several places at once do not share one.
string(MD5 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(TOLVAR_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
configure_file(${TOLVAR_PC_IN} ${TOLVAR_PC_WORK}/${key}/tolvar.pc @ONLY)
file(INSTALL DESTINATION ${CMAKE_INSTALL_PREFIX}/${TOLVAR_PC_DESTINATION} TYPE FILE
     FILES ${TOLVAR_PC_WORK}/${key}/tolvar.pc)
