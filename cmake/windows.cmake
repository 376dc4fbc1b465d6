# The Windows build (cmake/mingw-w64-x86_64.cmake): static libraries from the prefix that
# scripts/windows-deps.sh fills, Windows 10 API level, and the build-time tools made for the
# machine that builds.
if(NOT EXISTS "${MORVALA_WINDOWS_PREFIX}/stamps/googletest")
  message(FATAL_ERROR "The Windows libraries are missing: run scripts/windows-deps.sh first "
                      "(they go to ${MORVALA_WINDOWS_PREFIX}).")
endif()
list(APPEND CMAKE_PREFIX_PATH "${MORVALA_WINDOWS_PREFIX}")
set(OPENSSL_ROOT_DIR "${MORVALA_WINDOWS_PREFIX}")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(BOOST_ROOT "${MORVALA_WINDOWS_PREFIX}")
set(Boost_NO_BOOST_CMAKE ON)

# Only the decoder: the page is packed by the build machine's tool.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlicommon)

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Beast's templates give objects more sections than plain COFF allows.
add_compile_options(-Wa,-mbig-obj)
# std::binary_semaphore (inside std::stop_token, which every stop_callback and jthread uses) on
# POSIX semaphores: GCC 12's default build of it on atomic waits can miss a wake-up where the
# system has no futex, and a stop_callback removed while its callback runs on another thread
# then waits forever (seen under Wine: a jthread join that never returned).
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)

# OpenSSL's static libraries need these Windows libraries after them.
find_package(OpenSSL 3 REQUIRED)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES
             ws2_32 crypt32 bcrypt advapi32 user32)
# libcurl's static library, on that OpenSSL.
find_package(CURL REQUIRED)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
# Boost.Asio (websocket client, test peers) speaks Winsock.
find_package(Boost 1.74 REQUIRED)
set_property(TARGET Boost::headers APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)

# The page packer runs at build time, so it is built for this machine in a project of its own.
macro(morvala_host_tools)
  include(ExternalProject)
  set(host_tools_dir "${CMAKE_BINARY_DIR}/host-tools")
  ExternalProject_Add(morvala_host_tools
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools"
    BINARY_DIR "${host_tools_dir}"
    CMAKE_COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH
                  ${CMAKE_COMMAND}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -G Ninja
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${host_tools_dir}/morvala-embed-page")
  add_executable(morvala-embed-page IMPORTED GLOBAL)
  set_target_properties(morvala-embed-page PROPERTIES
                        IMPORTED_LOCATION "${host_tools_dir}/morvala-embed-page")
  add_dependencies(morvala-embed-page morvala_host_tools)
endmacro()

# GCC 12 for mingw emits std::type_info::operator== (inline in C++23) into objects that compare
# types, and libstdc++.a defines it too; both are the same function, so the linker may keep one.
add_link_options(-Wl,--allow-multiple-definition)

# Authenticode signatures of what players run, when a certificate is given.
include(${CMAKE_CURRENT_LIST_DIR}/signing.cmake)
