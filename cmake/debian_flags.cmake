# The build flags Debian 12 builds its packages with (dpkg-buildflags with
# hardening=+all, and future=+lfs on 32-bit architectures).
#
# Reproducible: the source and build trees' paths are mapped to "." in debug
# information and __FILE__ (the build tree's last, so that it wins when it
# lies inside the source tree), -Wdate-time refuses __DATE__ and __TIME__,
# and the build tree's run paths are relative to $ORIGIN: neither a build id
# nor a byte of a package depends on where or when the tree was built.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=. -Wdate-time)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# Large files on 32-bit targets: 64-bit off_t, stat and friends, so that the
# runner's --csv and --events go past 2 GiB. The plug-in's objects are left
# out (the property DUZORIZ_HOST_ABI): its ABI is the field host's.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_definitions(
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:DUZORIZ_HOST_ABI>>>:_LARGEFILE_SOURCE>
        $<$<NOT:$<BOOL:$<TARGET_PROPERTY:DUZORIZ_HOST_ABI>>>:_FILE_OFFSET_BITS=64>)
endif()

# Hardening: stack protector, fortified libc calls, format checks, read-only
# relocations bound at load time. Executables are position independent by the
# compiler's default. Sanitizer and fuzz builds go without: their runtimes
# replace what these guard.
#
# The plug-in is linked with -z now as well: every host and jsoncpp symbol it
# leaves undefined is then bound when the host loads it, so a host that lacks
# one refuses the plug-in at dlopen with the symbol's name, instead of ending
# the host process at the first call that needs it.
option(DUZORIZ_HARDENING "Build with Debian's hardening flags" ON)
if(DUZORIZ_HARDENING AND NOT DUZORIZ_SANITIZE AND NOT DUZORIZ_FUZZ)
    # _FORTIFY_SOURCE needs an optimised build.
    add_compile_definitions(
        $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=2>)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
