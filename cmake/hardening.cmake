# The hardening flags Debian 12 builds its packages with (dpkg-buildflags with
# hardening=+all): stack protector, fortified libc calls, format checks,
# read-only relocations bound at load time. Executables are position
# independent by the compiler's default. Sanitizer and fuzz builds go without:
# their runtimes replace what these guard.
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
