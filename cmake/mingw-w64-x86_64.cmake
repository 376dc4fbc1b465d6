# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads flavour, so std::thread,
# std::jthread and std::mutex work). The libraries come from scripts/windows-deps.sh, installed
# under MORVALA_WINDOWS_PREFIX (default: the prefix/ folder of that script's per-user cache);
# tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(NOT MORVALA_WINDOWS_PREFIX)
  if(DEFINED ENV{MORVALA_WINDOWS_PREFIX})
    set(MORVALA_WINDOWS_PREFIX "$ENV{MORVALA_WINDOWS_PREFIX}")
  else()
    if(DEFINED ENV{MORVALA_WINDOWS_DEPS})
      set(deps "$ENV{MORVALA_WINDOWS_DEPS}")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
      set(deps "$ENV{XDG_CACHE_HOME}/morvala/windows-deps")
    else()
      set(deps "$ENV{HOME}/.cache/morvala/windows-deps")
    endif()
    set(MORVALA_WINDOWS_PREFIX "${deps}/prefix")
  endif()
endif()
set(MORVALA_WINDOWS_PREFIX "${MORVALA_WINDOWS_PREFIX}" CACHE PATH
    "Where scripts/windows-deps.sh installed the Windows libraries")
# Try-compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVALA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${MORVALA_WINDOWS_PREFIX}" /usr/${triple})
list(APPEND CMAKE_PREFIX_PATH "${MORVALA_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the Windows prefix only, never for the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${MORVALA_WINDOWS_PREFIX}/lib/pkgconfig:${MORVALA_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static runtime: the executables run without libstdc++/libgcc/winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables (and GoogleTest's discovery) run under Wine, in the build's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
