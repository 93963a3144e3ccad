# The Windows build (cross-built with ferramentas/mingw-w64.cmake): what it
# takes where the Linux build takes a system library, and how the server
# runtime python313.dll is made. Included by CMakeLists.txt when WIN32.

# The system's BCrypt does the crypto; the adapter list, sockets, the shell,
# the message box and the firewall's COM interfaces are system libraries too.
set(KESTROM_SISTEMA bcrypt iphlpapi ws2_32 shell32 user32 ole32 oleaut32)

# libstdc++, libgcc, winpthread and zlib go into each program, so that what
# the build makes imports only system libraries.
set(ZLIB_USE_STATIC_LIBS ON)
add_link_options(-static)
# Long link lines go in a response file, not in an archive of the objects:
# from an archive the linker would drop the test files, which nothing calls.
set(CMAKE_CXX_USE_RESPONSE_FILE_FOR_OBJECTS 1)

# nlohmann/json is header-only and the same for both systems: Debian's
# header, seen from a folder of its own so that no other Linux header joins
# the Windows include path.
find_path(KESTROM_JSON nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_cabecalhos "${CMAKE_BINARY_DIR}/cabecalhos")
file(MAKE_DIRECTORY "${_cabecalhos}")
file(CREATE_LINK "${KESTROM_JSON}/nlohmann" "${_cabecalhos}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_cabecalhos}")

# The server runtime: the whole server behind Py_Main, in the unpack
# folder's place (KESTROM_SAIDA) beside programa/, whose server path
# programa/servidor_de_medicao marks the program folder. What ships is
# stripped; its debug information stays in the build tree (simbolos/), linked
# by name for a debugger.
function(kestrom_python313)
  add_library(python313 SHARED "${CMAKE_SOURCE_DIR}/servidor/python313_windows.cpp")
  target_link_libraries(python313 PRIVATE kestrom_nucleo)
  set_target_properties(python313 PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY "${KESTROM_SAIDA}")
  target_link_options(python313 PRIVATE -Wl,--exclude-all-symbols)
  set(simbolos "${CMAKE_BINARY_DIR}/simbolos")
  add_custom_command(TARGET python313 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${simbolos}"
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:python313>" "${simbolos}/python313.dll.debug"
    COMMAND "${CMAKE_STRIP}" --strip-all "$<TARGET_FILE:python313>"
    COMMAND "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=${simbolos}/python313.dll.debug" "$<TARGET_FILE:python313>"
    VERBATIM)
  file(MAKE_DIRECTORY "${KESTROM_PROGRAMA}")
  file(TOUCH "${KESTROM_PROGRAMA}/servidor_de_medicao")
endfunction()
