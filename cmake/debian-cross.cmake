# Shared part of the cross toolchain files: Debian's cross compilers for
# DUZORIZ_TARGET_TRIPLET and the target architecture's multi-arch -dev
# packages. The cross C library lives under /usr/<triplet>, the multi-arch
# libraries and their package configurations under /usr/lib/<triplet> of this
# machine; both are roots, and CMAKE_LIBRARY_ARCHITECTURE keeps find_package
# and find_library to the target's lib/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${DUZORIZ_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DUZORIZ_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${DUZORIZ_TARGET_TRIPLET})

# Installed libraries go to the target's multi-arch directory, as
# dh_auto_configure has it (GNUInstallDirs uses it only for native builds).
set(CMAKE_INSTALL_LIBDIR lib/${DUZORIZ_TARGET_TRIPLET} CACHE PATH "Object code libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${DUZORIZ_TARGET_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs (tests, their discovery) run under qemu-user: the program
# loader from the cross root, and the C library of the same build before the
# multi-arch one (a loader with another build's libc.so.6 crashes in the
# first thread it starts), then the multi-arch libraries of /usr/lib/<triplet>.
find_program(DUZORIZ_QEMU ${DUZORIZ_QEMU_NAME} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${DUZORIZ_QEMU} -L /usr/${DUZORIZ_TARGET_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${DUZORIZ_TARGET_TRIPLET}/lib:/usr/lib/${DUZORIZ_TARGET_TRIPLET})
