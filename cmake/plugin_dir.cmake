# Where duzoriz.so is installed: DUZORIZ_PLUGIN_DIR when given (relative to
# the prefix unless absolute), else LIBDIR/zoz/plugins of the prefix in
# force, so that a later -DCMAKE_INSTALL_PREFIX moves it too.
#   DUZORIZ_PLUGIN_INSTALL_DIR    the install destination
#   DUZORIZ_INSTALLED_PLUGIN_DIR  the same as an absolute path, where the
#                                 runner looks for a bare --plugin name
set(plugin_dir_help "Where duzoriz.so is installed (empty: LIBDIR/zoz/plugins)")
# A tree configured before kept the default of its first prefix in the cache
# (LIBDIR/zoz/plugins under the earlier description): it follows the prefix
# from now on.
get_property(plugin_dir_cached_help CACHE DUZORIZ_PLUGIN_DIR PROPERTY HELPSTRING)
if(plugin_dir_cached_help STREQUAL "Where duzoriz.so is installed"
   AND DUZORIZ_PLUGIN_DIR MATCHES "^lib[^/]*(/[^/]+)?/zoz/plugins$")
    set_property(CACHE DUZORIZ_PLUGIN_DIR PROPERTY VALUE "")
    set_property(CACHE DUZORIZ_PLUGIN_DIR PROPERTY HELPSTRING "${plugin_dir_help}")
endif()
set(DUZORIZ_PLUGIN_DIR "" CACHE STRING "${plugin_dir_help}")

if(DUZORIZ_PLUGIN_DIR)
    set(DUZORIZ_PLUGIN_INSTALL_DIR "${DUZORIZ_PLUGIN_DIR}")
else()
    set(DUZORIZ_PLUGIN_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/zoz/plugins")
endif()
if(IS_ABSOLUTE "${DUZORIZ_PLUGIN_INSTALL_DIR}")
    set(DUZORIZ_INSTALLED_PLUGIN_DIR "${DUZORIZ_PLUGIN_INSTALL_DIR}")
else()
    set(DUZORIZ_INSTALLED_PLUGIN_DIR "${CMAKE_INSTALL_PREFIX}/${DUZORIZ_PLUGIN_INSTALL_DIR}")
endif()
