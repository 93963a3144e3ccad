# Cross-builds the Windows side with Debian's mingw-w64 (posix threads, for
# std::thread): `cmake -DCMAKE_TOOLCHAIN_FILE=ferramentas/mingw-w64.cmake`.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ALVO x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ALVO}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ALVO}-g++-posix)
set(CMAKE_RC_COMPILER ${ALVO}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ALVO})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# CTest runs the cross-built tests through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
