# Debian packages of the target architecture, made by `cpack` in the build
# tree (into packages/), one per install component:
#   duzoriz         plugin   the plug-in, its example profile, duzoriz(7)
#   duzoriz-host    runner   the runner and the probe, their manuals
#   libzozhost1     library  the host emulation library (shlibs, ldconfig
#                            trigger)
#   libzozhost-dev  headers  the headers under include/zoz/, the
#                            unversioned .so, a pkg-config file
#   duzoriz-dbg     debug    the detached debug symbols of all of them
# Every package carries the copyright file and the change log made from
# CHANGELOG.md. Depends come from dpkg-shlibdeps over the packaged ELF files:
# their NEEDED entries and the symbols files of the target architecture's
# libc6, libstdc++6 and libgcc-s1 (installed as multi-arch packages for a
# cross build). The architecture is the target's, not the build machine's.
# The ELF files are installed with their symbols; deb_strip.cmake strips them
# as dh_strip does once they are staged, and moves their debug information to
# duzoriz-dbg (CPACK_PRE_BUILD_SCRIPTS: cpack of CMake 3.19 or later). Time
# stamps come from package_time.cmake.
set(default_contact "duzoriz maintainers <duzoriz@example.org>")
set(DUZORIZ_PACKAGE_CONTACT ${default_contact} CACHE STRING
    "Maintainer of the Debian packages, NAME <ADDRESS>")
# A build tree configured before keeps the earlier default, an address on
# localhost that lintian refuses: it takes the new one.
if(DUZORIZ_PACKAGE_CONTACT STREQUAL "duzoriz maintainers <duzoriz@localhost>")
    set_property(CACHE DUZORIZ_PACKAGE_CONTACT PROPERTY VALUE ${default_contact})
    set(DUZORIZ_PACKAGE_CONTACT ${default_contact})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME duzoriz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DUZORIZ_PACKAGE_CONTACT})
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL plugin debug)
if(DUZORIZ_BUILD_HOST)
    list(APPEND CPACK_COMPONENTS_ALL library headers)
endif()
if(DUZORIZ_BUILD_RUNNER)
    list(APPEND CPACK_COMPONENTS_ALL runner)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DUZORIZ_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The staging folder, one subfolder per component; dpkg-shlibdeps finds the
# runner's libzozhost.so.1 in the library's.
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${DUZORIZ_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_FILE_NAME}/library${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_strip.cmake
    ${CMAKE_CURRENT_LIST_DIR}/stage_times.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_time.cmake)
set(CPACK_DUZORIZ_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_DUZORIZ_BUILD_DIR ${PROJECT_BINARY_DIR})
set(CPACK_DUZORIZ_STRIP ${CMAKE_STRIP})
set(CPACK_DUZORIZ_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_DUZORIZ_READELF ${CMAKE_READELF})

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME duzoriz)
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION "BACnet loop device driver plug-in for the field supervision host
duzoriz.so polls nine BACnet analog inputs of one controller over BACnet/IP
and hands the host a 47-byte record per round, with its alarm evaluation.
It is installed where the host loads plug-ins; an example profile and the
manual duzoriz(7) come with it.")

set(CPACK_DEBIAN_RUNNER_PACKAGE_NAME duzoriz-host)
set(CPACK_DEBIAN_RUNNER_PACKAGE_DEPENDS "libzozhost1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RUNNER_PACKAGE_RECOMMENDS "duzoriz (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RUNNER_DESCRIPTION "host runner and controller probe for the duzoriz plug-in
duzoriz-host loads duzoriz.so as the field host does and runs its devices
against a controller, for commissioning a unit. duzoriz-probe reads a
controller as the driver would and says whether it can serve the driver.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libzozhost1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# The shlibs file names every shared object with a SONAME of the form
# libNAME.so.N: the library's alone (the plug-in's SONAME has no version).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger instead of maintainer scripts that run ldconfig:
# naming postinst and postrm among the control files keeps CPack from
# writing its own; neither file exists, so none is packaged.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
    ${CMAKE_CURRENT_LIST_DIR}/debian/none/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/none/postrm)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "host emulation library for the duzoriz plug-in
libzozhost gives host processes the host framework's classes that
duzoriz.so binds to, with every host service recorded as an event, the
plug-in loader and a BACnet/IP client.")

set(CPACK_DEBIAN_HEADERS_PACKAGE_NAME libzozhost-dev)
set(CPACK_DEBIAN_HEADERS_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_HEADERS_PACKAGE_DEPENDS
    "libzozhost1 (= ${PROJECT_VERSION}), libjsoncpp-dev, libboost-dev")
set(CPACK_DEBIAN_HEADERS_DESCRIPTION "host emulation library for the duzoriz plug-in (development files)
The host interface headers that plug-ins compile against and the headers of
the host emulation library, under /usr/include/zoz/, with the library's
link name and the pkg-config file zozhost.")

set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME duzoriz-dbg)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "duzoriz (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEBUG_DESCRIPTION "debug symbols of duzoriz, duzoriz-host and libzozhost1
The detached debug information of the plug-in, the runner, the probe and the
host emulation library, found by gdb through their build ids.")

include(CPack)

cpack_add_component(plugin)
cpack_add_component(library)
cpack_add_component(headers DEPENDS library)
cpack_add_component(runner DEPENDS library)
cpack_add_component(debug)

# What every package carries in /usr/share/doc/PACKAGE/: the copyright file
# and the change log.
set(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${debian_changelog}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        ${CPACK_PACKAGE_NAME} ${DUZORIZ_PACKAGE_CONTACT} ${debian_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.sh
    COMMENT "Debian change log from CHANGELOG.md"
    VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog})
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${debian_changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/debian/${package}.lintian-overrides)
        install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${package} COMPONENT ${component})
    endif()
endforeach()

# libzozhost-dev: the pkg-config file of the library and its headers.
if(DUZORIZ_BUILD_HOST)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/zozhost.pc.in ${PROJECT_BINARY_DIR}/zozhost.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/zozhost.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT headers)
endif()
